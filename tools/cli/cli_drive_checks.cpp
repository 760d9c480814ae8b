// What the command line checks against the drive: the effect of an accepted start or fault
// acknowledgement, ramps against their fields and the drive's limits, and parameter values
// against the set they join.

#include <cmath>
#include <numbers>

#include "base/localizations.h"
#include "base/text_forms.h"
#include "cli_runner.h"
#include "motor/drive_names.h"
#include "motor/parameter_meaning.h"
#include "motor/runtime_status.h"

namespace rovanta::cli {

namespace {

// A drive answers start and acknowledge at once and acts on them in its next control cycles; a
// status polled within this time after the answer may still show the state before.
constexpr Micros kEffectSettle = 300 * kMillis;

constexpr int kNominalCurrentId = 1;
constexpr int kMaxSpeedRpmId = 2;

bool faultState(long long state) {
    return state == motor_state::kFaultNow || state == motor_state::kFaultOver;
}

// The states in which a started motor is on its way or running: every state but rest, stopping
// and the faults.
bool startedState(long long state) {
    return state != motor_state::kIdle && state != motor_state::kStop &&
           state != motor_state::kStopping && !faultState(state);
}

}  // namespace

void CliRunner::awaitEffect() {
    _phase = Phase::confirming;
    _acceptedAt = _loop.now();
    armStep(_options.command.kind == CommandKind::start
                ? "the drive's status after the start command"
                : "the drive's status after the fault acknowledgement");
    _motor.retrieveRuntimeStatus();
    // The first answer may tell the state before the drive acted; one more after the settling
    // time decides (the status checker polls as well).
    _effectPoll.start(_loop, kEffectSettle, [this] { _motor.retrieveRuntimeStatus(); });
}

void CliRunner::judgeEffect() {
    const bool start = _options.command.kind == CommandKind::start;
    const RuntimeStatus status = RuntimeStatus::of(_motor);
    const long long state = status.motorState.value_or(0);
    const long long flags = status.faultFlags.value_or(0);
    const bool took = start ? startedState(state) : flags == 0 && !faultState(state);
    if (took) {
        disarmStep();
        _effectPoll.cancel();
        printDone(start ? "started" : "fault acknowledged");
        finish(kExitOk);
        return;
    }
    // A fault present now is an answer at once: no later status can differ. Otherwise the state
    // counts only once the drive has had its time to act.
    const bool faultNow = start ? faultState(state) : state == motor_state::kFaultNow;
    if (!faultNow && _loop.now() - _acceptedAt < kEffectSettle)
        return;
    _effectPoll.cancel();
    const CBLocalizations& texts = _texts;
    const long long fault = faultCode(flags);
    const std::string report = "the drive reports state " + std::to_string(state) + " " +
                               motorStateText(texts, static_cast<double>(state)) + ", fault " +
                               std::to_string(fault) + " " + faultText(texts, fault);
    finish(kExitNoEffect, start ? "the drive accepted the start command, but the motor does not "
                                  "run: " +
                                      report
                                : "the drive accepted the fault acknowledgement, but the fault "
                                  "stays: " +
                                      report);
}

bool CliRunner::rampRefused(const RampCheck& check) {
    const CBLocalizations english(false);
    if (!check.ok()) {
        finish(kExitUsage, rampFaultText(english, check) + "; nothing was sent");
        return true;
    }
    if (_options.command.force)
        return false;
    const ParameterMap& p = _motor.driveParameters();
    const double gearRatio = p.real(kGearRatioId, 6);
    // A parameter as the drive holds it: "4500", "0.091".
    const auto shown = [&p](int id) {
        const Number* n = p.find(id);
        return n ? formatNumber(*n) : std::string("?");
    };
    const double target = check.target;
    std::string why;
    switch (check.kind) {
        case RampKind::speed: {
            const double motorRpm = target * gearRatio;
            const double maxRpm = p.real(kMaxSpeedRpmId, 0);
            if (std::fabs(motorRpm) > maxRpm) {
                why = "ramp speed " + formatReal(target) + " rpm at the output shaft is " +
                      formatReal(motorRpm) + " rpm of the motor (GearRatio " + shown(kGearRatioId) +
                      "), beyond the drive's maximum speed MaxSpeedRpm " + shown(kMaxSpeedRpmId) +
                      " rpm";
            }
            break;
        }
        case RampKind::torque: {
            const double torqueConstant = p.real(kTorqueConstantId, 0.091);
            const double amps = target / gearRatio / torqueConstant;
            const double maxAmps = p.real(kNominalCurrentId, 0);
            if (std::fabs(amps) > maxAmps) {
                why = "ramp torque " + formatReal(target) + " N.m at the output shaft needs " +
                      formatReal(amps) + " A (GearRatio " + shown(kGearRatioId) +
                      ", TorqueConstant " + shown(kTorqueConstantId) +
                      " N.m/A), beyond the drive's maximum current NominalCurrent " +
                      shown(kNominalCurrentId) + " A";
            }
            break;
        }
        case RampKind::position: {
            constexpr double kTurn = 2 * std::numbers::pi;
            if (target < 0 || target > kTurn) {
                why = "ramp position " + formatReal(target) +
                      " rad lies outside the shaft's present turn, 0 to " + formatReal(kTurn) +
                      " rad";
            }
            break;
        }
    }
    if (why.empty())
        return false;
    finish(kExitUsage, why + "; nothing was sent (--force sends it all the same)");
    return true;
}

bool CliRunner::assignmentsRefused() {
    // Each value against the drive's set with every assignment of the command in it, so the
    // voltage limits and the rated voltage may move together.
    ParameterMap candidate = _motor.editedParameters();
    for (const ParamAssignment& a : _options.command.assignments) candidate.set(a.id, a.value);
    for (const ParamAssignment& a : _options.command.assignments) {
        if (auto fault = meaningFault(candidate, a.id)) {
            finish(kExitUsage, "parameter " +
                                   meaningFaultText(CBLocalizations(false), candidate, *fault) +
                                   "; nothing was written");
            return true;
        }
    }
    return false;
}

}  // namespace rovanta::cli
