/*
 * Gives a running motor one abrupt change of target, records how it responds and turns the
 * recording into evenly spaced samples with metrics. Control moves through the phases idle,
 * configuring (skipped when the needed signals already stream), before, holding and closing,
 * driven by timers, drive answers and motor events. Incoming packets gather in _packets and
 * _outcome.capture, and measure() later relates the two to place each record in time. Whatever
 * ends a started step goes through finish(), which returns to idle first, then sends the motor and
 * data-log commands, then measures, and calls the caller back last. Handlers check _phase on
 * entry, so an event that arrives once the step is over does nothing.
 */
#include "motor/step_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/localizations.h"
#include "base/text_forms.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The capture begins this long before the step, so the response's start is known.
constexpr Micros kBefore = 100 * kMillis;
// A stream that stops for this long ends the step.
constexpr Micros kDataPatience = 500 * kMillis;
// How long after the hold the last packet may take to arrive.
constexpr Micros kLastPacketPatience = 200 * kMillis;
// Every sixteenth record of a packet carries the 32-bit signals.
constexpr std::size_t kWideEvery = 16;

// Ids that parameter() looks up among the pairs of driveParameters(); they are not register
// numbers and must not be passed to registerValue().
constexpr int kPolePairNumId = 0;
constexpr int kNominalCurrentId = 1;
constexpr int kMaxSpeedRpmId = 2;

// Searches the pairs in order and returns the first match. The fallback stands in when the motor
// lists no such entry, so limits and conversions still have a number to work with.
double parameter(const Motor& motor, int id, double fallback) {
    for (const auto& entry : motor.driveParameters()) {
        if (entry.first == id)
            return toDouble(entry.second);
    }
    return fallback;
}

// A register without a value reads as 0, so callers cannot tell a missing reading from a true
// zero.
double registerValue(const Motor& motor, int id) {
    const auto v = motor.getRuntimeReg(id);
    return v ? toDouble(*v) : 0.0;
}

long long motorState(const Motor& motor) {
    return std::llround(registerValue(motor, reg::kMotorState));
}

// A record without the 32-bit signals is shorter than one that has them. Asking it for such a
// column gives NaN, which the later steps treat as no sample.
double value(const DataLogRecord& record, std::size_t column) {
    return column < record.size() ? toDouble(record[column]) : kNaN;
}

}  // namespace

