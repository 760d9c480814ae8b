/*
 * Describes second-order loops with a dead time in two ways, by closed formulas and by numeric
 * integration, and runs the motor model on the integrated form. On each model step stepPlant picks
 * the loop of the present mode, restarts it from the motor's own state when the run or the mode
 * has just begun, hands over a changed ramp, and advances the loop to the model's time. Speed,
 * angle and current are then derived from the loop's value, rate and acceleration. The order
 * matters: a reset drops the loop's references, so the ramp has to be handed over after it and
 * before advancing.
 */
#include "virtual_drive/lib/plant.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

#include "virtual_drive/lib/motor_model.h"
#include "virtual_drive/lib/registers.h"

namespace rovanta::vdrive {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kMaxSubStep = 50e-6;
constexpr double kBand = 0.02;
constexpr double kStart = 0.02;

// The floor keeps the frequency above zero, because analyticStep divides by it.
double omegaN(const LoopResponse& r) {
    return kTwoPi * std::max(1e-3, r.naturalHz);
}
double zetaOf(const LoopResponse& r) {
    return std::max(1e-3, r.damping);
}

// The first time on [from, to] at which `f` turns true, on a grid of `h` refined by bisection;
// `to` when it never does.
template <typename F>
double firstWhen(F f, double from, double to, double h) {
    // Each grid point is tested one step ahead, so the change lies between t and t + h when the
    // loop ends. A condition that turns true and false again within one h can be missed.
    double t = from;
    while (t < to && !f(t + h)) t += h;
    if (t >= to)
        return to;
    double lo = t, hi = t + h;
    // Fifty halvings narrow a 1e-5 s interval to about 1e-20 s, past what a double resolves at
    // these times.
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (f(mid) ? hi : lo) = mid;
    }
    return hi;
}

}  // namespace

double unitStepResponse(const LoopResponse& loop, double t) {
    const double s = t - std::max(0.0, loop.deadTimeS);
    if (s <= 0)
        return 0;
    const double wn = omegaN(loop), z = zetaOf(loop);
    // The other two forms divide by a root that goes to zero as damping nears 1, so the critically
    // damped limit has its own formula.
    if (std::abs(z - 1.0) < 1e-9)
        return 1.0 - std::exp(-wn * s) * (1.0 + wn * s);
    if (z < 1.0) {
        const double root = std::sqrt(1 - z * z);
        const double wd = wn * root;
        return 1.0 - std::exp(-z * wn * s) * (std::cos(wd * s) + z / root * std::sin(wd * s));
    }
    // Two real poles, p1 the slow one and p2 the fast one. With z = 1.25 the root is 0.75, which
    // gives p1 = 0.5 wn and p2 = 2 wn.
    const double root = std::sqrt(z * z - 1);
    const double p1 = wn * (z - root), p2 = wn * (z + root);
    return 1.0 - (p2 * std::exp(-p1 * s) - p1 * std::exp(-p2 * s)) / (p2 - p1);
}

StepFigures analyticStep(const LoopResponse& loop) {
    const double wn = omegaN(loop), z = zetaOf(loop);
    const double dead = std::max(0.0, loop.deadTimeS);
    // Past this the response stays in the band: the envelope of the ringing, or the slow pole.
    const double slow = z < 1 ? z * wn : wn * (z - std::sqrt(std::max(0.0, z * z - 1)));
    const double envelope = z < 1 ? 1.0 / std::sqrt(1 - z * z) : 2.0;
    // The backward search below has to start inside the band, so the horizon is generous. For 20
    // Hz, damping 0.6 and 2 ms dead time: wn is 125.7, slow 75.4, envelope 1.25, and the horizon
    // comes to about 0.164 s.
    const double horizon = dead + 1.5 * std::log(envelope / kBand) / slow + 10.0 / wn;
    const double h = std::min(1e-5, 0.01 / wn);
    auto y = [&](double t) { return unitStepResponse(loop, t); };

    StepFigures f;
    f.delayS = firstWhen([&](double t) { return y(t) >= kStart; }, 0, horizon, h);
    const double t10 = firstWhen([&](double t) { return y(t) >= 0.1; }, 0, horizon, h);
    const double t90 = firstWhen([&](double t) { return y(t) >= 0.9; }, 0, horizon, h);
    f.riseTimeS = t90 - t10;
    // Only a damping below 1 overshoots. At 0.6 the exponent is -pi * 0.6 / 0.8 = -2.356, an
    // overshoot of about 9.5 %.
    f.overshootPercent =
        z < 1 ? 100.0 * std::exp(-std::numbers::pi * z / std::sqrt(1 - z * z)) : 0.0;
    // The last exit from the band, looked for backwards from the horizon.
    double t = horizon;
    while (t > 0 && std::abs(y(t) - 1.0) <= kBand) t -= h;
    double lo = t, hi = t + h;  // outside at lo, inside at hi
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (std::abs(y(mid) - 1.0) > kBand ? lo : hi) = mid;
    }
    f.settlingTimeS = hi;
    return f;
}

