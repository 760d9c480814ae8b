/*
 * Turns finished steps into what the step page draws and writes. A StepOutcome becomes a
 * StepRunView, StepOverlay keeps these views per loop, and the point, mark and table functions
 * read from them. The overlay's run lists and counters are the only state kept between calls;
 * everything else works from its arguments alone. Times arrive in seconds and leave as
 * milliseconds, and absent or non-finite figures end as a dash.
 */
#include "pages/step/step_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/localizations.h"

namespace rovanta {

namespace {

// The enumerator's value is the index into both arrays of StepOverlay, which have three entries,
// so the StepLoop values must stay within 0 to 2.
std::size_t slotOf(StepLoop loop) {
    return static_cast<std::size_t>(loop);
}

// Undoes the sRGB curve of one 8-bit channel, giving 0 to 1; `shift` is 16 for red, 8 for green
// and 0 for blue. The alpha byte is never read.
double linear(std::uint32_t argb, int shift) {
    const double c = static_cast<double>((argb >> shift) & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t argb) {
    return 0.2126 * linear(argb, 16) + 0.7152 * linear(argb, 8) + 0.0722 * linear(argb, 0);
}

}  // namespace

// The samples are copied, so the view stays valid after the outcome is gone.
StepRunView stepRunViewOf(const StepOutcome& outcome, int number) {
    StepRunView v;
    v.number = number;
    v.loop = outcome.request.loop;
    v.previousTarget = outcome.startTarget;
    v.target = outcome.stepTarget;
    v.response = outcome.capture.response;
    v.sampleRateHz = outcome.capture.sampleRateHz;
    v.stepAt = outcome.capture.stepAt;
    v.rateFromDrive = outcome.capture.rateFromDrive;
    v.recordRateHz =
        v.rateFromDrive ? outcome.capture.recordRateFromDrive : outcome.capture.recordRateFromHost;
    // Without metrics the view keeps its defaults, and a start value of 0 is then no measurement.
    if (outcome.metrics) {
        v.metrics = *outcome.metrics;
        v.startValue = outcome.metrics->startValue;
    }
    return v;
}

// The returned reference holds until this run leaves the list, through clear() or five later steps
// of the same loop.
const StepRunView& StepOverlay::add(const StepOutcome& outcome) {
    const std::size_t slot = slotOf(outcome.request.loop);
    auto& runs = _runs[slot];
    // The counter rises before use, so a loop's first step is number 1.
    runs.push_front(stepRunViewOf(outcome, ++_numbers[slot]));
    while (runs.size() > kStepOverlayRuns) runs.pop_back();
    return runs.front();
}

const std::deque<StepRunView>& StepOverlay::runs(StepLoop loop) const {
    return _runs[slotOf(loop)];
}

// The counter stays as it is: after clearing steps 1 to 3 the next one is number 4, so a number is
// not used twice in a session.
void StepOverlay::clear(StepLoop loop) {
    _runs[slotOf(loop)].clear();
}

std::uint32_t stepRunColour(std::size_t index) {
    // Material 300 shades in an order that keeps neighbours apart: the newest light blue, then
    // orange, green, pink and purple. No amber (the marks) and no grey (the reference).
    static constexpr std::array<std::uint32_t, kStepOverlayRuns> kColours{
        0xFF4FC3F7, 0xFFFFB74D, 0xFF81C784, 0xFFF06292, 0xFFBA68C8};
    return kColours[index % kColours.size()];
}

double contrastRatio(std::uint32_t a, std::uint32_t b) {
    // The order of the colours does not matter. White on black gives (1 + 0.05) / (0 + 0.05) = 21,
    // a colour on itself 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<StepPoint> stepResponsePoints(const StepRunView& run) {
    std::vector<StepPoint> points;
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (!(run.sampleRateHz > 0))
        return points;
    points.reserve(run.response.size());
    for (std::size_t i = 0; i < run.response.size(); ++i) {
        // At 1000 Hz with the step at 0.1 s, sample 0 lands at -100 ms and sample 100 at 0.
        const double t = static_cast<double>(i) / run.sampleRateHz - run.stepAt;
        points.push_back({t * 1e3, run.response[i]});
    }
    return points;
}

std::vector<StepPoint> stepReferencePoints(double previousTarget, double target, double fromMs,
                                           double toMs) {
    std::vector<StepPoint> points;
    if (fromMs < 0)
        points.push_back({fromMs, previousTarget});
    // Two points at 0 draw the vertical edge. From 0 to 500 over [-100, 400] the line runs (-100,
    // 0), (0, 0), (0, 500), (400, 500).
    points.push_back({0, previousTarget});
    points.push_back({0, target});
    if (toMs > 0)
        points.push_back({toMs, target});
    return points;
}

std::vector<StepMark> stepMarks(const CBLocalizations& texts, const StepMetrics& m) {
    std::vector<StepMark> marks;
    // Signed, and measured from where the response began rather than from the previous target:
    // from 500 down to 100 the span is -400 and the 10 % mark sits at 460.
    const double span = m.target - m.startValue;
    if (m.at10)
        marks.push_back({*m.at10 * 1e3, m.startValue + 0.1 * span, "10 %"});
    if (m.at90)
        marks.push_back({*m.at90 * 1e3, m.startValue + 0.9 * span, "90 %"});
    // This mark sits on the target, not on the response's value at that moment.
    if (m.settlingTime)
        marks.push_back({*m.settlingTime * 1e3, m.target, texts.toLocal("已稳定")});
    return marks;
}

std::vector<int> markLabelRows(const std::vector<double>& centres,
                               const std::vector<double>& widths, double gap) {
    // Per row, the spans taken so far.
    std::vector<std::vector<std::pair<double, double>>> rows;
    std::vector<int> placed;
    // Labels are placed in the order given, and a placed one never moves. Centres 100, 120, 200
    // with widths of 40 and a gap of 5 give rows 0, 1, 0: the second overlaps the first, the third
    // clears it.
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double w = i < widths.size() ? widths[i] : 0;
        const double left = centres[i] - w / 2, right = centres[i] + w / 2;
        std::size_t row = 0;
        for (; row < rows.size(); ++row) {
            const bool clear = std::all_of(rows[row].begin(), rows[row].end(), [&](auto span) {
                return right + gap <= span.first || left >= span.second + gap;
            });
            if (clear)
                break;
        }
        // No row had room, or none exists yet, so a new one opens below.
        if (row == rows.size())
            rows.emplace_back();
        rows[row].push_back({left, right});
        placed.push_back(static_cast<int>(row));
    }
    return placed;
}

std::string stepValueText(double v) {
    if (!std::isfinite(v))
        return "—";
    char text[64];
    // Adding 0.0 turns a negative zero into a plain one.
    std::snprintf(text, sizeof text, "%.3f", v + 0.0);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    // A small negative still rounds to minus zero: -0.0004 prints as "-0.000" and is stripped to
    // "-0".
    return out == "-0" ? "0" : out;
}

std::string figureText(const std::optional<double>& v, int places, const std::string& unit) {
    if (!v || !std::isfinite(*v))
        return "—";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, *v + 0.0);
    std::string out = text;
    // With no decimals there is no point, and stripping zeros would turn 2000 into 2.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    if (out == "-0")
        out = "0";
    return unit.empty() ? out : out + " " + unit;
}

