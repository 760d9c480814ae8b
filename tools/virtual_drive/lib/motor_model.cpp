/*
 * Simulates the motor and its control over time. Commands set the state, the mode and a ramp;
 * advance() then cuts the elapsed time into short steps, and each step runs the state machine,
 * moves the rotor, derives voltages and bus load, warms the motor and board and finally judges the
 * faults. signal() turns the resulting state into raw register values. Some reads add noise from
 * the same random generator that chose the start angle, so reading a register can change later
 * noise.
 */
#include "virtual_drive/lib/motor_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/drive_signals.h"
#include "virtual_drive/lib/plant.h"
#include "virtual_drive/lib/registers.h"

namespace rovanta::vdrive {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kRpmToRad = kTwoPi / 60.0;
// Positions count 65536 to a mechanical turn, so a quarter turn is 16384.
constexpr double kRawPerRad = 65536.0 / kTwoPi;

// Mechanics: inertia of rotor and load (kg·m²), viscous (N·m·s/rad), Coulomb friction (N·m) and a
// fan-like load growing with the square of the speed.
constexpr double kInertia = 2.0e-4;
constexpr double kViscous = 2.0e-5;
constexpr double kFriction = 0.004;
constexpr double kFan = 1.0e-7;
// Speed loop and current loop response times (s).
constexpr double kSpeedTau = 0.015;
constexpr double kCurrentTau = 0.001;
// Temperatures: ambient, time constants (s) and rise per A² at steady state.
constexpr double kAmbient = 25.0;
constexpr double kMotorTau = 60.0;
// Multiplied by the current squared: a steady 2 A settles the motor 12 degrees above ambient.
constexpr double kMotorRise = 3.0;
constexpr double kBoardTau = 30.0;
constexpr double kBoardRise = 1.2;
constexpr double kTempHysteresis = 5.0;
// Alignment current while starting (A) and how long starting and stopping take (s).
constexpr double kAlignCurrent = 0.3;
constexpr double kStartTime = 0.15;
constexpr double kStopTime = 0.1;
// Longest simulation step (s). It has to stay well below kSpeedTau, because the speed is
// integrated with plain explicit steps.
constexpr double kMaxStep = 0.0005;

// The result lies from -pi up to, but not including, pi. fmod keeps the sign of its input, hence
// the added turn: -4 gives -0.86, then 5.42, and returns 2.28.
double wrapPi(double a) {
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0)
        a += kTwoPi;
    return a - kPi;
}
std::int32_t clamp16(double v) {
    return static_cast<std::int32_t>(std::clamp(std::lround(v), -32768L, 32767L));
}
double sign(double v) {
    return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0;
}
}  // namespace

// The test for no duration comes first, so such a ramp jumps to its target and the division below
// never sees zero.
double MotorModel::Ramp::at(double t) const {
    if (duration <= 0 || t >= t0 + duration)
        return to;
    if (t <= t0)
        return from;
    return from + (to - from) * (t - t0) / duration;
}

double MotorModel::Ramp::smoothAt(double t) const {
    if (duration <= 0 || t >= t0 + duration)
        return to;
    if (t <= t0)
        return from;
    double u = (t - t0) / duration;
    // The slope is zero at both ends, so a position move starts and ends at rest. A quarter of the
    // way through the time, 0.156 of the distance is covered.
    return from + (to - from) * u * u * (3 - 2 * u);
}

MotorModel::MotorModel(const DriveConfig& config, std::uint64_t seed)
    : _config(config), _rng(seed), _state(motor_state::kIdle) {
    _angle = _rng.uniform() * kTwoPi;
    _tempMotor = kAmbient + _rng.uniform();
    _tempBoard = kAmbient + _rng.uniform();
}

