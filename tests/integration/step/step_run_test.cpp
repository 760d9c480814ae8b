// A step of each loop against the virtual drive's plant, in process on virtual time: the numbers
// measured through the link against the plant's closed form, the return to the previous target,
// and every way a step ends early.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop_services.h"
#include "base/virtual_event_loop.h"
#include "fake_transport.h"
#include "motor/motor.h"
#include "motor/step_run.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "virtual_drive/lib/plant.h"
#include "virtual_drive/lib/virtual_drive.h"

using namespace rovanta;

namespace {

// Runs step measurements end to end in one process: a step drives a Motor, whose protocol link
// writes to a fake socket that feeds a virtual drive, and the drive's output comes back through
// the same socket. All of them share one virtual event loop, so time passes only when a test calls
// advanceBy, and a check sees only what the advances before it allowed. Tests generally set the
// data log, start the motor, begin a step, advance past its hold and return, then read the stored
// outcome and the count of reports. Several tests run their cases on one fixture, so each case
// must first bring the drive back to a known state.
class NoDesktop final : public DesktopServices {
public:
    std::optional<std::string> documentsFolder() override { return std::nullopt; }
    // Done is called before the method returns, so a caller waiting for the answer is never left
    // hanging on a desktop that does not exist.
    void shareFiles(const std::vector<std::string>&, const std::string&, const std::string&,
                    Done done) override {
        done({false, "no desktop"});
    }
    void composeMail(const std::string&, const std::vector<std::string>&, const std::string&,
                     const std::vector<std::string>&, Done done) override {
        done({false, "no desktop"});
    }
    void pickFile(const std::string&, const std::vector<std::string>&,
                  std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }
};

// Compared as a whole with the motor's data-log configuration after a step, so the order counts as
// well as the contents.
const std::vector<int> kHomeSignals = {reg::kIA,      reg::kIB,      reg::kIQ,
                                       reg::kIQRef,   reg::kID,      reg::kIDRef,
                                       reg::kElAngle, reg::kElSpeed, reg::kPosition};

// The plant keeps its default options because the tests compute the expected figures from a
// default PlantOptions of their own. A plant tuned here alone would make the measured and the
// analytic numbers disagree.
vdrive::VirtualDriveOptions plantDrive() {
    vdrive::VirtualDriveOptions o;
    o.plant = vdrive::PlantOptions{};
    return o;
}

// A register not yet read gives -1e9, far from any value compared here, so a missing motor state
// fails the check against 6, or leads to a start, instead of dereferencing an empty optional.
double real(const std::optional<Number>& n) {
    return n ? toDouble(*n) : -1e9;
}

class StepOnVirtualDrive : public ::testing::Test {
protected:
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::info);
        DebugLogger::clear();
        // The raw socket pointer must be taken before the move below, which leaves socketOwned
        // null. Only the socket is wired to the drive; the serial transport is there because the
        // link takes both.
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto serialOwned = std::make_unique<FakeTransport>(loop, true);
        socket = socketOwned.get();
        socket->onSend = [this](const Bytes& bytes) { drive.receive(bytes); };
        drive.setOutput([this](const Bytes& chunk) { socket->deliver(chunk); });
        auto link = std::make_unique<MotorControlProtocol>(loop, en, std::move(socketOwned),
                                                           std::move(serialOwned));
        motor = std::make_unique<Motor>(loop, en, notifier, desktop, std::move(link));
        run = std::make_unique<StepRun>(loop, *motor, en);
        // The connection completes only now, when the drive is wired in both directions and the
        // motor exists to hear of it. The 100 ms that follow are virtual time for the link to come
        // up.
        socket->completeConnect(true);
        loop.advanceBy(100 * kMillis);
        ASSERT_TRUE(motor->isConnected());
    }
    // StepRun was built on a reference to the motor, so it goes first. Both go while the loop,
    // drive and notifier they work with are still alive.
    void TearDown() override {
        run.reset();
        motor.reset();
    }

    // State 6 is what these tests take as running. The register is read through the link, so the
    // second of virtual time covers both the start and the report of it.
    void startMotor() {
        motor->startMotor();
        loop.advanceBy(1 * kSeconds);
        ASSERT_EQ(real(motor->getRuntimeReg(reg::kMotorState)), 6);
    }
    // Starts a step and keeps its outcome.
    void step(StepLoop which, double target, Micros hold = 600 * kMillis) {
        // Cleared for each step, so a case cannot pass on the outcome of the one before it, and
        // calls shows whether this step reported more than once.
        outcome.reset();
        calls = 0;
        // The hold is in microseconds but the return is in milliseconds: by default 600 ms of
        // hold, then a 200 ms ramp back.
        run->start({.loop = which, .target = target, .hold = hold, .returnMs = 200},
                   [this](const StepOutcome& o) {
                       outcome = o;
                       ++calls;
                   });
    }

    // Declared before the drive, whose initializer takes the loop. Members are destroyed in
    // reverse order, so the loop also outlives what runs on it.
    VirtualEventLoop loop;
    CBLocalizations en{false};
    RecordingNotifier notifier;
    NoDesktop desktop;
    vdrive::VirtualDrive drive{loop, plantDrive()};
    FakeTransport* socket = nullptr;
    std::unique_ptr<Motor> motor;
    std::unique_ptr<StepRun> run;
    std::optional<StepOutcome> outcome;
    int calls = 0;
};