// ---------------------------------------------------------------------------------------------

void LoopPlant::reset(double t, double y, double dy) {
    _t = t;
    _y = y;
    _dy = dy;
    // With no segments input() returns this value, so a loop reset with zero rate stays where it
    // is until a reference reaches it.
    _rest = y;
    _segments.clear();
}

void LoopPlant::follow(double t0, double from, double to, double duration) {
    // Start times never decrease along the queue, since input() stops at the first segment that
    // lies in the future. Of two with the same start, the later entry wins.
    _segments.push_back({std::max(t0, _segments.empty() ? t0 : _segments.back().t0), from, to,
                         std::max(0.0, duration)});
}

// The segment is chosen by the middle of the sub-step and not by tau, so all stages of one
// integration step see the same piece even when tau falls exactly on a jump.
double LoopPlant::input(double tau, double mid) const {
    const double dead = std::max(0.0, _response.deadTimeS);
    const double m = mid - dead;
    const Segment* active = nullptr;
    for (const Segment& s : _segments) {
        if (s.t0 <= m)
            active = &s;
        else
            break;
    }
    if (!active)
        return _rest;
    if (active->duration <= 0 || m >= active->t0 + active->duration)
        return active->to;
    // A ramp from 0 to 100 over 0.5 s starting at 1 s, with 2 ms dead time, gives 50 at tau =
    // 1.252.
    return active->from +
           (active->to - active->from) * (tau - dead - active->t0) / active->duration;
}

double LoopPlant::nextBend(double after) const {
    const double dead = std::max(0.0, _response.deadTimeS);
    double next = std::numeric_limits<double>::infinity();
    for (const Segment& s : _segments) {
        for (double b : {s.t0 + dead, s.t0 + s.duration + dead}) {
            // The margin leaves out a bend that has just been reached; otherwise advanceTo would
            // be offered a step of no length.
            if (b > after + 1e-12)
                next = std::min(next, b);
        }
    }
    return next;
}

double LoopPlant::acceleration() const {
    const double wn = omegaN(_response), z = zetaOf(_response);
    // Looking slightly ahead makes a reference step that arrives at this very moment count as
    // arrived.
    return wn * wn * (input(_t, _t + 1e-12) - _y) - 2 * z * wn * _dy;
}

void LoopPlant::advanceTo(double t) {
    const double wn = omegaN(_response), z = zetaOf(_response);
    const double k = wn * wn, c = 2 * z * wn;
    while (_t < t - 1e-12) {
        // Ending at the next bend keeps jumps and kinks out of the inside of a step, where they
        // would spoil the fourth-order accuracy.
        const double end = std::min({t, _t + kMaxSubStep, nextBend(_t)});
        const double h = end - _t, mid = _t + h / 2;
        auto f = [&](double tau, double y, double dy, double& ddy) {
            ddy = k * (input(tau, mid) - y) - c * dy;
        };
        double a1, a2, a3, a4;
        f(_t, _y, _dy, a1);
        const double y2 = _y + h / 2 * _dy, v2 = _dy + h / 2 * a1;
        f(mid, y2, v2, a2);
        const double y3 = _y + h / 2 * v2, v3 = _dy + h / 2 * a2;
        f(mid, y3, v3, a3);
        const double y4 = _y + h * v3, v4 = _dy + h * a3;
        f(end, y4, v4, a4);
        // The value is updated before the rate, because its sum needs the rate from the start of
        // the step.
        _y += h / 6 * (_dy + 2 * v2 + 2 * v3 + v4);
        _dy += h / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
        _t = end;
    }
    // Ramps the loop no longer sees are dropped; the one in force stays.
    const double seen = _t - std::max(0.0, _response.deadTimeS);
    // Time only moves forward, so once the second segment has begun for the loop, input() cannot
    // pick the first again.
    while (_segments.size() > 1 && _segments[1].t0 <= seen) {
        _rest = _segments.front().to;
        _segments.pop_front();
    }
}

