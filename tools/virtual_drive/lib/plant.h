#pragma once

#include <deque>

namespace rovanta::vdrive {

// How one closed loop of the drive answers its reference: as a second-order system with a dead
// time, y'' + 2 zeta wn y' + wn^2 y = wn^2 r(t - deadTime), wn = 2 pi naturalHz.
struct LoopResponse {
    double naturalHz = 20.0;
    double damping = 0.6;
    double deadTimeS = 0.002;
};

// The loops of a drive whose steps show rise, overshoot and settling, with figures known in
// closed form (analyticStep). Speed and position follow their loops; the current of a speed or
// position step is what the motor's inertia and a viscous load draw from the motion; a torque
// step is answered by the current loop, and the shaft then turns against that load.
struct PlantOptions {
    LoopResponse speed{20.0, 0.6, 0.002};
    LoopResponse current{50.0, 0.7, 0.001};
    LoopResponse position{3.0, 0.7, 0.002};
    double inertia = 1.0e-7;  // kg·m², rotor and load at the motor shaft
    double viscous = 1.0e-4;  // N·m·s/rad
    // The noise of the measured currents, as a share of the model's own (0.01 A while the bridge
    // is on): a tenth keeps a torque step's figures within 2 % of the closed form.
    double currentNoise = 0.1;
};

// The figures of a loop's step response, in seconds and % of the step, as the closed form gives
// them: the delay until the response has moved 2 % of the step (the dead time and the first
// moments of the rise), the rise from 10 % to 90 %, the overshoot, and the time from the step to
// entering the ±2 % band around the target for good.
struct StepFigures {
    double delayS = 0;
    double riseTimeS = 0;
    double overshootPercent = 0;
    double settlingTimeS = 0;
};
[[nodiscard]] StepFigures analyticStep(const LoopResponse& loop);
// The response to a unit step at time 0, at time `t` seconds (0 before the dead time has passed).
[[nodiscard]] double unitStepResponse(const LoopResponse& loop, double t);

// One loop in motion. Its reference is a chain of ramps; the loop sees each one its dead time
// late. Integrated exactly enough to reproduce the closed form (fourth-order steps of at most
// 50 us, split where the delayed reference bends).
class LoopPlant {
public:
    explicit LoopPlant(LoopResponse response) : _response(response) {}

    // The loop at `y` moving at `dy` at time `t`, with its reference held at `y` until told
    // otherwise.
    void reset(double t, double y, double dy);
    // From `t0` the reference ramps from `from` to `to` over `duration` seconds (0: a step),
    // then stays at `to`. Times at or after the last reference's.
    void follow(double t0, double from, double to, double duration);
    // Integrates up to `t` (later than the present time).
    void advanceTo(double t);

    [[nodiscard]] double time() const { return _t; }
    [[nodiscard]] double value() const { return _y; }
    [[nodiscard]] double rate() const { return _dy; }
    // The second derivative now, with the delayed reference as it stands.
    [[nodiscard]] double acceleration() const;

private:
    struct Segment {
        double t0, from, to, duration;
    };
    // The delayed input on a stretch in which it does not bend, decided at `mid`.
    [[nodiscard]] double input(double tau, double mid) const;
    [[nodiscard]] double nextBend(double after) const;

    LoopResponse _response;
    std::deque<Segment> _segments;
    double _rest = 0;
    double _t = 0, _y = 0, _dy = 0;
};

// What a motor model keeps of the plant: its three loops, which of them drives the run, and the
// ramp that loop follows now (start time, from, to, duration).
struct MotorPlant {
    explicit MotorPlant(const PlantOptions& o)
        : options(o), speed(o.speed), current(o.current), position(o.position) {}
    PlantOptions options;
    LoopPlant speed, current, position;
    bool active = false;
    int mode = 0;
    double followed[4] = {-1, 0, 0, 0};
};

}  // namespace rovanta::vdrive
