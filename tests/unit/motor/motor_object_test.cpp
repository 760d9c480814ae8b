/*
 * Checks the Motor's life with its link: the reads at connection, the half-second checker,
 * recovery when the two sides are out of step, loss of the link, unit conversions, error reports
 * and event listeners. Once connected, the Motor reads the parameters and the manufacture data;
 * while it is synced the checker polls the runtime registers, and while it is not, the checker
 * repeats the start-up reads. Time is virtual, so a test moves the loop forward to trigger ticks
 * and time-outs. The checker runs by itself, so a test that counts requests has to allow for its
 * ticks or stop it.
 */
#include <cmath>
#include <functional>
#include <numbers>

#include "motor_fixture.h"
#include "motor_test_access.h"

using namespace rovanta;
using namespace rovanta::testing;

namespace {

// The first poll after start-up: its second byte is tag 1, as the manufacture read took tag 0. The
// ids follow low byte first, and those for state, bus voltage and speed reference go out one above
// their register ids: 72 as 73, 1424 as 1425 (145, 5), 152 as 153.
const Bytes kRuntimeRequest = {0x11, 0x10, 73, 0, 25, 0, 145, 5, 209, 5, 17, 6, 153, 0};

// A runtime reply: state 6, faults 0x00400000, bus 240 (24.0 V), temperatures 0x2A19,
// power 120 W, speed reference 1000 raw; then the status.
Bytes runtimeValues(std::uint8_t status) {
    // The values follow the order of the ids in the request and have no ids of their own, so order
    // and widths must match: 1 + 4 + 2 + 2 + 2 + 4 = 15 bytes, then the status.
    return ByteWriter()
        .u8(6)
        .u32le(0x00400000)
        .u16le(240)
        .u16le(0x2A19)
        .u16le(120)
        .u32le(1000)
        .u8(status)
        .take();
}

}  // namespace

TEST_F(MotorTest, ConnectionReadsParametersAndManufactureThenTheCheckerPollsEveryHalfSecond) {
    // The handshake is played step by step here, since the requests it triggers are what the test
    // looks at.
    socket->completeConnect(true);
    deliver(driveBeacon());
    deliver(drivePing());
    EXPECT_EQ(connectedCalls, 1);
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::success),
              std::vector<std::string>{"电机连接成功! 正在获取电机参数..."});
    auto payloads = sentPayloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(Bytes(payloads[0].begin(), payloads[0].begin() + 3), (Bytes{0x01, 0x01, 0x01}));
    // Three command bytes and 44 more; the answer brings 176 value bytes, four for each of 44
    // parameters.
    EXPECT_EQ(payloads[0].size(), 3u + 44u);
    EXPECT_EQ(payloads[1], (Bytes{0x11, 0x00, 33, 0, 225, 0}));

    answer(0, concat({defaultParameterBytes(), {0}}));
    answer(1, {'1', '.', '0', 0, 'D', 'r', 'v', 0, 0});
    EXPECT_TRUE(motor->synced());
    EXPECT_EQ(parametersCalls, 1);
    socket->sent.clear();

    // The first tick comes 500 ms after the connection, and virtual time does not move while the
    // start-up reads are answered.
    loop.advanceBy(500 * kMillis);
    ASSERT_EQ(sentPayloads(), std::vector<Bytes>{kRuntimeRequest});
    answerLast(runtimeValues(0));
    EXPECT_EQ(runtimeCalls, 1);
    EXPECT_EQ(motor->getRuntimeReg(reg::kMotorState), Number{std::int64_t{6}});
    EXPECT_EQ(motor->getRuntimeReg(reg::kFaults), Number{std::int64_t{0x00400000}});
    EXPECT_EQ(motor->getRuntimeReg(reg::kBusVoltage), Number{std::int64_t{240}});
    EXPECT_EQ(motor->getRuntimeReg(reg::kTemperatures), Number{std::int64_t{0x2A19}});
    EXPECT_EQ(motor->getRuntimeReg(reg::kPower), Number{std::int64_t{120}});
    // With GearRatio 6 and SpeedUnit 10 a raw speed of 1000 is 1000.0 rpm at the output shaft.
    EXPECT_EQ(motor->getRuntimeReg(reg::kSpeedRef), Number{1000.0});
    // The position is not among the polled registers, so asking for it gives no value rather than
    // zero.
    EXPECT_EQ(motor->getRuntimeReg(reg::kPosition), std::nullopt);

    // Polls keep coming every 500 ms, tagged by the read counter modulo 16.
    socket->sent.clear();
    loop.advanceBy(500 * kMillis);
    ASSERT_EQ(sentPayloads().size(), 1u);
    // The third read, tag 2, shifted into the upper four bits.
    EXPECT_EQ(sentPayloads()[0][1], 0x20);
}

