// One frame of the dials. A running speed dial at 360 and 720 pixels, and the home page's whole
// gauge group on a 540 × 900 window (scale 1.125): the three large dials at 320 px (360 pixels)
// and the six small ones at 72 px (81 pixels), each given a new measured value first, as the data
// log does between frames. Goal: the nine together within 3 ms.

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <memory>
#include <vector>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "ui/gauges/big_dial.h"
#include "ui/gauges/mini_dial.h"
#include "ui/size_fit.h"

namespace {

using namespace rovanta;

// Renders a dial, with its button, into an image of its size.
struct Frame {
    explicit Frame(QWidget* w) : widget(w), image(w->size(), QImage::Format_ARGB32_Premultiplied) {}
    void render() {
        image.fill(Qt::transparent);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    QWidget* widget;
    QImage image;
};

void BM_SpeedDialFrame(benchmark::State& state) {
    bench::application();
    VirtualEventLoop loop;
    const CBLocalizations english(false);
    const double side = static_cast<double>(state.range(0));
    Speedometer dial(english, loop, {true, 3000, 1200, 2400, side});
    Frame frame(&dial);
    double meas = 1200;
    for (auto _ : state) {
        meas = meas > 2400 ? 0 : meas + 7.5;
        dial.updateSpeedMeas(meas);
        frame.render();
    }
}
BENCHMARK(BM_SpeedDialFrame)->Arg(360)->Arg(720)->Unit(benchmark::kMicrosecond);

// A running motor's reading wavers about its target by a few counts: the same few texts again and
// again.
void BM_SpeedDialFrameWavering(benchmark::State& state) {
    bench::application();
    VirtualEventLoop loop;
    const CBLocalizations english(false);
    Speedometer dial(english, loop, {true, 3000, 1500, 1500, 360});
    Frame frame(&dial);
    static constexpr double kWaver[] = {0, 2, -1, 3, -3, 1, -2, 0, 2, -1, 1, -3};
    std::size_t i = 0;
    for (auto _ : state) {
        i = (i + 1) % std::size(kWaver);
        dial.updateSpeedMeas(1500 + kWaver[i]);
        frame.render();
    }
}
BENCHMARK(BM_SpeedDialFrameWavering)->Unit(benchmark::kMicrosecond);

void BM_GaugeGroupFrameAt540x900(benchmark::State& state) {
    bench::application();
    TLSizeFit::initialize(540, 900, 1);
    VirtualEventLoop loop;
    const CBLocalizations english(false);
    const double big = px(320);
    const double mini = px(72);

    Speedometer speed(english, loop, {true, 3000, 1200, 2400, big});
    Torqometer torque(english, loop, {true, 4.5, 1.2, 3.0, big});
    // A reference near a full turn draws the most bars.
    Posometer position(english, loop, {true, 0, 200, 350, big});
    MiniSpeedometer miniSpeed1({true, 3000, 1200, 2400, mini});
    MiniSpeedometer miniSpeed2({true, 3000, 1200, 2400, mini});
    MiniTorqometer miniTorque1({true, 4.5, 1.2, 3.0, mini});
    MiniTorqometer miniTorque2({true, 4.5, 1.2, 3.0, mini});
    MiniPosometer miniPosition1({true, 0, 200, 350, mini});
    MiniPosometer miniPosition2({true, 0, 200, 350, mini});
    std::vector<Frame> frames;
    for (QWidget* w : std::initializer_list<QWidget*>{&speed, &torque, &position, &miniSpeed1,
                                                      &miniSpeed2, &miniTorque1, &miniTorque2,
                                                      &miniPosition1, &miniPosition2}) {
        frames.emplace_back(w);
    }
    double step = 0;
    for (auto _ : state) {
        step = step > 100 ? 0 : step + 1;
        speed.updateSpeedMeas(1200 + step);
        torque.updateTorqueRefMeas(3.0, 1.2 + step / 100);
        position.updatePosMeas(200 + step);
        miniSpeed1.updateSpeedMeas(1200 + step);
        miniSpeed2.updateSpeedMeas(1300 + step);
        miniTorque1.updateTorqueMeas(1.2 + step / 100);
        miniTorque2.updateTorqueMeas(1.3 + step / 100);
        miniPosition1.updatePosMeas(200 + step);
        miniPosition2.updatePosMeas(250 + step);
        for (Frame& f : frames) f.render();
    }
}
BENCHMARK(BM_GaugeGroupFrameAt540x900)->Unit(benchmark::kMicrosecond);

}  // namespace
