// A two-line error toast's whole life over a window the size of the home page (540 × 900), without
// the making of its label: it fades in, stays, fades out and goes. Time runs on in steps of a
// millisecond, and after each the window paints what was asked to be repainted, as the backing
// store does on its update request. "paints" counts the toast's paint events in a life (one per
// fade step); "per_paint" is the time of a life divided by them.

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include "base/virtual_event_loop.h"
#include "ui/toast.h"

namespace {

using namespace rovanta;

// The window's dark background, as the home window paints it beneath a toast.
class DarkWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0x17, 0x19, 0x1E));
    }
};

// Counts the paint events of the toasts.
class PaintCounter : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<QLabel*>(watched))
            ++paints;
        return false;
    }
};

void BM_ToastLife(benchmark::State& state) {
    QApplication& app = bench::application();
    VirtualEventLoop loop;
    DarkWindow window;
    window.resize(540, 900);
    auto* host = new ToastHost(&window, loop);
    window.show();
    // The window is exposed once the platform says so.
    QCoreApplication::processEvents();
    // Wraps to two lines on the window's width and needs no more than the error's own time.
    const QString text = "Overcurrent: the drive stopped the motor and waits for a fault reset.";
    const ToastStyle style = toastStyle(ToastKind::error);
    const Micros life = std::max(style.shown, toastReadingTime(text)) + style.animation;
    const auto steps = [&] {
        for (Micros t = 0; t < life; t += kMillis) {
            loop.advanceBy(kMillis);
            QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        }
    };
    // The fonts and glyphs are loaded before the clock runs.
    host->showToast(text, ToastKind::error);
    steps();
    PaintCounter counter;
    app.installEventFilter(&counter);
    for (auto _ : state) {
        // Making and deleting the label is no part of its fades.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host->showToast(text, ToastKind::error);
        state.ResumeTiming();
        steps();
    }
    app.removeEventFilter(&counter);
    if (!host->toasts().empty())
        state.SkipWithError("the toast outlived its time");
    state.counters["paints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
    state.counters["per_paint"] =
        benchmark::Counter(static_cast<double>(counter.paints),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToastLife)->Unit(benchmark::kMillisecond);

}  // namespace
