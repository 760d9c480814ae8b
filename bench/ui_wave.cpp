// One frame of the power display, which repaints every 16 ms while the home page is shown: at its
// size on a 540 × 900 window (75 px at scale 1.125, 84 pixels) and at a large 300-pixel size.
// Each frame moves the wave on, as the animation does.

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include "base/virtual_event_loop.h"
#include "ui/wave_loading.h"

namespace {

using namespace rovanta;

void BM_WaveFrame(benchmark::State& state) {
    bench::application();
    const int side = static_cast<int>(state.range(0));
    VirtualEventLoop loop;
    WaveLoading display(side, side, 0.6, "120W", "24.0V", loop);
    display.show();
    QImage frame(side, side, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        loop.advanceBy(WaveLoading::kFrame);
        frame.fill(Qt::transparent);
        display.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_WaveFrame)->Arg(84)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
