/*
 * Exercises the static logger from the call to the exported file. A message that passes the
 * threshold becomes a line with tag and time, and what is stored is the record that parsing this
 * line would give. Readers take the records as a whole list or from a running number on, and
 * share() writes them to a file and hands it to the desktop services, logging how that went. The
 * wall clock, the echo and the desktop are replaced, so the expected texts can be exact.
 */
#include "records/debug_logger.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_desktop_services.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;

// Microseconds since 1970; the last six digits, 041337, are the fraction in the stamp below.
constexpr Micros kMarch5 = 1'709'629'622'041'337;  // 2024-03-05T09:07:02.041337Z
const std::string kStamp = "2024-03-05T09:07:02.041337";

// The logger is process-wide: every test starts from an empty list at the default threshold, in
// UTC, at a fixed time, and leaves it that way.
class DebugLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv() may no longer be
        // valid after setenv().
        if (const char* tz = std::getenv("TZ"))
            _savedTz = tz;
        setenv("TZ", "UTC0", 1);
        // Makes the C library read TZ again; otherwise local times could still use the old zone
        // and differ from kStamp.
        tzset();
        reset();
        DebugLogger::setWallClock([] { return kMarch5; });
    }
    void TearDown() override {
        reset();
        // An empty function takes the fixed clock away again, so that later tests in the process
        // do not inherit it.
        DebugLogger::setWallClock({});
        if (_savedTz) {
            setenv("TZ", _savedTz->c_str(), 1);
        } else {
            // A variable that was not set is removed and not left empty, which is why the saved
            // value is optional.
            unsetenv("TZ");
        }
        tzset();
        if (!_temp.empty())
            fs::remove_all(_temp);
    }
    static void reset() {
        DebugLogger::clear();
        DebugLogger::resetLevel(LogLevel::info);
        DebugLogger::setLogAtBottom(true);
        // Must be dropped between tests: an echo may capture a test's local variables by
        // reference, and these are gone when the test returns.
        DebugLogger::setEcho({});
    }
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& r : DebugLogger::logMsgs()) out.push_back(r.msg);
        return out;
    }
    // Creates the folder on the first call and returns the same one afterwards; TearDown() removes
    // it with its contents.
    fs::path tempFolder() {
        if (_temp.empty()) {
            std::string pattern = (fs::temp_directory_path() / "rovanta-logger-XXXXXX").string();
            // mkdtemp() writes the final name over the X characters in place, so it needs the
            // string's own writable buffer.
            EXPECT_NE(mkdtemp(pattern.data()), nullptr);
            _temp = pattern;
        }
        return _temp;
    }
    static std::string readFile(const std::string& path) {
        // Binary mode keeps CR LF as it is in the file. A file that cannot be opened reads as an
        // empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::optional<std::string> _savedTz;
    fs::path _temp;
};

TEST_F(DebugLoggerTest, MessagesBelowTheThresholdAreNeitherStoredNorBuilt) {
    int built = 0;
    // Counts its own calls, which shows whether the logger asked for the text at all.
    auto make = [&] {
        ++built;
        return std::string("chunk [1, 2, 3]");
    };
    DebugLogger::v(make);
    DebugLogger::d("handshake");
    EXPECT_EQ(built, 0);
    EXPECT_EQ(DebugLogger::recordCount(), 0u);

    DebugLogger::resetLevel(LogLevel::verbose);
    DebugLogger::v(make);
    DebugLogger::d("handshake");
    // One call in all: the first v(make) came under the info threshold and never ran the function.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"chunk [1, 2, 3]", "handshake"}));

    // Raising the threshold keeps what is stored; "nothing" lets no message through.
    DebugLogger::resetLevel(LogLevel::nothing);
    DebugLogger::e("lost");
    DebugLogger::log(LogLevel::wtf, "lost too");
    // The two records stored under the verbose threshold are still there, and neither of the two
    // later calls added one.
    EXPECT_EQ(DebugLogger::recordCount(), 2u);
    DebugLogger::resetLevel(LogLevel::warning);
    DebugLogger::i("dropped");
    DebugLogger::w("kept");
    EXPECT_EQ(DebugLogger::logMsgs().back().msg, "kept");
    EXPECT_EQ(DebugLogger::logMsgs().back().level, "W");
}

