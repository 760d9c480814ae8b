// A step kept as a recording: the CSV and events files as the data logger writes them, read back
// by the recording reader, and the step's numbers beside them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "motor/step_recording.h"
#include "records/data_logger.h"
#include "records/recording_file.h"

using namespace rovanta;
namespace fs = std::filesystem;

namespace {

// Starts each test from one hand-built speed step. Two tests check the JSON text made from it,
// first with every figure present and then with some missing. The third passes the step through a
// DataLogger into a temporary folder and compares what the reader returns with the step it began
// from. The queue here runs a file job inside push, on the test's own thread, so a job is finished
// when push returns.
class InlineJobs final : public FileJobQueue {
public:
    void push(Job job) override { job(); }
};

// The metrics are set by hand, not worked out from the records: the curve never passes 500, yet
// the overshoot is 9.5 percent. Changing the curve therefore leaves the expected JSON metrics as
// they are.
StepOutcome speedStep() {
    StepOutcome o;
    o.end = StepEnd::completed;
    o.message = "settled";
    o.request = {.loop = StepLoop::speed, .target = 500, .hold = 600 * kMillis, .returnMs = 200};
    o.previousTarget = 0;
    o.capture.signalIds = {reg::kElSpeed, reg::kIQ};
    for (int i = 0; i < 40; ++i) {
        // Values follow the order of signalIds, speed then current. Rows 0 to 19 are at rest; row
        // 20 is still 0 because 1 - exp(0) is 0, and row 24 reaches about 316.
        o.capture.records.push_back(
            {Number{i < 20 ? 0.0 : 500.0 * (1 - std::exp(-(i - 20) / 4.0))}, Number{0.5 * i}});
    }
    o.capture.stepRecord = 20;
    o.capture.stepAt = 0.0095;
    o.capture.sampleRateHz = 2000;
    o.capture.recordRateFromDrive = 2000;
    // Differs from the drive's rate so that swapping the two would show in the JSON.
    o.capture.recordRateFromHost = 1999.5;
    o.capture.rateFromDrive = true;
    StepMetrics m;
    m.verdict = StepVerdict::settled;
    m.startValue = 0;
    m.finalValue = 499.5;
    m.delay = 0.0036;
    m.riseTime = 0.0152;
    m.overshootPercent = 9.5;
    m.settlingTime = 0.0625;
    m.steadyStateError = 0.5;
    m.peakCurrent = 4.75;
    m.band = 10;
    m.at10 = 0.0051;
    m.at90 = 0.0203;
    o.metrics = m;
    return o;
}

}  // namespace

TEST(StepRecording, TheNumbersFileHoldsTheStepAndItsFigures) {
    // Compares the whole text, so key order, indentation, the ".0" on whole doubles and the final
    // newline all count.
    EXPECT_EQ(stepJson(speedStep()),
              "{\n"
              "  \"loop\": \"speed\",\n"
              "  \"unit\": \"rpm\",\n"
              "  \"target\": 500.0,\n"
              "  \"previousTarget\": 0.0,\n"
              "  \"holdMs\": 600,\n"
              "  \"returnMs\": 200,\n"
              "  \"time\": \"\",\n"
              "  \"end\": \"completed\",\n"
              "  \"message\": \"settled\",\n"
              "  \"signals\": [\"ESpeed\", \"IQ\"],\n"
              "  \"stepRow\": 20,\n"
              "  \"stepAt\": 0.0095,\n"
              "  \"sampleRateHz\": 2000.0,\n"
              "  \"recordRateFromDrive\": 2000.0,\n"
              "  \"recordRateFromHost\": 1999.5,\n"
              "  \"rateFrom\": \"drive\",\n"
              "  \"lostRecords\": 0,\n"
              "  \"metrics\": {\n"
              "    \"verdict\": \"settled\",\n"
              "    \"startValue\": 0.0,\n"
              "    \"finalValue\": 499.5,\n"
              "    \"delayS\": 0.0036,\n"
              "    \"riseTimeS\": 0.0152,\n"
              "    \"overshootPercent\": 9.5,\n"
              "    \"settlingTimeS\": 0.0625,\n"
              "    \"steadyStateError\": 0.5,\n"
              "    \"peakCurrentA\": 4.75,\n"
              "    \"bandHalfWidth\": 10.0,\n"
              "    \"at10S\": 0.0051,\n"
              "    \"at90S\": 0.0203\n"
              "  }\n"
              "}\n");
}