// The clock, the rotor's angle and speed, and the temperatures are kept: only the control
// restarts, while the shaft may still be turning and the motor may still be hot.
void MotorModel::reboot() {
    _state = motor_state::kIdle;
    _mode = Mode::speed;
    _speedRamp = {};
    _torqueRamp = {};
    _positionRamp = {};
    _positionHold = false;
    _iq = _iqRef = _id = 0;
    _faultInjected = 0;
    _faultNow = _faultOccurred = 0;
    _overTemp = false;
}

// The floor keeps the divisions by this value in step() finite.
double MotorModel::kt() const {
    return std::max(1e-6, static_cast<double>(_config.real(DriveConfig::TorqueConstant)));
}

// Counts per ampere: the default shunt of 0.001 and gain of 10 give about 198.6. torqueRamp()
// divides by this, so both items must be above zero.
double MotorModel::s16PerAmp() const {
    double rshunt = _config.real(DriveConfig::Rshunt);
    double gain = _config.real(DriveConfig::AmplificationGain);
    return 2.0 * rshunt * gain * 32768.0 / 3.3;
}

// Voltages in the control's own unit: full scale is the largest phase voltage the bus allows.
double MotorModel::s16PerVolt() const {
    // At a bus of 24 V full scale is 24 / sqrt(3), about 13.9 V, which makes some 2365 counts per
    // volt.
    return std::sqrt(3.0) * 32768.0 / std::max(1.0, _bus);
}

// SpeedUnit is the number of counts per revolution per second: with the default 10, 3000 rpm is 50
// turns per second and reads 500.
std::int32_t MotorModel::speedRaw(double rpm) const {
    double unit = std::max(1, _config.integer(DriveConfig::SpeedUnit));
    return static_cast<std::int32_t>(std::lround(rpm * unit / 60.0));
}

std::int32_t MotorModel::positionRaw() const {
    auto raw = static_cast<std::int64_t>(std::llround(_angle * kRawPerRad));
    auto reported = raw - _mitOffset - _config.integer(DriveConfig::ZeroPosition);
    // Keeps the low 32 bits, so after many turns the register wraps round instead of saturating.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(reported));
}

// The unsigned subtraction wraps as the register does: from 2147483647 to a target of -2147483648
// is one count forward, not a whole window back.
double MotorModel::rawToAngle(std::int32_t raw) const {
    // The target lies in the register's coordinates; pick the equivalent angle nearest the shaft,
    // so a target within the current 32-bit window does not spin the motor round the wrap.
    std::int32_t delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) -
                                                   static_cast<std::uint32_t>(positionRaw()));
    return _angle + delta / kRawPerRad;
}

double MotorModel::speedRpm() const {
    return _omega / kRpmToRad;
}

double MotorModel::speedRefRpm() const {
    switch (_mode) {
        case Mode::speed:
            return _state == motor_state::kRun ? _speedRamp.at(_t) / kRpmToRad : 0.0;
        // These modes have no speed target, so the actual speed is reported as the reference.
        default:
            return speedRpm();
    }
}

bool MotorModel::energised() const {
    return _state == motor_state::kStart || _state == motor_state::kRun;
}

// The end time matters only for starting and stopping; step() does not look at it in the other
// states.
void MotorModel::enterState(std::uint8_t s, double seconds) {
    _state = s;
    _stateUntil = _t + seconds;
    if (s == motor_state::kRun)
        startRampsOnRun();
}

void MotorModel::startRampsOnRun() {
    // Targets given while idle are kept and ramped to once the motor runs.
    switch (_mode) {
        // The target and duration stay as commanded, but the ramp's clock starts now, so the
        // alignment time does not use up part of the ramp.
        case Mode::speed:
            _speedRamp.from = 0;
            _speedRamp.t0 = _t;
            break;
        case Mode::torque:
            _torqueRamp.from = 0;
            _torqueRamp.t0 = _t;
            break;
        case Mode::position:
            // The shaft may have moved since the command, so the ramp starts from where it is now,
            // and step() may follow it from here on.
            _positionRamp.from = _angle;
            _positionRamp.t0 = _t;
            _positionHold = true;
            break;
    }
}

