#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "motor/step_metrics.h"
#include "motor/step_run.h"

namespace rovanta {

class CBLocalizations;

// The step page's arithmetic and words, apart from its widgets: pure functions and one small
// container, any thread.

// The earlier steps of a loop kept on the chart beside the newest.
inline constexpr std::size_t kStepOverlayRuns = 5;

// One completed step as the chart and the table show it.
struct StepRunView {
    int number = 0;  // 1, 2, 3... per loop, for the session
    StepLoop loop = StepLoop::speed;
    double previousTarget = 0;  // the reference before and after the step, the loop's unit
    double target = 0;
    double startValue = 0;  // the response before the step, from the metrics
    std::vector<double> response;
    double sampleRateHz = 0;
    double stepAt = 0;  // s from the first sample
    double recordRateHz = 0;
    bool rateFromDrive = false;
    StepMetrics metrics;
};

// The view of a completed step's outcome (which must hold metrics).
[[nodiscard]] StepRunView stepRunViewOf(const StepOutcome& outcome, int number);

// The steps of each loop, newest first, at most kStepOverlayRuns: a sixth drops the oldest. Kept
// for the session, so two tunings compare after the page was closed and opened again.
class StepOverlay {
public:
    // Adds a completed step of its loop and gives it the loop's next number.
    const StepRunView& add(const StepOutcome& outcome);
    [[nodiscard]] const std::deque<StepRunView>& runs(StepLoop loop) const;
    void clear(StepLoop loop);

private:
    std::deque<StepRunView> _runs[3];
    int _numbers[3] = {0, 0, 0};
};

// The colour of the run at `index` of an overlay (0 the newest), as ARGB: bright shades far apart
// in hue, each readable on the page colour 0xFF16191E and unlike the reference and the marks.
[[nodiscard]] std::uint32_t stepRunColour(std::size_t index);
inline constexpr std::uint32_t kStepReferenceColour = 0xFFB0BEC5;  // blue grey
inline constexpr std::uint32_t kStepMarkColour = 0xFFFFD740;       // amber
inline constexpr std::uint32_t kStepPageColour = 0xFF16191E;
// WCAG's contrast ratio of two opaque colours, 1 to 21.
[[nodiscard]] double contrastRatio(std::uint32_t a, std::uint32_t b);

// A point of the chart: x in ms from the step, y in the loop's unit.
struct StepPoint {
    double ms = 0;
    double value = 0;
};
// The response on the chart's axis; samples that are not finite break the line (NaN kept).
[[nodiscard]] std::vector<StepPoint> stepResponsePoints(const StepRunView& run);
// The reference: the previous target until the step, the target after it, over [fromMs, toMs].
[[nodiscard]] std::vector<StepPoint> stepReferencePoints(double previousTarget, double target,
                                                         double fromMs, double toMs);

// A mark on the response: where it crossed 10 % and 90 % of the step, and where it settled.
struct StepMark {
    double ms = 0;
    double value = 0;
    std::string label;  // "10 %", "90 %", the settled word
};
[[nodiscard]] std::vector<StepMark> stepMarks(const CBLocalizations& texts,
                                              const StepMetrics& metrics);

// The row of labels above the plot each mark's label goes to (0 the top one), so that no two
// labels of a row overlap: each label, `widths[i]` wide and centred on `centres[i]` (pixels), goes
// to the first row where it keeps `gap` from every label already there.
[[nodiscard]] std::vector<int> markLabelRows(const std::vector<double>& centres,
                                             const std::vector<double>& widths, double gap);

// The table beside the chart: one row per figure, one column per run.
struct StepFigureRow {
    std::string name;
    std::vector<std::string> values;  // per run, newest first
};
[[nodiscard]] std::vector<StepFigureRow> stepFigureRows(const CBLocalizations& texts,
                                                        const std::deque<StepRunView>& runs,
                                                        const std::string& unit);
// A figure as the table shows it: milliseconds with up to `places` decimals; "—" when absent.
[[nodiscard]] std::string figureText(const std::optional<double>& v, int places,
                                     const std::string& unit);
// The verdict in a word or two of the interface's language.
[[nodiscard]] std::string stepVerdictWord(const CBLocalizations& texts, StepVerdict verdict);

// "2000 Hz (drive)": the record rate and the clock it came from.
[[nodiscard]] std::string stepRateText(const CBLocalizations& texts, double rateHz, bool fromDrive);

// The confirmation that names the step: "speed step from 0 to 500 rpm, held 500 ms".
[[nodiscard]] std::string stepConfirmText(const CBLocalizations& texts, StepLoop loop, double from,
                                          double to, int holdMs);

// A loop's number as the text of a value: up to three decimals, trailing zeros dropped.
[[nodiscard]] std::string stepValueText(double v);

// The loop a control mode steps: speed, torque or position; the MIT mode has none (speed).
[[nodiscard]] StepLoop stepLoopOfMode(int controlMode);

// The bounds of the hold, ms.
inline constexpr int kStepHoldMinMs = 50;
inline constexpr int kStepHoldMaxMs = 5000;
inline constexpr int kStepHoldDefaultMs = 500;

}  // namespace rovanta
