#include <cmath>

#include "drive_fixture.h"

namespace rovanta::vdrive {
namespace {

// Register ids as requests name them, for motor 1.
constexpr std::uint16_t kState = reg::withMotor(reg::kMotorState),
                        kFaults = reg::withMotor(reg::kFaults),
                        kSpeedRef = reg::withMotor(reg::kSpeedRef),
                        kSpeed = reg::withMotor(reg::kSpeedMeas),
                        kPosition = reg::withMotor(reg::kPosition), kIA = reg::withMotor(reg::kIA),
                        kIB = reg::withMotor(reg::kIB), kIQ = reg::withMotor(reg::kIQ),
                        kIQRef = reg::withMotor(reg::kIQRef),
                        kTemps = reg::withMotor(reg::kTemperatures),
                        kSpeedRamp = reg::withMotor(reg::kSpeedRamp),
                        kTorqueRamp = reg::withMotor(reg::kTorqueRamp),
                        kPositionRamp = reg::withMotor(reg::kPositionRamp),
                        kDataLogConfig = reg::withMotor(reg::kDataLogConfig);

class MotorFixture : public DriveFixture {
protected:
    void SetUp() override {
        make();
        handshake();
    }
    void startRunning() {
        ASSERT_EQ(statusOf(request({0x19, 0x00})), 0);
        loop.advanceBy(200 * kMillis);
        ASSERT_EQ(readRegister(kState), motor_state::kRun);
    }
    // Writes one raw ramp register: 4-byte target, then a 2- or 4-byte duration.
    int ramp(std::uint16_t id, std::int32_t target, std::uint32_t ms, bool longDuration = false) {
        ByteWriter w;
        w.u8(0x09)
            .u8(0x00)
            .u16le(id)
            .u16le(longDuration ? 8 : 6)
            .u32le(static_cast<std::uint32_t>(target));
        if (longDuration)
            w.u32le(ms);
        else
            w.u16le(ms);
        return statusOf(request(w.take()));
    }
};

TEST_F(MotorFixture, StartRunsAndStopReturnsToIdleThroughTheStopState) {
    EXPECT_EQ(readRegister(kState), motor_state::kIdle);
    EXPECT_EQ(statusOf(request({0x19, 0x00})), 0);
    EXPECT_EQ(readRegister(kState), motor_state::kStart);
    loop.advanceBy(200 * kMillis);
    EXPECT_EQ(readRegister(kState), motor_state::kRun);
    EXPECT_EQ(statusOf(request({0x21, 0x00})), 0);
    EXPECT_EQ(readRegister(kState), motor_state::kStopping);
    EXPECT_EQ(statusOf(request({0x19, 0x00})), 14);  // busy while stopping
    loop.advanceBy(200 * kMillis);
    EXPECT_EQ(readRegister(kState), motor_state::kIdle);
}

TEST_F(MotorFixture, SpeedFollowsTheSpeedRampOverItsDuration) {
    startRunning();
    ASSERT_EQ(ramp(kSpeedRamp, 600, 1000), 0);  // 600 rpm of the motor in 1 s
    // Speed registers count tenths of a hertz with the default speed unit: 600 rpm is 100.
    loop.advanceBy(500 * kMillis);
    EXPECT_NEAR(readRegister(kSpeedRef), 50, 1);
    EXPECT_NEAR(readRegister(kSpeed), 50, 2);
    EXPECT_GT(readRegister(kIQ), 0);  // accelerating takes current
    loop.advanceBy(700 * kMillis);
    EXPECT_EQ(readRegister(kSpeedRef), 100);
    EXPECT_NEAR(readRegister(kSpeed), 100, 1);

    ASSERT_EQ(ramp(kSpeedRamp, -600, 0), 0);  // a step down and through zero
    loop.advanceBy(500 * kMillis);
    EXPECT_NEAR(readRegister(kSpeed), -100, 1);
}

TEST_F(MotorFixture, RampGivenWhileIdleIsFollowedOnceTheMotorRuns) {
    ASSERT_EQ(ramp(kSpeedRamp, 600, 400), 0);
    loop.advanceBy(500 * kMillis);
    EXPECT_EQ(readRegister(kSpeed), 0);
    startRunning();
    loop.advanceBy(500 * kMillis);
    EXPECT_NEAR(readRegister(kSpeed), 100, 1);
}

TEST_F(MotorFixture, TorqueRampSetsTheQCurrentAndAcceleratesTheShaft) {
    startRunning();
    ASSERT_EQ(ramp(kTorqueRamp, 198, 100), 0);  // 1 A in the drive's raw current unit
    loop.advanceBy(50 * kMillis);
    EXPECT_NEAR(readRegister(kIQRef), 99, 5);
    loop.advanceBy(100 * kMillis);
    EXPECT_NEAR(readRegister(kIQRef), 198, 1);
    EXPECT_NEAR(readRegister(kIQ), 198, 8);
    auto before = readRegister(kSpeed);
    loop.advanceBy(100 * kMillis);
    EXPECT_GT(readRegister(kSpeed), before + 10);
}

TEST_F(MotorFixture, PhaseCurrentsAreABalancedThreePhaseSetTurningWithTheRotor) {
    startRunning();
    ASSERT_EQ(ramp(kTorqueRamp, 198, 0), 0);
    loop.advanceBy(100 * kMillis);
    double lowest = 1e9, highest = -1e9;
    for (int i = 0; i < 40; ++i) {
        loop.advanceBy(3 * kMillis);
        Bytes r = request({0x11, 0x00, 0xD1, 0x07, 0x11, 0x08, 0xD1, 0x08});
        ByteReader in(r);
        double ia = *in.i16le(), ib = *in.i16le(), iq = *in.i16le();
        // For a balanced set ia² + ib² + ia·ib = ¾·I², whatever the angle.
        EXPECT_NEAR(ia * ia + ib * ib + ia * ib, 0.75 * iq * iq, 0.08 * iq * iq) << i;
        lowest = std::min(lowest, ia);
        highest = std::max(highest, ia);
    }
    EXPECT_GT(highest, 150);
    EXPECT_LT(lowest, -150);
}

TEST_F(MotorFixture, PositionRampMovesTheShaftToTheTargetSmoothly) {
    startRunning();
    auto start = readRegister(kPosition);
    ASSERT_EQ(ramp(kPositionRamp, static_cast<std::int32_t>(start + 65536), 500, true), 0);
    loop.advanceBy(250 * kMillis);
    EXPECT_NEAR(readRegister(kPosition), start + 32768, 200);
    loop.advanceBy(300 * kMillis);
    EXPECT_NEAR(readRegister(kPosition), start + 65536, 1);
    EXPECT_EQ(readRegister(kSpeed), 0);
}

TEST_F(MotorFixture, ZeroMakesThePresentPositionZero) {
    startRunning();
    ASSERT_EQ(ramp(kSpeedRamp, 600, 0), 0);
    loop.advanceBy(300 * kMillis);
    ASSERT_EQ(statusOf(request({0x01, 0x01, 0x06, 0x01, 0x00})), 0);
    EXPECT_NEAR(readRegister(kPosition), 0, 1);
}

TEST_F(MotorFixture, InjectedFaultStopsTheMotorAndWaitsForItsAcknowledgement) {
    startRunning();
    drive->injectFault(fault::kOverCurrent, 500 * kMillis);
    EXPECT_EQ(readRegister(kState), motor_state::kFaultNow);
    EXPECT_EQ(readRegister(kFaults), (64 << 16) | 64);
    EXPECT_EQ(statusOf(request({0x39, 0x00})), 1);  // still present
    EXPECT_EQ(statusOf(request({0x19, 0x00})), 1);  // no start in a fault
    loop.advanceBy(600 * kMillis);
    EXPECT_EQ(readRegister(kState), motor_state::kFaultOver);
    EXPECT_EQ(readRegister(kFaults), 64);
    EXPECT_EQ(statusOf(request({0x39, 0x00})), 0);
    EXPECT_EQ(readRegister(kState), motor_state::kIdle);
    EXPECT_EQ(readRegister(kFaults), 0);
}

// However short the fault, the drive stops the motor and keeps its fault state until acknowledged;
// a fault of no duration is one event, gone by the next control step.
TEST_F(MotorFixture, AFaultOfAnyDurationStopsTheMotorAndLatchesUntilAcknowledged) {
    for (const Micros duration : {Micros{0}, 1 * kMillis, 100 * kMillis}) {
        SCOPED_TRACE(duration);
        startRunning();
        drive->injectFault(fault::kOverCurrent, duration);
        loop.advanceBy(duration + 10 * kMillis);
        EXPECT_EQ(readRegister(kState), motor_state::kFaultOver);
        EXPECT_EQ(readRegister(kFaults), 64);           // occurred, no longer present
        EXPECT_EQ(statusOf(request({0x19, 0x00})), 1);  // no start before the acknowledgement
        loop.advanceBy(2 * kSeconds);
        EXPECT_EQ(readRegister(kState), motor_state::kFaultOver);
        EXPECT_EQ(statusOf(request({0x39, 0x00})), 0);
        EXPECT_EQ(readRegister(kState), motor_state::kIdle);
        EXPECT_EQ(readRegister(kFaults), 0);
    }
}

// A drive whose start-up check fails: the start is accepted, the motor stays at rest and the fault
// is left behind, which an acknowledgement at rest does not clear.
TEST_F(MotorFixture, AStartFaultAcceptsTheStartAndLeavesTheMotorIdleWithTheFault) {
    VirtualDriveOptions o;
    o.startFault = fault::kStartUp;
    make(o);
    handshake();
    EXPECT_EQ(statusOf(request({0x19, 0x00})), 0);
    loop.advanceBy(500 * kMillis);
    EXPECT_EQ(readRegister(kState), motor_state::kIdle);
    EXPECT_EQ(readRegister(kFaults), 16);
    EXPECT_EQ(statusOf(request({0x39, 0x00})), 0);
    EXPECT_EQ(readRegister(kFaults), 16);
}

TEST_F(MotorFixture, TemperaturesRiseSlowlyWithCurrentUntilTheOverTemperatureFault) {
    // An alarm temperature of 35 °C (item 32) is reached within seconds at the nominal 5 A.
    ASSERT_EQ(statusOf(request({0x01, 0x01, 0x00, 32, 35, 0, 0, 0})), 0);
    startRunning();
    ASSERT_EQ(ramp(kTorqueRamp, 5 * 198, 0), 0);
    loop.advanceBy(5 * kSeconds);
    auto t = readRegister(kTemps);
    EXPECT_GT(t >> 8, 28);  // motor
    EXPECT_LT(t >> 8, 35);
    EXPECT_GT(t & 0xFF, 26);  // board
    EXPECT_EQ(readRegister(kState), motor_state::kRun);
    loop.advanceBy(5 * kSeconds);
    EXPECT_EQ(readRegister(kState), motor_state::kFaultNow);
    EXPECT_EQ(readRegister(kFaults) >> 16, fault::kOverTemperature);
}

// --- data log -----------------------------------------------------------------------------------

// The workbench's nine signals (eight 16-bit, the position 32-bit) with mark 1.
const Bytes kNineSignals{254, 7,  7, 8,   15, 1,   209, 7,  17, 8,  209, 8, 81,
                         9,   17, 9, 145, 9,  209, 10,  17, 11, 89, 10,  1};

Bytes configure(const Bytes& config) {
    ByteWriter w;
    w.u8(0x09)
        .u8(0x00)
        .u16le(kDataLogConfig)
        .u16le(static_cast<std::uint32_t>(config.size()))
        .bytes(config);
    return w.take();
}

TEST_F(MotorFixture, DataLogPacketsCarrySixteenRecordsWithTheWideSignalsOnTheLast) {
    ASSERT_EQ(statusOf(request(configure(kNineSignals))), 0);
    EXPECT_TRUE(drive->streaming());
    out.clear();
    loop.advanceBy(8 * kMillis);
    auto p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type(), aspep::kData);
    ASSERT_EQ(p[0].payload.size(), 4u + 16 * 8 * 2 + 4 + 2);
    ByteReader trailer(ByteView(p[0].payload).last(2));
    EXPECT_EQ(*trailer.u16le(), 1u);  // the configuration's mark
    ByteReader position(ByteView(p[0].payload).subspan(4 + 16 * 16, 4));
    EXPECT_EQ(*position.i32le(), readRegister(kPosition));  // the motor stands still