TEST_F(DebugLoggerTest, LinesCarryTheirColourAndParseBackToTheSameFields) {
    // The colour escapes enclose only the bracketed tag, and debug has none. parseLine() has to
    // accept both forms and return the bare tag.
    struct Case {
        LogLevel level;
        const char* tag;
        const char* prefix;
    } cases[] = {
        {LogLevel::verbose, "V", "\x1b[38;5;244m[V]\x1b[0m"},
        {LogLevel::debug, "D", "[D]"},
        {LogLevel::info, "I", "\x1b[38;5;12m[I]\x1b[0m"},
        {LogLevel::warning, "W", "\x1b[38;5;208m[W]\x1b[0m"},
        {LogLevel::error, "E", "\x1b[38;5;196m[E]\x1b[0m"},
        {LogLevel::wtf, "WTF", "\x1b[38;5;199m[WTF]\x1b[0m"},
    };
    for (const auto& c : cases) {
        std::string line = DebugLogger::formatLine(c.level, "startMotor()=0", kMarch5);
        EXPECT_EQ(line, std::string(c.prefix) + " TIME: " + kStamp + " startMotor()=0");
        LogRecord record;
        ASSERT_TRUE(DebugLogger::parseLine(line, record)) << c.tag;
        EXPECT_EQ(record.level, c.tag);
        EXPECT_EQ(record.timestamp, kStamp);
        EXPECT_EQ(record.msg, "startMotor()=0");
    }
    // Milliseconds only when the microseconds are zero.
    EXPECT_EQ(DebugLogger::formatLine(LogLevel::debug, "x", kMarch5 - 337),
              "[D] TIME: 2024-03-05T09:07:02.041 x");
}

TEST_F(DebugLoggerTest, ParserFollowsTheGreedyExpression) {
    // For a line that is refused the last three columns are not used, hence the empty strings.
    struct Case {
        const char* line;
        bool matches;
        const char* level;
        const char* timestamp;
        const char* msg;
    } cases[] = {
        // The message holds a tag and a stamp of its own: both greedy groups split at the last.
        {"[I] TIME: 2024-03-05T09:07:02.041 reply [W] TIME: 2020-01-01T00:00:00.000 inner", true,
         "W", "2020-01-01T00:00:00.000", "inner"},
        // A tag in the message without a later TIME: leaves the split at the first tag.
        {"[I] TIME: 2024-03-05T09:07:02.041 got [E] back", true, "I", "2024-03-05T09:07:02.041",
         "got [E] back"},
        {"noise[E]TIME:2024-3-5T9:7:2.4 m", true, "E", "2024-3-5T9:7:2.4", "m"},
        // "." of the stamp stands for any character; white space before the stamp stays in it.
        {"[D] TIME: 2024-03-05T09:07:02x041", true, "D", "2024-03-05T09:07:02x041", ""},
        {"[D] TIME:\t 2024-03-05T09:07:02.041", true, "D", "2024-03-05T09:07:02.041", ""},
        // Leading white space of the message goes, ideographic space included.
        {"[I] TIME: 2024-03-05T09:07:02.041 \t\xe3\x80\x80 电机  ok ", true, "I",
         "2024-03-05T09:07:02.041", "电机  ok "},
        {"[WTF] TIME: 2024-03-05T09:07:02.041 odd", true, "WTF", "2024-03-05T09:07:02.041", "odd"},
        {"[I] TIME: 2024-03-05T09:07:02.041 two\nlines", false, "", "", ""},
        {"[I] TIME: 2024-03-05T09:07:02.041 carriage\rreturn", false, "", "", ""},
        {"[X] TIME: 2024-03-05T09:07:02.041 unknown tag", false, "", "", ""},
        {"[i] TIME: 2024-03-05T09:07:02.041 lower case", false, "", "", ""},
        {"[I] 2024-03-05T09:07:02.041 no TIME label", false, "", "", ""},
        {"[I] TIME: 24-03-05T09:07:02.041 short year", false, "", "", ""},
        {"[I] TIME: 2024-03-05T09:07:02 no fraction", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        // The placeholders make a partial write visible: a parser that filled in fields before
        // refusing the line would have replaced them.
        LogRecord record{"keep", "keep", "keep"};
        EXPECT_EQ(DebugLogger::parseLine(c.line, record), c.matches) << c.line;
        if (c.matches) {
            EXPECT_EQ(record.level, c.level) << c.line;
            EXPECT_EQ(record.timestamp, c.timestamp) << c.line;
            EXPECT_EQ(record.msg, c.msg) << c.line;
        } else {
            EXPECT_EQ(record.msg, "keep") << "a refused line leaves the record alone";
        }
    }
}

TEST_F(DebugLoggerTest, LoggedMessagesWithTagsOrLineBreaksAreStoredAsTheParserSees) {
    // Logged as info, but the stored record takes its level and its time from the tag and stamp
    // inside the text, and what stood before them is lost.
    DebugLogger::i("answer [W] TIME: 2020-01-01T00:00:00.000 from the drive");
    // A line break keeps the line from parsing, so this message is not stored: three calls leave
    // two records.
    DebugLogger::i("first line\nsecond line");
    DebugLogger::e("   padded");
    auto records = DebugLogger::logMsgs();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, "W");
    EXPECT_EQ(records[0].timestamp, "2020-01-01T00:00:00.000");
    EXPECT_EQ(records[0].msg, "from the drive");
    EXPECT_EQ(records[1].level, "E");
    EXPECT_EQ(records[1].timestamp, kStamp);
    EXPECT_EQ(records[1].msg, "padded");
}

