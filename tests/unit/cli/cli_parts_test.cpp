// The parts of the command runner on their own: the JSON that scripts read, the firmware update's
// progress on a terminal and in a log, and the recording file written through the data logger.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "base/text_forms.h"
#include "base/virtual_event_loop.h"
#include "cli_json.h"
#include "cli_progress.h"
#include "cli_recording.h"
#include "fake_desktop_services.h"

using namespace rovanta;
using namespace rovanta::cli;

namespace {

// Reads back what was written through the same stream. The rewind is needed twice over: it returns
// to the start, and C requires a repositioning between writing and reading on one stream. The loop
// ends when fread returns 0.
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    return text;
}

std::string fileText(const std::filesystem::path& path) {
    // Binary mode keeps the "\r\n" line ends as they are on disk. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(CliJson, StringsAreEscapedAndNumbersThatJsonHasNotBecomeNull) {
    const std::vector<std::pair<std::string, std::string>> strings{
        {"PolePairNum", "\"PolePairNum\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("bell\x07", 5), "\"bell\\u0007\""},
        {"温度 °C", "\"温度 °C\""},  // UTF-8 passes as it is
    };
    for (const auto& [text, json] : strings) EXPECT_EQ(jsonString(text), json) << text;

    // The alternative held by Number decides the form: an integer has no point, while the double
    // 3.0 keeps its ".0" so that a reader can tell the two apart. JSON has no NaN or infinity,
    // hence null.
    const std::vector<std::pair<Number, std::string>> numbers{
        {std::int64_t{-42}, "-42"},
        {0.5, "0.5"},
        {3.0, "3.0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, json] : numbers) EXPECT_EQ(jsonNumber(value), json) << json;
}

TEST(CliJson, EachDocumentIsOneLineInTheFormScriptsRead) {
    // Every document ends with a newline, also the empty ones. Parameter names in the differences
    // come from paramName, so renaming a parameter does not break this test. The confirmed values
    // keep the order they were given in, not an alphabetical one: RS stays before PolePairNum.
    const std::vector<std::pair<std::string, std::string>> documents{
        {jsonDone(), "{\"ok\": true}\n"},
        {jsonRecordingWritten("run \"1\".csv", 12),
         "{\"ok\": true, \"file\": \"run \\\"1\\\".csv\", \"rows\": 12}\n"},
        {jsonPorts({}), "[]\n"},
        {jsonPorts({"/dev/ttyUSB0", "COM3"}), "[\"/dev/ttyUSB0\", \"COM3\"]\n"},
        {jsonParameterDiff({}), "{\"ok\": true, \"same\": true, \"differences\": []}\n"},
        {jsonParameterDiff({{0, std::int64_t{21}, std::int64_t{14}},
                            {1, std::numeric_limits<double>::quiet_NaN(), 0.25}}),
         "{\"ok\": true, \"same\": false, \"differences\": [{\"id\": 0, \"name\": \"" +
             paramName(0) + "\", \"drive\": 21, \"file\": 14}, {\"id\": 1, \"name\": \"" +
             paramName(1) + "\", \"drive\": null, \"file\": 0.25}]}\n"},
        {jsonParameterLoad({}), "{\"ok\": true, \"changed\": {}}\n"},
        {jsonConfirmedValues({{"RS", 0.5}, {"PolePairNum", std::int64_t{7}}}),
         "{\"ok\": true, \"values\": {\"RS\": 0.5, \"PolePairNum\": 7}}\n"},
    };
    for (const auto& [json, expected] : documents) EXPECT_EQ(json, expected);

    // fault and faultName are left unset on purpose: their defaults, 0 and the empty string, must
    // still be printed.
    StatusFigures f;
    f.state = 6;
    f.stateName = "Run";
    f.busVoltage = 24.0;
    f.tempHigh = 41;
    f.tempLow = 38;
    f.power = -3;
    f.speedRef = std::int64_t{1500};
    // The second argument is already JSON and goes in as it is, as an object and not as a quoted
    // string.
    EXPECT_EQ(jsonStatus(f, "{\"up\": true}"),
              "{\"state\": 6, \"stateName\": \"Run\", \"fault\": 0, \"faultName\": \"\", "
              "\"busVoltage\": 24.0, \"tempHigh\": 41, \"tempLow\": 38, \"power\": -3, "
              "\"speedRef\": 1500, \"link\": {\"up\": true}}\n");
}

TEST(CliProgress, TheBarFillsFortyPlacesAndStaysWithinThemWhateverThePercent) {
    // Each place stands for 2.5 percent and counts only when full: 12.5 gives 5 places, and 99.99
    // gives 39.996, so 39. Outside 0 to 100 the bar is held to 0 or 40 places, while the number
    // beside it is printed unchanged. The leading "\r" makes each bar overwrite the one before.
    const std::vector<std::pair<double, std::string>> cases{
        {0.0, "\r[" + std::string(40, ' ') + "]   0.00%"},
        {12.5, "\r[" + std::string(5, '#') + std::string(35, ' ') + "]  12.50%"},
        {99.99, "\r[" + std::string(39, '#') + " ]  99.99%"},
        {100.0, "\r[" + std::string(40, '#') + "] 100.00%"},
        {150.0, "\r[" + std::string(40, '#') + "] 150.00%"},
        {-5.0, "\r[" + std::string(40, ' ') + "]  -5.00%"},
    };
    for (const auto& [percent, text] : cases) EXPECT_EQ(progressBarText(percent), text) << percent;
}

TEST(CliProgress, WithoutATerminalALineIsWrittenAtEachTenthOfTheWay) {
    for (bool verify : {false, true}) {
        std::FILE* out = std::tmpfile();
        ProgressDisplay display(out, false, verify);
        // Seven reports make four lines, since a line is due only when the percentage enters a new
        // tenth: 5.0 and 9.99 are still in the tenth of 0, and 10.5 in that of 10.0. The jump to
        // 25.0 passes several percent but writes one line, with the actual figure and not the
        // tenth's boundary.
        for (double percent : {0.0, 5.0, 9.99, 10.0, 10.5, 25.0, 100.0}) display.progress(percent);
        display.end();
        const std::string word = verify ? "done" : "written";
        // end() adds nothing here, as there is no unfinished bar to close.
        EXPECT_EQ(readAll(out), "rovanta-cli: 0.00% " + word + "\nrovanta-cli: 10.00% " + word +
                                    "\nrovanta-cli: 25.00% " + word + "\nrovanta-cli: 100.00% " +
                                    word + "\n");
        std::fclose(out);
    }
}

TEST(CliProgress, AMessageTakesTheBarsLineAndTheEndLeavesTheLastBarOnALineOfItsOwn) {
    std::FILE* out = std::tmpfile();
    ProgressDisplay display(out, true, false);
    display.message("erasing");  // no bar yet: nothing to clear
    display.progress(50.0);
    display.message("writing");
    display.progress(60.0);
    display.end();
    display.end();  // the line is ended once
    // The "\r\033[K" before "writing" returns to the first column and erases the 50 percent bar.
    // Only a message that follows a bar gets it, which is why "erasing" starts plainly.
    EXPECT_EQ(readAll(out), "rovanta-cli: erasing\n" + progressBarText(50.0) +
                                "\r\033[Krovanta-cli: writing\n" + progressBarText(60.0) + "\n");
    std::fclose(out);
}

class RecordingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs running side by side out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() /
                 ("rovanta_cli_parts_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        desktop.documents = folder.string();
        recording.onFailed = [this](const std::string& message) { failures.push_back(message); };
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    VirtualEventLoop loop;
    FakeDesktopServices desktop;
    std::filesystem::path folder;
    CBLocalizations texts{false};
    // Built from loop, desktop and texts, so it must stay declared after them: members are
    // constructed in this order and destroyed in reverse.
    RecordingFile recording{loop, desktop, texts};
    std::vector<std::string> failures;
};

TEST_F(RecordingFileTest, AFileAlreadyThereIsReplacedAndEachBatchIsOnDiskWhenAppendReturns) {
    const std::filesystem::path path = folder / "run.csv";
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // create runs. It is longer than the new content, so a file that was overwritten but not
    // truncated would show its tail.
    std::ofstream(path) << "an older recording, longer than the new one will be\r\n";
    recording.create(path.string(), {2000, 2064, 2648});  // IA, IB, Position
    // The header is already on disk before the loop has had a turn.
    EXPECT_EQ(fileText(path), "IA,IB,Position\r\n");
    loop.runUntilIdle();

    // The rows differ in length, and each is written with just the values it has: two under three
    // headings in the first. rows() counts these data rows and leaves out the header.
    recording.append({{0.5, -1.25}, {2.0e-7, std::int64_t{3}, 7.125}});
    EXPECT_EQ(fileText(path), "IA,IB,Position\r\n0.5,-1.25\r\n2e-7,3,7.125\r\n");
    EXPECT_EQ(recording.rows(), 2);
    EXPECT_TRUE(failures.empty());
}

TEST_F(RecordingFileTest, AFileThatCannotBeMadeIsReportedWithTheSystemsReasonOnTheNextTurn) {
    struct Case {
        std::string path;
        std::string reason;
    };
    // The two cases fail at different points: a folder cannot be opened for writing, while
    // /dev/full opens but refuses the header's bytes. That device does not exist on every system,
    // so its case is added only where it does.
    std::vector<Case> cases{{folder.string(), "Is a directory"}};
    if (std::filesystem::exists("/dev/full"))
        cases.push_back({"/dev/full", "No space left on device"});  // the header cannot go
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The fixture's list is shared by the cases, and the comparison below expects exactly one
        // message.
        failures.clear();
        recording.create(c.path, {2000});
        // create does not call onFailed itself, so a caller is never called back while still
        // inside create.
        EXPECT_TRUE(failures.empty());
        loop.runUntilIdle();
        EXPECT_EQ(failures, std::vector<std::string>{"cannot write the recording file " + c.path +
                                                     ": " + c.reason});
        // After a failed create an append is dropped and not counted.
        recording.append({{1.0}});
        EXPECT_EQ(recording.rows(), 0);
    }
}
