// The step page's arithmetic and words: the overlay, the colours, the chart's points and marks,
// the labels' rows and the texts of the figures and the confirmation.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "pages/step/step_view.h"

namespace rovanta::testing {
namespace {

// Sets the target twice, as the requested one and as the step's own. metrics must hold a value
// before the verdict can be written through it.
StepOutcome completed(StepLoop loop, double target) {
    StepOutcome o;
    o.end = StepEnd::completed;
    o.request.loop = loop;
    o.request.target = target;
    o.stepTarget = target;
    o.metrics = StepMetrics{};
    o.metrics->verdict = StepVerdict::settled;
    return o;
}

TEST(StepOverlay, KeepsFiveStepsOfEachLoopNewestFirst) {
    StepOverlay overlay;
    // Seven adds against room for five push out runs 1 and 2, so 7 down to 3 are left.
    for (int k = 1; k <= 7; ++k) overlay.add(completed(StepLoop::speed, k));
    overlay.add(completed(StepLoop::torque, 0.5));
    const auto& speed = overlay.runs(StepLoop::speed);
    ASSERT_EQ(speed.size(), kStepOverlayRuns);
    std::vector<int> numbers;
    for (const auto& r : speed) numbers.push_back(r.number);
    EXPECT_EQ(numbers, (std::vector<int>{7, 6, 5, 4, 3}));
    ASSERT_EQ(overlay.runs(StepLoop::torque).size(), 1u);
    EXPECT_EQ(overlay.runs(StepLoop::torque).front().number, 1);  // numbered per loop
    overlay.clear(StepLoop::speed);
    EXPECT_TRUE(overlay.runs(StepLoop::speed).empty());
    EXPECT_EQ(overlay.runs(StepLoop::torque).size(), 1u);
    // Clearing empties the list but not the counter: seven speed steps went in before, so the next
    // is 8 and shares no number with an earlier run.
    EXPECT_EQ(overlay.add(completed(StepLoop::speed, 1)).number, 8);  // numbers go on
}

TEST(StepColours, EveryRunIsReadableOnThePageAndUnlikeTheOthers) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < kStepOverlayRuns; ++i) {
        const std::uint32_t c = stepRunColour(i);
        EXPECT_TRUE(seen.insert(c).second) << i;
        EXPECT_GE(contrastRatio(c, kStepPageColour), 4.5) << i;
        EXPECT_NE(c, kStepReferenceColour);
        EXPECT_NE(c, kStepMarkColour);
    }
    EXPECT_GE(contrastRatio(kStepReferenceColour, kStepPageColour), 4.5);
    EXPECT_GE(contrastRatio(kStepMarkColour, kStepPageColour), 4.5);
    // The measure itself: black on white is 21, a colour on itself 1.
    EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0xFF4FC3F7, 0xFF4FC3F7), 1.0, 1e-9);
}

TEST(StepChart, PointsRunInMillisecondsFromTheStepAndTheReferenceStepsAtZero) {
    StepRunView run;
    // At 1000 Hz the samples are 1 ms apart and the step lies 2 ms into the record, so sample i
    // stands at i - 2 ms: the first at -2, the third at 0, the fifth at 2.
    run.response = {0, 0, 5, std::numeric_limits<double>::quiet_NaN(), 10};
    run.sampleRateHz = 1000;
    run.stepAt = 0.002;
    const auto points = stepResponsePoints(run);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_DOUBLE_EQ(points[0].ms, -2);
    EXPECT_DOUBLE_EQ(points[2].ms, 0);
    EXPECT_DOUBLE_EQ(points[4].ms, 2);
    EXPECT_TRUE(std::isnan(points[3].value));  // a lost record breaks the line
    // Without a rate an index cannot be turned into a time, so there are no points rather than
    // infinite ones.
    run.sampleRateHz = 0;
    EXPECT_TRUE(stepResponsePoints(run).empty());

    // Old value, new value, then the time span in ms. Two points share 0 ms, the old value first,
    // which draws the edge upright; a single point there would make it a slope.
    const auto ref = stepReferencePoints(0, 500, -100, 600);
    ASSERT_EQ(ref.size(), 4u);
    EXPECT_DOUBLE_EQ(ref[0].ms, -100);
    EXPECT_DOUBLE_EQ(ref[1].ms, 0);
    EXPECT_DOUBLE_EQ(ref[1].value, 0);
    EXPECT_DOUBLE_EQ(ref[2].ms, 0);
    EXPECT_DOUBLE_EQ(ref[2].value, 500);
    EXPECT_DOUBLE_EQ(ref[3].value, 500);
}

TEST(StepChart, MarksStandWhereTheResponseCrossedAndSettledAndOnlyThere) {
    const CBLocalizations en(false);
    StepMetrics m;
    m.startValue = 100;
    m.target = 600;
    m.at10 = 0.004;
    m.at90 = 0.019;
    m.settlingTime = 0.061;
    // The metrics are in seconds and the marks in ms, so 0.004 becomes 4. The 90 % mark stands at
    // 100 + 0.9 * 500 = 550, counted from the start value and not from zero.
    auto marks = stepMarks(en, m);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_DOUBLE_EQ(marks[0].ms, 4);
    EXPECT_DOUBLE_EQ(marks[0].value, 150);  // 10 % of the way from 100 to 600
    EXPECT_EQ(marks[0].label, "10 %");
    EXPECT_DOUBLE_EQ(marks[1].value, 550);
    EXPECT_DOUBLE_EQ(marks[2].ms, 61);
    EXPECT_DOUBLE_EQ(marks[2].value, 600);
    EXPECT_EQ(marks[2].label, "settled");
    // A response that never settled has no settling mark, and one that never rose none at all.
    m.settlingTime.reset();
    EXPECT_EQ(stepMarks(en, m).size(), 2u);
    m.at10.reset();
    m.at90.reset();
    EXPECT_TRUE(stepMarks(en, m).empty());
}