std::uint8_t MotorModel::start() {
    switch (_state) {
        case motor_state::kIdle:
            // The command is answered as taken although the motor stays idle; the fault shows only
            // among the occurred bits.
            if (_startFault) {
                _faultOccurred |= _startFault;
                return mcp::kOk;
            }
            enterState(motor_state::kStart, kStartTime);
            return mcp::kOk;
        case motor_state::kStart:
        case motor_state::kRun:
            return mcp::kOk;
        case motor_state::kStopping:
            return mcp::kBusy;
        // The fault states end up here: a start fails until faultAck() has led back to idle.
        default:
            return mcp::kFailed;
    }
}

std::uint8_t MotorModel::stop() {
    if (energised())
        enterState(motor_state::kStopping, kStopTime);
    return mcp::kOk;
}

// Acknowledging fails while a fault is still present. Once updateFaults() has moved on to
// kFaultOver, it clears the remembered bits and returns to idle.
std::uint8_t MotorModel::faultAck() {
    if (_state == motor_state::kFaultNow)
        return mcp::kFailed;
    if (_state == motor_state::kFaultOver) {
        _faultOccurred = 0;
        enterState(motor_state::kIdle);
    }
    return mcp::kOk;
}

void MotorModel::speedRamp(std::int32_t motorRpm, std::uint32_t durationMs) {
    double maxRpm = std::max(1, _config.integer(DriveConfig::MaxSpeedRpm));
    double target = std::clamp(static_cast<double>(motorRpm), -maxRpm, maxRpm) * kRpmToRad;
    // Read before the mode and ramp are overwritten. In speed mode the new ramp continues from the
    // present reference, so a command in mid-ramp causes no jump; from another mode it starts at
    // the actual speed.
    double from =
        _state == motor_state::kRun ? (_mode == Mode::speed ? _speedRamp.at(_t) : _omega) : 0.0;
    _mode = Mode::speed;
    _speedRamp = {from, target, _t, durationMs / 1000.0};
}

void MotorModel::torqueRamp(std::int32_t rawCurrent, std::uint32_t durationMs) {
    double limit = std::max(0.1, static_cast<double>(_config.integer(DriveConfig::NominalCurrent)));
    // With the defaults a raw 2000 is about 10 A and is held to the nominal 5 A. The limit's floor
    // of 0.1 keeps the lower bound below the upper one.
    double target = std::clamp(rawCurrent / s16PerAmp(), -limit, limit);
    double from = _state == motor_state::kRun ? _iqRef : 0.0;
    _mode = Mode::torque;
    _torqueRamp = {from, target, _t, durationMs / 1000.0};
}

void MotorModel::positionRamp(std::int32_t rawAngle, std::uint32_t durationMs) {
    _mode = Mode::position;
    _positionRamp = {_angle, rawToAngle(rawAngle), _t, durationMs / 1000.0};
    // While the motor is not running the target only waits; startRampsOnRun() releases it.
    _positionHold = _state == motor_state::kRun;
}

void MotorModel::setZero() {
    auto raw = static_cast<std::int64_t>(std::llround(_angle * kRawPerRad));
    // Chosen so that positionRaw() now gives zero: with a raw angle of 5000 and a ZeroPosition of
    // 200 the offset is 4800, and 5000 - 4800 - 200 = 0.
    _mitOffset = raw - _config.integer(DriveConfig::ZeroPosition);
}

void MotorModel::injectFault(std::uint16_t bits, double seconds) {
    // Overlapping injections merge: all their bits stay until the latest end time.
    _faultInjected |= bits;
    _faultInjectedUntil = std::max(_faultInjectedUntil, _t + seconds);
    _faultOccurred |= bits;
    updateFaults();
}

