#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include <functional>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "ui/gauges/dial.h"

namespace rovanta {

class CBLocalizations;

// The round start/stop button in the middle of a large dial, 82 × 82: the switch picture above
// "启动电机" (white, black foreground) while stopped, "停止电机" (dark grey, white foreground)
// while running. Always enabled. GUI thread.
class StartStopButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 82;

    StartStopButton(const CBLocalizations& localizations, bool running, QWidget* parent);
    void setRunning(bool running);
    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    const CBLocalizations& _localizations;
    bool _running;
};

// A large dial: the one of the control mode in use, with its scale, labels, indicator bars, the
// start/stop button and two value texts. While the motor runs, a tap on the dial, or a press held
// for half a second and then dragged, picks a new target: the dial shows it at once and reports
// it. A press is taken relative to the drawing area and its centre.
//
// Mouse gestures, timed on the injected loop: press = tap down; release before 500 ms = tap up;
// a press held 500 ms = long-press start; moves after it = long-press move; the release after it
// = long-press end. Without a valid range (a speed or torque full scale that is not finite and
// positive) touches do nothing.
//
// The callbacks run on the GUI thread; they may change the dial but must not delete it at once
// (use deleteLater). The localisation table and the loop must outlive the dial.
class BigDial : public Dial {
    Q_OBJECT
public:
    static constexpr Micros kLongPressDelay = 500 * kMillis;

    ~BigDial() override;

    [[nodiscard]] double percentUnit() const { return rovanta::percentUnit(maxValue()); }
    [[nodiscard]] StartStopButton* startStopButton() const { return _button; }

    std::function<void()> onStartStop;
    // A target picked by touch: rpm, N·m, or degrees on the position dial.
    std::function<void(double)> onTargetChanged;

protected:
    BigDial(DialKind kind, const CBLocalizations& localizations, EventLoop& loop,
            const DialValues& values, QWidget* parent);

    // Reports a picked target; `dragging` for a long-press move or end.
    virtual void targetPicked(double target, bool dragging);

    void runningChanged() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _longPressStart();
    void _touch(QPointF widgetPoint, bool dragging);

    EventLoop& _loop;
    StartStopButton* _button;
    bool _pressed = false;
    bool _longPress = false;
    QPointF _lastPoint;
    TimerHandle _longPressTimer;
};

// The large speed dial, in rpm; `maxValue` is the full scale at ± 0.4 turn.
class Speedometer : public BigDial {
    Q_OBJECT
public:
    Speedometer(const CBLocalizations& localizations, EventLoop& loop, const DialValues& values,
                QWidget* parent = nullptr)
        : BigDial(DialKind::speed, localizations, loop, values, parent) {}

    void updateSpeedMeas(double x) { setMeasValue(x); }
    void updateSpeedRef(double x) { setRefValue(x); }
};

// The large torque dial, in N·m at the output shaft; `maxValue` is the full scale.
class Torqometer : public BigDial {
    Q_OBJECT
public:
    Torqometer(const CBLocalizations& localizations, EventLoop& loop, const DialValues& values,
               QWidget* parent = nullptr)
        : BigDial(DialKind::torque, localizations, loop, values, parent) {}

    void updateTorqueMeas(double x) { setMeasValue(x); }
    void updateTorqueRef(double x) { setRefValue(x); }
    // Both at once, for one redraw.
    void updateTorqueRefMeas(double ref, double meas) { setRefMeas(ref, meas); }
};

// The large position dial, in degrees (0 ≤ d < 360), one turn for 360°; no full scale. A tap or
// the start of a long press reports through onTargetChanged, the drag and its end through
// onTargetDragged.
class Posometer : public BigDial {
    Q_OBJECT
public:
    Posometer(const CBLocalizations& localizations, EventLoop& loop, const DialValues& values,
              QWidget* parent = nullptr)
        : BigDial(DialKind::position, localizations, loop, values, parent) {}

    void updatePosMeas(double x) { setMeasValue(x); }
    // The reference comes with the home page's state, not as a live update.
    void setPosRef(double x) { setRefValue(x); }

    std::function<void(double)> onTargetDragged;

protected:
    void targetPicked(double target, bool dragging) override;
};

}  // namespace rovanta