TEST(StepRecording, MissingFiguresAreNullAndTextsAreQuoted) {
    StepOutcome unsettled = speedStep();
    unsettled.metrics->verdict = StepVerdict::notSettled;
    unsettled.metrics->settlingTime.reset();
    // A second way to a null: the settling time is an empty optional, while this is a number JSON
    // cannot express.
    unsettled.metrics->peakCurrent = std::numeric_limits<double>::quiet_NaN();
    const std::string a = stepJson(unsettled);
    EXPECT_NE(a.find("\"verdict\": \"not settled\""), std::string::npos);
    EXPECT_NE(a.find("\"settlingTimeS\": null"), std::string::npos);
    EXPECT_NE(a.find("\"peakCurrentA\": null"), std::string::npos);

    StepOutcome cut = speedStep();
    cut.end = StepEnd::cancelled;
    cut.metrics.reset();
    cut.message = "say \"stop\"\n";
    const std::string b = stepJson(cut);
    // The closing brace in the pattern also pins metrics as the last key.
    EXPECT_NE(b.find("\"metrics\": null\n}"), std::string::npos);
    EXPECT_NE(b.find("\"message\": \"say \\\"stop\\\"\\n\""), std::string::npos);
    EXPECT_NE(b.find("\"end\": \"cancelled\""), std::string::npos);
}

TEST(StepRecording, TheCaptureReadsBackAsARecordingWithTheStepMarked) {
    char pattern[] = "/tmp/rovanta-step-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array, not a
    // string literal.
    const fs::path folder = mkdtemp(pattern);
    VirtualEventLoop loop;
    FakeDesktopServices desktop(folder.string());
    {
        // Lives in an inner block so that it is destroyed before the folder is removed, and before
        // the loop and desktop it was given.
        DataLogger logger(loop, desktop, std::make_unique<InlineJobs>());
        const std::string csv = (folder / "step1.csv").string();
        const StepOutcome outcome = speedStep();
        recordStep(logger, csv, outcome);
        loop.runUntilIdle();
        // An empty result means the write succeeded; otherwise it is not empty, as the missing
        // folder "no" shows at the end.
        EXPECT_EQ(writeTextFile(stepJsonPathOf(csv), stepJson(outcome)), "");
        EXPECT_EQ(stepJsonPathOf(csv), (folder / "step1.step.json").string());

        const RecordingRead read = readRecordingFile(csv);
        // Must stop the test on failure, since the recording is dereferenced next.
        ASSERT_TRUE(read.ok()) << read.error;
        const Recording& r = *read.recording;
        EXPECT_EQ(r.rowCount, 40);
        ASSERT_EQ(r.columns.size(), 2u);
        EXPECT_EQ(r.columns[0].name, "ESpeed");
        // Row 25 is about 356.75, a value with a long fraction, so the CSV must keep nearly full
        // double precision to pass.
        EXPECT_DOUBLE_EQ(r.columns[0].values[25], toDouble(outcome.capture.records[25][0]));
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[0].sample, 20);
        EXPECT_EQ(r.events[0].kind, "step");
        EXPECT_EQ(r.events[0].text, "speed 0.0 -> 500.0 rpm, hold 600 ms");
        // One past the last row, 39: the end is marked after all 40 rows.
        EXPECT_EQ(r.events[1].sample, 40);
        EXPECT_EQ(r.events[1].text, "completed: settled");

        std::ifstream json(stepJsonPathOf(csv));
        std::stringstream text;
        text << json.rdbuf();
        EXPECT_EQ(text.str(), stepJson(outcome));
    }
    EXPECT_NE(writeTextFile((folder / "no" / "such.json").string(), "{}"), "");
    fs::remove_all(folder);
}
