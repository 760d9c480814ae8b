/*
 * Checks how parameters written to the drive are judged against what the drive reports afterwards.
 * The first two tests call the comparison directly, first for single values and then for whole
 * maps. The fixture tests run writeAndConfirm() on a motor with scripted replies: the write goes
 * out first, then a read-back, and one outcome carries both statuses and the checks. Status and
 * values are kept apart, so a failed write can still come with values that were read.
 */
#include "motor/parameter_confirm.h"

#include <gtest/gtest.h>

#include "motor_fixture.h"

using namespace rovanta;
using rovanta::testing::MotorTest;

namespace {

TEST(ParameterConfirm, EachValueIsConfirmedAtTheDrivesPrecisionOrDiffersOrIsNotRead) {
    // 0.1 is confirmed by 0.10000000149011612, its nearest 32-bit float, while 0.10000000894069672
    // is the next float up and differs. Integers must not be compared as floats: 2147483647 and
    // 2147483646 both round to 2147483648 there and would look equal.
    struct Case {
        const char* what;
        int id;
        Number written;
        std::optional<Number> readBack;
        ConfirmState state;
    } cases[] = {
        {"integer kept", 0, std::int64_t{14}, Number{std::int64_t{14}}, ConfirmState::confirmed},
        // A real travels as a 32-bit float and comes back widened from it.
        {"real rounded to float", 128, 0.1, Number{0.10000000149011612}, ConfirmState::confirmed},
        {"integral real", 133, 10.0, Number{10.0}, ConfirmState::confirmed},
        {"clamped by the drive", 24, std::int64_t{20}, Number{std::int64_t{10}},
         ConfirmState::differs},
        {"real one float away", 128, 0.1, Number{0.10000000894069672}, ConfirmState::differs},
        {"largest integer", 30, std::int64_t{2147483647}, Number{std::int64_t{2147483646}},
         ConfirmState::differs},
        {"no value back", 0, std::int64_t{14}, std::nullopt, ConfirmState::notRead},
    };
    for (const Case& c : cases) {
        const ParameterCheck check = checkParameter(c.id, c.written, c.readBack);
        EXPECT_EQ(check.state, c.state) << c.what;
        // The check passes on the read-back as it came, unrounded, and stays empty when nothing
        // was read.
        EXPECT_EQ(check.drive, c.readBack) << c.what;
        EXPECT_EQ(check.written, c.written) << c.what;
    }
}

TEST(ParameterConfirm, AWholeSetIsCheckedInMapOrderAndTheUnconfirmedAreNamed) {
    ParameterMap written;
    written.set(24, std::int64_t{20});
    written.set(128, 0.1);
    ParameterMap drive;
    drive.set(24, std::int64_t{10});
    drive.set(128, static_cast<double>(0.1f));
    drive.set(0, std::int64_t{14});  // written 21

    const auto checks = checkParameters(written, drive);
    // A ParameterMap starts out with the defaults, so the checks cover all 44 parameters and not
    // just those set above. Id 0 was never set in `written`, yet its default 21 is compared with
    // the drive's 14.
    ASSERT_EQ(checks.size(), 44u);
    EXPECT_EQ(checks.front().id, 0);
    EXPECT_EQ(checks.back().id, 133);
    const auto differing = checksIn(checks, ConfirmState::differs);
    ASSERT_EQ(differing.size(), 2u);
    EXPECT_EQ(differing[0].id, 0);
    EXPECT_EQ(differing[0].drive, Number{std::int64_t{14}});
    EXPECT_EQ(differing[1].id, 24);
    // 44 less ids 0 and 24; id 128 counts as confirmed because 0.1 and the widened 0.1f are the
    // same float.
    EXPECT_EQ(checksIn(checks, ConfirmState::confirmed).size(), 42u);
    EXPECT_EQ(unconfirmedNames(checks), "PolePairNum, CanBaudrate");

    // No read-back at all: nothing is confirmed, every parameter is not read.
    const auto unread = checkParameters(written, std::nullopt);
    EXPECT_EQ(checksIn(unread, ConfirmState::notRead).size(), 44u);
    WriteConfirmation o{0, std::nullopt, unread};
    EXPECT_FALSE(o.allConfirmed());
    // A map checked against itself confirms every value, so from here only the two statuses decide
    // the result.
    o.checks = checkParameters(written, written);
    o.readStatus = 0;
    EXPECT_TRUE(o.allConfirmed());
    o.writeStatus = std::nullopt;  // every value read back equal, but the write went unanswered
    EXPECT_FALSE(o.allConfirmed());
}

class WriteConfirmTest : public MotorTest {
protected:
    // Clearing first makes a size of 1 mean that this run reported exactly once.
    void run(const ParameterMap& values) {
        outcomes.clear();
        motor->writeAndConfirm(values,
                               [this](const WriteConfirmation& o) { outcomes.push_back(o); });
    }
    // The values carry no ids, so their order in the map is what identifies them: 44 values of 4
    // bytes, then the status as byte 177.
    static Bytes readReply(const ParameterMap& values, std::uint8_t status = 0) {
        ByteWriter w;
        for (const auto& [id, value] : values) {
            if (id < kFirstRealParameterId)
                w.u32le(static_cast<std::uint32_t>(std::get<std::int64_t>(value)));
            else
                w.f32le(static_cast<float>(std::get<double>(value)));
        }
        w.u8(status);
        return w.take();
    }
    // The third byte tells a write (0) from a read (1); -1 stands for a payload too short to hold
    // it.
    static int userCommandOf(const Bytes& payload) { return payload.size() > 2 ? payload[2] : -1; }
    std::vector<WriteConfirmation> outcomes;
};

TEST_F(WriteConfirmTest, ARefusedOrUnansweredWriteIsStillReadBackSoEachValueTellsTheTruth) {
    bringUpSynced();
    ParameterMap values;
    values.set(0, std::int64_t{14});
    run(values);
    ASSERT_EQ(sentPayloads().size(), 1u);
    EXPECT_FALSE(motor->statusCheckerRunning());  // held while the run goes on
    answerLast({5});                              // refused
    ASSERT_EQ(sentPayloads().size(), 2u);
    EXPECT_EQ(userCommandOf(sentPayloads()[1]), 1);
    answerLast(readReply(ParameterMap()));  // the drive kept its old values
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].writeStatus, 5);
    EXPECT_EQ(outcomes[0].readStatus, 0);
    // Only id 0 was changed, 14 against the default 21 in the reply, which leaves 43 equal.
    EXPECT_EQ(outcomes[0].count(ConfirmState::differs), 1u);
    EXPECT_EQ(outcomes[0].count(ConfirmState::confirmed), 43u);
    EXPECT_FALSE(outcomes[0].allConfirmed());
    EXPECT_TRUE(motor->statusCheckerRunning());  // running again
    EXPECT_FALSE(motor->synced());

    // Unanswered write, then a read-back that times out as well: nothing is read.
    socket->sent.clear();
    run(values);
    // The first timeout ends the write and lets the read-back go out; the second ends the
    // read-back.
    letRequestsTimeOut();
    letRequestsTimeOut();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].writeStatus, std::nullopt);
    EXPECT_EQ(outcomes[0].readStatus, std::nullopt);
    EXPECT_EQ(outcomes[0].count(ConfirmState::notRead), 44u);
    EXPECT_TRUE(loggedPrefix("W", "writeAndConfirm() 0 confirmed, write timeout, read-back none"));
}

TEST_F(WriteConfirmTest, WithoutALinkNothingIsSentAndNothingRead) {
    run(ParameterMap());
    // The outcome arrives without the loop being advanced.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].writeStatus, mcp::kNotConnected);
    EXPECT_EQ(outcomes[0].readStatus, std::nullopt);
    EXPECT_EQ(outcomes[0].count(ConfirmState::notRead), 44u);
    EXPECT_TRUE(sentPayloads().empty());
}

TEST_F(WriteConfirmTest, AMotorGoneBeforeTheAnswerHearsNothing) {
    bringUpSynced();
    run(ParameterMap());
    motor.reset();
    // The callback would append to `outcomes`, so an empty list after 12 s shows that the pending
    // run ended with its motor.
    loop.advanceBy(12 * kSeconds);
    EXPECT_TRUE(outcomes.empty());
}

}  // namespace