std::string stepVerdictWord(const CBLocalizations& texts, StepVerdict verdict) {
    switch (verdict) {
        case StepVerdict::settled:
            return texts.toLocal("已稳定");
        case StepVerdict::notSettled:
            return texts.toLocal("未稳定");
        case StepVerdict::incompleteRise:
            return texts.toLocal("上升不完整");
        case StepVerdict::noResponse:
            return texts.toLocal("无响应");
        case StepVerdict::wrongWay:
            return texts.toLocal("方向相反");
        case StepVerdict::noStep:
            return texts.toLocal("无阶跃");
        case StepVerdict::tooShort:
            return texts.toLocal("数据太短");
    }
    // Reached only by a value outside the named verdicts.
    return {};
}

std::vector<StepFigureRow> stepFigureRows(const CBLocalizations& texts,
                                          const std::deque<StepRunView>& runs,
                                          const std::string& unit) {
    // An absent time stays absent, so figureText shows the dash instead of 0 ms.
    auto ms = [](const std::optional<double>& s) {
        return s ? std::optional<double>(*s * 1e3) : std::nullopt;
    };
    // The order here must match the indices 0 to 7 filled below. With no runs the names remain,
    // without values.
    std::vector<StepFigureRow> rows = {
        {texts.toLocal("阶跃"), {}},     {texts.toLocal("延迟"), {}},
        {texts.toLocal("上升时间"), {}}, {texts.toLocal("超调"), {}},
        {texts.toLocal("调节时间"), {}}, {texts.toLocal("稳态误差"), {}},
        {texts.toLocal("峰值电流"), {}}, {texts.toLocal("结论"), {}},
    };
    // Each run adds one value to every row, absent figures included, so a column's index is also
    // the run's index for stepRunColour.
    for (const StepRunView& r : runs) {
        const StepMetrics& m = r.metrics;
        rows[0].values.push_back(stepValueText(r.previousTarget) + "→" + stepValueText(r.target));
        rows[1].values.push_back(figureText(ms(m.delay), 1, "ms"));
        rows[2].values.push_back(figureText(ms(m.riseTime), 1, "ms"));
        rows[3].values.push_back(figureText(m.overshootPercent, 1, "%"));
        rows[4].values.push_back(figureText(ms(m.settlingTime), 1, "ms"));
        rows[5].values.push_back(figureText(m.steadyStateError, 3, unit));
        rows[6].values.push_back(figureText(m.peakCurrent, 2, "A"));
        rows[7].values.push_back(stepVerdictWord(texts, m.verdict));
    }
    return rows;
}

std::string stepRateText(const CBLocalizations& texts, double rateHz, bool fromDrive) {
    return filledText(texts.toLocal(fromDrive ? "%1 Hz (驱动器)" : "%1 Hz (主机)"),
                      {figureText(rateHz, 0, "")});
}

std::string stepConfirmText(const CBLocalizations& texts, StepLoop loop, double from, double to,
                            int holdMs) {
    // Each loop has a whole sentence of its own to translate; %1 and %2 are the targets, %3 the
    // unit, %4 the hold.
    const char* pattern = loop == StepLoop::speed    ? "速度阶跃: 从%1到%2 %3, 保持%4 ms"
                          : loop == StepLoop::torque ? "力矩阶跃: 从%1到%2 %3, 保持%4 ms"
                                                     : "位置阶跃: 从%1到%2 %3, 保持%4 ms";
    return filledText(texts.toLocal(pattern), {stepValueText(from), stepValueText(to),
                                               stepLoopUnit(loop), std::to_string(holdMs)});
}

StepLoop stepLoopOfMode(int controlMode) {
    switch (controlMode) {
        case 1:
            return StepLoop::torque;
        case 2:
            return StepLoop::position;
        // Unknown numbers land here too, so the result is always a loop that can be stepped.
        default:
            return StepLoop::speed;
    }
}

}  // namespace rovanta