void expectClose(const std::optional<double>& got, double want, const char* what) {
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_NEAR(*got, want, 0.02 * std::abs(want)) << what;
}

}  // namespace

TEST_F(StepOnVirtualDrive, EachLoopsNumbersMatchThePlantWithinTwoPercent) {
    motor->configDataLog(kHomeSignals);
    startMotor();
    const vdrive::PlantOptions plant;
    struct Case {
        StepLoop loop;
        double target;
        vdrive::LoopResponse response;
        Micros hold;
    };
    // 500 rpm at the output shaft; 0.15 N·m (0.27 A at the motor); a quarter turn.
    const std::vector<Case> cases = {
        {StepLoop::speed, 500.0, plant.speed, 600 * kMillis},
        {StepLoop::torque, 2.0, plant.current, 300 * kMillis},
        {StepLoop::position, 1.0, plant.position, 1500 * kMillis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stepLoopName(c.loop));
        // Each step from rest in its own mode.
        if (c.loop == StepLoop::speed)
            motor->execSpeedRamp(0, 0);
        // The case before may have left the shaft turning, so it is first brought to rest under
        // speed control, and only then does the drive change to torque control.
        if (c.loop == StepLoop::torque) {
            motor->execSpeedRamp(0, 0);
            loop.advanceBy(500 * kMillis);
            motor->execTorqueRamp(0, 0);
        }
        if (c.loop == StepLoop::position) {
            motor->execSpeedRamp(0, 0);
            loop.advanceBy(500 * kMillis);
            // The position step therefore runs from 0.2 to 1.0, a change of 0.8 rather than the
            // full target.
            motor->execPositionRamp(0.2, 0);
        }
        loop.advanceBy(1 * kSeconds);
        step(c.loop, c.target, c.hold);
        // The extra second leaves room for the 200 ms ramp back and the report after the hold; the
        // speed case advances 1.6 s in all.
        loop.advanceBy(c.hold + 1 * kSeconds);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(outcome->end, StepEnd::completed) << outcome->message;
        ASSERT_TRUE(outcome->metrics.has_value());
        const StepMetrics& m = *outcome->metrics;
        EXPECT_EQ(m.verdict, StepVerdict::settled) << outcome->message;
        // The closed form takes only the loop's response, not the target: times and percent
        // overshoot are compared, and these do not depend on the size of the step.
        const vdrive::StepFigures want = vdrive::analyticStep(c.response);
        expectClose(m.delay, want.delayS, "delay");
        expectClose(m.riseTime, want.riseTimeS, "rise time");
        expectClose(m.settlingTime, want.settlingTimeS, "settling time");
        expectClose(m.overshootPercent, want.overshootPercent, "overshoot");
        // The wanted error is zero, so a relative tolerance would allow nothing. The limit is 1 %
        // of the step's size instead: 5 rpm for 0 to 500, or 0.008 rad for 0.2 to 1.0.
        EXPECT_NEAR(m.steadyStateError, 0.0, 0.01 * std::abs(c.target - outcome->previousTarget));
        EXPECT_TRUE(m.peakCurrent.has_value());
        // The time axis: the drive's 2000 records per second, from its time stamps.
        EXPECT_TRUE(outcome->capture.rateFromDrive);
        EXPECT_NEAR(outcome->capture.recordRateFromDrive, 2000.0, 2.0);
        EXPECT_NEAR(outcome->capture.recordRateFromHost, 2000.0, 20.0);
        EXPECT_EQ(outcome->capture.lostRecords, 0u);
        EXPECT_EQ(outcome->message, "settled");
    }
}