void MotorModel::updateFaults() {
    // An injected fault is present up to and including its last instant, so one of no duration is
    // present at the instant it is raised: the motor stops and the drive waits for the
    // acknowledgement once it has gone.
    if (_faultInjected && _t > _faultInjectedUntil)
        _faultInjected = 0;

    // With the default 90 the fault is raised above 90 degrees and falls below 85; in between it
    // keeps its last value, so it does not flicker at the threshold.
    double threshold = _config.integer(DriveConfig::OvTempThresholdC);
    if (_tempMotor > threshold)
        _overTemp = true;
    if (_tempMotor < threshold - kTempHysteresis)
        _overTemp = false;

    std::uint16_t now = _faultInjected;
    if (_overTemp)
        now |= fault::kOverTemperature;
    if (_bus > _config.integer(DriveConfig::OvVoltageThresholdV))
        now |= fault::kOverVoltage;
    if (_bus < _config.integer(DriveConfig::UdVoltageThresholdV))
        now |= fault::kUnderVoltage;
    _faultNow = now;
    _faultOccurred |= now;

    // A fault takes over from any state, idle included, and leaving kRun or kStart switches the
    // bridge off. When the last cause has gone the state becomes kFaultOver, not idle, so the
    // motor cannot restart unacknowledged.
    if (now) {
        if (_state != motor_state::kFaultNow)
            enterState(motor_state::kFaultNow);
    } else if (_state == motor_state::kFaultNow) {
        enterState(motor_state::kFaultOver);
    }
}

void MotorModel::advance(double seconds) {
    // 1.2 ms runs as 0.5, 0.5 and 0.2 ms. The small bound ignores what rounding leaves over, which
    // would otherwise become a step of almost no length.
    while (seconds > 1e-12) {
        double dt = std::min(seconds, kMaxStep);
        step(dt);
        seconds -= dt;
    }
}

