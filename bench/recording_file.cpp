// Reading a recorded data-log file back: the whole file into columns, as the recording viewer
// opens it. The rows are those of the home page's nine signals at 5,760 rows a second: a million
// rows is about three minutes of a run, 3.5 million about ten. The files are written once, to the
// system's temporary folder, and read from its page cache.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "recording_text.h"
#include "records/recording_file.h"

namespace {

using namespace rovanta;

std::string recordingOf(std::int64_t rows) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("rovanta-bench-recording-" + std::to_string(rows) + ".csv"))
                                 .string();
    bench::writeRecording(path, rows);
    return path;
}

// The file read by as many threads as the machine has cores (at most four), as the viewer does.
void BM_ReadRecording(benchmark::State& state) {
    const std::string path = recordingOf(state.range(0));
    const auto bytes = std::filesystem::file_size(path);
    for (auto _ : state) {
        RecordingRead read = readRecordingFile(path);
        if (!read.ok())
            state.SkipWithError(read.error.c_str());
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReadRecording)
    ->Arg(1'000'000)
    ->Arg(3'500'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One thread only, for comparison.
void BM_ReadRecordingOneThread(benchmark::State& state) {
    const std::string path = recordingOf(state.range(0));
    RecordingReadLimits oneThread;
    oneThread.stretches = 1;
    for (auto _ : state) {
        RecordingRead read = readRecordingFile(path, {}, oneThread);
        benchmark::DoNotOptimize(read);
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReadRecordingOneThread)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
