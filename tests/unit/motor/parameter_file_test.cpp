// Parameters files: read and checked whole, compared with the drive at its float precision, and
// loaded (written, read back, confirmed) with the status checker held meanwhile.

#include "motor/parameter_file.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "motor_fixture.h"
#include "motor_test_access.h"

using namespace rovanta;
using namespace rovanta::testing;

namespace {

namespace fs = std::filesystem;
using Fault = ParameterFileFault;
using Result = ParameterLoadOutcome::Result;

// The export of the default parameters, one entry to a line: entry n (0-based) is on line n + 2.
// `replace` swaps the text of one entry ("0: 21") for another, or removes it when empty.
std::string oneEntryALine(const std::string& from = {}, const std::string& to = {}) {
    std::string text = "{\n";
    bool first = true;
    for (const auto& [id, value] : ParameterMap()) {
        std::string entry = std::to_string(id) + ": " + formatNumber(value);
        if (!from.empty() && entry == from)
            entry = to;
        if (entry.empty())
            continue;
        text += (first ? "  " : ",\n  ") + entry;
        first = false;
    }
    return text + "\n}\n";
}

// The JSON export of the default parameters, entry n (0-based) on line n + 2, with the entry
// `from` ("\"PolePairNum\": 21") swapped for `to`.
std::string jsonWith(const std::string& from = {}, const std::string& to = {}) {
    std::string text = parameterJsonText(ParameterMap());
    if (!from.empty()) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

// The drive's reply to a parameter read: every value of `values` in its 4 bytes, then status 0.
Bytes readReply(const ParameterMap& values) {
    ByteWriter w;
    for (const auto& [id, value] : values) {
        if (id < kFirstRealParameterId)
            w.u32le(static_cast<std::uint32_t>(std::get<std::int64_t>(value)));
        else
            w.f32le(static_cast<float>(std::get<double>(value)));
    }
    Bytes reply = w.take();
    reply.push_back(0);
    return reply;
}

// The user command of a request payload: 0 write, 1 read, 2 reset.
int userCommandOf(const Bytes& payload) {
    return payload.size() > 2 ? payload[2] : -1;
}

}  // namespace

TEST(ParameterFile, TheExportReadsBackAsTheSameValuesInEitherLayout) {
    ParameterMap drive;
    drive.set(0, std::int64_t{14});
    drive.set(30, std::int64_t{-2147483647 - 1});
    drive.set(128, static_cast<double>(0.1f));  // as a read from the drive widens it
    drive.set(129, 2.5e-7);                     // printed in exponent form
    const std::vector<std::string> texts = {
        drive.toText(),
        // One entry a line, Windows line ends, an editor's byte order mark, blanks around parts.
        "\xEF\xBB\xBF" + oneEntryALine("0: 21", "0 :\t14 ") + "\r\n",
    };
    for (const std::string& text : texts) {
        const ParameterFileParse parse = parseParameterFile(text);
        ASSERT_TRUE(parse.ok()) << parameterFileErrorText(CBLocalizations(false), *parse.error);
        EXPECT_FALSE(parse.error);
        EXPECT_EQ(*parse.values->find(0), Number{std::int64_t{14}});
        EXPECT_TRUE(isInteger(*parse.values->find(38)));
        EXPECT_FALSE(isInteger(*parse.values->find(133)));
    }
    const ParameterFileParse exact = parseParameterFile(texts[0]);
    EXPECT_EQ(exact.values->entries(), drive.entries());
    EXPECT_TRUE(diffParameters(drive, *exact.values).empty());
}

TEST(ParameterFile, TheJsonExportIsKeyedByNameAndReadsBackAsTheSameValues) {
    ParameterMap drive;
    drive.set(0, std::int64_t{14});
    drive.set(30, std::int64_t{-2147483647 - 1});
    drive.set(128, static_cast<double>(0.1f));
    drive.set(129, 2.5e-7);  // exponent form, which JSON reads too
    const std::string text = parameterJsonText(drive);
    EXPECT_EQ(text.rfind("{\n  \"PolePairNum\": 14,\n  \"NominalCurrent\": 5,\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n  \"NULLDATAID\": 1,\n  \"RS\": 0.10000000149011612,\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n  \"AmplificationGain\": 10.0\n}\n")) << text;
    // As written, on one line, with an editor's byte order mark and Windows line ends.
    std::string oneLine;
    for (char c : text)
        if (c != '\n')
            oneLine.push_back(c);
    std::string windows;
    for (char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& form : {text, oneLine, "\xEF\xBB\xBF" + windows}) {
        const ParameterFileParse parse = parseParameterFile(form);
        ASSERT_TRUE(parse.ok()) << parameterFileErrorText(CBLocalizations(false), *parse.error);
        EXPECT_EQ(parse.values->entries(), drive.entries());
    }
    // A value no JSON number holds is written as null, which no parameter takes back.
    ParameterMap broken;
    broken.set(128, std::nan(""));
    EXPECT_NE(parameterJsonText(broken).find("\"RS\": null,"), std::string::npos);
}

TEST(ParameterFile, AJsonFileIsRefusedAtItsFirstFaultWithTheLineAndTheReason) {
    struct Case {
        const char* what;
        std::string text;
        Fault fault;
        int line;
        const char* english;
    };
    // As in the map form: PolePairNum on line 2, CanRs485 on 31, RS on 40, AmplificationGain on 45.
    const Case cases[] = {
        {"unknown name", jsonWith("\"CanRs485\": 0,", "\"CanRs485\": 0,\n  \"Torque\": 1,"),
         Fault::unknownName, 32, "line 32: unknown parameter name: Torque"},
        {"name given twice", jsonWith("\"NominalCurrent\": 5,", "\"PolePairNum\": 5,"),
         Fault::repeatedId, 3, "line 3: parameter given twice: PolePairNum"},
        {"key without quotes", jsonWith("\"NominalCurrent\": 5", "NominalCurrent: 5"),
         Fault::notAName, 3, "line 3: expected \"NAME\": VALUE: NominalCurrent"},
        {"entries without a comma", jsonWith("\"PolePairNum\": 21,", "\"PolePairNum\": 21"),
         Fault::notAName, 3, "line 3: expected \"NAME\": VALUE: \"NominalCurrent\": 5"},
        {"comma after the last entry",
         jsonWith("\"AmplificationGain\": 10.0", "\"AmplificationGain\": 10.0,"), Fault::notAName,
         46, "line 46: expected \"NAME\": VALUE"},
        {"text for a number", jsonWith("\"PolePairNum\": 21", "\"PolePairNum\": \"21\""),
         Fault::notANumber, 2, "line 2: PolePairNum takes a 32-bit integer, not \"21\""},
        {"fraction for an integer", jsonWith("\"PolePairNum\": 21", "\"PolePairNum\": 21.0"),
         Fault::notANumber, 2, "line 2: PolePairNum takes a 32-bit integer, not 21.0"},
        {"no JSON number", jsonWith("\"RS\": 0.1", "\"RS\": .1"), Fault::notANumber, 40,
         "line 40: RS takes a real number, not .1"},
        {"plus sign", jsonWith("\"RS\": 0.1", "\"RS\": +0.1"), Fault::notANumber, 40, ""},
        {"true", jsonWith("\"RS\": 0.1", "\"RS\": true"), Fault::notANumber, 40, ""},
        {"null", jsonWith("\"RS\": 0.1", "\"RS\": null"), Fault::notANumber, 40,
         "line 40: RS takes a real number, not null"},
        {"real beyond a float",
         jsonWith("\"AmplificationGain\": 10.0", "\"AmplificationGain\": 1e39"), Fault::outOfRange,
         45, "line 45: AmplificationGain is outside the 32-bit real range: 1e39"},
        {"cut off inside a name", jsonWith().substr(0, 30), Fault::noClosingBrace, 3,
         "line 3: the closing } is missing"},
        {"two objects", jsonWith() + "{}", Fault::textAfterMap, 47,
         "line 47: text after the closing }"},
        {"a name missing", jsonWith("  \"EncoderPpr\": 1024,\n", ""), Fault::missing, 0,
         "missing parameters: EncoderPpr"},
    };
    const CBLocalizations english(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParameterFileParse parse = parseParameterFile(c.text);
        ASSERT_FALSE(parse.ok());
        EXPECT_EQ(parse.error->fault, c.fault);
        EXPECT_EQ(parse.error->line, c.line);
        if (*c.english) {
            EXPECT_EQ(parameterFileErrorText(english, *parse.error), c.english);
        }
    }
}

TEST(ParameterFile, AFileIsRefusedAtItsFirstFaultWithTheLineAndTheReason) {
    struct Case {
        const char* what;
        std::string text;
        Fault fault;
        int line;
        const char* english;
    };
    // Entry n of oneEntryALine() stands on line n + 2: PolePairNum (0) on 2, CanRs485 (29) on 31,
    // OvTempThresholdC (32) on 32, RS (128) on 40, AmplificationGain (133) on 45.
    const Case cases[] = {
        {"empty file", "", Fault::notAMap, 1, "line 1: the file does not begin with {"},
        // Read as the JSON form, which then lacks the other names.
        {"a JSON object with one name", "\n{\"PolePairNum\": 21}", Fault::missing, 0, ""},
        {"a list", "\n\n[0, 1]", Fault::notAMap, 3, "line 3: the file does not begin with {"},
        {"entry without colon", oneEntryALine("5: 300", "5 300"), Fault::notAnEntry, 7,
         "line 7: expected ID: VALUE"},
        {"empty entry after the last comma", oneEntryALine("133: 10.0", "133: 10.0,"),
         Fault::notAnEntry, 46, "line 46: expected ID: VALUE"},
        {"hex id", oneEntryALine("1: 5", "0x1: 5"), Fault::notAnId, 3,
         "line 3: not a parameter id: 0x1"},
        {"id 31, which is no parameter", oneEntryALine("29: 0", "29: 0,\n  31: 0"),
         Fault::unknownId, 32, "line 32: unknown parameter id: 31"},
        {"id given twice", oneEntryALine("32: 90", "32: 90, 0: 21"), Fault::repeatedId, 32,
         "line 32: parameter given twice: PolePairNum"},
        {"fraction for an integer", oneEntryALine("0: 21", "0: 21.0"), Fault::notANumber, 2,
         "line 2: PolePairNum takes a 32-bit integer, not 21.0"},
        {"word for a real", oneEntryALine("128: 0.1", "128: small"), Fault::notANumber, 40,
         "line 40: RS takes a real number, not small"},
        {"integer beyond 32 bits", oneEntryALine("0: 21", "0: 2147483648"), Fault::outOfRange, 2,
         "line 2: PolePairNum is outside the 32-bit integer range: 2147483648"},
        {"real beyond a float", oneEntryALine("133: 10.0", "133: 1e39"), Fault::outOfRange, 45,
         "line 45: AmplificationGain is outside the 32-bit real range: 1e39"},
        {"NaN, as a drive's export may hold", oneEntryALine("128: 0.1", "128: NaN"),
         Fault::outOfRange, 40, "line 40: RS is outside the 32-bit real range: NaN"},
        {"value on the next line keeps its own line", oneEntryALine("1: 5", "1:\n  5x"),
         Fault::notANumber, 4, "line 4: NominalCurrent takes a 32-bit integer, not 5x"},
        {"cut off after an entry", oneEntryALine().substr(0, 40), Fault::noClosingBrace, 5,
         "line 5: the closing } is missing"},
        {"two maps", oneEntryALine() + "{}", Fault::textAfterMap, 47,
         "line 47: text after the closing }"},
        {"ids missing", oneEntryALine("3: 1024", ""), Fault::missing, 0,
         "missing parameters: EncoderPpr"},
        {"nothing but braces", "{}", Fault::missing, 0, ""},
    };
    const CBLocalizations english(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParameterFileParse parse = parseParameterFile(c.text);
        ASSERT_FALSE(parse.ok());
        ASSERT_TRUE(parse.error);
        EXPECT_EQ(parse.error->fault, c.fault);
        EXPECT_EQ(parse.error->line, c.line);
        if (*c.english) {
            EXPECT_EQ(parameterFileErrorText(english, *parse.error), c.english);
        }
    }
    // Every id is named when the map is empty, in map order.
    const ParameterFileParse empty = parseParameterFile("{}");
    EXPECT_EQ(empty.error->text.rfind("PolePairNum, NominalCurrent, MaxSpeedRpm,", 0), 0u);
    EXPECT_TRUE(empty.error->text.ends_with("Rshunt, AmplificationGain"));
}

TEST(ParameterFile, TheReasonReadsInChineseAndQuotesBinaryTextShortAndHarmless) {
    const CBLocalizations chinese(true);
    ParameterFileParse parse = parseParameterFile(oneEntryALine("0: 21", "0: 2147483648"));
    EXPECT_EQ(parameterFileErrorText(chinese, *parse.error),
              "第2行: PolePairNum超出32位整数范围: 2147483648");
    parse = parseParameterFile("{" + std::string(200, '\x01') + ": 1}");
    ASSERT_EQ(parse.error->fault, Fault::notAnId);
    std::string escaped;
    for (int i = 0; i < 32; ++i) escaped += "\\x01";
    EXPECT_EQ(parse.error->text, escaped + "...");
    // An escape sequence in the file reaches no terminal or label as one.
    parse = parseParameterFile("{0: 21, 1: \x1b[2J\x1b[31m5}");
    EXPECT_EQ(parameterFileErrorText(CBLocalizations(false), *parse.error),
              "line 1: NominalCurrent takes a 32-bit integer, not \\x1b[2J\\x1b[31m5");
    // A placeholder typed into the file is quoted, never filled in.
    parse = parseParameterFile("{%2: 1}");
    EXPECT_EQ(parameterFileErrorText(CBLocalizations(false), *parse.error),
              "line 1: not a parameter id: %2");
}

TEST(ParameterFile, ReadingAFileRefusesWhatIsNoReadableParametersFile) {
    const fs::path folder =
        fs::temp_directory_path() / ("rovanta-parameter-file-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path good = folder / "parameters.json";
    std::ofstream(good) << ParameterMap().toText();
    const fs::path large = folder / "large.json";
    std::ofstream(large) << ParameterMap().toText() << std::string(kMaxParameterFileBytes, ' ');

    EXPECT_TRUE(readParameterFile(good.string()).ok());
    struct Case {
        fs::path path;
        Fault fault;
        const char* english;
    } cases[] = {
        {folder / "missing.json", Fault::unreadable, "cannot read the file (no such file)"},
        {folder, Fault::unreadable, "cannot read the file (a folder)"},
        {large, Fault::tooLarge, "the file is too large for a parameters file"},
    };
    for (const Case& c : cases) {
        const ParameterFileParse parse = readParameterFile(c.path.string());
        ASSERT_FALSE(parse.ok()) << c.path;
        EXPECT_EQ(parse.error->fault, c.fault) << c.path;
        EXPECT_EQ(parameterFileErrorText(CBLocalizations(false), *parse.error), c.english);
    }
    fs::remove_all(folder);
}

TEST(ParameterFile, RealsCompareAsTheFloatsTheDriveKeepsAndIntegersExactly) {
    struct Case {
        int id;
        Number a;
        Number b;
        bool same;
    } cases[] = {
        {128, 0.1, 0.10000000149011612, true},  // the same float
        {128, 0.1, 0.1000001, false},           // the next floats away
        {129, 0.000241, static_cast<double>(0.000241f), true},
        {133, 10.0, std::int64_t{10}, true},
        {128, 1e39, 3.4028234663852886e38, false},  // no float holds the first
        {0, std::int64_t{21}, std::int64_t{21}, true},
        {30, std::int64_t{2147483647}, std::int64_t{2147483646}, false},  // 2^31 - 1 and - 2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameAtDrivePrecision(c.id, c.a, c.b), c.same)
            << c.id << " " << formatNumber(c.a) << " " << formatNumber(c.b);
    }

    struct Shown {
        int id;
        Number value;
        const char* text;
    } shown[] = {
        {128, 0.10000000149011612, "0.1"},
        {131, 0.09099999815225601, "0.091"},
        {133, 10.0, "10.0"},
        {129, 2.5e-7, "2.5e-7"},
        {30, std::int64_t{-5}, "-5"},
        {128, 1e39, "1e+39"},
    };
    for (const Shown& s : shown) EXPECT_EQ(driveValueText(s.id, s.value), s.text) << s.text;

    ParameterMap drive;
    ParameterMap file;
    file.set(128, 0.2);
    file.set(30, std::int64_t{0});
    drive.set(129, static_cast<double>(0.000241f));
    const auto differences = diffParameters(drive, file);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].id, 30);  // in map order: 30 stands before 128
    EXPECT_EQ(differences[0].drive, Number{std::int64_t{2147483647}});
    EXPECT_EQ(differences[0].file, Number{std::int64_t{0}});
    EXPECT_EQ(differences[1].id, 128);
}

