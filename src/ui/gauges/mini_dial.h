#pragma once

#include "ui/gauges/dial.h"

namespace rovanta {

// The small dials beside the large one: rim (always grey), fewer ticks, the two needles while the
// motor runs and the measured value; no labels, bars, button or touch. Mouse events pass through
// to what lies below. GUI thread.

// Small speed dial, in rpm; `maxValue` is the full scale, as on the large dial.
class MiniSpeedometer : public Dial {
    Q_OBJECT
public:
    explicit MiniSpeedometer(const DialValues& values, QWidget* parent = nullptr)
        : Dial(DialKind::speed, DialSize::mini, values, parent) {}

    void updateSpeedMeas(double x) { setMeasValue(x); }
    void updateSpeedRef(double x) { setRefValue(x); }
};

// Small torque dial, in N·m at the output shaft.
class MiniTorqometer : public Dial {
    Q_OBJECT
public:
    explicit MiniTorqometer(const DialValues& values, QWidget* parent = nullptr)
        : Dial(DialKind::torque, DialSize::mini, values, parent) {}

    void updateTorqueMeas(double x) { setMeasValue(x); }
    void updateTorqueRef(double x) { setRefValue(x); }
    // Both at once, for one redraw.
    void updateTorqueRefMeas(double ref, double meas) { setRefMeas(ref, meas); }
};

// Small position dial, in degrees. The live updates move only the measured needle and text; the
// reference is the one it was made with until the home page gives it a new state.
class MiniPosometer : public Dial {
    Q_OBJECT
public:
    explicit MiniPosometer(const DialValues& values, QWidget* parent = nullptr)
        : Dial(DialKind::position, DialSize::mini, values, parent) {}

    void updatePosMeas(double x) { setMeasValue(x); }
    void setPosRef(double x) { setRefValue(x); }
};

}  // namespace rovanta
