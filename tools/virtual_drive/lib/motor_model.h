#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/drive_signals.h"
#include "virtual_drive/lib/drive_config.h"
#include "virtual_drive/lib/prng.h"

namespace rovanta::vdrive {

struct PlantOptions;
struct MotorPlant;

// A brushless servo motor behind a field-oriented-control drive, simple enough to run at the
// data-log rate and real enough to look alive on dials and charts: rotor inertia with friction
// and a fan-like load, a lagging current loop limited to the nominal current, speed, torque and
// position ramps, phase currents and voltages at the electrical frequency, a supply near its
// nominal voltage with a little noise, and motor and board temperatures that follow the square of
// the current slowly.
//
// Time is whatever the caller advances; the model never reads a clock. Deterministic for a seed.
// Reads the configuration it is given (pole pairs, speed unit, current sensing, limits) on every
// step, so a configuration change takes effect at once.
class MotorModel {
public:
    enum class Mode { speed, torque, position };

    MotorModel(const DriveConfig& config, std::uint64_t seed);
    ~MotorModel();
    MotorModel(const MotorModel&) = delete;
    MotorModel& operator=(const MotorModel&) = delete;

    // From now on the run follows the loops of `options` (plant.h): steps show rise, overshoot and
    // settling with figures known in closed form. Without it the model keeps its own loops.
    void setPlant(const PlantOptions& options);

    // Advances the model by `seconds` (integrated in steps of at most 0.5 ms).
    void advance(double seconds);
    [[nodiscard]] double time() const { return _t; }
    // Back to power-on: idle, no ramps, no faults; temperatures and shaft position stay.
    void reboot();

    // Commands; each returns the MCP status the drive answers with.
    std::uint8_t start();
    std::uint8_t stop();
    std::uint8_t faultAck();
    // Speed target in motor rpm; torque target in the drive's raw current unit; position target in
    // the raw angle unit of the position register (65536 per motor turn). Durations in ms.
    void speedRamp(std::int32_t motorRpm, std::uint32_t durationMs);
    void torqueRamp(std::int32_t rawCurrent, std::uint32_t durationMs);
    void positionRamp(std::int32_t rawAngle, std::uint32_t durationMs);
    // The present shaft position becomes the zero of the position register.
    void setZero();
    // Raises fault bits for `seconds` (0: a single event). The motor stops; the fault state lasts
    // while any fault is present, then waits for an acknowledgement.
    void injectFault(std::uint16_t bits, double seconds);
    // Every start from rest fails at once with these fault bits (0: none): answered as accepted,
    // the motor stays idle and the bits are recorded as occurred, as by a drive whose start-up
    // check failed.
    void setStartFault(std::uint16_t bits) { _startFault = bits; }
    // The supply voltage before sag and noise (24 V unless changed).
    void setSupplyVolts(double volts) { _supply = volts; }

    // The raw value of a numeric register (a signal of base/drive_signals.h), as the drive reports
    // it: the physical value scaled as the table says; nothing for other ids. Measured values
    // carry a little noise, so this draws from the generator.
    [[nodiscard]] std::optional<std::int32_t> signal(std::uint16_t idWithoutMotor);

    // Physical state, for tests and log lines.
    [[nodiscard]] std::uint8_t stateCode() const { return _state; }
    [[nodiscard]] Mode mode() const { return _mode; }
    [[nodiscard]] double speedRpm() const;     // motor shaft
    [[nodiscard]] double speedRefRpm() const;  // motor shaft
    [[nodiscard]] double iq() const { return _iq; }
    [[nodiscard]] double iqRef() const { return _iqRef; }
    [[nodiscard]] double angleRad() const { return _angle; }  // motor shaft, counted from power-on
    [[nodiscard]] double motorTemp() const { return _tempMotor; }
    [[nodiscard]] double boardTemp() const { return _tempBoard; }
    [[nodiscard]] double busVolts() const { return _bus; }
    [[nodiscard]] double powerWatts() const { return _power; }
    [[nodiscard]] std::uint16_t faultsNow() const { return _faultNow; }
    [[nodiscard]] std::uint16_t faultsOccurred() const { return _faultOccurred; }

private:
    struct Ramp {
        double from = 0, to = 0, t0 = 0, duration = 0;
        [[nodiscard]] double at(double t) const;
        [[nodiscard]] double smoothAt(double t) const;
    };

    // A signal's value in the unit of its scaling (rpm of the motor shaft, A, V, electrical rad),
    // with its noise; and that value as the drive sends it, held to the signal's width.
    [[nodiscard]] double physical(std::uint16_t id);
    [[nodiscard]] std::int32_t toRaw(const DriveSignal& signal, double value) const;
    void step(double dt);
    // One step of the run on the plant's loops (plant.cpp); false when the motor does not run.
    bool stepPlant(double dt);
    void enterState(std::uint8_t s, double seconds = 0);
    void startRampsOnRun();
    void updateFaults();
    void updateElectrical();
    [[nodiscard]] double kt() const;
    [[nodiscard]] double s16PerAmp() const;
    [[nodiscard]] double s16PerVolt() const;
    [[nodiscard]] std::int32_t speedRaw(double rpm) const;
    [[nodiscard]] std::int32_t positionRaw() const;
    [[nodiscard]] double rawToAngle(std::int32_t raw) const;
    [[nodiscard]] bool energised() const;

    const DriveConfig& _config;
    Prng _rng;
    double _t = 0;
    std::uint8_t _state;
    double _stateUntil = 0;

    Mode _mode = Mode::speed;
    Ramp _speedRamp;     // rad/s of the motor shaft
    Ramp _torqueRamp;    // A
    Ramp _positionRamp;  // rad of the motor shaft
    bool _positionHold = false;

    double _omega = 0;  // rad/s, motor shaft
    double _angle = 0;  // rad, motor shaft
    double _iq = 0, _iqRef = 0, _id = 0;
    double _vq = 0, _vd = 0;
    double _bus = 24, _supply = 24, _power = 0;
    double _tempMotor = 25, _tempBoard = 25;
    std::int64_t _mitOffset = 0;

    std::uint16_t _faultInjected = 0;
    double _faultInjectedUntil = 0;
    bool _overTemp = false;
    std::uint16_t _faultNow = 0, _faultOccurred = 0;
    std::uint16_t _startFault = 0;

    std::unique_ptr<MotorPlant> _plant;
};

}  // namespace rovanta::vdrive