// --- loading ---

class ParameterLoadTest : public MotorTest {
protected:
    void load(const ParameterMap& values) {
        outcomes.clear();
        motor->loadParameters(values,
                              [this](const ParameterLoadOutcome& o) { outcomes.push_back(o); });
    }
    std::vector<ParameterLoadOutcome> outcomes;
};

TEST_F(ParameterLoadTest, WritesTheFileReadsItBackConfirmsAndThenLetsTheCheckerResync) {
    bringUpSynced();
    ParameterMap file;
    file.set(0, std::int64_t{14});
    file.set(128, 0.25);
    load(file);
    ASSERT_EQ(sentPayloads().size(), 1u);
    const Bytes write = sentPayloads()[0];
    EXPECT_EQ(userCommandOf(write), 0);
    EXPECT_EQ(Bytes(write.begin() + 3, write.begin() + 8), (Bytes{0, 14, 0, 0, 0}));
    EXPECT_FALSE(motor->statusCheckerRunning());  // held while the load runs

    answerLast({0});
    ASSERT_EQ(sentPayloads().size(), 2u);
    EXPECT_EQ(userCommandOf(sentPayloads()[1]), 1);  // read back at once
    // The checker's ticks send nothing while the read-back is out.
    loop.advanceBy(1200 * kMillis);
    ASSERT_EQ(sentPayloads().size(), 2u);
    answerLast(readReply(file));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ok());
    EXPECT_TRUE(outcomes[0].differences.empty());
    EXPECT_TRUE(logged("I", "loadParameters()=loaded"));

    // Running again, the checker re-synchronises as after any write: parameters first.
    EXPECT_TRUE(motor->statusCheckerRunning());
    socket->sent.clear();
    loop.advanceBy(500 * kMillis);
    ASSERT_FALSE(sentPayloads().empty());
    EXPECT_EQ(userCommandOf(sentPayloads()[0]), 1);
}

