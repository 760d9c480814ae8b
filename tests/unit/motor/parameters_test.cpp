/*
 * Checks the parameter map on its own, then the motor's exchange of parameters with the drive, the
 * preferences store and the export file. The motor tests play the drive: they inspect the payload
 * sent, answer with bytes ending in a status, and look at the values, notices and log lines that
 * result. The synced flag links them: a complete read sets it, while a failed read, an accepted
 * write or an accepted reset clears it, after which the periodic tick reads again. Byte offsets
 * rest on the order of kParameterOrder, in which requests name the ids and replies carry the
 * values.
 */
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "motor_fixture.h"
#include "motor_test_access.h"

using namespace rovanta;
using namespace rovanta::testing;

namespace {

// The order on the wire as well as in the map. Id 32 stands before 30 and there is no 31, so from
// there on position and id differ: 128 is at index 38. Sorting this list would break the request
// check and the offsets used below.
const std::vector<int> kParameterOrder = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,  20,  21,
    22, 23, 24, 25, 26, 27, 28, 29, 32, 30, 33, 34, 35, 36, 37, 38, 128, 129, 130, 131, 132, 133};

}  // namespace

// Covers the map without a motor: order, names, text form and the conversion of stored values to
// the kind their id calls for.
TEST(Parameters, MapHoldsTheFortyFourIdsInTheirOrderWithTheirNames) {
    ParameterMap parameters;
    std::vector<int> ids;
    for (const auto& [id, value] : parameters) {
        ids.push_back(id);
        EXPECT_EQ(isInteger(value), id < 128) << id;
    }
    EXPECT_EQ(ids, kParameterOrder);
    EXPECT_EQ(paramName(0), "PolePairNum");
    EXPECT_EQ(paramName(32), "OvTempThresholdC");
    EXPECT_EQ(paramName(133), "AmplificationGain");
    // The name of id 38 is also the answer for ids the map lacks, such as 31 and 200, so a name
    // alone does not show that an id exists.
    EXPECT_EQ(paramName(38), "NULLDATAID");
    EXPECT_EQ(paramName(31), "NULLDATAID");
    EXPECT_EQ(paramName(200), "NULLDATAID");
    std::string text = parameters.toText();
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("{0: 21, 1: 5, 2: 4500, 3: 1024,", 0), 0u);
    EXPECT_TRUE(text.ends_with("129: 0.000241, 130: 4.0, 131: 0.091, 132: 0.001, 133: 10.0}"));
    // Ids from 128 hold reals whatever is stored; the others integers.
    parameters.set(133, std::int64_t{12});
    // The fraction is cut off, not rounded: 7.9 is stored as 7.
    parameters.set(17, 7.9);
    EXPECT_EQ(*parameters.find(133), Number{12.0});
    EXPECT_EQ(*parameters.find(17), Number{std::int64_t{7}});
    EXPECT_FALSE(parameters.set(31, std::int64_t{1}));
}

