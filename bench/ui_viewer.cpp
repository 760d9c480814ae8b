// The recording viewer with a long recording: opening it (reading the file, preparing the lines
// of the four charts and drawing them once) and panning its charts. The file is read as the
// viewer reads it, by the reader's own threads, but here on the benchmark's thread rather than on
// a file job, so that the time is the whole of the work. The viewer stands at 540 × 860, the room
// the window gives it.

#include <qcustomplot.h>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "base/localizations.h"
#include "base/notifier.h"
#include "base/virtual_event_loop.h"
#include "bench_support.h"
#include "pages/viewer/recording_viewer.h"
#include "recording_text.h"
#include "ui/charts/time_line_chart.h"

namespace {

using namespace rovanta;

// File jobs run at once, on the benchmark's thread.
class InlineJobQueue final : public FileJobQueue {
public:
    void push(Job job) override { job(); }
};

std::string recordingOf(std::int64_t rows) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("rovanta-bench-recording-" + std::to_string(rows) + ".csv"))
                                 .string();
    bench::writeRecording(path, rows);
    return path;
}

struct Viewer {
    VirtualEventLoop loop;
    NullNotifier notifier;
    CBLocalizations texts{false};
    RecordingViewer viewer{texts, loop, notifier, nullptr, std::make_unique<InlineJobQueue>()};
    std::array<TimeLineChart*, kViewerChartCount> charts{};
    Viewer() {
        viewer.resize(540, 860);
        viewer.show();
        QApplication::processEvents();
        for (int c = 0; c < kViewerChartCount; ++c)
            charts[static_cast<std::size_t>(c)] =
                viewer.findChild<TimeLineChart*>(QString("viewerChart%1").arg(c));
    }
    void draw() {
        for (TimeLineChart* chart : charts) chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
    }
};

// From open() to the four charts drawn over the whole file.
void BM_OpenRecordingInViewer(benchmark::State& state) {
    bench::application();
    const std::string path = recordingOf(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto v = std::make_unique<Viewer>();
        state.ResumeTiming();
        v->viewer.open(path);
        v->loop.runUntilIdle();
        v->draw();
        state.PauseTiming();
        if (!v->viewer.traces())
            state.SkipWithError("the recording was refused");
        v.reset();  // the columns are freed outside the timing
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OpenRecordingInViewer)
    ->Arg(1'000'000)
    ->Arg(3'500'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One step of a pan: the window of `range(0)` rows moves on by a twentieth, all four charts take
// their points for it and are drawn.
void BM_PanViewer(benchmark::State& state) {
    bench::application();
    static Viewer* v = [] {
        auto* made = new Viewer;
        made->viewer.open(recordingOf(3'500'000));
        made->loop.runUntilIdle();
        return made;
    }();
    const double width = static_cast<double>(state.range(0));
    double lower = 0;
    for (auto _ : state) {
        lower += width / 20;
        if (lower + width > 3'499'999)
            lower = 0;
        v->viewer.showRows(lower, lower + width);
        v->draw();
    }
}
BENCHMARK(BM_PanViewer)->Arg(2'000)->Arg(100'000)->Arg(3'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