TEST_F(StepOnVirtualDrive, LostPacketsLeaveGapsAndTheTimeAxisHolds) {
    motor->configDataLog(kHomeSignals);
    startMotor();
    loop.advanceBy(500 * kMillis);
    // Set only once the motor runs, so the connection, configuration and start are not exposed to
    // the losses.
    drive.options().dropFraction = 0.1;
    step(StepLoop::speed, 500.0, 600 * kMillis);
    loop.advanceBy(2 * kSeconds);
    drive.options().dropFraction = 0;
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->end, StepEnd::completed);
    EXPECT_GT(outcome->capture.lostRecords, 0u);
    // Records go missing by whole packets of 16, so three lost packets count as 48 lost records.
    // Any other remainder would mean the gaps were miscounted.
    EXPECT_EQ(outcome->capture.lostRecords % 16, 0u);
    EXPECT_NEAR(outcome->capture.sampleRateHz, 2000.0, 2.0);
    const auto want = vdrive::analyticStep(vdrive::PlantOptions{}.speed);
    expectClose(outcome->metrics->settlingTime, want.settlingTimeS, "settling time");
    expectClose(outcome->metrics->overshootPercent, want.overshootPercent, "overshoot");
}

TEST_F(StepOnVirtualDrive, AShortStepTakesTheDrivesRateWhenTheHostSeesThePacketsInBatches) {
    // The link hands what arrives on every 16 ms, as the programs' transports do, and a busy
    // machine holds the first batches of the capture back a little longer: over a capture of a
    // few tenths of a second the host's clock is then a poor judge of the record rate.
    Bytes gathered;
    int heldBack = 0;
    // Replaces the direct delivery set up by the fixture: bytes now wait here until the timer
    // below hands them on.
    drive.setOutput([&gathered](const Bytes& chunk) {
        gathered.insert(gathered.end(), chunk.begin(), chunk.end());
    });
    const TimerId batches = loop.startPeriodic(16 * kMillis, [this, &gathered, &heldBack] {
        // With heldBack at 2, two timer turns pass without a delivery, so bytes can wait up to 48
        // ms, longer than the 30 ms hold of the step being measured.
        if (heldBack > 0) {
            --heldBack;
            return;
        }
        if (gathered.empty())
            return;
        Bytes chunk;
        // Emptied before the delivery, because the link may send while it reads, and the drive's
        // answer would then be appended to the buffer being delivered. Such an answer goes into
        // the next batch.
        chunk.swap(gathered);
        socket->deliver(chunk);
    });
    motor->configDataLog(kHomeSignals);
    startMotor();
    loop.advanceBy(500 * kMillis);
    // Every phase of the step against the batches.
    for (int phase = 0; phase < 16; ++phase) {
        SCOPED_TRACE(phase);
        loop.advanceBy(phase * kMillis);
        heldBack = 2;
        step(StepLoop::speed, 100.0, 30 * kMillis);
        loop.advanceBy(1 * kSeconds);
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->end, StepEnd::completed) << outcome->message;
        EXPECT_TRUE(outcome->capture.rateFromDrive)
            << "drive " << outcome->capture.recordRateFromDrive << "/s, host "
            << outcome->capture.recordRateFromHost << "/s";
        EXPECT_NEAR(outcome->capture.sampleRateHz, 2000.0, 2.0);
    }
    // The timer's task refers to locals of this test, so it must not run once they are gone.
    loop.cancel(batches);
}