// Stored texts are looked up by parameter name. A text that does not parse ends the overlay
// without undoing it: with GearRatio "6.5", PolePairNum keeps the stored 14, while GearRatio,
// CanId and RS stay at their defaults although the last two texts are good.
TEST(Parameters, OverlayTakesStoredTextsAndStopsAtTheFirstBadOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        std::vector<std::pair<int, Number>> expected;
    };
    const Case cases[] = {
        {"nothing stored", {}, {{0, std::int64_t{21}}, {128, 0.1}}},
        {"stored values",
         {{"PolePairNum", "14"},
          {"NULLDATAID", "0"},
          {"RS", "0.10000000149011612"},
          {"AmplificationGain", "8"}},
         {{0, std::int64_t{14}}, {38, std::int64_t{0}}, {128, 0.10000000149011612}, {133, 8.0}}},
        {"bad integer stops the overlay",
         {{"PolePairNum", "14"}, {"GearRatio", "6.5"}, {"CanId", "3"}, {"RS", "0.2"}},
         {{0, std::int64_t{14}}, {17, std::int64_t{6}}, {18, std::int64_t{1}}, {128, 0.1}}},
        {"bad real stops the overlay",
         {{"CanId", "3"}, {"LS", "abc"}, {"Rshunt", "0.002"}},
         {{18, std::int64_t{3}}, {129, 0.000241}, {132, 0.001}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferencesStore prefs;
        for (const auto& [key, text] : c.stored) prefs.setString(key, text);
        ParameterMap parameters;
        overlayParametersFromPrefs(parameters, prefs);
        for (const auto& [id, value] : c.expected) EXPECT_EQ(*parameters.find(id), value) << id;
    }
}

TEST_F(MotorTest, ReadStoresTheDrivesValuesAsTheyCameThroughThirtyTwoBits) {
    auto prefs = std::make_shared<InMemoryPreferencesStore>();
    motor->setPrefs(prefs);
    bringUp(false);  // the connect reads the parameters first
    // Three header bytes, then one byte for each id wanted; the third header byte is 1 for a read,
    // 0 for a write and 2 for a reset.
    auto request = sentPayloads().front();
    EXPECT_EQ(request,
              concat({{0x01, 0x01, 0x01}, Bytes(kParameterOrder.begin(), kParameterOrder.end())}));
    // The reply repeats no ids: it is four bytes per value in the requested order, with the status
    // as its last byte.
    answer(0, concat({defaultParameterBytes(), {0}}));

    EXPECT_TRUE(motor->synced());
    EXPECT_EQ(parametersCalls, 1);
    // Reals arrive as 32-bit floats and are printed as the doubles they widen to, hence
    // 0.10000000149011612 for 0.1. 4.0 and 10.0 are exact in a float and stay short.
    const std::pair<const char*, const char*> texts[] = {
        {"PolePairNum", "21"},
        {"SecondEncDiff", "2147483647"},
        {"NULLDATAID", "1"},
        {"RS", "0.10000000149011612"},
        {"LS", "0.0002410000015515834"},
        {"VoltageConstant", "4.0"},
        {"TorqueConstant", "0.09099999815225601"},
        {"Rshunt", "0.0010000000474974513"},
        {"AmplificationGain", "10.0"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(prefs->getString(name), text) << name;
    EXPECT_TRUE(motor->editedParameters().toText().ends_with(
        "128: 0.10000000149011612, 129: 0.0002410000015515834, 130: 4.0, "
        "131: 0.09099999815225601, 132: 0.0010000000474974513, 133: 10.0}"));
    EXPECT_TRUE(loggedPrefix("I", "retrieveParameters()=0, res: [21, 0, 0, 0, 5,"));
}

TEST_F(MotorTest, ReadFailuresClearSyncAndReportWithTheirTexts) {
    bringUpSynced();
    // Error status without values: reported, then handled as unanswered.
    motor->retrieveParameters();
    answerLast({1});
    EXPECT_FALSE(motor->synced());
    // One bad reply gives two notices: the first names the status, the second treats the read as
    // timed out and so starts with the text for no error.
    EXPECT_EQ(notifier.warnings(),
              (std::vector<std::string>{"指令执行失败!(获取电机参数出错, 请重启APP再试一次!)",
                                        "无错误(获取电机参数超时, 请重启APP再试一次!)"}));
    // Error status with values: reported, and the values are taken all the same.
    notifier.clear();
    motor->retrieveParameters();
    Bytes values = defaultParameterBytes();
    // Values are little-endian, so the first byte is the low byte of id 0; the default 21 has
    // zeros above it, and the value becomes 14.
    values[0] = 14;
    answerLast(concat({values, {1}}));
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"指令执行失败!(获取电机参数出错, 请重启APP再试一次!)"});
    EXPECT_EQ(*motor->editedParameters().find(0), Number{std::int64_t{14}});

    // Short reply: what it carried stands, the rest keeps its value, no callback; a time-out.
    MotorTestAccess::setSynced(*motor, true);
    notifier.clear();
    parametersCalls = 0;
    // An edit on an id the short reply does not reach; it must outlive both this read and the
    // unanswered one below.
    motor->editParameter(128, 0.5);
    motor->retrieveParameters();
    // Two whole values and half of a third: ids 0 and 1 are taken, while id 2 does not use its two
    // bytes and stays at 4500.
    Bytes shortValues = ByteWriter().u32le(9).u32le(6).u16le(0).take();
    answerLast(concat({shortValues, {0}}));
    EXPECT_EQ(*motor->editedParameters().find(0), Number{std::int64_t{9}});
    EXPECT_EQ(*motor->editedParameters().find(1), Number{std::int64_t{6}});
    EXPECT_EQ(*motor->editedParameters().find(2), Number{std::int64_t{4500}});
    EXPECT_EQ(*motor->editedParameters().find(128), Number{0.5});
    EXPECT_EQ(parametersCalls, 0);
    EXPECT_FALSE(motor->synced());
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"无错误(获取电机参数超时, 请重启APP再试一次!)"});

    // No answer at all.
    motor->stopStatusChecker();
    // Set again by hand because the short reply cleared it; otherwise the check after the time-out
    // would pass without proving anything.
    MotorTestAccess::setSynced(*motor, true);
    notifier.clear();
    motor->retrieveParameters();
    letRequestsTimeOut();
    EXPECT_FALSE(motor->synced());
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"无错误(获取电机参数超时, 请重启APP再试一次!)"});
    EXPECT_TRUE(logged("W", "retrieveParameters() timeout"));
    EXPECT_EQ(*motor->editedParameters().find(128), Number{0.5});
}