TEST_F(MotorTest, ReadTagsWrapAfterSixteenRequests) {
    bringUpSynced();
    // Each answered before the next: a tag whose request is unanswered makes the next request
    // with that tag wait.
    for (int i = 0; i < 18; ++i) {
        // These calls come on top of the checker, which stays silent because virtual time does not
        // reach its next tick.
        motor->retrieveRuntimeStatus();
        answerLast(concat({Bytes(15, 0), {0}}));
    }
    auto payloads = sentPayloads();
    ASSERT_EQ(payloads.size(), 18u);
    // The start-up manufacture read took tag 0.
    EXPECT_EQ(payloads[0][1], 0x10);
    EXPECT_EQ(payloads[14][1], 0xF0);
    EXPECT_EQ(payloads[15][1], 0x00);
    EXPECT_EQ(payloads[17][1], 0x20);
}

// Re-synchronising with a drive that does not answer the parameter read: each tick does not queue
// another read behind the unanswered one; the first tick after its time-out reads again.
TEST_F(MotorTest, UnsyncedTicksKeepOneParameterReadOutAtATime) {
    bringUpSynced();
    MotorTestAccess::setSynced(*motor, false);
    // Counts parameter reads by their first three bytes, since the ticks also send manufacture
    // reads.
    int reads = 0;
    for (int tick = 0; tick < 16; ++tick) {
        socket->sent.clear();
        loop.advanceBy(500 * kMillis);
        for (const Bytes& p : sentPayloads())
            reads += p.size() > 2 && p[0] == 0x01 && p[1] == 0x01 && p[2] == 0x01 ? 1 : 0;
        // Nothing may wait behind the unanswered read: queued reads would all be sent one after
        // another once the drive answers again.
        EXPECT_EQ(motor->link().heldCommands(mcp::kUserCmd, 0), 0u) << "tick " << tick;
    }
    EXPECT_GE(reads, 2);
    EXPECT_LE(reads, 4);  // one every 2 to 4 s over 8 s
}

TEST_F(MotorTest, UnsyncedTickReadsParametersAndManufactureAndResendsTheLogConfigurationLater) {
    bringUpSynced();
    motor->configDataLog({reg::kIA, reg::kPosition});
    // Answered so that this configuration no longer occupies its tag and is the one to be sent
    // again.
    answerLast({0});
    MotorTestAccess::setSynced(*motor, false);
    socket->sent.clear();

    // The unsynced tick sends its two reads at once and the log configuration 50 ms later: nothing
    // new after 49 ms, a third request one millisecond after that.
    loop.advanceBy(500 * kMillis);
    auto payloads = sentPayloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0][2], 0x01);  // user command 1: get configurations
    EXPECT_EQ(payloads[1][0], 0x11);  // get data elements: manufacture
    loop.advanceBy(49 * kMillis);
    EXPECT_EQ(sentPayloads().size(), 2u);
    loop.advanceBy(1 * kMillis);
    ASSERT_EQ(sentPayloads().size(), 3u);
    auto config = sentPayloads()[2];
    EXPECT_EQ(config[0], 0x09);
    EXPECT_EQ(config.back(), 2);  // the second configuration carries mark 2
}

