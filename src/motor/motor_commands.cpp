// The Motor's motion and maintenance commands: start, stop, acknowledge, the three ramps, the zero
// point, the calibrations and the manufacture read.

#include <cmath>
#include <numbers>

#include "base/notifier.h"
#include "base/text_forms.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

// A text register's bytes are ISO 8859-1 characters; the workbench keeps texts in UTF-8.
std::string latin1ToUtf8(ByteView bytes) {
    std::string out;
    // Only a lower bound: a byte from 0x80 up takes two bytes in UTF-8, and the string grows for
    // it.
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            // The top two bits go into the lead byte and the low six into the continuation byte:
            // 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// runCalibration counts this delay from the stop request and the next one from the reset, so the
// start follows the stop by about 700 ms.
constexpr Micros kCalibrationResetDelay = 500 * kMillis;
constexpr Micros kCalibrationStartDelay = 200 * kMillis;

// Ramp payloads carry the target in 32 bits; rampCheck has made sure it fits.
std::uint32_t low32(std::int64_t value) {
    // The cast keeps the two's complement bits, so a negative target survives: -600 becomes
    // 0xFFFFFDA8, which goes out as A8 FD FF FF.
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Common path of the commands without a payload; the caller picks the protocol method by member
// pointer. `done` is shown to refuseWhileDisconnected before it is moved into the reply handler,
// so these two steps must keep their order.
void Motor::sendSimpleCommand(
    const char* name, void (MotorControlProtocol::*command)(MotorControlProtocol::ResponseHandler),
    const std::string& replyLog, const std::string& timeoutLog, ReplyDone done) {
    DebugLogger::d(std::string(name) + "()");
    if (refuseWhileDisconnected(done))
        return;
    ((*_mcp).*command)(statusReplyHandler(replyLog, timeoutLog, std::move(done)));
}

// Builds the reply handler shared by the simple commands and the ramps. The texts are taken by
// value because callers pass temporaries that are gone when the reply comes. `done` hears nullopt
// for a timeout and otherwise the status, zero or not, so a present value alone does not mean
// success.
MotorControlProtocol::ResponseHandler Motor::statusReplyHandler(std::string replyLog,
                                                                std::string timeoutLog,
                                                                ReplyDone done) {
    return _guard.wrap([this, replyLog = std::move(replyLog), timeoutLog = std::move(timeoutLog),
                        done = std::move(done)](const Bytes& res) {
        // An empty reply stands for a timeout. It is tested first because front() needs at least
        // one byte.
        if (res.empty()) {
            DebugLogger::w(timeoutLog);
            if (done)
                done(std::nullopt);
            return;
        }
        int status = res.front();
        // The error is raised before `done` runs, so a completion finds it already reported.
        if (status != 0)
            _onError(status);
        DebugLogger::i(replyLog + formatInt(status));
        if (done)
            done(status);
    });
}

void Motor::startMotor(ReplyDone done) {
    sendSimpleCommand("startMotor", &MotorControlProtocol::cmdStartMotor,
                      "startMotor()=", "startMotor() timeout", std::move(done));
}

void Motor::stopMotor(ReplyDone done) {
    sendSimpleCommand("stopMotor", &MotorControlProtocol::cmdStopMotor,
                      "stopMotor()=", "stopMotor() timeout", std::move(done));
}

void Motor::ackFaultOver(ReplyDone done) {
    sendSimpleCommand("ackFaultOver", &MotorControlProtocol::cmdFaultAck,
                      "ackFaultOver()=", "ackFaultOver() timeout", std::move(done));
}

// Passes no completion: the outcome shows only in the log and, for a nonzero status, through
// _onError.
void Motor::setZero() {
    sendSimpleCommand("setZero", &MotorControlProtocol::cmdUserMitZero,
                      "setZero()返回值=", "setZero()超时", {});
}

// Last step of the three ramps. `registerId` must already have gone through reg::withMotor, and
// the caller must have asked refuseWhileDisconnected, since neither is done here.
void Motor::sendRamp(const std::string& call, int registerId, Bytes payload, ReplyDone done) {
    MotorControlProtocol::ElementMap elements;
    elements.emplace_back(static_cast<std::uint16_t>(registerId), std::move(payload));
    _mcp->cmdSetDataElements(elements, nextWriteTag(),
                             statusReplyHandler(call + "返回值=", call + "超时", std::move(done)));
}

// Works out the raw value a ramp would carry and lets checkRamp judge it together with the
// duration. It sends nothing and changes no state. The exec methods send the `raw` of this very
// result, so the value checked is the value sent.
RampCheck Motor::rampCheck(RampKind kind, double target, std::int64_t durationMs) const {
    const double gearRatio = _driveParameters.real(kGearRatioId, 6);
    std::int64_t raw = 0;
    switch (kind) {
        case RampKind::speed:
            // The motor turns gearRatio times as fast as the output shaft: a target of 100 with a
            // ratio of 6 gives 600.
            raw = truncateToInt(target * gearRatio);
            break;
        case RampKind::torque:
            // Torque passes the gear the other way: 12 Nm at the output with a ratio of 6 are 2 Nm
            // at the motor, which then become amps and the raw current.
            raw = ampsToS16A(nmToAmps(target / gearRatio));
            break;
        case RampKind::position: {
            // The target lies within the output shaft's current turn, counted from the turn's
            // start (also for a negative position).
            constexpr double kTwoPi = 2 * std::numbers::pi;
            // The last stored output position, so the same target gives another raw value once the
            // shaft has entered another turn.
            double p = _outputPosition;
            // fmod keeps the sign of p. For p = 7.0, r is about 0.717 and the turn starts at
            // 6.283; for p = -1.0, r is lifted from -1.0 to 5.283 and the turn starts at -6.283. A
            // target of 1.0 then means 7.283 or -5.283 rad.
            double r = std::fmod(p, kTwoPi);
            if (r < 0)
                r += kTwoPi;
            raw = truncateToInt((p - r + target) * gearRatio * kRawAnglePerRad);
            break;
        }
    }
    return checkRamp(kind, target, raw, durationMs);
}

// True tells the caller to stop. `done` is not handed in and so is not called for a refused ramp;
// the reason reaches the caller in the RampCheck that the exec method returns.
bool Motor::refuseRamp(const std::string& call, const RampCheck& check) {
    if (check.ok())
        return false;
    // A value that wraps round in its field would reach the drive as another target, of either
    // sign: nothing is sent.
    DebugLogger::w(
        [&] { return call + " refused: " + rampFaultText(CBLocalizations(false), check); });
    _notifier.warningToast(rampFaultText(_uiContext, check));
    return true;
}

// The values are judged before the connection, so a bad target is reported even while
// disconnected. The returned check speaks of the values alone: it is also ok() when
// refuseWhileDisconnected kept the ramp from being sent.
RampCheck Motor::execSpeedRamp(double speedInRpm, std::int64_t durationInMs, ReplyDone done) {
    std::string call = "execSpeedRamp(speedInRpm: " + formatReal(speedInRpm) +
                       ", durationInMs: " + formatInt(durationInMs) + ")";
    DebugLogger::d(call);
    const RampCheck check = rampCheck(RampKind::speed, speedInRpm, durationInMs);
    if (refuseRamp(call, check) || refuseWhileDisconnected(done))
        return check;
    ByteWriter w;
    // Six bytes: the target in 32 bits, then the duration in 16, a field that holds at most 65535
    // ms.
    w.u32le(low32(check.raw)).u16le(static_cast<std::uint32_t>(durationInMs));
    sendRamp(call, reg::withMotor(reg::kSpeedRamp), w.take(), std::move(done));
    return check;
}

RampCheck Motor::execTorqueRamp(double torqueInNm, std::int64_t durationInMs, ReplyDone done) {
    std::string call = "execTorqueRamp(torqueInNm: " + formatReal(torqueInNm) +
                       ", durationInMs: " + formatInt(durationInMs) + ")";
    DebugLogger::d(call);
    const RampCheck check = rampCheck(RampKind::torque, torqueInNm, durationInMs);
    if (refuseRamp(call, check) || refuseWhileDisconnected(done))
        return check;
    ByteWriter w;
    // Laid out like the speed ramp, but the first field is the raw current that rampCheck derived
    // from the output torque.
    w.u32le(low32(check.raw)).u16le(static_cast<std::uint32_t>(durationInMs));
    sendRamp(call, reg::withMotor(reg::kTorqueRamp), w.take(), std::move(done));
    return check;
}

RampCheck Motor::execPositionRamp(double positionInRad, std::int64_t durationInMs, ReplyDone done) {
    std::string call = "execPositionRamp(positionInRad: " + formatReal(positionInRad) +
                       ", durationInMs: " + formatInt(durationInMs) + ")";
    DebugLogger::d(call);
    const RampCheck check = rampCheck(RampKind::position, positionInRad, durationInMs);
    if (refuseRamp(call, check) || refuseWhileDisconnected(done))
        return check;
    ByteWriter w;
    // The duration takes 32 bits here, not 16 as in the other two ramps, so this payload has eight
    // bytes.
    w.u32le(low32(check.raw)).u32le(static_cast<std::uint32_t>(durationInMs));
    sendRamp(call, reg::withMotor(reg::kPositionRamp), w.take(), std::move(done));
    return check;
}

// Counterpart of sendSimpleCommand for the calibration resets: it hands _onError a message for the
// operator, reports a timeout there too, and reads the status from the other end of the reply.
void Motor::sendCalibrationReset(
    const char* name, void (MotorControlProtocol::*command)(MotorControlProtocol::ResponseHandler),
    bool logReply, ReplyDone done) {
    std::string call = std::string(name) + "()";
    DebugLogger::d(call);
    if (refuseWhileDisconnected(done))
        return;
    ((*_mcp).*
     command)(_guard.wrap([this, call, logReply, done = std::move(done)](const Bytes& res) {
        if (res.empty()) {
            _onError(0, _uiContext.toLocal("获取电机参数超时, 请重启APP再试一次!"));
            DebugLogger::w(call + " timeout");
            if (done)
                done(std::nullopt);
            return;
        }
        // The status is the last byte here, while statusReplyHandler takes the first.
        int status = res.back();
        if (status != 0) {
            _onError(status, _uiContext.toLocal("获取电机上次异常时位置出错, 请重启APP再试一次!"));
        }
        if (logReply) {
            DebugLogger::i(
                [&] { return call + "=" + formatInt(status) + ", res: " + formatBytes(res); });
        }
        if (done)
            done(status);
    }));
}

void Motor::resetFirstEncCalibration(ReplyDone done) {
    sendCalibrationReset("resetFirstEncCalibration",
                         &MotorControlProtocol::cmdUserResetFirstEncCalibration, true,
                         std::move(done));
}

void Motor::resetSecondEncCalibration(ReplyDone done) {
    sendCalibrationReset("resetSecondEncCalibration",
                         &MotorControlProtocol::cmdUserResetSecondEncCalibration, true,
                         std::move(done));
}

void Motor::resetPhaseOrderCalibration(ReplyDone done) {
    sendCalibrationReset("resetPhaseOrderCalibration",
                         &MotorControlProtocol::cmdUserResetPhaseOrderCalibration, false,
                         std::move(done));
}

// Stops the motor, sends the chosen reset and starts the motor again, each step on a timer. Both
// timed steps are wrapped by the guard that is returned, so the caller owns the run.
Motor::CalibrationRun Motor::runCalibration(Calibration which) {
    auto run = std::make_unique<LifeGuard>();
    // A plain pointer for the inner step, since `run` itself moves to the caller; the guard keeps
    // its address through that move.
    const LifeGuard* guard = run.get();
    // Each step only waits its time; none waits for the drive's answer to the one before.
    stopMotor();
    after(kCalibrationResetDelay, guard->wrap([this, which, guard] {
        if (which == Calibration::phaseOrder)
            resetPhaseOrderCalibration();
        else
            resetFirstEncCalibration();
        // The run still exists while its steps run.
        after(kCalibrationStartDelay, guard->wrap([this] { startMotor(); }));
    }));
    return run;
}

void Motor::retrieveManufacture() {
    DebugLogger::d("retrieveManufacture()");
    if (refuseWhileDisconnected())
        return;
    ByteWriter request;
    // The ids go out in the order of _manufactureInfo, and the reply is cut up by walking the same
    // container, so its order must not change in between.
    for (const auto& [id, text] : _manufactureInfo) request.u16le(static_cast<std::uint32_t>(id));
    _mcp->cmdGetDataElements(request.take(), nextReadTag(), _guard.wrap([this](const Bytes& res) {
        if (res.empty()) {
            DebugLogger::w("retrieveManufacture() timeout");
            return;
        }
        int status = res.back();
        if (status != 0)
            _onError(status);
        DebugLogger::d([&] {
            return "retrieveManufacture()=" + formatInt(status) + ", res: " + formatBytes(res);
        });
        // The last byte is the status; the texts before it each end in a zero. With 41 42 00 43 00
        // as data, the first text is "AB", the next starts at offset 3 and is "C", and offset 5
        // ends the loop.
        ByteView data = ByteView(res).first(res.size() - 1);
        std::size_t offset = 0;
        for (auto& [id, text] : _manufactureInfo) {
            if (registerType(id) != reg::kText)
                continue;
            if (offset >= data.size())
                break;  // nothing left for this text: it keeps its value
            std::size_t end = offset;
            while (end < data.size() && data[end] != 0) ++end;
            text = latin1ToUtf8(data.subspan(offset, end - offset));
            // A text without its terminating zero takes the rest of the reply, and nothing follows.
            if (end >= data.size())
                break;
            offset = end + 1;
        }
    }));
}

}  // namespace rovanta