TEST_F(DebugLoggerTest, VeryLongMessagesAreStoredShortenedAndEchoedWhole) {
    std::string echoed;
    DebugLogger::setEcho([&](LogLevel, const std::string& line) { echoed = line; });
    // Three-byte characters are mixed with ASCII, so a cut at a fixed byte count could fall inside
    // a character.
    std::string text = "packet: ";
    while (text.size() < 100'000) text += "电机, 255, ";
    DebugLogger::i(text);
    auto records = DebugLogger::logMsgs();
    ASSERT_EQ(records.size(), 1u);
    const std::string& msg = records[0].msg;
    ASSERT_GT(msg.size(), 3u);
    // The limit is 16 KiB of kept text plus the three dots, 16387 bytes at most.
    EXPECT_LT(msg.size(), 16u * 1024 + 4);
    EXPECT_EQ(msg.substr(msg.size() - 3), "...");
    // Apart from the dots, what is stored must be an exact beginning of the original text.
    EXPECT_EQ(text.compare(0, msg.size() - 3, msg, 0, msg.size() - 3), 0);
    // No character was cut in half: the kept text ends on a character boundary of the original.
    EXPECT_NE(static_cast<unsigned char>(text[msg.size() - 3]) & 0xC0, 0x80);
    // The echoed line holds the coloured tag, the label, the stamp, one space and then the text in
    // full; shortening applies only to the stored record.
    EXPECT_EQ(echoed.size(), text.size() + std::string(" TIME: ").size() + kStamp.size() + 1 +
                                 std::string("\x1b[38;5;12m[I]\x1b[0m").size());
}

TEST_F(DebugLoggerTest, StoredRecordIsWhatParsingTheLineGivesWhetherOrNotItWasParsed) {
    // Plain texts are stored without parsing their line; texts the parser could read otherwise
    // (a tag, "TIME:", a line break) go through it. Either way the record is the line's reading.
    const std::string texts[] = {
        "startMotor()",
        "   padded",
        "电机连接成功! 正在获取电机参数...",
        "",
        "12 rows",
        "list [1, 2, 3]",
        "[W] TIME: 2020-01-01T00:00:00.000 from the drive",
        "TIME: later",
        "two\nlines",
        "[38;5;12m not a tag",
    };
    const LogLevel levels[] = {LogLevel::verbose, LogLevel::info, LogLevel::error, LogLevel::wtf};
    DebugLogger::resetLevel(LogLevel::verbose);
    for (LogLevel level : levels) {
        for (const std::string& text : texts) {
            // Leaves at most one record per round, so records[0] can only come from the text just
            // logged.
            DebugLogger::clear();
            DebugLogger::log(level, text);
            LogRecord expected;
            // The fixture's clock is fixed at kMarch5, so this is the very line that log() stands
            // for, and parseLine() serves as the reference. Where it refuses the line, as for the
            // text with a line break, nothing may be stored.
            const bool parses =
                DebugLogger::parseLine(DebugLogger::formatLine(level, text, kMarch5), expected);
            const auto records = DebugLogger::logMsgs();
            ASSERT_EQ(records.size(), parses ? 1u : 0u) << text;
            if (parses) {
                EXPECT_EQ(records[0].level, expected.level) << text;
                EXPECT_EQ(records[0].timestamp, expected.timestamp) << text;
                EXPECT_EQ(records[0].msg, expected.msg) << text;
            }
        }
    }
}

TEST_F(DebugLoggerTest, LinesOfAnyLengthAreParsedWhole) {
    // The parser takes linear time and no stack per character: a megabyte line is no different.
    std::string text;
    while (text.size() < 1'000'000) text += "0x12, ";
    // Time 0 has no microseconds, so the stamp takes its short form with milliseconds.
    const std::string line = DebugLogger::formatLine(LogLevel::warning, text, 0);
    LogRecord record;
    ASSERT_TRUE(DebugLogger::parseLine(line, record));
    EXPECT_EQ(record.level, "W");
    // The sizes can be equal because the text starts with a digit: only leading white space would
    // be removed, and the trailing space stays.
    EXPECT_EQ(record.msg.size(), text.size());
}

TEST_F(DebugLoggerTest, CapKeepsFiveHundredAtTheBottomAndFiveThousandOtherwise) {
    // One message more than the cap of 500, so exactly the oldest one, "1", has to go.
    for (int n = 1; n <= 501; ++n) DebugLogger::i(std::to_string(n));
    auto records = DebugLogger::logMsgs();
    ASSERT_EQ(records.size(), 500u);
    EXPECT_EQ(records.front().msg, "2");
    EXPECT_EQ(records.back().msg, "501");

    DebugLogger::clear();
    DebugLogger::setLogAtBottom(false);
    for (int n = 1; n <= 5001; ++n) DebugLogger::i(std::to_string(n));
    records = DebugLogger::logMsgs();
    ASSERT_EQ(records.size(), 5000u);
    EXPECT_EQ(records.front().msg, "2");

    // Back at the bottom, the list shrinks with the next message, not before.
    DebugLogger::setLogAtBottom(true);
    EXPECT_EQ(DebugLogger::recordCount(), 5000u);
    // The list holds 2 to 5001 and takes one more. Cut to 500, it keeps "next" and the 499 numbers
    // before it, and 5001 - 498 = 4503 is the first of these.
    DebugLogger::i("next");
    records = DebugLogger::logMsgs();
    ASSERT_EQ(records.size(), 500u);
    EXPECT_EQ(records.front().msg, "4503");
    EXPECT_EQ(records.back().msg, "next");
}

// A reader that keeps the running number copies only what is new, and sees by `oldest` what the
// logger trimmed or cleared while it was away.
TEST_F(DebugLoggerTest, RecordsSinceHandsOverWhatIsNewAndTellsWhatIsKept) {
    auto logNumbered = [](int from, int to) {
        for (int n = from; n <= to; ++n) DebugLogger::i(std::to_string(n));
    };
    auto numbered = [](int from, int to) {
        std::vector<std::string> out;
        for (int n = from; n <= to; ++n) out.push_back(std::to_string(n));
        return out;
    };
    // Numbers count from 0 while the logged texts count from 1, so text "1" has the relative
    // number 0. In the trimmed case 502 messages leave numbers 2 to 501; a reader asking from 1
    // gets the texts "3" to "502" and sees from oldest = 2 that it missed number 1.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::uint64_t from;  // relative to the next number before `act`
        std::vector<std::string> handed;
        LogNumbers numbers;  // relative as well
    };
    const Case cases[] = {
        {"reader from the start", [&] { logNumbered(1, 3); }, 0, numbered(1, 3), {0, 3}},
        {"reader holds the first two", [&] { logNumbered(1, 3); }, 2, {"3"}, {0, 3}},
        {"reader up to date", [&] { logNumbered(1, 3); }, 3, {}, {0, 3}},
        // Following the end keeps 500: the first two went while the reader was away.
        {"trimmed at the front", [&] { logNumbered(1, 502); }, 1, numbered(3, 502), {2, 502}},
        {"cleared, then one more",
         [&] {
             logNumbered(1, 2);
             DebugLogger::clear();
             logNumbered(3, 3);
         },
         0,
         {"3"},
         {2, 3}},
        {"cleared, nothing since",
         [&] {
             logNumbered(1, 2);
             DebugLogger::clear();
         },
         0,
         {},
         {2, 2}},
    };
    for (const Case& c : cases) {
        DebugLogger::clear();
        std::vector<LogRecord> none;
        // No record has a number this high, so nothing is copied and only the next number comes
        // back. It is needed as a base because clear() does not restart the numbering: after two
        // messages and a clear, oldest is 2 and not 0.
        const std::uint64_t base = DebugLogger::recordsSince(UINT64_MAX, none).next;
        EXPECT_TRUE(none.empty()) << c.name;
        c.act();
        // Starts with one record already in the list, to show that recordsSince() appends and
        // leaves earlier entries alone.
        std::vector<LogRecord> out{{"I", kStamp, "held before"}};
        const LogNumbers numbers = DebugLogger::recordsSince(base + c.from, out);
        EXPECT_EQ(numbers, (LogNumbers{base + c.numbers.oldest, base + c.numbers.next})) << c.name;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front().msg, "held before") << "appended, not replaced: " << c.name;
        std::vector<std::string> handed;
        // Starts at 1 to skip the record that was there before the call.
        for (std::size_t n = 1; n < out.size(); ++n) handed.push_back(out[n].msg);
        EXPECT_EQ(handed, c.handed) << c.name;
    }
}

