// The completions of the Motor's operations: a caller waiting on an operation hears the drive's
// status exactly once, 15 when the link was down, nothing when no answer came.

#include <functional>
#include <optional>
#include <vector>

#include "motor_fixture.h"

using namespace rovanta;
using namespace rovanta::testing;

namespace {

using Done = Motor::ReplyDone;

struct Operation {
    const char* name;
    std::function<void(Motor&, Done)> run;
    Bytes accepted;  // a reply with status 0 (values first where the operation reads any)
    Bytes refused;   // a reply with status 5
};

std::vector<Operation> operations(const Bytes& parameterValues) {
    Bytes read = parameterValues;
    read.push_back(0);
    return {
        {"startMotor", [](Motor& m, Done d) { m.startMotor(d); }, {0}, {5}},
        {"stopMotor", [](Motor& m, Done d) { m.stopMotor(d); }, {0}, {5}},
        {"ackFaultOver", [](Motor& m, Done d) { m.ackFaultOver(d); }, {0}, {5}},
        {"execSpeedRamp", [](Motor& m, Done d) { m.execSpeedRamp(100, 200, d); }, {0}, {5}},
        {"execTorqueRamp", [](Motor& m, Done d) { m.execTorqueRamp(0.5, 200, d); }, {0}, {5}},
        {"execPositionRamp", [](Motor& m, Done d) { m.execPositionRamp(1, 300, d); }, {0}, {5}},
        {"updateParameters", [](Motor& m, Done d) { m.writeEdits(d); }, {0}, {5}},
        {"resetParameters", [](Motor& m, Done d) { m.resetParameters(d); }, {0}, {5}},
        {"configDataLog",
         [](Motor& m, Done d) {
             m.configDataLog({reg::kIA, reg::kPosition}, d);
         },
         {0},
         {5}},
        // A refusal of the read carries its status alone, without values.
        {"retrieveParameters", [](Motor& m, Done d) { m.retrieveParameters(d); }, read, {5}},
    };
}

}  // namespace

TEST_F(MotorTest, CompletionsHearTheDrivesStatusOnce) {
    bringUpSynced();
    // An accepted write or reset makes the checker read the parameters back; the operations'
    // commands would wait behind those unanswered reads.
    motor->stopStatusChecker();
    for (const Operation& op : operations(defaultParameterBytes())) {
        for (const auto& [reply, expected] :
             {std::pair{op.accepted, 0}, std::pair{op.refused, 5}}) {
            SCOPED_TRACE(std::string(op.name) + " answered with status " +
                         std::to_string(expected));
            std::vector<std::optional<int>> heard;
            op.run(*motor, [&](std::optional<int> status) { heard.push_back(status); });
            EXPECT_TRUE(heard.empty());
            answerLast(reply);
            letRequestsTimeOut();
            EXPECT_EQ(heard, (std::vector<std::optional<int>>{expected}));
        }
    }
}

TEST_F(MotorTest, CompletionsHearNothingWhenTheDriveDoesNotAnswer) {
    bringUpSynced();
    // A re-synchronising read would take the parameter read's place in the one reply slot of the
    // user commands; a caller that waits keeps the checker away.
    motor->stopStatusChecker();
    for (const Operation& op : operations(defaultParameterBytes())) {
        SCOPED_TRACE(op.name);
        std::vector<std::optional<int>> heard;
        op.run(*motor, [&](std::optional<int> status) { heard.push_back(status); });
        letRequestsTimeOut();
        EXPECT_EQ(heard, (std::vector<std::optional<int>>{std::nullopt}));
    }
}

TEST_F(MotorTest, CompletionsHearFifteenAtOnceWhileTheLinkIsDown) {
    for (const Operation& op : operations(defaultParameterBytes())) {
        SCOPED_TRACE(op.name);
        std::vector<std::optional<int>> heard;
        op.run(*motor, [&](std::optional<int> status) { heard.push_back(status); });
        EXPECT_EQ(heard, (std::vector<std::optional<int>>{15}));
    }
    EXPECT_TRUE(sentPayloads().empty());
}