TEST_F(MotorTest, WriteSendsEveryParameterInFiveBytesAndRereadsAfterSuccess) {
    bringUpSynced();
    motor->writeEdits();
    auto payload = sentPayloads().back();
    // Three header bytes and 44 entries of five bytes, one for the id and four for the value.
    ASSERT_EQ(payload.size(), 3u + 220u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 8),
              (Bytes{0x01, 0x01, 0x00, 0, 21, 0, 0, 0}));
    // RS (key 128) travels as a 32-bit real.
    EXPECT_EQ(Bytes(payload.begin() + 3 + 38 * 5, payload.begin() + 3 + 39 * 5),
              (Bytes{128, 0xCD, 0xCC, 0xCC, 0x3D}));

    answerLast({0});
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::success),
              std::vector<std::string>{"参数更新成功"});
    // Accepting the write does not prove what the drive stored, so the flag stays down until a
    // read-back.
    EXPECT_FALSE(motor->synced());
    EXPECT_TRUE(logged("I", "updateParameters()=0"));
    // Emptied so that the first payload found afterwards is the one the tick sent.
    socket->sent.clear();
    loop.advanceBy(500 * kMillis);
    ASSERT_FALSE(sentPayloads().empty());
    EXPECT_EQ(sentPayloads()[0][2], 0x01);              // the tick reads the parameters back
    answer(0, concat({defaultParameterBytes(), {0}}));  // a write would wait for this answer

    // Refused: reported; no answer: logged only and sync untouched.
    MotorTestAccess::setSynced(*motor, true);
    // A refused write differs from an accepted one in leaving the flag up: no read-back follows
    // from it.
    notifier.clear();
    motor->writeEdits();
    answerLast({7});
    EXPECT_EQ(
        notifier.warnings(),
        std::vector<std::string>{"无法处理该数据类型!(更新参数到电机出错, 请重启APP再试一次!)"});
    EXPECT_TRUE(motor->synced());
    motor->stopStatusChecker();
    motor->writeEdits();
    letRequestsTimeOut();
    EXPECT_TRUE(logged("I", "updateParameters() timeout"));
    EXPECT_TRUE(motor->synced());
}