TEST_F(DebugLoggerTest, MessagesFromSeveralThreadsAreAllKept) {
    // 4 × 250 = 1000 messages would be trimmed to 500 while following the bottom, so the larger
    // cap is needed to see that none is lost.
    DebugLogger::setLogAtBottom(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop changes t while earlier threads
        // are running.
        threads.emplace_back([t] {
            for (int n = 0; n < 250; ++n) DebugLogger::i([&] { return std::to_string(t); });
        });
    }
    // All threads must be finished before the count is read, and a std::thread destroyed while
    // still joinable ends the process.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(DebugLogger::recordCount(), 1000u);
}

TEST_F(DebugLoggerTest, ExportWritesBackQuotedLinesWithCrLfAndOffersTheFile) {
    const std::string docs = (tempFolder() / "Documents").string();  // missing: made by the export
    FakeDesktopServices desktop(docs);
    // The share stays open until completePending() is called, so the test can look at the state
    // before and after the end.
    desktop.holdCompletions = true;
    DebugLogger::i("startMotor()=0");
    DebugLogger::w("电机失去连接, a,b `x`");
    std::optional<std::string> donePath;
    DebugLogger::share(desktop, [&](std::string path) { donePath = path; });

    const std::string path = docs + "/Rovanta/debuglog/debuglog" + kStamp + ".csv";
    // The backtick separates the fields, so the comma in the second message needs no quoting; the
    // message's own backticks are written unchanged.
    EXPECT_EQ(readFile(path),
              "level`timestamp`msg\r\n"
              "I`" +
                  kStamp +
                  "`startMotor()=0\r\n"
                  "W`" +
                  kStamp + "`电机失去连接, a,b `x`\r\n");
    ASSERT_EQ(desktop.shares.size(), 1u);
    EXPECT_EQ(desktop.shares[0].paths, std::vector<std::string>{path});
    EXPECT_EQ(desktop.shares[0].subject, "Share LOG file");
    EXPECT_EQ(desktop.shares[0].text, "Share");
    EXPECT_FALSE(donePath);

    EXPECT_EQ(desktop.completePending(), 1u);
    EXPECT_EQ(donePath, path);
    // The success message is logged only when the share completes, so it is not part of the file
    // exported before.
    EXPECT_EQ(DebugLogger::logMsgs().back().msg, "LOG file shared successfully(" + path + ")");
    EXPECT_EQ(DebugLogger::logMsgs().back().level, "I");
}