TEST(StepChart, LabelsThatWouldOverlapGoToRowsBelow) {
    struct Case {
        const char* name;
        std::vector<double> centres;
        std::vector<double> widths;
        std::vector<int> rows;
    };
    const std::vector<Case> cases = {
        {"far apart share the top row", {10, 100, 200}, {20, 20, 20}, {0, 0, 0}},
        {"10 % and 90 % close together", {100, 110, 300}, {30, 30, 40}, {0, 1, 0}},
        {"all three on one spot", {50, 50, 50}, {30, 30, 30}, {0, 1, 2}},
        {"the gap counts: 22 apart with 20 wide and a gap of 4", {0, 22}, {20, 20}, {0, 1}},
        {"a later label fills the top row again", {0, 10, 40}, {20, 20, 20}, {0, 1, 0}},
        {"none", {}, {}, {}},
    };
    // The last argument is the gap to keep. In the gap case the labels reach from -10 to 10 and
    // from 12 to 32: they do not touch, but 2 is less than 4, so the second goes down a row. In
    // the case after it the third label starts at 30, clear of the first one's end at 10, and
    // returns to row 0.
    for (const Case& c : cases) EXPECT_EQ(markLabelRows(c.centres, c.widths, 4), c.rows) << c.name;
}

TEST(StepTexts, FiguresShowTheirUnitsAndAVerdictWhereANumberWouldMislead) {
    const CBLocalizations en(false);
    const CBLocalizations zh(true);
    StepRunView good;
    good.previousTarget = 0;
    good.target = 500;
    good.metrics.verdict = StepVerdict::settled;
    good.metrics.delay = 0.0036;
    good.metrics.riseTime = 0.0152;
    good.metrics.overshootPercent = 9.48;
    good.metrics.settlingTime = 0.0612;
    good.metrics.steadyStateError = -0.1234;
    good.metrics.peakCurrent = 4.654;
    // Differs from good only in the verdict and two absent figures, so the other rows must read
    // the same in both columns and the absent ones show a dash.
    StepRunView slow = good;
    slow.metrics.verdict = StepVerdict::notSettled;
    slow.metrics.settlingTime.reset();
    slow.metrics.peakCurrent.reset();
    const auto rows = stepFigureRows(en, {good, slow}, "rpm");
    struct Expect {
        const char* name;
        const char* good;
        const char* slow;
    };
    // The rounding is checked too: 9.48 becomes 9.5, -0.1234 becomes -0.123 and 4.654 becomes
    // 4.65. The unit passed in shows on the steady-state error alone.
    const std::vector<Expect> expected = {
        {"Step", "0→500", "0→500"},      {"Delay", "3.6 ms", "3.6 ms"},
        {"Rise", "15.2 ms", "15.2 ms"},  {"Overshoot", "9.5 %", "9.5 %"},
        {"Settling", "61.2 ms", "—"},    {"Steady-state error", "-0.123 rpm", "-0.123 rpm"},
        {"Peak current", "4.65 A", "—"}, {"Verdict", "settled", "not settled"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].values, (std::vector<std::string>{expected[i].good, expected[i].slow}))
            << expected[i].name;
    }
    EXPECT_EQ(stepFigureRows(zh, {good}, "rpm")[7].values.front(), "已稳定");
    EXPECT_EQ(stepRateText(en, 1999.7, true), "2000 Hz (drive)");
    EXPECT_EQ(stepRateText(zh, 1000, false), "1000 Hz (主机)");
}

TEST(StepTexts, TheConfirmationNamesLoopStepUnitAndHoldInTheUsersLanguage) {
    const CBLocalizations en(false);
    const CBLocalizations zh(true);
    // The loop picks both the leading word and the unit. Values are rounded to three decimals
    // without trailing zeros: 1.5708 becomes 1.571, while 0.1 stays 0.1.
    EXPECT_EQ(stepConfirmText(en, StepLoop::speed, 0, 500, 500),
              "Speed step from 0 to 500 rpm, held 500 ms");
    EXPECT_EQ(stepConfirmText(en, StepLoop::torque, 0.1, -0.25, 300),
              "Torque step from 0.1 to -0.25 N·m, held 300 ms");
    EXPECT_EQ(stepConfirmText(zh, StepLoop::position, 1.5708, 3.14159, 1000),
              "位置阶跃: 从1.571到3.142 rad, 保持1000 ms");
    // Rounded to three decimals this is zero, and the minus sign must go with the digits, or the
    // text would read -0.
    EXPECT_EQ(stepValueText(-0.0001), "0");
    EXPECT_EQ(stepLoopOfMode(1), StepLoop::torque);
    EXPECT_EQ(stepLoopOfMode(2), StepLoop::position);
    EXPECT_EQ(stepLoopOfMode(3), StepLoop::speed);  // MIT has no step of its own
}

}  // namespace
}  // namespace rovanta::testing