std::string stepLoopName(StepLoop loop) {
    switch (loop) {
        case StepLoop::speed:
            return "speed";
        case StepLoop::torque:
            return "torque";
        case StepLoop::position:
            return "position";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new loop is added without a name here.
    return "speed";
}

std::string stepLoopUnit(StepLoop loop) {
    switch (loop) {
        case StepLoop::speed:
            return "rpm";
        case StepLoop::torque:
            return "N·m";
        case StepLoop::position:
            return "rad";
    }
    return "";
}

// English names for the log line of finish(); the text meant for people comes from the
// localizations instead.
std::string stepEndName(StepEnd end) {
    switch (end) {
        case StepEnd::completed:
            return "completed";
        case StepEnd::refused:
            return "refused";
        case StepEnd::driveRefused:
            return "drive refused";
        case StepEnd::fault:
            return "fault";
        case StepEnd::motorStopped:
            return "motor stopped";
        case StepEnd::linkLost:
            return "link lost";
        case StepEnd::noData:
            return "no data";
        case StepEnd::cancelled:
            return "cancelled";
        case StepEnd::emergencyStop:
            return "emergency stop";
    }
    return "refused";
}

StepRun::StepRun(EventLoop& loop, Motor& motor, const CBLocalizations& texts)
    : _loop(loop), _motor(motor), _texts(texts) {}

StepRun::~StepRun() = default;

// The speed limit is divided by the gear ratio because targets are given at the output shaft: with
// the fallbacks, 4500 / 6 gives 750 rpm. Torque starts from the nominal current and goes through
// the motor's own conversions. For a position the result is an exclusive bound, one full turn.
double StepRun::limitOf(const Motor& motor, StepLoop loop) {
    // The lower bound keeps the division below defined when the parameter is zero or negative.
    const double gear = std::max(1e-9, parameter(motor, kGearRatioId, 6));
    switch (loop) {
        case StepLoop::speed:
            return parameter(motor, kMaxSpeedRpmId, 4500) / gear;
        case StepLoop::torque:
            return motor.nmToOutput(motor.ampsToNm(parameter(motor, kNominalCurrentId, 5)));
        case StepLoop::position:
            return kTwoPi;
    }
    return 0;
}

// The torque step needs the current reference as well as the current, because presentTarget()
// averages that reference to learn what to return to. The position step needs the electrical angle
// to fill in between the sparser positions.
std::vector<int> StepRun::signalsOf(StepLoop loop) {
    switch (loop) {
        case StepLoop::speed:
            return {reg::kElSpeed, reg::kIQ};
        case StepLoop::torque:
            return {reg::kIQ, reg::kIQRef};
        case StepLoop::position:
            return {reg::kIQ, reg::kElAngle, reg::kPosition};
    }
    return {};
}

// The checks run from the general to the particular, and the first that fails gives the reason.
// Since a step in progress is itself a reason, start() can be called at any time without
// disturbing the one that runs.
std::string StepRun::refusal(const StepRequest& request) const {
    const CBLocalizations& texts = _texts;
    if (_phase != Phase::idle)
        return texts.toLocal("阶跃正在进行");
    if (!_motor.isConnected())
        return texts.toLocal("阶跃需要连接电机");
    if (motorState(_motor) != motor_state::kRun)
        return texts.toLocal("阶跃需要电机运行");
    if (request.hold <= 0 || request.returnMs < 0)
        return texts.toLocal("保持时间必须大于0");
    const double limit = limitOf(_motor, request.loop);
    const bool position = request.loop == StepLoop::position;
    // Speed and torque may have either sign and may equal the limit: at a limit of 750 rpm, -750
    // passes and 751 does not. A position must lie in the half-open range from 0 up to, but not
    // including, 2π. NaN fails both comparisons.
    const bool inside = position ? request.target >= 0 && request.target < limit
                                 : std::abs(request.target) <= limit;
    if (!std::isfinite(request.target) || !inside) {
        // The arguments are the limit, the target and the unit, in that order, for %1, %2 and %3;
        // the position text has its unit written in and leaves the third unused. The limit is
        // rounded to three decimals, so 2π shows as 6.283.
        return filledText(texts.toLocal(position ? "阶跃目标须在0至%1 rad之间(%2)"
                                                 : "阶跃目标超出驱动器的限值(%2 %3, 限值%1 %3)"),
                          {formatReal(std::round(limit * 1000) / 1000), formatReal(request.target),
                           stepLoopUnit(request.loop)});
    }
    return {};
}

void StepRun::start(const StepRequest& request, Done done) {
    // A refused request must leave the members alone, because they may belong to a step that is
    // still running. Its outcome is therefore built locally, and its callback never enters _done.
    if (std::string why = refusal(request); !why.empty()) {
        StepOutcome outcome;
        outcome.request = request;
        outcome.end = StepEnd::refused;
        outcome.message = why;
        DebugLogger::w("step refused: " + why);
        _loop.post(_guard.wrap([done = std::move(done), outcome] { done(outcome); }));
        return;
    }
    _request = request;
    _done = std::move(done);
    // The outcome and the packets are cleared together: each packet holds an index into the
    // outcome's records, so one without the other would point at the wrong rows.
    _outcome = {};
    _outcome.request = request;
    _packets.clear();
    DebugLogger::i([&] {
        return "step(" + stepLoopName(request.loop) + ": " + formatReal(request.target) +
               ", hold: " + std::to_string(request.hold / kMillis) + " ms)";
    });

    // Faults the drive reported before the step are not this step's.
    _faultsAtStart = static_cast<std::uint64_t>(std::llround(registerValue(_motor, reg::kFaults)));
    _linkConnection = _motor.events.linkState.connect([this](bool up) { onLinkState(up); });
    _statusConnection = _motor.events.runtimeStatus.connect([this] { onRuntimeStatus(); });

    // The drive must stream the response and the current; the signals it streams now are kept
    // when they hold both, so the screens' charts go on as they were.
    _savedSignals = _motor.dataLogConfig();
    const std::vector<int> needed = signalsOf(request.loop);
    // The order of the streamed signals does not matter here, since columnOf() works out the
    // columns from the actual configuration.
    const bool has = std::all_of(needed.begin(), needed.end(), [&](int id) {
        return std::find(_savedSignals.begin(), _savedSignals.end(), id) != _savedSignals.end();
    });
    _changedSignals = !has;
    if (has) {
        beginCapture();
        return;
    }
    // The phase is set before the command goes out so that the answer finds it. An answer that
    // comes after the step was ended finds the phase idle and is dropped.
    _phase = Phase::configuring;
    _outcome.capture.signalIds = needed;
    _motor.configDataLog(needed, _guard.wrap([this](std::optional<int> status) {
        if (_phase != Phase::configuring)
            return;
        // No status at all counts the same as a non-zero one: without a confirmed configuration
        // the records could not be read by column.
        if (!status || *status != 0) {
            finish(StepEnd::driveRefused, _texts.toLocal("驱动器拒绝了数据日志配置"));
            return;
        }
        beginCapture();
    }));
}

// Reached either directly from start() or from the drive's answer to the new configuration.
void StepRun::beginCapture() {
    _phase = Phase::before;
    // Read back from the motor rather than assumed, because the streamed set may hold more signals
    // than the step needs and its order decides the columns.
    _outcome.capture.signalIds = _motor.dataLogConfig();
    // Set before the watchdog starts; otherwise the first check would measure the silence from an
    // earlier step or from zero.
    _lastData = _loop.now();
    _dataLogConnection = _motor.events.dataLog.connect(
        [this](const DataLogRecords& records) { onDataLog(records); });
    // The check runs every 100 ms against a limit of 500 ms, so a silent stream is noticed roughly
    // 500 to 600 ms after its last data.
    _watchdog.startPeriodic(_loop, kDataPatience / 5, [this] {
        if (_loop.now() - _lastData > kDataPatience)
            finish(StepEnd::noData, _texts.toLocal("驱动器没有发送数据日志, 阶跃中止"));
    });
    _phaseTimer.start(_loop, kBefore, [this] { sendStep(); });
}

// Tells what finish() has to ramp back to, so it must be called before the new target is sent. The
// torque case also relies on the records captured up to that moment.
double StepRun::presentTarget() const {
    switch (_request.loop) {
        case StepLoop::speed:
            return registerValue(_motor, reg::kSpeedRef);
        case StepLoop::torque: {
            // The current reference of the records before the step.
            const auto column = columnOf(_outcome.capture.signalIds, reg::kIQRef);
            double sum = 0;
            std::size_t n = 0;
            if (column) {
                // Averaging evens out the reference over the time before the step. Records without
                // a finite value are left out of both sum and count, and with none at all the
                // target counts as 0 A.
                for (const auto& record : _outcome.capture.records) {
                    const double v = value(record, *column);
                    if (std::isfinite(v)) {
                        sum += v;
                        ++n;
                    }
                }
            }
            const double amps = n > 0 ? sum / static_cast<double>(n) : 0.0;
            return _motor.nmToOutput(_motor.ampsToNm(amps));
        }
        case StepLoop::position: {
            const double p = _motor.outputPosition();
            // Floor, unlike truncation, also brings negative positions into the turn: p = -1 gives
            // -1 + 2π, about 5.283.
            return p - std::floor(p / kTwoPi) * kTwoPi;
        }
    }
    return 0;
}

// Runs when the time before the step is up. The phase changes to holding before the command, so an
// answer is accepted however early it comes, and finish() knows that a return is due.
void StepRun::sendStep() {
    _phase = Phase::holding;
    _outcome.previousTarget = presentTarget();
    _outcome.wallClock = _loop.wallClock();
    const double target = _request.target;
    RampCheck check;
    auto answered = _guard.wrap([this](std::optional<int> status) {
        if (_phase != Phase::holding)
            return;
        if (!status || *status != 0)
            finish(StepEnd::driveRefused, _texts.toLocal("驱动器拒绝了阶跃"));
    });
    // Taken just before the command goes out. The end of the hold and the step's place on the time
    // axis are both counted from this moment.
    _stepSentAt = _loop.now();
    switch (_request.loop) {
        case StepLoop::speed:
            _outcome.startTarget = _outcome.previousTarget;
            _outcome.stepTarget = target;
            check = _motor.execSpeedRamp(target, 0, answered);
            break;
        case StepLoop::torque:
            _outcome.startTarget = _outcome.previousTarget;
            _outcome.stepTarget = target;
            check = _motor.execTorqueRamp(target, 0, answered);
            break;
        case StepLoop::position: {
            // The target lies within the shaft's present turn; the response is the shaft's
            // position, so both are counted from the turn's start.
            const double p = _motor.outputPosition();
            // With the shaft at 7.0 rad the turn starts at 6.283; a target of 1.0 then means 7.283
            // on the axis of the response. The command itself still carries the plain 1.0.
            _turnStart = std::floor(p / kTwoPi) * kTwoPi;
            _outcome.startTarget = p;
            _outcome.stepTarget = _turnStart + target;
            check = _motor.execPositionRamp(target, 0, answered);
            break;
        }
    }
    // Here the motor's own check turned the ramp down, which is known at once; a refusal by the
    // drive arrives later through the answer handler.
    if (!check.ok()) {
        finish(StepEnd::refused, rampFaultText(_texts, check));
        return;
    }
    // The target as the drive holds it, after the conversion to its unit.
    const double gear = std::max(1e-9, parameter(_motor, kGearRatioId, 6));
    // The metrics compare the response with what was really asked of the drive. For a gear ratio
    // of 6 and a raw value of 601 the target becomes 100.17 rpm, not the 100 or so that was typed.
    if (_request.loop == StepLoop::speed)
        _outcome.stepTarget = static_cast<double>(check.raw) / gear;
    if (_request.loop == StepLoop::torque)
        _outcome.stepTarget =
            _motor.nmToOutput(_motor.ampsToNm(_motor.s16AToAmps(static_cast<double>(check.raw))));
    // A fallback for when no packet arrives after the hold. For a hold of 500 ms, onDataLog()
    // closes the capture with the first packet from 500 ms on, and this timer does so at 700 ms at
    // the latest.
    _phaseTimer.start(_loop, _request.hold + kLastPacketPatience, [this] { closeCapture(); });
}

// Both kinds keep their own running index, and the wide ones are shifted by the number of narrow
// ones. For the ids wide W, narrow A, narrow B the columns are A = 0, B = 1, W = 2. A signal that
// is not configured has no column.
std::optional<std::size_t> StepRun::columnOf(const std::vector<int>& ids, int signalId) {
    // Records hold the 16-bit signals in configuration order, then the 32-bit ones.
    std::size_t narrow = 0;
    for (int id : ids) narrow += registerType(id) == reg::kU16 ? 1 : 0;
    std::size_t i16 = 0, i32 = 0;
    for (int id : ids) {
        const bool wide = registerType(id) != reg::kU16;
        if (id == signalId)
            return wide ? narrow + i32 : i16;
        (wide ? i32 : i16) += 1;
    }
    return std::nullopt;
}

void StepRun::onDataLog(const DataLogRecords& records) {
    if (_phase != Phase::before && _phase != Phase::holding)
        return;
    // Refreshed even for an empty batch, since that too shows the stream is alive.
    _lastData = _loop.now();
    // An empty packet must not be stored: measure() divides by a packet's count and looks up its
    // last record at first + count - 1.
    if (records.empty())
        return;
    auto& kept = _outcome.capture.records;
    // The packet is noted before its records are appended, so that kept.size() is still the index
    // of its first record.
    _packets.push_back({_loop.now(), _motor.dataLogTimestamp(), kept.size(), records.size()});
    kept.insert(kept.end(), records.begin(), records.end());
    // The capture ends with the first packet that reaches past the hold.
    if (_phase == Phase::holding && _loop.now() >= _stepSentAt + _request.hold)
        closeCapture();
}

// Watches all phases of a running step, including the time before the target is sent.
void StepRun::onRuntimeStatus() {
    if (_phase == Phase::idle)
        return;
    const long long state = motorState(_motor);
    const CBLocalizations& texts = _texts;
    const auto flags =
        static_cast<std::uint64_t>(std::llround(registerValue(_motor, reg::kFaults)));
    // Faults are tested before the plain loss of the run state, so a faulted motor is not reported
    // as merely stopped. Only new bits count: flags 0100 at the start and 0110 now leave 0010,
    // which ends the step, while 0100 alone does not.
    if (state == motor_state::kFaultNow || state == motor_state::kFaultOver ||
        (flags & ~_faultsAtStart) != 0) {
        finish(StepEnd::fault, texts.toLocal("电机故障, 阶跃中止"));
    } else if (state != motor_state::kRun) {
        finish(StepEnd::motorStopped, texts.toLocal("电机停止, 阶跃中止"));
    }
}

void StepRun::onLinkState(bool up) {
    if (!up && _phase != Phase::idle)
        finish(StepEnd::linkLost, _texts.toLocal("电机失去连接, 阶跃中止"));
}

// Before the target has been sent this leaves the motor's target alone and only puts the data log
// back; during the hold it also ramps back.
void StepRun::cancel() {
    if (_phase != Phase::idle)
        finish(StepEnd::cancelled, _texts.toLocal("阶跃已取消"));
}

// Unlike cancel(), this sends a stop in every phase of a step, even before the target went out.
// When no step is running it does nothing, so it is no general stop for the motor.
void StepRun::emergencyStop() {
    if (_phase != Phase::idle)
        finish(StepEnd::emergencyStop, _texts.toLocal("紧急停止, 电机停转"), true);
}

void StepRun::closeCapture() {
    if (_phase != Phase::holding)
        return;
    // finish() counts closing as a sent step, so the return ramp and the measurement follow.
    _phase = Phase::closing;
    finish(StepEnd::completed, {});
}

// Works in stages: find the lost packets, choose a record rate, tie the drive's time to the host's
// clock, then lay the samples out. It leaves the metrics empty when there are no packets or no
// usable rate, and finish() then reports the step as too short.
void StepRun::measure(StepOutcome& outcome) const {
    StepCapture& c = outcome.capture;
    if (_packets.empty())
        return;
    // Packets lost on the way show as gaps in the drive's time stamps: the records of a packet
    // span its count of record periods. The period is the typical one between packets.
    std::vector<double> perRecord;
    for (std::size_t k = 1; k < _packets.size(); ++k) {
        // The subtraction is done on unsigned 32-bit values before the conversion, so it stays
        // right when the drive's counter wraps around once.
        const double dt = static_cast<double>(_packets[k].driveTime - _packets[k - 1].driveTime);
        perRecord.push_back(dt / static_cast<double>(_packets[k - 1].count));
    }
    double msPerRecord = 0;
    if (!perRecord.empty()) {
        // The middle value is used because a lost packet makes its gap far too long: of 2, 2 and 6
        // ms per record, 2 is taken, where a mean would give 3.33.
        std::nth_element(perRecord.begin(), perRecord.begin() + perRecord.size() / 2,
                         perRecord.end());
        msPerRecord = perRecord[perRecord.size() / 2];
    }
    // Each record's place on the uniform axis, lost packets counted in.
    std::vector<std::size_t> slot(c.records.size());
    std::size_t next = 0;
    for (std::size_t k = 0; k < _packets.size(); ++k) {
        if (k > 0 && msPerRecord > 0) {
            const double dt =
                static_cast<double>(_packets[k].driveTime - _packets[k - 1].driveTime);
            // A late packet is not a lost one: only a gap of well over a packet counts.
            const double packets =
                std::floor(dt / (msPerRecord * static_cast<double>(_packets[k - 1].count)) + 0.3);
            // The upper bound keeps a wild jump of the time stamps from being read as thousands of
            // lost packets and inflating the axis.
            if (packets > 1 && packets < 1000) {
                const auto lost = static_cast<std::size_t>(packets - 1) * _packets[k - 1].count;
                next += lost;
                c.lostRecords += lost;
            }
        }
        // Slots rise strictly with the record index, and lost records leave holes. The loops below
        // rely on that order.
        for (std::size_t i = 0; i < _packets[k].count; ++i) slot[_packets[k].first + i] = next++;
    }
    const std::size_t slots = next;

    // The record rate: from the drive's time stamps (ms) where they span enough of the capture
    // and agree with the host's clock, otherwise from the host's clock alone.
    const Packet& first = _packets.front();
    const Packet& last = _packets.back();
    const double hostSpan = static_cast<double>(last.hostTime - first.hostTime) / 1e6;
    const double driveSpan = static_cast<double>(last.driveTime - first.driveTime) / 1e3;
    const double recordsBetween =
        static_cast<double>(slot[last.first] - slot[first.first]);  // first to first
    // The drive's stamps are compared from first record to first record, but the host's times from
    // last to last, because a packet reaches the host after its final record.
    c.recordRateFromDrive = driveSpan > 0.05 ? recordsBetween / driveSpan : 0.0;
    c.recordRateFromHost = hostSpan > 0 ? static_cast<double>(slot[last.first + last.count - 1] -
                                                              slot[first.first + first.count - 1]) /
                                              hostSpan
                                        : 0.0;
    // The host sees a packet up to one batch of the link late (the transports gather for up to
    // 16 ms) plus the scheduler's delay, so over a short capture its clock says little: the two
    // rates agree within 10 % plus what that lateness can make of the host's span.
    constexpr double kHostLateness = 0.025;  // s
    // Over 0.5 s the allowance is 0.1 + 0.05 = 15 %; over 0.1 s it grows to 35 %.
    const double tolerance = 0.1 + (hostSpan > 0 ? kHostLateness / hostSpan : 0.0);
    const bool agree = c.recordRateFromDrive > 0 &&
                       (c.recordRateFromHost <= 0 ||
                        std::abs(c.recordRateFromDrive / c.recordRateFromHost - 1.0) < tolerance);
    c.rateFromDrive = agree;
    const double rate = agree ? c.recordRateFromDrive : c.recordRateFromHost;
    // Written as a negation so that NaN is turned away along with zero.
    if (!(rate > 0))
        return;

    // Where the records lie on the host's clock: a packet leaves the drive after its last record,
    // so the earliest arrival against its last record's place bounds the clock's offset.
    double origin = std::numeric_limits<double>::infinity();
    for (const Packet& p : _packets) {
        const double lastSlot = static_cast<double>(slot[p.first + p.count - 1]);
        // Delay can only make a packet's estimate later, so the smallest is nearest the truth. At
        // 1000 records per second, slot 99 arriving at 10.105 s gives 10.006 and slot 199 arriving
        // at 10.201 s gives 10.002, which is used.
        origin = std::min(origin, static_cast<double>(p.hostTime) / 1e6 - lastSlot / rate);
    }
    const double stepAt = static_cast<double>(_stepSentAt) / 1e6 - origin;
    const double holdEnd = stepAt + static_cast<double>(_request.hold) / 1e6;
    // Cuts off what arrived after the hold. With the step at 0.1 s, a hold of 0.5 s and 1000
    // records per second, slots 0 to 600 stay, 601 in all.
    const std::size_t kept =
        std::min(slots, static_cast<std::size_t>(std::max(0.0, std::floor(holdEnd * rate))) + 1);

    // Starts as the record count, which stays when no record lies at or after the step.
    c.stepRecord = c.records.size();
    for (std::size_t r = 0; r < c.records.size(); ++r) {
        if (static_cast<double>(slot[r]) / rate >= stepAt) {
            c.stepRecord = r;
            break;
        }
    }

    const auto currentColumn = columnOf(c.signalIds, reg::kIQ);
    // Indexed by slot, not by record, and filled with NaN first so that lost records stay visible
    // as gaps.
    std::vector<double> fullCurrent(kept, kNaN);
    for (std::size_t r = 0; r < c.records.size(); ++r) {
        if (slot[r] < kept && currentColumn)
            fullCurrent[slot[r]] = value(c.records[r], *currentColumn);
    }

    StepResponse step;
    step.target = outcome.stepTarget;
    step.previousTarget = outcome.startTarget;
    std::vector<double> fullPosition;
    // The angle can be unwrapped only across neighbouring records, so a single loss rules this way
    // out. An empty result selects the sparser axis below.
    if (_request.loop == StepLoop::position && c.lostRecords == 0)
        fullPosition =
            positionAtFullRate(c, slot, kept, std::abs(outcome.stepTarget - outcome.startTarget));
    if (_request.loop == StepLoop::position && !fullPosition.empty()) {
        c.response = std::move(fullPosition);
        c.current = fullCurrent;
        c.sampleRateHz = rate;
        c.stepAt = stepAt;
    } else if (_request.loop == StepLoop::position) {
        // The position comes with every sixteenth record: its own axis, a sixteenth of the rate,
        // starting at the first record that carries it.
        const auto column = columnOf(c.signalIds, reg::kPosition);
        std::optional<std::size_t> firstWide;
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            if (column && c.records[r].size() > *column && slot[r] < kept) {
                if (!firstWide)
                    firstWide = slot[r];
                // With the first position in slot 5, the one in slot 37 becomes sample (37 - 5) /
                // 16 = 2.
                const std::size_t i = (slot[r] - *firstWide) / kWideEvery;
                if (c.response.size() <= i)
                    c.response.resize(i + 1, kNaN);
                c.response[i] = value(c.records[r], *column);
            }
        }
        // The axis now begins at the first position, so the step moves earlier by the same time:
        // for slot 5 at 1000 records per second, 0.100 s becomes 0.095 s.
        const double offset = firstWide ? static_cast<double>(*firstWide) / rate : 0.0;
        c.sampleRateHz = rate / static_cast<double>(kWideEvery);
        c.stepAt = stepAt - offset;
        c.current.assign(c.response.size(), kNaN);
        for (std::size_t i = 0; i < c.response.size() && firstWide; ++i) {
            const std::size_t at = *firstWide + i * kWideEvery;
            if (at < fullCurrent.size())
                c.current[i] = fullCurrent[at];
        }
    } else {
        const auto column =
            columnOf(c.signalIds, _request.loop == StepLoop::speed ? reg::kElSpeed : reg::kIQ);
        c.response.assign(kept, kNaN);
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            if (slot[r] < kept && column) {
                double v = value(c.records[r], *column);
                if (_request.loop == StepLoop::torque)
                    v = _motor.nmToOutput(_motor.ampsToNm(v));
                c.response[slot[r]] = v;
            }
        }
        c.current = fullCurrent;
        c.sampleRateHz = rate;
        c.stepAt = stepAt;
    }
    step.response = c.response;
    step.current = c.current;
    step.sampleRateHz = c.sampleRateHz;
    step.stepAt = c.stepAt;
    StepMetrics m = measureStep(step);
    // The current at the full record rate, whatever the response's own rate.
    double peak = -1;
    // Rounded up so that the search begins with the first sample not earlier than the step: 100.4
    // gives slot 101.
    const auto stepSlot = static_cast<std::size_t>(std::max(0.0, std::ceil(stepAt * rate)));
    for (std::size_t i = stepSlot; i < fullCurrent.size(); ++i)
        if (std::isfinite(fullCurrent[i]))
            peak = std::max(peak, std::abs(fullCurrent[i]));
    if (peak >= 0)
        m.peakCurrent = peak;
    outcome.metrics = m;
}