TEST_F(DebugLoggerTest, ExportAfterClearHoldsTheHeaderOnlyAndShareFailureIsLogged) {
    FakeDesktopServices desktop(tempFolder().string());
    // The request itself goes through, but its outcome reports a failure with this reason.
    desktop.outcome = {false, "no share target"};
    DebugLogger::i("gone");
    DebugLogger::clear();
    DebugLogger::share(desktop);
    ASSERT_EQ(desktop.shares.size(), 1u);
    const std::string path = desktop.shares[0].paths.at(0);
    EXPECT_EQ(readFile(path), "level`timestamp`msg\r\n");
    auto records = DebugLogger::logMsgs();
    // The file was written while the list was empty, so it holds only the header; the one record
    // here is the failure logged afterwards.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, "E");
    EXPECT_EQ(records[0].msg,
              "Error encountered while sharing file(" + path + "), error: no share target");
}

TEST_F(DebugLoggerTest, ExportUnderABackslashPathHasNoColonInItsName) {
    const std::string docs = tempFolder().string() + "\\Documents";
    FakeDesktopServices desktop(docs);
    DebugLogger::share(desktop);
    ASSERT_EQ(desktop.shares.size(), 1u);
    // A backslash in the documents path makes the export join its own folders with backslashes
    // too, and the colons of the time become dots, because Windows does not allow colons in file
    // names: 09:07:02 turns into 09.07.02.
    const std::string expected =
        docs + "\\Rovanta\\debuglog\\debuglog2024-03-05T09.07.02.041337.csv";
    EXPECT_EQ(desktop.shares[0].paths.at(0), expected);
    EXPECT_EQ(readFile(expected), "level`timestamp`msg\r\n");
}

