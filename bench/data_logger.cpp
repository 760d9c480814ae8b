// CSV rows written per second for the home page's nine signals (IA, IB, IQ, IQRef, ID, IDRef,
// EElAngle, ESpeed, Position), handed over in 16-record packets as the drive streams them: fifteen
// rows of eight values and one of nine. The serial link carries at most about 5,760 records/s.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop_services.h"
#include "base/virtual_event_loop.h"
#include "records/data_logger.h"

namespace rovanta {
namespace {

constexpr double kLinkRecordsPerSecond = 5760.0;
const std::string kHeader = "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n";

class BenchDesktop final : public DesktopServices {
public:
    explicit BenchDesktop(std::string documents) : _documents(std::move(documents)) {}
    std::optional<std::string> documentsFolder() override { return _documents; }
    void shareFiles(const std::vector<std::string>&, const std::string&, const std::string&,
                    Done) override {}
    void composeMail(const std::string&, const std::vector<std::string>&, const std::string&,
                     const std::vector<std::string>&, Done) override {}
    void pickFile(const std::string&, const std::vector<std::string>&,
                  std::function<void(std::optional<std::string>)>) override {}

private:
    std::string _documents;
};

// Sixteen records as the motor decodes them (numbers holding reals) of realistic values (decoded
// currents, angles, speeds are not round numbers).
std::vector<DataLogger::NumberRow> packet(int n) {
    std::vector<DataLogger::NumberRow> rows;
    for (int r = 0; r < 16; ++r) {
        const double t = (n * 16 + r) * 1.0e-4;
        DataLogger::NumberRow row{3.2 * std::sin(t * 314.0),
                                  3.2 * std::sin(t * 314.0 - 2.094),
                                  1.75 + 0.01 * r,
                                  1.8,
                                  -0.0123 * r,
                                  0.0,
                                  std::fmod(t * 1570.0, 6.2832),
                                  1500.0 + 0.37 * r};
        if (r == 15)
            row.push_back(12.566 + t);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Formatting and writing, end to end: one second of the link's fastest stream (5,760 records in
// 360 packets) into a new file on the logger's own writer thread, until the last row is on disk.
void BM_DataLoggerOneLinkSecondToDisk(benchmark::State& state) {
    char pattern[] = "/tmp/rovanta-bench-XXXXXX";
    const std::string docs = mkdtemp(pattern);
    VirtualEventLoop loop;
    BenchDesktop desktop(docs);
    std::vector<std::vector<DataLogger::NumberRow>> packets;
    for (int i = 0; i < 360; ++i) packets.push_back(packet(i));
    for (auto _ : state) {
        {
            DataLogger logger(loop, desktop);
            logger.create(kHeader);
            for (const auto& p : packets) logger.log(p);
        }  // the writer finishes every queued row before the logger is gone
        loop.runUntilIdle();
        loop.advanceBy(kSeconds);  // the next file gets a name of its own
    }
    const double rows = double(state.iterations()) * 360 * 16;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
    state.counters["x link"] =
        benchmark::Counter(rows / kLinkRecordsPerSecond, benchmark::Counter::kIsRate);
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
}
BENCHMARK(BM_DataLoggerOneLinkSecondToDisk)->UseRealTime()->Unit(benchmark::kMillisecond);

// The number text form alone, the part that runs on the event loop.
void BM_DataLoggerFormatPacket(benchmark::State& state) {
    const auto rows = packet(7);
    std::string out;
    for (auto _ : state) {
        out.clear();
        appendCsvRows(out, rows);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()) * 16, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DataLoggerFormatPacket);

}  // namespace
}  // namespace rovanta