TEST_F(StepOnVirtualDrive, TheSpeedGoesBackToItsPreviousTargetAfterTheHold) {
    motor->configDataLog(kHomeSignals);
    startMotor();
    motor->execSpeedRamp(100.0, 0);
    loop.advanceBy(1 * kSeconds);
    step(StepLoop::speed, 300.0, 400 * kMillis);
    loop.advanceBy(200 * kMillis);  // in the hold
    // The drive's model counts rpm at the motor and the step counts at the output shaft, with a
    // gear ratio of 6 between them: 300 rpm here is 1800 in the model.
    EXPECT_NEAR(drive.motor().speedRefRpm() / 6, 300.0, 1e-6);
    loop.advanceBy(1 * kSeconds);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, StepEnd::completed);
    EXPECT_NEAR(outcome->previousTarget, 100.0, 0.5);
    EXPECT_NEAR(outcome->metrics->startValue, 100.0, 1.0);
    EXPECT_NEAR(drive.motor().speedRefRpm() / 6, 100.0, 1e-6);
    EXPECT_NEAR(drive.motor().speedRpm() / 6, 100.0, 0.5);
    // The signals the screens configured stream on, unchanged.
    EXPECT_EQ(motor->dataLogConfig(), kHomeSignals);
}

TEST_F(StepOnVirtualDrive, AProgramThatQuitsAfterTheStepWaitsForTheRampBackToBeAnswered) {
    motor->configDataLog(kHomeSignals);
    startMotor();
    // backBeforeDone starts out true, so the check below passes only if the step's callback really
    // ran and found the ramp back still unanswered.
    bool back = false, backBeforeDone = true;
    run->start({.loop = StepLoop::speed, .target = 200.0, .hold = 300 * kMillis, .returnMs = 0},
               [&](const StepOutcome&) {
                   run->whenSettledBack([&] { back = true; });
                   backBeforeDone = back;
               });
    loop.advanceBy(1 * kSeconds);
    EXPECT_FALSE(backBeforeDone);
    EXPECT_TRUE(back);
    EXPECT_NEAR(drive.motor().speedRefRpm(), 0.0, 1e-9);
}

TEST_F(StepOnVirtualDrive, WithoutItsSignalsTheStepConfiguresThemAndPutsTheOldOnesBack) {
    const std::vector<int> charts = {reg::kIA, reg::kIB};
    motor->configDataLog(charts);
    startMotor();
    step(StepLoop::speed, 200.0, 300 * kMillis);
    // 100 ms falls inside the 300 ms hold, while the step's own signals are still in place of the
    // charts' two.
    loop.advanceBy(100 * kMillis);
    EXPECT_EQ(motor->dataLogConfig(), StepRun::signalsOf(StepLoop::speed));
    loop.advanceBy(1 * kSeconds);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, StepEnd::completed);
    EXPECT_EQ(outcome->capture.signalIds, StepRun::signalsOf(StepLoop::speed));
    EXPECT_EQ(motor->dataLogConfig(), charts);
}