// An edit is the operator's until the drive sends the value back: the drive's copy, and with it
// the conversions, keep the drive's value; the write sends the edited set; the read-back ends the
// edit. An edit back to the drive's value is no edit.
TEST_F(MotorTest, EditsStayApartFromTheDrivesValuesUntilTheDriveSendsThemBack) {
    bringUpSynced();
    ASSERT_TRUE(motor->editParameter(kGearRatioId, std::int64_t{10}));
    // Id 31 is not in the map, so the edit is refused and does not show up among the pending ones.
    EXPECT_FALSE(motor->editParameter(31, std::int64_t{1}));
    EXPECT_EQ(*motor->driveParameters().find(kGearRatioId), Number{std::int64_t{6}});
    EXPECT_EQ(*motor->editedParameters().find(kGearRatioId), Number{std::int64_t{10}});
    EXPECT_EQ(motor->pendingEdits(), (ParameterEdits{{kGearRatioId, std::int64_t{10}}}));
    EXPECT_EQ(motor->rampCheck(RampKind::speed, 100, 100).raw, 600);  // the drive's ratio, 6

    // The comparison is made on the value as the id stores it: 6.0 becomes the integer 6, equals
    // the drive's ratio, and the pending edit disappears.
    motor->editParameter(kGearRatioId, 6.0);
    EXPECT_TRUE(motor->pendingEdits().empty());
    motor->editParameter(0, std::int64_t{14});
    motor->editParameter(kGearRatioId, std::int64_t{10});
    EXPECT_EQ(motor->pendingEdits(),
              (ParameterEdits{{0, std::int64_t{14}}, {17, std::int64_t{10}}}));

    motor->writeEdits();
    const Bytes payload = sentPayloads().back();
    EXPECT_EQ(Bytes(payload.begin() + 3, payload.begin() + 8), (Bytes{0, 14, 0, 0, 0}));
    // Up to id 29 position and id agree, so the gear ratio is entry 17, at byte 3 + 17 * 5 = 88.
    EXPECT_EQ(Bytes(payload.begin() + 3 + 17 * 5, payload.begin() + 3 + 18 * 5),
              (Bytes{17, 10, 0, 0, 0}));
    answerLast({0});
    EXPECT_EQ(motor->pendingEdits().size(), 2u);  // accepted, not yet read back

    socket->sent.clear();
    loop.advanceBy(500 * kMillis);
    Bytes values = defaultParameterBytes();
    values[0] = 14;
    // A reply has four bytes per value and no ids or header here, so the same parameter starts at
    // byte 68 instead of 88.
    values[17 * 4] = 10;
    answer(0, concat({values, {0}}));
    EXPECT_TRUE(motor->pendingEdits().empty());
    EXPECT_EQ(*motor->driveParameters().find(kGearRatioId), Number{std::int64_t{10}});
    // The conversion follows the drive's copy, which the read-back has just changed: 100 times 10,
    // where it was 100 times 6 before.
    EXPECT_EQ(motor->rampCheck(RampKind::speed, 100, 100).raw, 1000);

    // A read ends the edits of the values it carries; discarding ends them all.
    motor->editParameter(1, std::int64_t{8});
    motor->editParameter(2, std::int64_t{3000});
    motor->discardEdits();
    EXPECT_TRUE(motor->pendingEdits().empty());
    motor->editParameter(1, std::int64_t{8});
    motor->retrieveParameters();
    // These values still carry 5 for id 1, so the read replaces the pending 8 with the drive's
    // value.
    answerLast(concat({values, {0}}));
    EXPECT_TRUE(motor->pendingEdits().empty());
    EXPECT_EQ(*motor->editedParameters().find(1), Number{std::int64_t{5}});
}

