#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/signal.h"
#include "motor/data_log.h"
#include "motor/step_metrics.h"

namespace rovanta {

class CBLocalizations;
class Motor;

// The loop a step is given to.
enum class StepLoop { speed, torque, position };

// "speed", "torque", "position".
[[nodiscard]] std::string stepLoopName(StepLoop loop);
// The unit of a loop's target and response: "rpm", "N·m", "rad".
[[nodiscard]] std::string stepLoopUnit(StepLoop loop);

struct StepRequest {
    StepLoop loop = StepLoop::speed;
    // rpm of the output shaft, N·m at the output shaft, or rad within the shaft's present turn.
    double target = 0;
    // How long the target is held, from the step; the capture ends then.
    Micros hold = 500 * kMillis;
    // The ramp back to the previous target once the hold is over, in ms.
    std::int64_t returnMs = 200;
};

// How a step ended.
enum class StepEnd {
    completed,
    refused,        // not started: no link, the motor not running, a target beyond the limits
    driveRefused,   // the drive refused the step, the data-log configuration, or did not answer
    fault,          // the drive reported a fault
    motorStopped,   // the motor left its run state
    linkLost,       // the link went down
    noData,         // the data log stopped coming
    cancelled,      // the operator cancelled it
    emergencyStop,  // the operator stopped the motor
};
[[nodiscard]] std::string stepEndName(StepEnd end);

// What was captured: the data-log records from about 100 ms before the step to the end of the
// hold, and the response drawn from them on a uniform time axis.
struct StepCapture {
    // The data-log signals the records follow (register ids without the motor bits).
    std::vector<int> signalIds;
    // The records as decoded, in order; lost packets leave no rows here.
    DataLogRecords records;
    // The response (the loop's unit) and the current (A) per sample of the axis; NaN where a
    // record was lost. The position follows the electrical angle of every record, anchored on the
    // positions of every sixteenth; where that cannot be done (records lost, a shaft too fast
    // for the record rate) the axis of the position runs at a sixteenth of the record rate.
    std::vector<double> response;
    std::vector<double> current;
    double sampleRateHz = 0;
    // Seconds from the first sample to the step command leaving the host.
    double stepAt = 0;
    // The record rate measured over the capture: from the drive's packet time stamps (0 when they
    // cannot be used) and against the host's clock; which of them the axis uses.
    double recordRateFromDrive = 0;
    double recordRateFromHost = 0;
    bool rateFromDrive = false;
    std::size_t lostRecords = 0;
    // The index of the first record after the step within `records`, for marking the files.
    std::size_t stepRecord = 0;
};

struct StepOutcome {
    StepEnd end = StepEnd::refused;
    // For people, in the interface's language: why it ended early, or the verdict.
    std::string message;
    StepRequest request;
    // The target before the step, in the loop's unit (within the turn for a position); the target
    // and the response as the metrics compare them (a position counted from the turn's start).
    double previousTarget = 0;
    double startTarget = 0;
    double stepTarget = 0;
    StepCapture capture;
    // Measured when the step completed.
    std::optional<StepMetrics> metrics;
    // Wall-clock time of the step (for file names and the saved numbers), microseconds.
    Micros wallClock = 0;
};

// Runs one step of a loop on the event loop: with the link up and the motor running, it makes
// sure the data log streams the signals it needs (the response and the current), captures it
// from 100 ms before the step, sends the step as a ramp of 0 ms, holds it, then ramps back to the
// previous target and measures the response. The drive's configured data-log signals are put back
// afterwards when the step had to change them.
//
// A fault, a lost link, the motor leaving its run, a drive that stops streaming and cancel() end
// the step at once, back to the previous target where the link still allows it;
// emergencyStop() stops the motor instead. Every way of ending is reported once, through `done`.
//
// Lives on the event loop's thread with the Motor, which must outlive it. Destroying a running
// step ends it silently (the drive keeps the step's target).
class StepRun {
public:
    using Done = std::function<void(const StepOutcome& outcome)>;

    StepRun(EventLoop& loop, Motor& motor, const CBLocalizations& texts);
    ~StepRun();
    StepRun(const StepRun&) = delete;
    StepRun& operator=(const StepRun&) = delete;

    // Why the step cannot run now (no link, motor not running, target not finite or beyond the
    // drive's maximum speed or current, or outside the turn); empty when it can.
    [[nodiscard]] std::string refusal(const StepRequest& request) const;
    // Starts the step. A refusal is reported through `done` on a later turn of the loop.
    void start(const StepRequest& request, Done done);
    [[nodiscard]] bool running() const { return _phase != Phase::idle; }
    void cancel();
    void emergencyStop();
    // Runs `task` once the drive has answered what the step's end sent (the ramp back, the stop,
    // the data log put back), or at once when nothing waits for an answer. For a program that
    // quits after the step and must not cut those commands off.
    void whenSettledBack(std::function<void()> task);

    // The largest target of a loop the drive's parameters allow (magnitude), in its unit.
    [[nodiscard]] static double limitOf(const Motor& motor, StepLoop loop);
    // The data-log signals a loop's step needs.
    [[nodiscard]] static std::vector<int> signalsOf(StepLoop loop);

private:
    enum class Phase { idle, configuring, before, holding, closing };
    struct Packet {
        Micros hostTime;
        std::uint32_t driveTime;
        std::size_t first;  // index of its first record in the capture
        std::size_t count;
    };

    void beginCapture();
    void sendStep();
    void onDataLog(const DataLogRecords& records);
    void onRuntimeStatus();
    void onLinkState(bool up);
    void closeCapture();
    // Ends the step: back to the previous target (unless the link is down or `stop`), data log
    // put back, `done` told.
    void finish(StepEnd end, const std::string& message, bool stop = false);
    void measure(StepOutcome& outcome) const;
    void restoreDataLog();
    // A reply handler that counts the answer in.
    std::function<void(std::optional<int>)> awaitAnswer();
    // The position per record, from the electrical angle anchored on the positions; empty when
    // the two do not agree.
    [[nodiscard]] std::vector<double> positionAtFullRate(const StepCapture& c,
                                                         const std::vector<std::size_t>& slot,
                                                         std::size_t kept, double stepSize) const;
    [[nodiscard]] double presentTarget() const;
    // Where a signal's value stands in the records of a data log of `ids`.
    [[nodiscard]] static std::optional<std::size_t> columnOf(const std::vector<int>& ids,
                                                             int signalId);

    EventLoop& _loop;
    Motor& _motor;
    const CBLocalizations& _texts;
    Phase _phase = Phase::idle;
    StepRequest _request;
    Done _done;
    StepOutcome _outcome;
    std::vector<int> _savedSignals;
    bool _changedSignals = false;
    std::vector<Packet> _packets;
    Micros _stepSentAt = 0;
    double _turnStart = 0;  // position steps: the start of the turn the target lies in
    Micros _lastData = 0;
    std::uint64_t _faultsAtStart = 0;
    // Answers still awaited of what the step's end sent, and who waits for them.
    int _answersAwaited = 0;
    std::vector<std::function<void()>> _whenSettledBack;
    TimerHandle _phaseTimer;
    TimerHandle _watchdog;
    Signal<const DataLogRecords&>::Connection _dataLogConnection;
    Signal<>::Connection _statusConnection;
    Signal<bool>::Connection _linkConnection;
    LifeGuard _guard;
};

}  // namespace rovanta