TEST_F(DebugLoggerTest, ExportFailuresAreLoggedAndNeverThrown) {
    // The documents "folder" is a file: nothing can be created under it; the share still goes.
    const fs::path blocker = tempFolder() / "not-a-folder";
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // the export tries to create folders under it.
    std::ofstream(blocker) << "x";
    FakeDesktopServices desktop(blocker.string());
    // With the completion held back no outcome is logged, so the single record below can only be
    // the write failure.
    desktop.holdCompletions = true;
    EXPECT_NO_THROW(DebugLogger::share(desktop));
    ASSERT_EQ(desktop.shares.size(), 1u);
    const std::string path = desktop.shares[0].paths.at(0);
    auto records = DebugLogger::logMsgs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, "W");
    // rfind() with position 0 matches only at the start. The rest of the message is the system's
    // own error text, which can differ between machines.
    EXPECT_EQ(records[0].msg.rfind(
                  "Exception encountered while creating/writing file(" + path + "), error: ", 0),
              0u);

    // A share request that throws is logged as a warning; the caller still hears the end.
    DebugLogger::clear();
    FakeDesktopServices throwing(tempFolder().string());
    throwing.throwOnRequest = "no portal";
    std::optional<std::string> donePath;
    EXPECT_NO_THROW(DebugLogger::share(throwing, [&](std::string p) { donePath = p; }));
    // The callback ran although the request threw, and it received the path, which the logged
    // message must name as well.
    ASSERT_TRUE(donePath);
    EXPECT_EQ(DebugLogger::logMsgs().back().msg,
              "Exception encountered while sharing file(" + *donePath + "), error: no portal");

    // Without a documents folder there is nothing to write or share.
    DebugLogger::clear();
    // Built without a documents path, so share() ends early: a warning is logged and no request
    // reaches the desktop.
    FakeDesktopServices nowhere;
    EXPECT_NO_THROW(DebugLogger::share(nowhere));
    EXPECT_TRUE(nowhere.shares.empty());
    EXPECT_EQ(DebugLogger::logMsgs().back().level, "W");
}

}  // namespace
}  // namespace rovanta