TEST_F(MotorTest, WithTheLinkDownEveryOperationReportsNotConnectedAndSendsNothing) {
    // The operations a user can start; each must report the missing link itself. The background
    // poll is left out, as it has to stay silent and is checked at the end.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"retrieveParameters", [&] { motor->retrieveParameters(); }},
        {"updateParameters", [&] { motor->writeEdits(); }},
        {"resetParameters", [&] { motor->resetParameters(); }},
        {"startMotor", [&] { motor->startMotor(); }},
        {"stopMotor", [&] { motor->stopMotor(); }},
        {"ackFaultOver", [&] { motor->ackFaultOver(); }},
        {"execSpeedRamp", [&] { motor->execSpeedRamp(100.0, 100); }},
        {"execTorqueRamp", [&] { motor->execTorqueRamp(1.0, 100); }},
        {"execPositionRamp", [&] { motor->execPositionRamp(1.0, 500); }},
        {"setZero", [&] { motor->setZero(); }},
        {"resetFirstEncCalibration", [&] { motor->resetFirstEncCalibration(); }},
        {"resetSecondEncCalibration", [&] { motor->resetSecondEncCalibration(); }},
        {"resetPhaseOrderCalibration", [&] { motor->resetPhaseOrderCalibration(); }},
        {"retrieveManufacture", [&] { motor->retrieveManufacture(); }},
        {"configDataLog", [&] { motor->configDataLog({reg::kIA}); }},
    };
    // An open transport alone does not count as connected, so this is the state closest to working
    // in which commands must still be refused.
    socket->completeConnect(true);  // transport open, handshake not done
    for (const auto& [name, run] : operations) {
        SCOPED_TRACE(name);
        notifier.clear();
        DebugLogger::clear();
        run();
        EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"电机未连接!"});
        EXPECT_TRUE(logged("W", "电机未连接!(error code: 15)"));
    }
    EXPECT_TRUE(sentPayloads().empty());
    // A refused configuration must not be remembered, or later packets would be split by a list
    // the drive never received.
    EXPECT_TRUE(motor->dataLogConfig().empty());

    // The poll and the checker stay silent.
    notifier.clear();
    motor->retrieveRuntimeStatus();
    // Covers three ticks of the checker.
    loop.advanceBy(1500 * kMillis);
    EXPECT_TRUE(notifier.warnings().empty());
    EXPECT_TRUE(sentPayloads().empty());
}

TEST_F(MotorTest, DisconnectionShowsTheStopStateAndTheNextConnectionResynchronisesFirst) {
    bringUpSynced();
    // The fixture stops answering the host's pings, which is how the link notices that the drive
    // has gone.
    answerPings = false;
    loop.advanceBy(500 * kMillis);
    // Leaves the state at 6, so that the 7 found later must come from the disconnection.
    answerLast(runtimeValues(0));
    // Forgets the call made by this poll; what is counted next belongs to the loss of the link.
    runtimeCalls = 0;
    // No ping answers: the link gives up on the drive.
    loop.advanceBy(4000 * kMillis);
    ASSERT_FALSE(motor->isConnected());
    EXPECT_FALSE(motor->synced());
    // No reply brought this value: the Motor writes state 7 itself and tells the runtime
    // listeners, so the display does not go on showing a running motor.
    EXPECT_EQ(motor->getRuntimeReg(reg::kMotorState), Number{std::int64_t{7}});
    EXPECT_GE(runtimeCalls, 1);
    EXPECT_EQ(notifier.warnings().back(), "电机失去连接!");

    answerPings = true;
    deliver(driveBeacon());
    // Cleared between beacon and ping, so the reads sent when the handshake completes are among
    // the payloads checked below.
    socket->sent.clear();
    deliver(drivePing());
    ASSERT_TRUE(motor->isConnected());
    loop.advanceBy(500 * kMillis);
    // Parameters and manufacture from the connection, then again from the unsynced tick: no poll.
    for (const auto& p : sentPayloads())
        EXPECT_NE(Bytes(p.begin() + 2, p.end()),
                  Bytes(kRuntimeRequest.begin() + 2, kRuntimeRequest.end()));
}

