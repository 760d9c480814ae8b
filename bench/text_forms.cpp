// The text forms on the hot paths: a real of a data-log row (as a text of its own, and written
// into a buffer as the CSV rows are), the CSV text of one data-log packet, a received chunk as a
// byte list and a debug-log time stamp.

#include <benchmark/benchmark.h>

#include "base/bytes.h"
#include "base/number.h"
#include "base/text_forms.h"
#include "records/data_log_csv.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace rovanta;

void BM_FormatReal(benchmark::State& state) {
    const double values[] = {0.10000000149011612, -1.25, 3.0, 2e-7, 7.125, 1234.5678};
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatReal(values[n++ % std::size(values)]));
    }
}
BENCHMARK(BM_FormatReal);

void BM_WriteReal(benchmark::State& state) {
    const double values[] = {0.10000000149011612, -1.25, 3.0, 2e-7, 7.125, 1234.5678};
    std::size_t n = 0;
    char text[kRealTextMost];
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeReal(text, values[n++ % std::size(values)]));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteReal);

// One packet as the drive streams it for the home page's nine signals: fifteen rows of eight
// decoded values and one of nine, to CSV text.
void BM_CsvTextOfOnePacket(benchmark::State& state) {
    std::vector<std::vector<Number>> rows;
    for (int r = 0; r < 16; ++r) {
        const double t = r * 1.0e-4;
        std::vector<Number> row{3.2 * std::sin(t * 314.0),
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
    std::string text;
    for (auto _ : state) {
        text.clear();
        appendCsvRows(text, rows);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()) * 16, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvTextOfOnePacket);

// A second of the drive's stream as the recording formats it: packets of sixteen records with two
// phase currents of a 50 Hz sine plus a few counts of noise, slowly varying currents, speed and
// temperature, an electrical angle sweeping the full turn and, on every sixteenth record, a
// position that never repeats. The counts are scaled by conversion factors as the decoder does,
// so the reals carry the long digit strings of real recordings. Argument: 1 through a cache of
// texts (as the DataLogger formats them), 0 every real written afresh.
std::vector<std::vector<std::vector<Number>>> secondOfStream() {
    constexpr int kPackets = 360, kRecords = 16;
    constexpr double kAmpsPerCount = 33.0 / 32768.0 / 2.2, kVoltsPerCount = 0.0174560546875 * 3.3;
    constexpr double kRadPerCount = 6.283185307179586 / 65536.0, kRpmPerCount = 6.0;
    std::vector<std::vector<std::vector<Number>>> packets;
    std::uint32_t noise = 12345;
    const auto jitter = [&noise] {
        noise = noise * 1103515245u + 12345u;
        return static_cast<int>((noise >> 16) % 7) - 3;
    };
    for (int p = 0; p < kPackets; ++p) {
        std::vector<std::vector<Number>> rows;
        for (int r = 0; r < kRecords; ++r) {
            const double t = static_cast<double>(p * kRecords + r) / 5760.0;
            const double angle = std::fmod(t * 2 * 3.141592653589793 * 50, 2 * 3.141592653589793);
            const auto count = [](double v) { return static_cast<int>(std::lround(v)); };
            std::vector<Number> row{count(1000 * std::sin(angle) + jitter()) * kAmpsPerCount,
                                    count(1000 * std::sin(angle + 2.1) + jitter()) * kAmpsPerCount,
                                    count(300 + 20 * std::sin(t) + jitter()) * kAmpsPerCount,
                                    count(300 + jitter()) * kAmpsPerCount,
                                    count(1500 + 30 * std::sin(t * 3) + jitter()) * kRpmPerCount,
                                    count(2400 + jitter()) * kVoltsPerCount,
                                    count(angle / kRadPerCount) * kRadPerCount,
                                    count(3000 + t * 10) * kVoltsPerCount};
            if (r == kRecords - 1)
                row.emplace_back(static_cast<double>(p * 97 + 1) * kRadPerCount);
            rows.push_back(std::move(row));
        }
        packets.push_back(std::move(rows));
    }
    return packets;
}

void BM_CsvTextOfAStream(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    const auto packets = secondOfStream();
    RealTextCache reals;
    std::string text;
    std::size_t p = 0;
    for (auto _ : state) {
        text.clear();
        if (cached)
            appendCsvRows(text, packets[p], reals);
        else
            appendCsvRows(text, packets[p]);
        benchmark::DoNotOptimize(text.data());
        p = (p + 1) % packets.size();
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()) * 16, benchmark::Counter::kIsRate);
    if (cached)
        state.counters["hit %"] =
            100.0 * double(reals.hits()) / double(reals.hits() + reals.misses());
}
BENCHMARK(BM_CsvTextOfAStream)->ArgName("cached")->Arg(0)->Arg(1);

void BM_FormatBytes256(benchmark::State& state) {
    Bytes bytes(256);
    for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<std::uint8_t>(n * 37);
    for (auto _ : state) benchmark::DoNotOptimize(formatBytes(bytes));
}
BENCHMARK(BM_FormatBytes256);

void BM_FormatTimestamp(benchmark::State& state) {
    Micros wall = 1'709'629'622'041'337;
    for (auto _ : state) benchmark::DoNotOptimize(formatTimestamp(wall += 1013));
}
BENCHMARK(BM_FormatTimestamp);

}  // namespace