    out.clear();
    loop.advanceBy(80 * kMillis);
    EXPECT_EQ(packets().size(), 10u);  // 2000 records/s
}

TEST_F(MotorFixture, DataLogFollowsTheMotorAtTheRecordRate) {
    VirtualDriveOptions o;
    o.recordRate = 4000;
    make(o);
    handshake();
    ASSERT_EQ(statusOf(request(configure({254, 7, 7, 1, 15, 0, 0x11, 0x0B, 2}))), 0);  // ESpeed
    startRunning();
    ASSERT_EQ(ramp(kSpeedRamp, 600, 1000), 0);
    out.clear();
    loop.advanceBy(400 * kMillis);
    auto p = packets();
    ASSERT_EQ(p.size(), 100u);  // a packet every 4 ms
    std::vector<std::int16_t> speeds;
    for (const auto& packet : p) {
        ASSERT_EQ(packet.payload.size(), 4u + 16 * 2 + 2);
        ByteReader in(ByteView(packet.payload).subspan(4, 32));
        for (int i = 0; i < 16; ++i) speeds.push_back(*in.i16le());
    }
    EXPECT_TRUE(std::is_sorted(speeds.begin(), speeds.end()));
    EXPECT_NEAR(speeds.back(), 40, 2);  // 400 ms into a 1 s ramp to 100
}

TEST_F(MotorFixture, DataLogStopsOnAnEmptyConfigurationAndOnANewHandshake) {
    ASSERT_EQ(statusOf(request(configure(kNineSignals))), 0);
    send(beacon());
    EXPECT_FALSE(drive->streaming());
    send(ping());
    EXPECT_TRUE(drive->streaming());
    ASSERT_EQ(statusOf(request(configure({254, 7, 7, 0, 15, 0, 3}))), 0);
    EXPECT_FALSE(drive->streaming());
}

// The counters a soak run compares with what the host recorded: every record made is counted,
// and those lost on the way out are counted apart.
TEST_F(MotorFixture, DataLogCountersTellRecordsMadeFromRecordsLostAndSilencesRepeat) {
    VirtualDriveOptions o;
    o.silentAfter = 1 * kSeconds;
    o.silentFor = 500 * kMillis;
    o.silentEvery = 2 * kSeconds;
    make(o);
    handshake();
    ASSERT_EQ(statusOf(request(configure(kNineSignals))), 0);
    drive->options().dropFraction = 0.3;
    drive->options().corruptFraction = 0.2;
    out.clear();
    loop.advanceBy(4900 * kMillis);  // silent from 1 s to 1.5 s and from 3 s to 3.5 s

    const auto& c = drive->counters();
    EXPECT_EQ(c.silences, 2u);
    EXPECT_EQ(c.dataLogRecords, c.dataLogPackets * 16);
    EXPECT_NEAR(c.dataLogPackets, 3900 / 8, 1);  // a packet every 8 ms while not silent
    const std::uint64_t arrived = out.size();    // only data-log packets leave after the request
    EXPECT_EQ(arrived * 16, c.dataLogRecords - c.dataLogRecordsDropped);
    EXPECT_GT(c.dataLogRecordsDropped, 0u);
    EXPECT_GT(c.dataLogRecordsCorrupted, 0u);
    EXPECT_EQ(c.firstDataLogAt, 8 * kMillis);
}

TEST_F(MotorFixture, DataLogTooLargeForTheAsynchronousCapacityIsRefused) {
    Bytes config{254, 7, 7, 64, 15, 0};
    for (int i = 0; i < 64; ++i) config.insert(config.end(), {0xD1, 0x07});
    config.push_back(1);
    EXPECT_EQ(statusOf(request(configure(config))), 9);
    EXPECT_FALSE(drive->streaming());
}

}  // namespace
}  // namespace rovanta::vdrive
