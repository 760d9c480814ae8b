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

// A frame as the wave's tick asks for it: only the band the crests swing through, the rest of
// the box left as the frame before painted it. Second argument: the power in percent (0, the
// motor stopped, puts the band at the bottom of the circle, narrow).
void BM_WaveBandFrame(benchmark::State& state) {
    bench::application();
    const int side = static_cast<int>(state.range(0));
    const double power = static_cast<double>(state.range(1)) / 100;
    VirtualEventLoop loop;
    WaveLoading display(side, side, power, "120W", "24.0V", loop);
    display.show();
    const QRegion band(
        waveBandRect(QSizeF(side, side), waveLevel(display.progress()), display.amplitude()));
    QImage frame(side, side, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    display.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    for (auto _ : state) {
        loop.advanceBy(WaveLoading::kFrame);
        display.render(&frame, QPoint(), band, QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["pixels"] = band.boundingRect().width() * band.boundingRect().height();
}
BENCHMARK(BM_WaveBandFrame)
    ->Args({84, 0})
    ->Args({84, 60})
    ->Args({300, 60})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
