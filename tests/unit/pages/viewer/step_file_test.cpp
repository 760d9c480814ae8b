// A step's numbers file read back for the viewer's marks: what a step page writes, and what a file
// from outside may hold instead.

#include "pages/viewer/step_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/localizations.h"
#include "motor/step_recording.h"

namespace rovanta {
namespace {

// Gives the tests a finished step whose times land on whole rows. At 1000 rows a second and a step
// at row 200, 0.004 s is row 204, 0.019 s is row 219 and 0.061 s is row 261.
StepOutcome speedStep() {
    StepOutcome o;
    o.end = StepEnd::completed;
    o.message = "settled";
    o.request = {.loop = StepLoop::speed, .target = 500, .hold = 300 * kMillis, .returnMs = 200};
    o.capture.stepRecord = 200;
    o.capture.sampleRateHz = 2000;
    // All three rates differ, so a parser that picked the wrong one would show: at 2000 the 10 %
    // mark would be row 208 instead of 204.
    o.capture.recordRateFromDrive = 1000;  // the rows follow the clock the step used
    o.capture.recordRateFromHost = 999;
    o.capture.rateFromDrive = true;
    StepMetrics m;
    m.verdict = StepVerdict::settled;
    m.target = 500;
    // Kept equal to at90 minus at10, 0.019 - 0.004 s; the summary prints it as 15.0 ms.
    m.riseTime = 0.015;
    m.overshootPercent = 9.5;
    m.at10 = 0.004;
    m.at90 = 0.019;
    m.settlingTime = 0.061;
    o.metrics = m;
    return o;
}

TEST(StepFile, TheStepPagesNumbersGiveTheMarksOnTheRows) {
    const CBLocalizations en(false);
    // Going through stepJson ties writer and parser together: a key renamed on one side alone
    // breaks this test.
    const auto step = parseStepFile(stepJson(speedStep()));
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->loop, "speed");
    EXPECT_DOUBLE_EQ(step->rowsPerSecond, 1000);
    const std::vector<StepRowMark> marks = stepRowMarks(en, *step);
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0].label, "Step");
    EXPECT_DOUBLE_EQ(marks[0].row, 200);
    EXPECT_DOUBLE_EQ(marks[1].row, 204);
    EXPECT_EQ(marks[1].label, "10 %");
    EXPECT_DOUBLE_EQ(marks[2].row, 219);
    EXPECT_DOUBLE_EQ(marks[3].row, 261);
    EXPECT_EQ(marks[3].label, "settled");
    EXPECT_EQ(stepFileSummary(en, *step),
              "Step speed 0.000→500.000 rpm: Rise 15.0 ms, Overshoot 9.5 %, Settling 61.0 ms "
              "(settled)");

    // A step that ended early has its step mark only.
    StepOutcome cut = speedStep();
    cut.end = StepEnd::cancelled;
    // With no figures to place, only the step's own row is left, and the summary gives the way the
    // step ended where the figures stood.
    cut.metrics.reset();
    const auto early = parseStepFile(stepJson(cut));
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(stepRowMarks(en, *early).size(), 1u);
    EXPECT_EQ(stepFileSummary(en, *early), "Step speed 0.000→500.000 rpm: cancelled");
}

TEST(StepFile, WhatIsNotAStepsNumbersGivesNoMarks) {
    // The marks count includes the step's own mark, and is compared only when the text parses.
    struct Case {
        const char* name;
        const char* json;
        bool step;
        std::size_t marks;
    };
    // A bad loop, row or rate rejects the whole text, while a bad figure costs only its own mark.
    // In the torque case 0.5 s at 100 Hz is row 53; in the position case -1.0 s would be row -97
    // and is dropped, while 0.02 s gives row 5.
    const std::vector<Case> cases = {
        {"empty", "", false, 0},
        {"not JSON", "{\"loop\": \"speed\", ", false, 0},
        {"an array", "[1, 2]", false, 0},
        {"no loop", R"({"stepRow": 3, "sampleRateHz": 100})", false, 0},
        {"an unknown loop", R"({"loop": "pressure", "stepRow": 3, "sampleRateHz": 100})", false, 0},
        {"a negative row", R"({"loop": "speed", "stepRow": -3, "sampleRateHz": 100})", false, 0},
        {"a row as text", R"({"loop": "speed", "stepRow": "3", "sampleRateHz": 100})", false, 0},
        {"no rate", R"({"loop": "speed", "stepRow": 3, "sampleRateHz": null})", false, 0},
        {"the drive's rate is 0: the sample rate stands in",
         R"({"loop": "speed", "stepRow": 3, "rateFrom": "drive", "recordRateFromDrive": 0,
            "sampleRateHz": 100})",
         true, 1},
        {"figures of the wrong type are left out",
         R"({"loop": "torque", "stepRow": 3, "sampleRateHz": 100,
            "metrics": {"at10S": "soon", "at90S": [0.1], "settlingTimeS": 0.5}})",
         true, 2},
        {"marks before the step are left out",
         R"({"loop": "position", "stepRow": 3, "sampleRateHz": 100,
            "metrics": {"at10S": -1.0, "at90S": 0.02}})",
         true, 2},
        {"metrics that are not an object", R"({"loop": "speed", "stepRow": 0,
            "sampleRateHz": 10, "metrics": 7})",
         true, 1},
    };
    const CBLocalizations en(false);
    for (const Case& c : cases) {
        const auto step = parseStepFile(c.json);
        // An EXPECT with the case's name lets the remaining cases run after one fails.
        EXPECT_EQ(step.has_value(), c.step) << c.name;
        if (step) {
            EXPECT_EQ(stepRowMarks(en, *step).size(), c.marks) << c.name;
            EXPECT_FALSE(stepFileSummary(en, *step).empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace rovanta
