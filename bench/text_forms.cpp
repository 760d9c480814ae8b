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