TEST_F(ParameterLoadTest, ADriveThatKeepsOtherValuesIsNamedAndARefusalEndsTheLoadAtOnce) {
    bringUpSynced();
    ParameterMap file;
    file.set(0, std::int64_t{14});
    file.set(128, 0.25);
    load(file);
    answerLast({0});
    answerLast(readReply(ParameterMap()));  // the drive kept its defaults
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, Result::readBackDiffers);
    ASSERT_EQ(outcomes[0].differences.size(), 2u);
    EXPECT_EQ(outcomes[0].differences[0].id, 0);
    EXPECT_EQ(outcomes[0].differences[0].drive, Number{std::int64_t{21}});
    EXPECT_EQ(outcomes[0].differences[0].file, Number{std::int64_t{14}});
    EXPECT_TRUE(loggedPrefix("W", "loadParameters() read back differs, PolePairNum: 21 not 14"));

    // A refused write reads nothing back; the checker resyncs, so the map shows the drive again.
    socket->sent.clear();
    load(file);
    answerLast({5});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, Result::writeFailed);
    EXPECT_EQ(outcomes[0].status, 5);
    EXPECT_EQ(sentPayloads().size(), 1u);
    EXPECT_FALSE(motor->synced());
    EXPECT_TRUE(motor->statusCheckerRunning());

    // A refused read-back carries its status alone.
    socket->sent.clear();
    load(file);
    answerLast({0});
    answerLast({5});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, Result::readBackFailed);
    EXPECT_EQ(outcomes[0].status, 5);
}