void MotorModel::step(double dt) {
    _t += dt;
    // Done before the motion, so the new state and its freshly started ramp already govern this
    // step.
    if ((_state == motor_state::kStart || _state == motor_state::kStopping) && _t >= _stateUntil) {
        enterState(_state == motor_state::kStart ? motor_state::kRun : motor_state::kIdle);
    }

    const double maxOmega = std::max(1, _config.integer(DriveConfig::MaxSpeedRpm)) * kRpmToRad;
    const double limit =
        std::max(0.1, static_cast<double>(_config.integer(DriveConfig::NominalCurrent)));
    // Torque that opposes the motion. At 4500 rpm (471 rad/s) it is about 0.036 N·m, which takes
    // some 0.39 A at the default torque constant.
    auto load = [&](double w) {
        return kViscous * w + kFriction * sign(w) + kFan * w * std::abs(w);
    };
    // Share of the remaining current error closed in this step, about 0.39 for 0.5 ms. The
    // exponential makes the response independent of how the time is cut up.
    const double currentBlend = 1.0 - std::exp(-dt / kCurrentTau);

    // When stepPlant() returns false, the built-in model below moves the motor in this step.
    if (_plant && stepPlant(dt)) {
        // The plant's loops moved the motor.
    } else if (_state == motor_state::kRun && _mode == Mode::position) {
        // Here the ramp dictates the angle, and speed, acceleration and current are worked out
        // backwards from it. The current limit bounds only the reported current; it does not hold
        // the shaft back.
        double previous = _angle;
        double previousOmega = _omega;
        _angle = _positionHold ? _positionRamp.smoothAt(_t) : _angle;
        _omega = (_angle - previous) / dt;
        double alpha = (_omega - previousOmega) / dt;
        _iqRef = std::clamp((kInertia * alpha + load(_omega)) / kt(), -limit, limit);
        _iq += (_iqRef - _iq) * currentBlend;
    } else {
        if (_state == motor_state::kRun && _mode == Mode::speed) {
            double ref = _speedRamp.at(_t);
            // Asks for the acceleration that would close the speed gap in kSpeedTau and adds the
            // load's torque. A gap of 15 rad/s from rest wants 1000 rad/s², thus 0.2 N·m or about
            // 2.2 A by default.
            double wantAlpha = (ref - _omega) / kSpeedTau;
            _iqRef = std::clamp((kInertia * wantAlpha + load(_omega)) / kt(), -limit, limit);
        } else if (_state == motor_state::kRun && _mode == Mode::torque) {
            _iqRef = std::clamp(_torqueRamp.at(_t), -limit, limit);
        } else if (_state == motor_state::kStart) {
            _iqRef = kAlignCurrent;
        } else {
            _iqRef = 0;
        }
        if (energised()) {
            _iq += (_iqRef - _iq) * currentBlend;
        } else {
            _iq = 0;  // bridge off
        }
        double drive =
            _state == motor_state::kStart ? 0.0 : kt() * _iq;  // aligning holds the rotor
        double alpha = (drive - load(_omega)) / kInertia;
        // At 0.005 rad/s friction alone takes off 0.01 rad/s in 0.5 ms, which would leave the
        // rotor turning backwards; the sign test below makes that zero.
        double next = _omega + alpha * dt;
        // Friction stops a coasting rotor instead of turning it back.
        if (drive == 0.0 && sign(next) != sign(_omega))
            next = 0;
        if (_state == motor_state::kStart)
            next = 0;
        // In torque mode nothing but the load and this bound limits the speed.
        _omega = std::clamp(next, -maxOmega, maxOmega);
        _angle += _omega * dt;
    }
    _id = 0;

    // Refreshes the bus voltage, which updateFaults() judges at the end of the step together with
    // the new temperatures.
    updateElectrical();

    double i2 = _iq * _iq + _id * _id;
    // At a steady 5 A the motor heads for 100 degrees and, from ambient, passes the default
    // threshold of 90 after about two minutes.
    _tempMotor += (kAmbient + kMotorRise * i2 - _tempMotor) * (dt / kMotorTau);
    _tempBoard += (kAmbient + kBoardRise * i2 - _tempBoard) * (dt / kBoardTau);

    updateFaults();
}

void MotorModel::updateElectrical() {
    const double pp = std::max(1, _config.integer(DriveConfig::PolePairNum));
    const double rs = _config.real(DriveConfig::RS);
    const double ls = _config.real(DriveConfig::LS);
    const double ke = _config.real(DriveConfig::VoltageConstant);  // V per 1000 rpm
    const double omegaE = pp * _omega;
    const double bemf = ke * speedRpm() / 1000.0;
    if (energised()) {
        // The steady-state equations of the two axes, without the voltage that a changing current
        // would need. At 3000 rpm the default constant of 4 V per 1000 rpm gives 12 V of back-EMF.
        _vq = rs * _iq + bemf + omegaE * ls * _id;
        _vd = rs * _id - omegaE * ls * _iq;
    } else {
        _vq = _vd = 0;
    }
    double p = 1.5 * (_vq * _iq + _vd * _id);
    // Braking power counts as zero, so the bus never rises above the supply.
    _power = std::max(0.0, p);
    double busCurrent = _power / std::max(1.0, _supply);
    // Drawing 48 W from 24 V is 2 A and lowers the bus by 0.1 V. The current is taken from the
    // supply, not from the sagging bus, so nothing has to be solved in a loop.
    _bus = _supply - 0.05 * busCurrent;
}

