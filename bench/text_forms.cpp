// The text forms on the hot paths: a real of a data-log row, a received chunk as a byte list and
// a debug-log time stamp.

#include <benchmark/benchmark.h>

#include "base/bytes.h"
#include "base/text_forms.h"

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