TEST_F(MotorTest, RuntimeReplyWithErrorStatusStillUpdatesTheRegisters) {
    bringUpSynced();
    motor->retrieveRuntimeStatus();
    // Busy status 14 raises the toast, but the 15 value bytes before it are complete and are still
    // used.
    answerLast(runtimeValues(14));
    EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"电机忙无法处理!"});
    EXPECT_EQ(runtimeCalls, 1);
    EXPECT_EQ(motor->getRuntimeReg(reg::kMotorState), Number{std::int64_t{6}});
}

// Values are stored as they are decoded. The reply holds the state (1 byte) and the faults (4
// bytes), then a single byte where the bus voltage needs two. The first two registers change, the
// bus voltage keeps its 0, and no runtime event is sent.
TEST_F(MotorTest, ShortRuntimeReplyKeepsWhatItCarriedAndCountsAsUnanswered) {
    bringUpSynced();
    motor->retrieveRuntimeStatus();
    // State and faults, then one byte of the bus voltage.
    answerLast(ByteWriter().u8(3).u32le(9).u8(0xF0).u8(0).take());
    EXPECT_EQ(runtimeCalls, 0);
    EXPECT_EQ(motor->getRuntimeReg(reg::kMotorState), Number{std::int64_t{3}});
    EXPECT_EQ(motor->getRuntimeReg(reg::kFaults), Number{std::int64_t{9}});
    EXPECT_EQ(motor->getRuntimeReg(reg::kBusVoltage), Number{std::int64_t{0}});
    EXPECT_TRUE(logged("W", "retrieveRuntimeStatus() timeout"));
    EXPECT_TRUE(notifier.warnings().empty());
}

TEST_F(MotorTest, UnansweredPollIsOnlyLogged) {
    bringUpSynced();
    // Leaves a single poll in flight, so the log line and the absent toast belong to that one.
    motor->stopStatusChecker();
    motor->retrieveRuntimeStatus();
    letRequestsTimeOut();
    EXPECT_TRUE(logged("W", "retrieveRuntimeStatus() timeout"));
    EXPECT_TRUE(notifier.warnings().empty());
    EXPECT_EQ(runtimeCalls, 0);
}

TEST_F(MotorTest, StoppedCheckerSendsNothingUntilRestarted) {
    bringUpSynced();
    motor->stopStatusChecker();
    loop.advanceBy(1500 * kMillis);
    EXPECT_TRUE(sentPayloads().empty());
    motor->startStatusChecker();
    motor->startStatusChecker();  // a second start replaces the first checker
    loop.advanceBy(500 * kMillis);
    // Two running checkers would have sent two polls in this half second.
    EXPECT_EQ(sentPayloads().size(), 1u);
}