std::vector<double> StepRun::positionAtFullRate(const StepCapture& c,
                                                const std::vector<std::size_t>& slot,
                                                std::size_t kept, double stepSize) const {
    // The electrical angle comes with every record; unwrapped and divided by the pole pairs it
    // follows the shaft between the positions of every sixteenth record, which anchor it. A
    // shaft too fast for the record rate (half an electrical turn per record), or a pole-pair
    // count that does not match the drive, shows against those anchors: then nothing.
    const auto angleColumn = columnOf(c.signalIds, reg::kElAngle);
    const auto positionColumn = columnOf(c.signalIds, reg::kPosition);
    const double pp = parameter(_motor, kPolePairNumId, 21);
    const double gear = parameter(_motor, kGearRatioId, 6);
    if (!angleColumn || !positionColumn || !(pp > 0) || !(gear > 0) || c.records.empty())
        return {};
    std::vector<double> unwrapped(kept, kNaN);
    double sum = 0;
    double previous = kNaN;
    // Because slots rise, the loop can stop at the first one past the kept range, which also keeps
    // the writes inside the vector.
    for (std::size_t r = 0; r < c.records.size() && slot[r] < kept; ++r) {
        const double electrical = value(c.records[r], *angleColumn) * gear;
        // One missing angle breaks the chain of differences, so the whole attempt is given up.
        if (!std::isfinite(electrical))
            return {};
        if (std::isfinite(previous)) {
            // Brings each difference into the range from -π up to π, the shorter way round. From
            // 6.2 to 0.1 the raw difference is -6.1, which becomes +0.183; with 21 pole pairs and
            // a gear ratio of 6 the output shaft moved 0.183 / 126, about 0.00145 rad.
            double d = std::fmod(electrical - previous + std::numbers::pi, kTwoPi);
            if (d < 0)
                d += kTwoPi;
            sum += (d - std::numbers::pi) / (pp * gear);
        }
        previous = electrical;
        unwrapped[slot[r]] = sum;
    }
    std::optional<double> offset;
    // A step of 3 rad allows 0.006 rad of disagreement; below 0.5 rad the floor of 0.001 applies.
    const double tolerance = std::max(1e-3, 0.002 * stepSize);
    for (std::size_t r = 0; r < c.records.size() && slot[r] < kept; ++r) {
        if (c.records[r].size() <= *positionColumn)
            continue;
        const double p = value(c.records[r], *positionColumn);
        // The first position fixes the offset between the summed angle and the shaft. Later ones
        // do not correct it, they only test whether the sum has kept up.
        if (!offset)
            offset = p - unwrapped[slot[r]];
        else if (std::abs(*offset + unwrapped[slot[r]] - p) > tolerance)
            return {};
    }
    if (!offset)
        return {};
    for (double& v : unwrapped) v += *offset;
    return unwrapped;
}