// The reset takes no values along. Once accepted it clears the flag, since the values held may no
// longer be the drive's; a refusal leaves the flag as it was.
TEST_F(MotorTest, ResetAsksTheDriveForItsDefaults) {
    bringUpSynced();
    motor->resetParameters();
    EXPECT_EQ(sentPayloads().back(), (Bytes{0x01, 0x01, 0x02}));
    answerLast({0});
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::success),
              std::vector<std::string>{"参数重置成功"});
    EXPECT_FALSE(motor->synced());

    MotorTestAccess::setSynced(*motor, true);
    motor->resetParameters();
    answerLast({1});
    EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"指令执行失败!(参数重置出错)"});
    EXPECT_TRUE(motor->synced());
}

TEST_F(MotorTest, PreferencesArrivingAfterADriveReadTakeTheDrivesValues) {
    bringUpSynced();  // the drive's values, read before the store is ready
    // Given the loop, the store becomes ready when the loop runs, so setPrefs alone settles
    // nothing until runUntilIdle.
    auto prefs = std::make_shared<InMemoryPreferencesStore>(&loop);
    prefs->setString("PolePairNum", "7");
    motor->setPrefs(prefs);
    loop.runUntilIdle();
    EXPECT_EQ(*motor->editedParameters().find(0), Number{std::int64_t{21}});
    // The drive wins in both directions: the stored 7 does not reach the map, and the store itself
    // is overwritten with 21.
    EXPECT_EQ(prefs->getString("PolePairNum"), "21");
    EXPECT_EQ(prefs->getString("RS"), "0.10000000149011612");
}

// The counterpart of the test above: with no values from a drive yet, the stored texts replace the
// defaults.
TEST_F(MotorTest, PreferencesBeforeAnyReadOverlayTheDefaults) {
    auto prefs = std::make_shared<InMemoryPreferencesStore>(&loop);
    prefs->setString("PolePairNum", "7");
    prefs->setString("TorqueConstant", "0.5");
    motor->setPrefs(prefs);
    loop.runUntilIdle();
    EXPECT_EQ(*motor->editedParameters().find(0), Number{std::int64_t{7}});
    EXPECT_EQ(*motor->editedParameters().find(131), Number{0.5});
    motor->editParameter(1, std::int64_t{8});
    // Saves the edited set, so an edit that was never sent to a drive is stored too.
    motor->updateParametesInPrefs();
    EXPECT_EQ(prefs->getString("NominalCurrent"), "8");
}

// Unlike the history saves, the export has one fixed file name, so a second export takes the place
// of the first.
TEST_F(MotorTest, ExportWritesTheMapTextAndOffersItForSharing) {
    auto dir =
        std::filesystem::temp_directory_path() / ("rovanta-motor-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    desktop.documents = dir.string();
    motor->shareParameters();
    std::string path = (dir / "Rovanta" / "parameters.json").string();
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), motor->editedParameters().toText());
    EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"文件位于下述位置：" + path});
    ASSERT_EQ(desktop.shares.size(), 1u);
    EXPECT_EQ(desktop.shares[0].paths, std::vector<std::string>{path});
    EXPECT_EQ(desktop.shares[0].subject, "Share parameters file");
    EXPECT_EQ(desktop.shares[0].text, "Share");
    EXPECT_TRUE(logged("I", "Parameters file shared successfully(" + path + ")"));

    // A second export replaces the content; a refusal of the share facility is logged.
    motor->editParameter(0, std::int64_t{3});
    // Makes the share step fail after the file has been written: the new content is still expected
    // on disk, and the error text must reach the log.
    desktop.outcome = {false, "no share target"};
    motor->shareParameters();
    std::ifstream again(path);
    std::stringstream content2;
    content2 << again.rdbuf();
    EXPECT_EQ(content2.str().rfind("{0: 3, 1: 5,", 0), 0u);
    EXPECT_TRUE(logged("E", "Error encountered while sharing parameters file(" + path +
                                "), error: no share target"));
    std::filesystem::remove_all(dir);
}