TEST_F(ParameterLoadTest, WithoutALinkNothingIsSentAndTheCallerHearsFifteen) {
    load(ParameterMap());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, Result::writeFailed);
    EXPECT_EQ(outcomes[0].status, 15);
    EXPECT_TRUE(sentPayloads().empty());
    EXPECT_TRUE(motor->statusCheckerRunning());
}

TEST_F(ParameterLoadTest, ALoadWhoseReadBackIsAnsweredTooLateEndsWithinItsBoundAndFreesTheChecker) {
    bringUpSynced();
    load(ParameterMap());
    answerLast({0});
    // The read-back's answer comes 2 s after it went out, before a sweep found it: the link drops
    // it and calls nothing.
    loop.advanceBy(2 * kSeconds);
    answerLast(readReply(ParameterMap()));
    EXPECT_TRUE(loggedPrefix("W", "响应超时(cmd: 256, hash: 0, diff: 0:00:02.000000"));
    EXPECT_TRUE(outcomes.empty());
    loop.advanceBy(kParameterLoadTimeout);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, Result::readBackFailed);
    EXPECT_FALSE(outcomes[0].status);
    EXPECT_TRUE(motor->statusCheckerRunning());
}

// The checker's re-synchronising read is out when the operator loads a file: the write waits for
// the read's answer and then hears the drive's answer to the write, not the read's values.
TEST_F(ParameterLoadTest, ALoadWhileTheCheckersReadIsOutHearsTheAnswerToItsOwnWrite) {
    bringUpSynced();
    MotorTestAccess::setSynced(*motor, false);
    loop.advanceBy(500 * kMillis);
    auto userCommands = [this] {
        std::vector<std::size_t> at;
        const auto payloads = sentPayloads();
        for (std::size_t i = 0; i < payloads.size(); ++i)
            if (payloads[i][0] == 0x01 && payloads[i][1] == 0x01)
                at.push_back(i);
        return at;
    };
    ASSERT_EQ(userCommands().size(), 1u);
    const std::size_t checkersRead = userCommands()[0];
    ASSERT_EQ(userCommandOf(sentPayloads()[checkersRead]), 1);

    ParameterMap file;
    file.set(0, std::int64_t{14});
    load(file);
    EXPECT_EQ(userCommands().size(), 1u);             // the write waits
    answer(checkersRead, readReply(ParameterMap()));  // 21 pole pairs: the drive before the file
    ASSERT_EQ(userCommands().size(), 2u);
    const Bytes write = sentPayloads()[userCommands()[1]];
    EXPECT_EQ(userCommandOf(write), 0);
    EXPECT_EQ(Bytes(write.begin() + 3, write.begin() + 8), (Bytes{0, 14, 0, 0, 0}));
    answerLast({0});
    ASSERT_EQ(userCommands().size(), 3u);
    EXPECT_EQ(userCommandOf(sentPayloads()[userCommands()[2]]), 1);
    answerLast(readReply(file));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, Result::loaded);
    EXPECT_FALSE(loggedPrefix("W", "loadParameters() write failed"));
}

TEST_F(ParameterLoadTest, AMotorGoneBeforeTheAnswerCallsNothing) {
    bringUpSynced();
    load(ParameterMap());
    motor.reset();
    loop.advanceBy(kParameterLoadTimeout + kSeconds);
    EXPECT_TRUE(outcomes.empty());
}