// Counts up when the handler is made and down when the answer comes, whatever its status, so a
// refusal also counts as settled.
std::function<void(std::optional<int>)> StepRun::awaitAnswer() {
    ++_answersAwaited;
    return _guard.wrap([this](std::optional<int>) {
        if (--_answersAwaited > 0)
            return;
        // The list is taken out before any task runs, so a task that adds another one cannot
        // change the vector being walked.
        auto waiting = std::move(_whenSettledBack);
        _whenSettledBack.clear();
        for (auto& task : waiting) task();
    });
}

// The answers are counted from finish() on. During a step with nothing pending the task would run
// at once, so call this from the done callback or later.
void StepRun::whenSettledBack(std::function<void()> task) {
    if (_answersAwaited <= 0) {
        task();
        return;
    }
    _whenSettledBack.push_back(std::move(task));
}

void StepRun::restoreDataLog() {
    if (!_changedSignals)
        return;
    // Cleared before sending, so the old configuration is sent back at most once per step.
    _changedSignals = false;
    if (!_motor.isConnected())
        return;
    // No saved signals means nothing was streaming before, and the way back is to stop the data
    // log.
    if (_savedSignals.empty())
        _motor.stopDataLog(awaitAnswer());
    else
        _motor.configDataLog(_savedSignals, awaitAnswer());
}