TEST_F(StepOnVirtualDrive, EachWayOfEndingEarlyEndsAtOnceAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void()> interrupt;
        StepEnd end;
        std::string message;
        Micros within;  // how soon after the interruption the step has ended
        // Says that the speed reference is checked afterwards: 50 rpm, the target before the step,
        // or 0 where the motor also stops.
        bool backToPrevious;
        bool motorStops;
    };
    const std::vector<Case> cases = {
        {"cancel", [this] { run->cancel(); }, StepEnd::cancelled,
         "Step cancelled: back to the previous target", 0, true, false},
        {"emergency stop", [this] { run->emergencyStop(); }, StepEnd::emergencyStop,
         "Emergency stop: the motor stops", 0, false, true},
        {"fault present", [this] { drive.injectFault(64, 200 * kMillis); }, StepEnd::fault,
         "Fault: the step ended", 500 * kMillis, true, true},
        // A fault that comes and goes in one control cycle stops the motor all the same.
        {"fault event", [this] { drive.injectFault(8, 0); }, StepEnd::fault,
         "Fault: the step ended", 500 * kMillis, true, true},
        {"link lost", [this] { motor->events.linkState.notify(false); }, StepEnd::linkLost,
         "Link lost: the step ended", 0, false, false},
        {"stream stops", [this] { drive.setSilent(true); }, StepEnd::noData,
         "The drive sent no data log: the step ended", 600 * kMillis, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case did: the drive talks again, and three seconds let an
        // injected fault pass and the link recover before the fault is acknowledged and the
        // signals are set anew.
        drive.setSilent(false);
        loop.advanceBy(3 * kSeconds);
        ASSERT_TRUE(motor->isConnected());
        motor->ackFaultOver();
        motor->configDataLog(kHomeSignals);
        loop.advanceBy(200 * kMillis);
        if (real(motor->getRuntimeReg(reg::kMotorState)) != 6)
            startMotor();
        motor->execSpeedRamp(50.0, 0);
        loop.advanceBy(500 * kMillis);
        // The 2 s hold is far from over when the interruption comes at 300 ms, so an end seen
        // after it cannot be the step's ordinary completion.
        step(StepLoop::speed, 250.0, 2 * kSeconds);
        loop.advanceBy(300 * kMillis);
        ASSERT_FALSE(outcome.has_value());
        c.interrupt();
        loop.advanceBy(c.within);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(outcome->end, c.end);
        EXPECT_EQ(outcome->message, c.message);
        // An interrupted step may still carry metrics, but they must never read as settled.
        EXPECT_FALSE(outcome->metrics.has_value() && outcome->metrics->settled());
        EXPECT_FALSE(run->running());
        // Covers the 200 ms ramp back before the reference is compared.
        loop.advanceBy(400 * kMillis);
        if (c.backToPrevious) {
            EXPECT_NEAR(drive.motor().speedRefRpm() / 6, c.motorStops ? 0.0 : 50.0, 1e-6);
        }
        if (c.motorStops) {
            EXPECT_NE(drive.motor().stateCode(), 6);
        }
        // Nothing more is reported later.
        loop.advanceBy(3 * kSeconds);
        EXPECT_EQ(calls, 1);
    }
}

// The refusal is switched on after the step has been started but before time moves, so the step
// passes its own checks and it is the drive's answer that ends it. The reference must then still
// be at rest.
TEST_F(StepOnVirtualDrive, AStepTheDriveRefusesEndsSayingSo) {
    motor->configDataLog(kHomeSignals);
    startMotor();
    step(StepLoop::speed, 200.0, 500 * kMillis);
    // The step's ramp (a set of data elements) is answered with status 1 from now on.
    drive.options().forcedStatus[8] = 1;
    loop.advanceBy(200 * kMillis);
    drive.options().forcedStatus.clear();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->end, StepEnd::driveRefused);
    EXPECT_EQ(outcome->message, "The drive refused the step");
    EXPECT_FALSE(outcome->metrics.has_value());
    EXPECT_NEAR(drive.motor().speedRefRpm(), 0.0, 1e-9);
}

TEST_F(StepOnVirtualDrive, AStepIsRefusedWithoutARunningMotorOrBeyondTheLimits) {
    struct Case {
        const char* name;
        bool running;
        StepLoop loop;
        double target;
        std::string message;
    };
    // The motor-at-rest case has to come first: once a later case starts the motor, it keeps
    // running for the rest. The target of -751 shows that the limit applies to the size of the
    // speed, whatever its sign.
    const std::vector<Case> cases = {
        {"motor at rest", false, StepLoop::speed, 100, "A step needs the motor running"},
        // MaxSpeedRpm 4500 at the motor, gear ratio 6: 750 rpm at the output shaft.
        {"beyond the maximum speed", true, StepLoop::speed, -751,
         "The step's target is beyond the drive's limit (-751.0 rpm, limit 750.0 rpm)"},
        // 5 A x 0.091 N·m/A x 6.
        {"beyond the maximum current", true, StepLoop::torque, 2.8,
         "The step's target is beyond the drive's limit (2.8 N·m, limit 2.73 N·m)"},
        {"outside the turn", true, StepLoop::position, 7.0,
         "The step's target must lie from 0 to 6.283 rad (7.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.running && real(motor->getRuntimeReg(reg::kMotorState)) != 6)
            startMotor();
        step(c.loop, c.target);
        // Even a refusal known straight away is not reported from inside start, so a caller can
        // finish its own work before its callback runs.
        EXPECT_FALSE(outcome.has_value());  // told on a later turn
        loop.advanceBy(10 * kMillis);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->end, StepEnd::refused);
        EXPECT_EQ(outcome->message, c.message);
        EXPECT_FALSE(run->running());
    }
}
