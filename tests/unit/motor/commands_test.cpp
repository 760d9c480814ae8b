/*
 * Checks the commands a Motor sends to the drive: the exact bytes of each request, and what is
 * logged and shown when the drive accepts, refuses or stays silent. A test first runs
 * bringUpSynced(), which also empties the sent packets, the notifier and the log, then calls a
 * command and reads the request back through sentPayloads(). The answer comes from answerLast(),
 * whose final data byte is the status, or letRequestsTimeOut() moves virtual time past the link's
 * limit. Tests that let requests time out stop the status checker first, so that its polls do not
 * mix with the requests under test.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "motor_fixture.h"
#include "motor_test_access.h"

using namespace rovanta;
using namespace rovanta::testing;

// The requests stay unanswered here, which works because the eleven cases use the tags 0 to 10
// once each. A seventeenth unanswered case would need tag 0 again and would wait instead of being
// sent.
TEST_F(MotorTest, RampsSendTheirTargetAndDurationToTheirRegister) {
    struct Case {
        const char* name;
        // Output shaft angle in radians, set before the ramp runs. A position target is taken
        // within the turn that holds this angle, so the same target of 1.0 gives different bytes
        // for 7.0 and -0.5.
        double outputPosition;
        std::function<void(Motor&)> run;
        Bytes body;  // register id, byte count, payload
    };
    // Targets are four bytes, low byte first, in the drive's unit. 100 rpm x 6 = 600 = 0x258,
    // hence 88, 2, 0, 0; -100 rpm gives -600 = 0xFFFFFDA8. 1 N.m / 6 / 0.091 = 1.83 A, which is
    // 363.7 in the current unit and is cut to 363 = 0x16B. Speed and torque add a two-byte
    // duration, so their count is 6; position adds a four-byte one, so its count is 8.
    const Case cases[] = {
        {"speed 100 rpm over 100 ms",
         0,
         [](Motor& m) { m.execSpeedRamp(100.0, 100); },
         {0xA9, 0x01, 6, 0, 88, 2, 0, 0, 100, 0}},
        {"negative speed in two's complement",
         0,
         [](Motor& m) { m.execSpeedRamp(-100.0, 800); },
         {0xA9, 0x01, 6, 0, 0xA8, 0xFD, 0xFF, 0xFF, 0x20, 0x03}},
        {"speed duration up to 16 bits",
         0,
         [](Motor& m) { m.execSpeedRamp(0.0, 65535); },
         {0xA9, 0x01, 6, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {"torque 1 N.m",
         0,
         [](Motor& m) { m.execTorqueRamp(1.0, 100); },
         {0xE9, 0x01, 6, 0, 0x6B, 0x01, 0, 0, 100, 0}},
        {"negative torque, 65535 ms",
         0,
         [](Motor& m) { m.execTorqueRamp(-2.5, 65535); },
         {0xE9, 0x01, 6, 0, 0x73, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF}},
        // 357913941 x 6 = 2147483646, the largest speed below the 32-bit limit.
        {"speed at the edge of its field",
         0,
         [](Motor& m) { m.execSpeedRamp(357913941.0, 0); },
         {0xA9, 0x01, 6, 0, 0xFE, 0xFF, 0xFF, 0x7F, 0, 0}},
        // 90 N.m / 6 / 0.091 N.m/A = 164.8 A, 32735 in the drive's 16-bit current unit.
        {"torque at the edge of the drive's current unit",
         0,
         [](Motor& m) { m.execTorqueRamp(90.0, 0); },
         {0xE9, 0x01, 6, 0, 0xDF, 0x7F, 0, 0, 0, 0}},
        // (2 pi + 1.0) x 6 x 65536 / 2 pi = 455798.
        {"position within the turn holding 7.0",
         7.0,
         [](Motor& m) { m.execPositionRamp(1.0, 500); },
         {0xA9, 0x03, 8, 0, 0x76, 0xF4, 0x06, 0x00, 0xF4, 0x01, 0, 0}},
        // -0.5 lies in the turn that starts at -2 pi: (-2 pi + 1.0) x 6 x 65536 / 2 pi = -330633.
        {"position within the turn holding -0.5",
         -0.5,
         [](Motor& m) { m.execPositionRamp(1.0, 500); },
         {0xA9, 0x03, 8, 0, 0x77, 0xF4, 0xFA, 0xFF, 0xF4, 0x01, 0, 0}},
        {"position duration keeps 32 bits",
         0,
         [](Motor& m) { m.execPositionRamp(0.0, 70000); },
         {0xA9, 0x03, 8, 0, 0, 0, 0, 0, 0x70, 0x11, 0x01, 0x00}},
        {"position duration up to 32 bits",
         0,
         [](Motor& m) { m.execPositionRamp(0.0, 4294967295); },
         {0xA9, 0x03, 8, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // The start-up reads do not advance the write counter, so the first ramp after this carries
    // tag 0.
    bringUpSynced();
    int tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MotorTestAccess::setOutputPosition(*motor, c.outputPosition);
        c.run(*motor);
        // The tag sits in the upper four bits of the second byte: the fourth ramp, tag 3, starts
        // with 0x09, 0x30.
        EXPECT_EQ(sentPayloads().back(),
                  concat({{0x09, static_cast<std::uint8_t>(tag << 4)}, c.body}));
        // Counts in step with the Motor's own write counter, so a case that sent nothing, or sent
        // twice, would also upset the cases after it.
        ++tag;
    }
}

// A target that does not fit its field after conversion would arrive wrapped round, maybe with
// the other sign (5e9 rpm became -750 rpm): such a ramp, and a duration its field cannot carry,
// is refused with the reason before anything is sent. GearRatio 6, TorqueConstant 0.091.
TEST_F(MotorTest, RampsThatDoNotFitTheirFieldsAreRefusedAndNothingIsSent) {
    // A null logLine means that the case checks the fault, the toast and the silence on the wire,
    // but not the wording of the log.
    struct Case {
        const char* name;
        std::function<RampCheck(Motor&)> run;
        RampFault fault;
        const char* logLine;  // the warning logged
    };
    // The cases lie on both sides of the limits. -400000000 rpm x 6 = -2400000000, below
    // -2147483648; -91 N.m is about -166.7 A or -33099 units, below -32768; 1e6 rad is about
    // 6.3e10 units. Durations are tried one past the field (65536 and 4294967296) and at -1, which
    // must not turn into a large unsigned value.
    const Case cases[] = {
        {"speed wrapping round to a reverse target",
         [](Motor& m) { return m.execSpeedRamp(5000000000.0, 100); }, RampFault::targetOutOfField,
         "execSpeedRamp(speedInRpm: 5000000000.0, durationInMs: 100) refused: Speed ramp: the "
         "target does not fit the drive's register (5000000000.0 rpm gives 30000000000 in the "
         "drive's unit, which holds -2147483648 to 2147483647)"},
        // 357913942 x 6 = 2147483652.
        {"speed just beyond 32 bits", [](Motor& m) { return m.execSpeedRamp(357913942.0, 100); },
         RampFault::targetOutOfField, nullptr},
        {"negative speed beyond 32 bits",
         [](Motor& m) { return m.execSpeedRamp(-400000000.0, 100); }, RampFault::targetOutOfField,
         nullptr},
        // 500 N.m / 6 / 0.091 = 915.8 A: 181862 in a 16-bit current unit.
        {"torque beyond the current unit", [](Motor& m) { return m.execTorqueRamp(500.0, 100); },
         RampFault::targetOutOfField,
         "execTorqueRamp(torqueInNm: 500.0, durationInMs: 100) refused: Torque ramp: the target "
         "does not fit the drive's register (500.0 N.m gives 181862 in the drive's unit, which "
         "holds -32768 to 32767)"},
        {"negative torque beyond the current unit",
         [](Motor& m) { return m.execTorqueRamp(-91.0, 100); }, RampFault::targetOutOfField,
         nullptr},
        {"position beyond 32 bits", [](Motor& m) { return m.execPositionRamp(1e6, 100); },
         RampFault::targetOutOfField, nullptr},
        {"speed not a number", [](Motor& m) { return m.execSpeedRamp(std::nan(""), 100); },
         RampFault::targetNotFinite, nullptr},
        {"infinite torque",
         [](Motor& m) { return m.execTorqueRamp(std::numeric_limits<double>::infinity(), 100); },
         RampFault::targetNotFinite, nullptr},
        {"speed duration beyond 16 bits", [](Motor& m) { return m.execSpeedRamp(10.0, 70000); },
         RampFault::durationOutOfField,
         "execSpeedRamp(speedInRpm: 10.0, durationInMs: 70000) refused: Speed ramp: the duration "
         "does not fit its field (70000 ms; it holds 0 to 65535 ms)"},
        {"torque duration beyond 16 bits", [](Motor& m) { return m.execTorqueRamp(1.0, 65536); },
         RampFault::durationOutOfField, nullptr},
        {"negative duration", [](Motor& m) { return m.execSpeedRamp(10.0, -1); },
         RampFault::durationOutOfField, nullptr},
        {"position duration beyond 32 bits",
         [](Motor& m) { return m.execPositionRamp(1.0, 4294967296); },
         RampFault::durationOutOfField, nullptr},
    };
    bringUpSynced();
    // Baseline for the whole loop: the count of sent payloads must not move in any case.
    const std::size_t sent = sentPayloads().size();
    // The notifier is not cleared between cases, so this running count shows that each refusal
    // raises exactly one toast.
    std::size_t warnings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RampCheck check = c.run(*motor);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(sentPayloads().size(), sent);
        // The operator sees why, in the interface's language.
        ASSERT_EQ(notifier.warnings().size(), ++warnings);
        // The toast is rebuilt from the returned check, so the caller and the operator get the
        // same reason. The toast is in the interface's language, while the log lines above are in
        // English.
        EXPECT_EQ(notifier.warnings().back(), rampFaultText(zh, check));
        if (c.logLine) {
            EXPECT_TRUE(logged("W", c.logLine));
        }
    }
    // A refused ramp must not use up a write tag: after twelve refusals the counter still stands
    // at 0.
    EXPECT_EQ(MotorTestAccess::writeSeq(*motor), 0);
}

// Three outcomes in turn: status 0 is logged as information, status 3 is logged the same way and
// also raises a toast, and a time-out is logged as a warning without a toast.
TEST_F(MotorTest, RampRepliesAndTimeOutsAreLoggedAndRefusalsReported) {
    bringUpSynced();
    // letRequestsTimeOut() moves time on by 4.1 s, which spans eight ticks of the half-second
    // checker; its polls would otherwise be sent and time out beside the ramp.
    motor->stopStatusChecker();
    motor->execSpeedRamp(100.0, 100);
    answerLast({0});
    EXPECT_TRUE(logged("I", "execSpeedRamp(speedInRpm: 100.0, durationInMs: 100)返回值=0"));
    motor->execTorqueRamp(0.5, 200);
    answerLast({3});
    EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"无法处理该数据编号!"});
    EXPECT_TRUE(logged("I", "execTorqueRamp(torqueInNm: 0.5, durationInMs: 200)返回值=3"));
    motor->execPositionRamp(1.25, 0);
    letRequestsTimeOut();
    EXPECT_TRUE(logged("W", "execPositionRamp(positionInRad: 1.25, durationInMs: 0)超时"));
    // Still the one toast from the refused torque ramp, since the position ramp's time-out adds
    // none.
    EXPECT_EQ(notifier.warnings().size(), 1u);
}

TEST_F(MotorTest, WriteTagsCountModuloSixteen) {
    bringUpSynced();
    // Each answered before the next: a tag whose request is unanswered makes the next request
    // with that tag wait.
    for (int i = 0; i < 17; ++i) {
        motor->execSpeedRamp(1.0, 100);
        answerLast({0});
    }
    // Index 15 is the sixteenth write, tag 15, sent as 0xF0; index 16 wraps to tag 0, sent as
    // 0x00.
    auto payloads = sentPayloads();
    ASSERT_EQ(payloads.size(), 17u);
    EXPECT_EQ(payloads[15][1], 0xF0);
    EXPECT_EQ(payloads[16][1], 0x00);
    // The counter itself runs on to 17; the wrap at sixteen is applied when the tag is built.
    EXPECT_EQ(MotorTestAccess::writeSeq(*motor), 17);
}

// Each command runs three times: accepted, refused with 14 (busy), and left unanswered. Their
// second byte is the same on each run, unlike the counted tags of the ramps, so every request has
// to be answered or time out before the next one with the same code goes out.
TEST_F(MotorTest, SimpleCommandsLogTheirStatusAndReportRefusals) {
    struct Case {
        const char* name;
        std::function<void(Motor&)> run;
        Bytes payload;
        // Start of the log line for an answered request; the test appends the status, giving for
        // example "stopMotor()=14".
        std::string replyLog;
        std::string timeoutLog;
    };
    const Case cases[] = {
        {"start",
         [](Motor& m) { m.startMotor(); },
         {0x19, 0x00},
         "startMotor()=",
         "startMotor() timeout"},
        {"stop",
         [](Motor& m) { m.stopMotor(); },
         {0x21, 0x00},
         "stopMotor()=",
         "stopMotor() timeout"},
        {"acknowledge",
         [](Motor& m) { m.ackFaultOver(); },
         {0x39, 0x00},
         "ackFaultOver()=",
         "ackFaultOver() timeout"},
        {"zero",
         [](Motor& m) { m.setZero(); },
         {0x01, 0x01, 0x06, 0x01, 0x00},
         "setZero()返回值=",
         "setZero()超时"},
    };
    bringUpSynced();
    // Without this, polls sent during one case's time-out would follow its request, and their own
    // time-outs would be logged in between.
    motor->stopStatusChecker();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.clear();
        c.run(*motor);
        EXPECT_EQ(sentPayloads().back(), c.payload);
        answerLast({0});
        EXPECT_TRUE(logged("I", c.replyLog + "0"));
        EXPECT_TRUE(notifier.warnings().empty());

        // A non-zero status is logged at the same level as success; the toast is what tells the
        // operator of the refusal.
        c.run(*motor);
        answerLast({14});
        EXPECT_TRUE(logged("I", c.replyLog + "14"));
        EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"电机忙无法处理!"});

        // The time-out goes to the log alone, so the toast count stays at the one left by the busy
        // reply.
        c.run(*motor);
        letRequestsTimeOut();
        EXPECT_TRUE(logged("W", c.timeoutLog));
        EXPECT_EQ(notifier.warnings().size(), 1u);
    }
}

// These replies carry a data byte before the status. {5, 0} is therefore a success despite the 5,
// and {0, 1} a failure despite the 0; taking the first byte as the status would swap the two
// results.
TEST_F(MotorTest, CalibrationResetsReadTheStatusLastAndReportTimeOuts) {
    struct Case {
        const char* name;
        std::function<void(Motor&)> run;
        std::uint8_t userCmd;
        // False where a successful reply leaves no such log line; the test then checks that the
        // line is absent.
        bool logsReply;
    };
    const Case cases[] = {
        {"resetFirstEncCalibration", [](Motor& m) { m.resetFirstEncCalibration(); }, 9, true},
        {"resetSecondEncCalibration", [](Motor& m) { m.resetSecondEncCalibration(); }, 8, true},
        {"resetPhaseOrderCalibration", [](Motor& m) { m.resetPhaseOrderCalibration(); }, 10, false},
    };
    bringUpSynced();
    motor->stopStatusChecker();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        notifier.clear();
        // Empties the log for each case, so that the check on the reply line, present or absent,
        // sees this command alone.
        DebugLogger::clear();
        c.run(*motor);
        EXPECT_EQ(sentPayloads().back(), (Bytes{0x01, 0x01, c.userCmd, 0x01}));
        answerLast({5, 0});
        EXPECT_TRUE(notifier.warnings().empty());
        EXPECT_EQ(logged("I", name + "()=0, res: [5, 0]"), c.logsReply);

        // The toast joins the text for status 1 with the detail in brackets. The detail is the
        // same for all three resets.
        c.run(*motor);
        answerLast({0, 1});
        EXPECT_EQ(notifier.warnings(),
                  std::vector<std::string>{
                      "指令执行失败!(获取电机上次异常时位置出错, 请重启APP再试一次!)"});

        // A silent drive gives no status, so the time-out is reported with the text for code 0 and
        // the detail in brackets says what happened. Unlike the simple commands, these resets do
        // raise a toast on a time-out.
        notifier.clear();
        c.run(*motor);
        letRequestsTimeOut();
        EXPECT_EQ(notifier.warnings(),
                  std::vector<std::string>{"无错误(获取电机参数超时, 请重启APP再试一次!)"});
        EXPECT_TRUE(logged("W", name + "() timeout"));
    }
}

TEST_F(MotorTest, ManufactureReadStoresTheTextsOfTheReply) {
    struct Case {
        const char* name;
        Bytes reply;
        std::string version, driveName;
    };
    // The last byte of each reply is the status and not part of a text. In {'3', '.', '0', 0, 'A',
    // 'B', 0} the name has no end mark and runs up to the status. In {'4', '.', '0', 0} the sole
    // zero is the status, so the version takes all the text and the name keeps its earlier value.
    // The byte 0xE9 is stored as the two UTF-8 bytes C3 A9.
    const Case cases[] = {
        {"both texts", {'2', '.', '1', 0, 'S', 'e', 'r', 'v', 'o', 0, 0}, "2.1", "Servo"},
        {"Latin-1 characters", {'1', 0, 'M', 0xE9, 0, 0}, "1", "M\xC3\xA9"},
        {"name without its zero takes the rest", {'3', '.', '0', 0, 'A', 'B', 0}, "3.0", "AB"},
        {"version without its zero ends decoding", {'4', '.', '0', 0}, "4.0", "Velmora"},
        {"empty texts", {0, 0, 0}, "", ""},
    };
    bringUpSynced();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts known texts back before each read, so that an entry the reply leaves alone can be
        // told from one it sets.
        MotorTestAccess::setManufactureInfo(*motor, {{33, "0.0"}, {225, "Velmora"}});
        motor->retrieveManufacture();
        Bytes request = sentPayloads().back();
        // Skips the code and the tag, since the tag moves on with each read; the rest is the ids
        // 33 and 225, low byte first.
        EXPECT_EQ(Bytes(request.begin() + 2, request.end()), (Bytes{33, 0, 225, 0}));
        answerLast(c.reply);
        EXPECT_EQ(motor->getManufactureInfo(),
                  (std::vector<std::pair<int, std::string>>{{33, c.version}, {225, c.driveName}}));
    }
    notifier.clear();
    motor->retrieveManufacture();
    // Status 4 raises a toast, yet the texts that came with it are stored: the version becomes
    // "5".
    answerLast({'5', 0, 'X', 0, 4});
    EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"无法识别该寄存器数据!"});
    EXPECT_EQ(motor->getManufactureInfo()[0].second, "5");
    motor->stopStatusChecker();
    motor->retrieveManufacture();
    letRequestsTimeOut();
    EXPECT_TRUE(logged("W", "retrieveManufacture() timeout"));
}

// The parameters page's ZERO: the zero point, and at once the parameter write. Both are user
// commands, answered under the same code and tag; the write goes out when the zero is answered,
// and each handler hears its own answer.
TEST_F(MotorTest, ZeroThenUpdateEachHearTheirOwnAnswer) {
    struct Case {
        const char* name;
        std::uint8_t zeroStatus;
        std::uint8_t updateStatus;
        std::vector<std::string> successes;
        std::vector<std::string> warnings;
    };
    // The two answers are independent. In the last case the zero is refused with 14 and the
    // parameter write still goes out and succeeds, giving a warning and a success together.
    const Case cases[] = {
        {"both accepted", 0, 0, {"参数更新成功"}, {}},
        {"the update refused", 0, 1, {}, {"指令执行失败!(更新参数到电机出错, 请重启APP再试一次!)"}},
        {"the zero refused", 14, 0, {"参数更新成功"}, {"电机忙无法处理!"}},
    };
    bringUpSynced();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop reads payloads by index, 0 for the zero and 1 for the write, so earlier
        // requests have to be removed.
        socket->sent.clear();
        notifier.clear();
        DebugLogger::clear();
        motor->setZero();
        motor->writeEdits();
        ASSERT_EQ(sentPayloads().size(), 1u);  // the write waits for the zero's answer
        EXPECT_EQ(sentPayloads()[0], (Bytes{0x01, 0x01, 0x06, 0x01, 0x00}));
        answerLast({c.zeroStatus});
        ASSERT_EQ(sentPayloads().size(), 2u);
        const Bytes write = sentPayloads()[1];
        // Compares just the command bytes; the parameter values that follow are not the subject
        // here.
        EXPECT_EQ(Bytes(write.begin(), write.begin() + 3), (Bytes{0x01, 0x01, 0x00}));
        answerLast({c.updateStatus});

        EXPECT_TRUE(logged("I", "setZero()返回值=" + std::to_string(c.zeroStatus)));
        EXPECT_TRUE(logged("I", "updateParameters()=" + std::to_string(c.updateStatus)));
        EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::success), c.successes);
        EXPECT_EQ(notifier.warnings(), c.warnings);
        // This warning is logged for an answer that finds no handler, so its absence shows that
        // both answers were claimed.
        EXPECT_FALSE(loggedPrefix("W", "没有响应处理回调"));
    }
}