// ---------------------------------------------------------------------------------------------
// The motor model's run on the plant's loops.

MotorModel::~MotorModel() = default;

void MotorModel::setPlant(const PlantOptions& options) {
    // The new plant starts inactive, so the next running step takes over from the motor's present
    // state.
    _plant = std::make_unique<MotorPlant>(options);
}

// Needs a plant to be set and _t to stand at the end of the step already, as the start is taken as
// _t - dt.
bool MotorModel::stepPlant(double dt) {
    MotorPlant& p = *_plant;
    if (_state != motor_state::kRun) {
        // Clearing this makes the next run reset its loop instead of resuming an old motion.
        p.active = false;
        return false;
    }
    const double start = _t - dt;
    const double limit =
        std::max(0.1, static_cast<double>(_config.integer(DriveConfig::NominalCurrent)));
    const double maxOmega = std::max(1, _config.integer(DriveConfig::MaxSpeedRpm)) * kTwoPi / 60.0;
    const double j = std::max(1e-9, p.options.inertia), b = std::max(0.0, p.options.viscous);
    LoopPlant& loop = _mode == Mode::speed    ? p.speed
                      : _mode == Mode::torque ? p.current
                                              : p.position;
    const Ramp& ramp = _mode == Mode::speed    ? _speedRamp
                       : _mode == Mode::torque ? _torqueRamp
                                               : _positionRamp;
    if (!p.active || p.mode != static_cast<int>(_mode)) {
        // Entering the run or another mode: the loop takes over from where the motor is.
        switch (_mode) {
            case Mode::speed:
                loop.reset(start, _omega, 0);
                break;
            case Mode::torque:
                loop.reset(start, _iq, 0);
                break;
            case Mode::position:
                // The present speed goes along as the rate, so a turning shaft enters position
                // mode without a jump in speed.
                loop.reset(start, _angle, _omega);
                break;
        }
        p.active = true;
        p.mode = static_cast<int>(_mode);
        // No ramp starting at or after time 0 matches -1, so the comparison below hands the ramp
        // to the freshly emptied loop.
        p.followed[0] = -1;
    }
    const double now[4] = {ramp.t0, ramp.from, ramp.to, ramp.duration};
    if (!std::equal(std::begin(now), std::end(now), std::begin(p.followed))) {
        const bool torque = _mode == Mode::torque;
        auto held = [&](double v) { return torque ? std::clamp(v, -limit, limit) : v; };
        loop.follow(ramp.t0, held(ramp.from), held(ramp.to), ramp.duration);
        std::copy(std::begin(now), std::end(now), std::begin(p.followed));
    }
    loop.advanceTo(_t);

    switch (_mode) {
        case Mode::speed: {
            const double previous = _omega;
            _omega = loop.value();
            _angle += (previous + _omega) / 2 * dt;
            // The current that supplies the torque for acceleration and viscous load. At a steady
            // 314 rad/s with b = 1e-4 this is 0.0314 N·m divided by kt().
            _iqRef = (j * loop.acceleration() + b * _omega) / kt();
            _iq = _iqRef;
            break;
        }
        case Mode::torque: {
            _iq = loop.value();
            _iqRef = std::clamp(ramp.at(_t), -limit, limit);
            // The shaft against its viscous load, solved exactly over the step.
            const double previous = _omega;
            // The speed at which the load takes up the whole motor torque. The default inertia and
            // load give a time constant j / b of 1 ms, so a 0.5 ms step closes about 39 % of the
            // gap. Without load the speed grows linearly instead.
            const double settle = b > 0 ? kt() * _iq / b : 0.0;
            _omega = b > 0 ? settle + (_omega - settle) * std::exp(-b * dt / j)
                           : _omega + kt() * _iq / j * dt;
            _omega = std::clamp(_omega, -maxOmega, maxOmega);
            _angle += (previous + _omega) / 2 * dt;
            break;
        }
        case Mode::position:
            // Angle and speed both come from the loop, so nothing is integrated here and the two
            // cannot drift apart.
            _angle = loop.value();
            _omega = loop.rate();
            _iqRef = (j * loop.acceleration() + b * _omega) / kt();
            _iq = _iqRef;
            break;
    }
    return true;
}

}  // namespace rovanta::vdrive
