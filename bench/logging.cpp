// The cost of a debug-log call carrying a received chunk as a byte list: filtered out at the
// default threshold (the common case, which must cost next to nothing) and kept.

#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "base/bytes.h"
#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace {

using namespace rovanta;

Bytes chunk256() {
    Bytes bytes(256);
    for (std::size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<std::uint8_t>(n * 37);
    return bytes;
}

void prepare() {
    DebugLogger::clear();
    DebugLogger::resetLevel(LogLevel::info);
    DebugLogger::setLogAtBottom(true);  // the list stays at 500 records
}

void BM_FilteredVerboseByteList(benchmark::State& state) {
    prepare();
    const Bytes bytes = chunk256();
    for (auto _ : state) {
        DebugLogger::v([&] { return "Serial received(" + formatBytes(bytes) + ")"; });
        benchmark::ClobberMemory();
    }
    if (DebugLogger::recordCount() != 0)
        state.SkipWithError("a filtered message was stored");
}
BENCHMARK(BM_FilteredVerboseByteList);

void BM_KeptInfoByteList(benchmark::State& state) {
    prepare();
    const Bytes bytes = chunk256();
    for (auto _ : state) {
        DebugLogger::i([&] { return "Serial received(" + formatBytes(bytes) + ")"; });
    }
    if (DebugLogger::recordCount() == 0)
        state.SkipWithError("nothing was stored");
    DebugLogger::clear();
}
BENCHMARK(BM_KeptInfoByteList);

void BM_KeptInfoShortMessage(benchmark::State& state) {
    prepare();
    for (auto _ : state) DebugLogger::i("startMotor()");
    DebugLogger::clear();
}
BENCHMARK(BM_KeptInfoShortMessage);

// One kept info line with a 256-byte list, parsed back into a record: the parser the logger uses,
// and beside it the std::regex one it replaced, on the same line.
std::string keptLine() {
    return DebugLogger::formatLine(
        LogLevel::info, "Serial received(" + formatBytes(chunk256()) + ")", 1'709'629'622'041'337);
}

void BM_ParseKeptLine(benchmark::State& state) {
    const std::string line = keptLine();
    LogRecord record;
    for (auto _ : state) {
        if (!DebugLogger::parseLine(line, record))
            state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(record);
    }
    state.counters["line_bytes"] = static_cast<double>(line.size());
}
BENCHMARK(BM_ParseKeptLine);

void BM_ParseKeptLineStdRegex(benchmark::State& state) {
    const std::string line = keptLine();
    static const std::regex pattern(
        R"(^(.*)\[(V|D|I|W|E|WTF)\](.*)TIME:(\s*)(\s*\d{4}-\d{1,}-\d{1,}T\d{1,}:\d{1,}:\d{1,}.\d{1,})(.*)$)");
    for (auto _ : state) {
        std::smatch m;
        if (!std::regex_match(line, m, pattern))
            state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ParseKeptLineStdRegex);

}  // namespace
