#include "motor/step_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/localizations.h"

namespace rovanta {

namespace {

// The noise before the step counts as this many standard deviations when the response's start is
// looked for, so a noisy stream does not "start" on its noise.
constexpr double kNoiseDeviations = 4.0;
// The share of the samples after the step that the final value is taken from, and that the
// response must spend in the band before the end for it to count as settled.
constexpr double kTailFraction = 0.10;
constexpr std::size_t kMinTailSamples = 3;

bool finite(double v) {
    return std::isfinite(v);
}

// Where the parabola through (0, a), (1, b), (2, c) reaches `level` between 0 and 1, or nothing.
std::optional<double> parabolaCrossing(double a, double b, double c, double level) {
    // y(u) = a + p u + q u^2
    const double q = (a - 2 * b + c) / 2;
    const double p = b - a - q;
    const double k = a - level;
    if (std::abs(q) < 1e-12 * (std::abs(p) + 1e-300))
        return std::nullopt;
    const double disc = p * p - 4 * q * k;
    if (disc < 0)
        return std::nullopt;
    const double root = std::sqrt(disc);
    for (double u : {(-p + root) / (2 * q), (-p - root) / (2 * q)}) {
        if (u >= 0 && u <= 1)
            return u;
    }
    return std::nullopt;
}

// The first time at or after sample `from` at which the normalised response reaches `level`
// going up, interpolated from the finite sample before; seconds from the first sample.
std::optional<double> firstCrossing(const std::vector<double>& e, std::size_t from, double level,
                                    double period) {
    std::optional<std::size_t> previous;
    if (from > 0) {
        for (std::size_t k = from; k-- > 0;) {
            if (finite(e[k])) {
                previous = k;
                break;
            }
        }
    }
    for (std::size_t i = from; i < e.size(); ++i) {
        if (!finite(e[i]))
            continue;
        if (e[i] >= level) {
            if (!previous || e[*previous] >= level)
                return static_cast<double>(i) * period;
            const double a = e[*previous], b = e[i];
            const double ti = static_cast<double>(*previous) * period;
            const double gap = static_cast<double>(i - *previous) * period;
            const double linear = ti + (level - a) / (b - a) * gap;
            // A smooth response bends between samples: the parabola through the two samples
            // around the crossing and the next one places it better, where it crosses inside.
            if (i + 1 < e.size() && finite(e[i + 1]) && *previous + 1 == i) {
                if (auto t = parabolaCrossing(a, b, e[i + 1], level))
                    return ti + *t * period;
            }
            return linear;
        }
        previous = i;
    }
    return std::nullopt;
}

}  // namespace

StepMetrics measureStep(const StepResponse& step) {
    StepMetrics m;
    m.sampleRateHz = step.sampleRateHz;
    m.target = step.target;
    const std::size_t n = step.response.size();
    if (!(step.sampleRateHz > 0) || !finite(step.sampleRateHz) || !finite(step.stepAt) ||
        !finite(step.target)) {
        return m;
    }
    const double period = 1.0 / step.sampleRateHz;
    // The first sample at or after the step.
    const double firstAfter = std::ceil(std::max(0.0, step.stepAt) * step.sampleRateHz - 1e-9);
    const auto i0 = static_cast<std::size_t>(std::min(firstAfter, static_cast<double>(n)));

    // The start: the mean and spread of the samples before the step.
    double sum = 0, sumSq = 0;
    std::size_t before = 0;
    for (std::size_t i = 0; i < i0; ++i) {
        const double v = step.response[i];
        if (finite(v)) {
            sum += v;
            sumSq += v * v;
            ++before;
        }
    }
    m.startValue = before > 0 ? sum / static_cast<double>(before) : step.previousTarget;
    const double spread = before > 1 ? std::sqrt(std::max(0.0, sumSq / static_cast<double>(before) -
                                                                   m.startValue * m.startValue))
                                     : 0.0;

    std::size_t after = 0;
    for (std::size_t i = i0; i < n; ++i) after += finite(step.response[i]) ? 1 : 0;
    if (after == 0)
        return m;

    const double size = step.target - m.startValue;
    m.band = std::abs(size) * kStepBandFraction;
    // The final value: the mean of the last tenth of the samples after the step.
    const std::size_t tail = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(static_cast<double>(after) * kTailFraction)));
    {
        double tailSum = 0;
        std::size_t taken = 0;
        for (std::size_t i = n; i-- > i0 && taken < tail;) {
            if (finite(step.response[i])) {
                tailSum += step.response[i];
                ++taken;
            }
        }
        m.finalValue = tailSum / static_cast<double>(taken);
    }
    m.steadyStateError = step.target - m.finalValue;

    if (!step.current.empty()) {
        double peak = -1;
        for (std::size_t i = i0; i < std::min(n, step.current.size()); ++i) {
            if (finite(step.current[i]))
                peak = std::max(peak, std::abs(step.current[i]));
        }
        if (peak >= 0)
            m.peakCurrent = peak;
    }

    const double scale = std::max({std::abs(step.target), std::abs(m.startValue), 1.0});
    if (std::abs(size) <= 1e-12 * scale) {
        m.verdict = StepVerdict::noStep;
        return m;
    }

    // The response as a share of the step: 0 at the start, 1 at the target.
    std::vector<double> e(n);
    for (std::size_t i = 0; i < n; ++i) e[i] = (step.response[i] - m.startValue) / size;
    const double finalShare = (m.finalValue - m.startValue) / size;
    const double startLevel =
        std::max(kStepStartFraction, kNoiseDeviations * spread / std::abs(size));

    double peakShare = -std::numeric_limits<double>::infinity();
    for (std::size_t i = i0; i < n; ++i)
        if (finite(e[i]))
            peakShare = std::max(peakShare, e[i]);
    m.overshootPercent = std::max(0.0, peakShare - 1.0) * 100.0;

    auto fromStep = [&](std::optional<double> t) -> std::optional<double> {
        if (!t)
            return std::nullopt;
        return std::max(0.0, *t - step.stepAt);
    };
    m.delay = fromStep(firstCrossing(e, i0, startLevel, period));
    if (finalShare <= -startLevel) {
        m.verdict = StepVerdict::wrongWay;
        return m;
    }
    if (!m.delay) {
        m.verdict = StepVerdict::noResponse;
        return m;
    }
    m.at10 = fromStep(firstCrossing(e, i0, 0.1, period));
    m.at90 = fromStep(firstCrossing(e, i0, 0.9, period));
    if (!m.at90) {
        m.verdict = StepVerdict::incompleteRise;
        return m;
    }
    m.riseTime = *m.at90 - m.at10.value_or(0.0);

    // Settling: the last sample outside the band; the response settles where it comes back in.
    std::optional<std::size_t> lastOut;
    for (std::size_t i = n; i-- > i0;) {
        if (finite(e[i]) && std::abs(e[i] - 1.0) > kStepBandFraction) {
            lastOut = i;
            break;
        }
    }
    std::size_t inBand = 0;
    for (std::size_t i = lastOut ? *lastOut + 1 : i0; i < n; ++i) inBand += finite(e[i]) ? 1 : 0;
    if (inBand < std::max(kMinTailSamples, tail)) {
        m.verdict = StepVerdict::notSettled;
        return m;
    }
    double settleAt = static_cast<double>(i0) * period;
    if (lastOut) {
        std::size_t next = *lastOut + 1;
        while (next < n && !finite(e[next])) ++next;
        const double a = e[*lastOut] - 1.0, b = e[next] - 1.0;
        const double edge = a > 0 ? kStepBandFraction : -kStepBandFraction;
        const double ta = static_cast<double>(*lastOut) * period;
        const double gap = static_cast<double>(next - *lastOut) * period;
        settleAt = ta + (edge - a) / (b - a) * gap;
    }
    m.settlingTime = std::max(0.0, settleAt - step.stepAt);
    m.verdict = StepVerdict::settled;
    return m;
}