TEST(MotorConversions, FormulasGiveTheDrivesUnits) {
    ConversionFactors f;  // the default parameters
    f.busTenthsOfVolt = 240;
    EXPECT_DOUBLE_EQ(s16AToAmps(32767, f), 164.99496459960935);
    // Stricter than the check before it, which accepts a few units in the last place; this one
    // wants the exact double.
    EXPECT_EQ(s16AToAmps(32767, f), 164.99496459960935);
    // 1 A is 32767 / 164.995 = 198.59 units, cut towards zero, so -1 A gives -198 and not -199.
    EXPECT_EQ(ampsToS16A(1.0, f), 198);
    EXPECT_EQ(ampsToS16A(-1.0, f), -198);
    EXPECT_DOUBLE_EQ(s16VToVolts(32768, f), 24.0 * 81.68870431893693 / 65536 / std::sqrt(3.0));
    // With no bus voltage the result must be a plain zero.
    f.busTenthsOfVolt = 0;
    EXPECT_EQ(s16VToVolts(32768, f), 0.0);
    EXPECT_DOUBLE_EQ(nmToAmps(0.091, f), 1.0);
    EXPECT_DOUBLE_EQ(ampsToNm(2.0, f), 0.182);
    // Torque at the output shaft is the motor's torque times the gear ratio: 0.182 x 6 = 1.092.
    EXPECT_DOUBLE_EQ(nmToOutput(0.182, f), 1.092);

    struct Case {
        int id;
        std::int64_t raw;
        Number expected;
    };
    // With the default factors one raw speed unit is 60 / 10 / 6 = 1 rpm at the output, so speeds
    // keep their number but become doubles. The state (72) and the bus voltage (1424) stay
    // integers; the type is part of the comparison.
    const Case cases[] = {
        {152, 1000, 1000.0},
        {88, -600, -600.0},
        {2832, 6, 6.0},
        {2768, 65536, 65536 * kRadPerRawAngle / 6},
        {2648, 65536 * 6, 65536.0 * 6 * kRadPerRawAngle / 6},
        {2256, 32767, 164.99496459960935},
        {72, 6, std::int64_t{6}},
        {1424, 240, std::int64_t{240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(convertRaw(signalKind(c.id), c.raw, f), c.expected);
    }
}

TEST_F(MotorTest, TransformOfThePositionAlsoKeepsTheOutputPosition) {
    // 65536 x 6 raw units are six motor turns, or one turn of the output shaft: 2 pi.
    Number value = MotorTestAccess::transformData(*motor, 2648, 65536 * 6);
    EXPECT_DOUBLE_EQ(std::get<double>(value), 2 * std::numbers::pi);
    EXPECT_EQ(motor->outputPosition(), std::get<double>(value));
    // Conversions follow the parameter set as it stands.
    MotorTestAccess::setDriveParameter(*motor, kGearRatioId, std::int64_t{10});
    // With a gear ratio of 10 the same raw speed is 1000 x 60 / 10 / 10 = 600 rpm.
    EXPECT_EQ(MotorTestAccess::transformData(*motor, 152, 1000), Number{600.0});
}

TEST_F(MotorTest, ErrorReportShowsTheCodesTextWithItsDetail) {
    struct Case {
        int code;
        std::string detail;
        std::string toast;
    };
    // A detail is added in brackets, and an empty one adds no brackets. The codes 12, 16 and -1
    // share the text for an unknown error, so a code without a text of its own still gives a
    // message.
    const Case cases[] = {
        {0, "获取电机参数超时, 请重启APP再试一次!", "无错误(获取电机参数超时, 请重启APP再试一次!)"},
        {1, "", "指令执行失败!"},
        {2, "", "无法识别的指令!"},
        {3, "", "无法处理该数据编号!"},
        {5, "", "无法识别该寄存器数据!"},
        {6, "", "字符串格式不正确!"},
        {7, "", "无法处理该数据类型!"},
        {9, "", "电机的发送缓存不够!"},
        {10, "", "无法处理该原始数据!"},
        {12, "", "未知错误!"},
        {14, "", "电机忙无法处理!"},
        {15, "", "电机未连接!"},
        {16, "", "未知错误!"},
        {-1, "", "未知错误!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        notifier.clear();
        DebugLogger::clear();
        motor->_onError(c.code, c.detail);
        EXPECT_EQ(notifier.warnings(), std::vector<std::string>{c.toast});
        // The log repeats the toast and adds the number, which keeps codes with the same text
        // apart.
        EXPECT_TRUE(logged("W", c.toast + "(error code: " + std::to_string(c.code) + ")"));
    }
}

TEST(MotorInEnglish, ErrorReportsUseTheEnglishRows) {
    VirtualEventLoop loop;
    // The fixture works in Chinese, so this test builds its own Motor with the English texts. No
    // link is needed, since _onError() reports directly.
    CBLocalizations en(false);
    RecordingNotifier notifier;
    FakeDesktopServices desktop;
    Motor motor(loop, en, notifier, desktop,
                std::make_unique<MotorControlProtocol>(
                    loop, en, std::make_unique<FakeTransport>(loop, false),
                    std::make_unique<FakeTransport>(loop, true)));
    motor._onError(0, en.toLocal("获取电机参数超时, 请重启APP再试一次!"));
    motor._onError(2);
    motor._onError(16);
    ASSERT_EQ(notifier.warnings().size(), 3u);
    EXPECT_EQ(notifier.warnings()[0],
              "No error(Timeout while retrieving parameters, please restart APP and try again!)");
    EXPECT_EQ(notifier.warnings()[1], en.toLocal("无法识别的指令!"));
    // Guards the comparison before it, which would also hold if both texts were empty.
    EXPECT_FALSE(notifier.warnings()[1].empty());
    EXPECT_EQ(notifier.warnings()[2], "Unknown error!");
}

namespace rovanta::testing {
namespace {

TEST_F(MotorTest, EveryListenerHearsTheLinkStateBeforeTheConnectionAndTheStopStateAfterALoss) {
    std::vector<std::string> heard;
    // The returned connections are kept in variables because a listener is removed when its
    // connection goes away.
    auto state =
        motor->events.linkState.connect([&](bool up) { heard.push_back(up ? "up" : "down"); });
    auto connected = motor->events.connected.connect([&] { heard.push_back("connected"); });
    auto status = motor->events.runtimeStatus.connect([&] {
        heard.push_back("status " +
                        std::to_string(toDouble(*motor->getRuntimeReg(reg::kMotorState))));
    });
    bringUpSynced();
    // The link state is announced before the connection, and no runtime status comes at this point
    // because nothing has been polled yet.
    EXPECT_EQ(heard, (std::vector<std::string>{"up", "connected"}));
    EXPECT_EQ(connectedCalls, 1);  // the fixture's listener too

    answerPings = false;
    loop.advanceBy(500 * kMillis);
    answerLast(runtimeValues(0));
    // Drops the status from the answered poll, so the list holds just what the loss causes.
    heard.clear();
    loop.advanceBy(4000 * kMillis);
    ASSERT_FALSE(motor->isConnected());
    // "down" comes first, so a listener that gets the status already knows that the link is gone.
    // std::to_string writes a double with six decimals, hence 7.000000.
    EXPECT_EQ(heard, (std::vector<std::string>{"down", "status 7.000000"}));
}

TEST_F(MotorTest, ListenersThatGoStopListeningAndDataLogListenersShareOneList) {
    std::vector<const DataLogRecords*> seen;
    auto extra = motor->events.dataLog.connect(
        [&](const DataLogRecords& records) { seen.push_back(&records); });
    // Destroying the connections removes the fixture's listeners; the data-log connection is ended
    // by an explicit call instead. Both ways must work, and the extra listener must remain.
    listening.clear();
    listeningToData.disconnect();
    EXPECT_EQ(motor->events.connected.listenerCount(), 0u);
    EXPECT_EQ(motor->events.dataLog.listenerCount(), 1u);
    motor->events.dataLog.notify(motor->dataLogRecords());
    ASSERT_EQ(seen.size(), 1u);
    // Compares addresses: the listener is given the very object passed to notify(), not a copy.
    EXPECT_EQ(seen[0], &motor->dataLogRecords());
}

TEST_F(MotorTest, ReadOnlyAccessorsShowTheMotorsOwnValues) {
    const Motor& view = *motor;
    EXPECT_EQ(view.editedParameters().entries(), view.driveParameters().entries());
    EXPECT_TRUE(view.pendingEdits().empty());
    // The six registers of the runtime poll exist before any reply has arrived.
    EXPECT_EQ(view.getRuntimeRegs().size(), 6u);
    // Before the first connection the texts are defaults; bringUpSynced() then answers the
    // manufacture read with "1.0" and "Drv". An id that is not in the list, such as 34, gives an
    // empty text.
    EXPECT_EQ(view.manufactureText(33), "0.0");
    EXPECT_EQ(view.manufactureText(225), "Velmora");
    EXPECT_EQ(view.manufactureText(34), "");
    bringUpSynced();
    EXPECT_EQ(view.manufactureText(33), "1.0");
    EXPECT_EQ(view.manufactureText(225), "Drv");
}

}  // namespace
}  // namespace rovanta::testing