void StepRun::finish(StepEnd end, const std::string& message, bool stop) {
    if (_phase == Phase::idle)
        return;
    const Phase phase = _phase;
    // Idle comes first: anything the commands below set off that leads back here finds the step
    // already over, so the outcome is reported once.
    _phase = Phase::idle;
    _phaseTimer.cancel();
    _watchdog.cancel();
    _dataLogConnection.disconnect();
    _statusConnection.disconnect();
    _linkConnection.disconnect();

    // A step ended before its target was sent has nothing to undo, so no ramp is sent for it.
    const bool stepSent = phase == Phase::holding || phase == Phase::closing;
    if (_motor.isConnected()) {
        if (stop) {
            _motor.stopMotor(awaitAnswer());
        } else if (stepSent && end != StepEnd::linkLost) {
            const double back = _outcome.previousTarget;
            switch (_request.loop) {
                case StepLoop::speed:
                    (void)_motor.execSpeedRamp(back, _request.returnMs, awaitAnswer());
                    break;
                case StepLoop::torque:
                    (void)_motor.execTorqueRamp(back, _request.returnMs, awaitAnswer());
                    break;
                case StepLoop::position: {
                    // Back to where the shaft was, counted from the turn it is in now.
                    const double p = _motor.outputPosition();
                    const double turn = std::floor(p / kTwoPi) * kTwoPi;
                    (void)_motor.execPositionRamp(_outcome.startTarget - turn, _request.returnMs,
                                                  awaitAnswer());
                    break;
                }
            }
        }
    }
    restoreDataLog();

    // Moved out so that the capture is not copied and the member is empty for the next step.
    // measure() still reads _packets, _request and _stepSentAt, which stay until the next start().
    StepOutcome outcome = std::move(_outcome);
    _outcome = {};
    outcome.end = end;
    if (stepSent) {
        measure(outcome);
        // The numbers of a step cut short would look like a step's: only the capture stays.
        if (end != StepEnd::completed)
            outcome.metrics.reset();
    }
    if (end == StepEnd::completed) {
        outcome.message = outcome.metrics ? stepVerdictText(_texts, outcome.metrics->verdict)
                                          : stepVerdictText(_texts, StepVerdict::tooShort);
    } else {
        outcome.message = message;
    }
    DebugLogger::i([&] {
        return "step(" + stepLoopName(_request.loop) + ": " + formatReal(_request.target) +
               ")=" + stepEndName(end) + ", " + outcome.message;
    });
    // The callback is taken out of the member first, and nothing of the object is used after the
    // call. The callback may therefore start the next step, which stores its own _done.
    Done done = std::move(_done);
    _done = nullptr;
    if (done)
        done(outcome);
}

}  // namespace rovanta