std::optional<std::int32_t> MotorModel::signal(std::uint16_t id) {
    const DriveSignal* table = findDriveSignal(id);
    if (!table)
        return std::nullopt;
    // The registers without a unit: their raw value as it stands.
    switch (id) {
        case reg::kMotorState:
            return _state;
        case reg::kFaults:
            // Present faults are in the upper 16 bits, those remembered until acknowledgement in
            // the lower.
            return static_cast<std::int32_t>((static_cast<std::uint32_t>(_faultNow) << 16) |
                                             _faultOccurred);
        case reg::kBusVoltage:
            return static_cast<std::int32_t>(std::lround((_bus + 0.03 * _rng.gauss()) * 10));
        case reg::kTemperatures: {
            auto hi = std::clamp(std::lround(_tempMotor), 0L, 255L);
            auto lo = std::clamp(std::lround(_tempBoard), 0L, 255L);
            // Whole degrees, one byte each: motor 45 and board 30 read as 0x2D1E.
            return static_cast<std::int32_t>((hi << 8) | lo);
        }
        case reg::kPower:
            return clamp16(_power);
        case reg::kPosition:
            return positionRaw();
        default:
            break;
    }
    return toRaw(*table, physical(id));
}

double MotorModel::physical(std::uint16_t id) {
    const double pp = std::max(1, _config.integer(DriveConfig::PolePairNum));
    const double thetaE = wrapPi(pp * _angle);
    const double c = std::cos(thetaE), s = std::sin(thetaE);
    const double noise =
        (energised() ? 0.01 : 0.002) * (_plant ? _plant->options.currentNoise : 1.0);
    auto measured = [&](double a) { return a + noise * _rng.gauss(); };
    // Turns the rotor-fixed currents into the stator's frame by the electrical angle; phase A
    // coincides with alpha.
    const double iAlpha = _id * c - _iq * s;
    const double iBeta = _id * s + _iq * c;
    const double bemf = _config.real(DriveConfig::VoltageConstant) * speedRpm() / 1000.0;

    switch (id) {
        case reg::kSpeedRef:
            return speedRefRpm();
        case reg::kSpeedMeas:
        case reg::kElSpeed:
            return speedRpm();
        case reg::kStoRotSpeed:
            return speedRpm() * (1 + 0.002 * _rng.gauss());
        case reg::kIA:
        case reg::kIAlpha:
            return measured(iAlpha);
        case reg::kIB:
            return measured(-0.5 * iAlpha + std::sqrt(3.0) / 2 * iBeta);
        case reg::kIBeta:
            return measured(iBeta);
        case reg::kIQ:
            return measured(_iq);
        case reg::kID:
            return measured(_id);
        case reg::kIQRef:
            return _iqRef;
        case reg::kVQ:
            return _vq;
        case reg::kVD:
            return _vd;
        case reg::kVAlpha:
            return _vd * c - _vq * s;
        case reg::kVBeta:
            return _vd * s + _vq * c;
        case reg::kElAngle:
            return thetaE;
        case reg::kStoElAngle:
            return wrapPi(thetaE + 0.01 * _rng.gauss());
        case reg::kStoBemfAlpha:
            // The back-EMF lies a quarter turn ahead of the rotor's axis, hence minus sine here
            // and cosine for beta.
            return -bemf * s;
        case reg::kStoBemfBeta:
            return bemf * c;
        default:  // kIDRef: no field current is asked for
            return 0;
    }
}

std::int32_t MotorModel::toRaw(const DriveSignal& signal, double value) const {
    switch (signal.scaling) {
        case SignalScaling::speed: {
            const std::int32_t raw = speedRaw(value);
            // Only a register four bytes wide carries the full speed; a narrower one saturates at
            // 16 bits.
            return signal.width == 4 ? raw : clamp16(raw);
        }
        case SignalScaling::current:
            return clamp16(value * s16PerAmp());
        case SignalScaling::voltage:
            return clamp16(value * s16PerVolt());
        case SignalScaling::angle:  // electrical rad, a half turn is 32768
            // The angle arrives wrapped, so -pi gives -32768 and a quarter turn 16384.
            return clamp16(value / kPi * 32768.0);
        case SignalScaling::position:
        case SignalScaling::raw:
            break;
    }
    return static_cast<std::int32_t>(std::lround(value));
}

}  // namespace rovanta::vdrive