std::string stepVerdictName(StepVerdict verdict) {
    switch (verdict) {
        case StepVerdict::settled:
            return "settled";
        case StepVerdict::notSettled:
            return "not settled";
        case StepVerdict::incompleteRise:
            return "incomplete rise";
        case StepVerdict::noResponse:
            return "no response";
        case StepVerdict::wrongWay:
            return "wrong way";
        case StepVerdict::noStep:
            return "no step";
        case StepVerdict::tooShort:
            return "too short";
    }
    return "too short";
}

std::string stepVerdictText(const CBLocalizations& texts, StepVerdict verdict) {
    switch (verdict) {
        case StepVerdict::settled:
            return texts.toLocal("已稳定");
        case StepVerdict::notSettled:
            return texts.toLocal("保持时间内未稳定到±2%带内");
        case StepVerdict::incompleteRise:
            return texts.toLocal("响应未升至阶跃的90%");
        case StepVerdict::noResponse:
            return texts.toLocal("响应未离开起点");
        case StepVerdict::wrongWay:
            return texts.toLocal("响应朝反方向运动");
        case StepVerdict::noStep:
            return texts.toLocal("目标与起点相同, 无阶跃可测");
        case StepVerdict::tooShort:
            return texts.toLocal("阶跃后没有数据");
    }
    return {};
}

}  // namespace rovanta
