#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace rovanta {

class CBLocalizations;

// The numbers an engineer reads off a step response: how long the loop waits, how fast it rises,
// how far it overshoots, when it settles and how far from the target it stays.
//
// The response is one measured value per data-log record, on a uniform time axis of
// `sampleRateHz` (the record rate measured over the capture). Every figure is measured against
// the step as the response saw it: from the response before the step (the mean of the samples
// before it) to the reference after it.
//
// - delay: from the step to the response having moved 2 % of the step towards the target (or four
//   times the noise before the step, where that is more), so it holds the loop's dead time and the
//   first moments of its rise;
// - rise time: from the first crossing of 10 % of the step to the first crossing of 90 %;
// - overshoot: how far the response goes beyond the target, in % of the step (0 when it does not);
// - settling time: from the step to the moment the response enters the band of ±2 % of the step
//   around the target and stays in it to the end of the capture;
// - steady-state error: the target less the mean of the last 10 % of the samples after the step;
// - peak current: the largest magnitude of the current after the step.
// Crossing times are interpolated between samples. Samples that are not finite (records lost on
// the way) are skipped.
//
// A response that does not do what a step asks is reported as such, never as a number that looks
// fine: one that never leaves its start (noResponse), one that ends on the wrong side of its start
// (wrongWay), one that never reaches 90 % (incompleteRise: no rise or settling time), and one that
// is still outside the band at the end or has not stayed in it for the last 10 % of the capture
// (notSettled: no settling time).
//
// Pure functions; any thread.
enum class StepVerdict {
    settled,
    notSettled,
    incompleteRise,
    noResponse,
    wrongWay,
    noStep,    // the target equals the start: nothing to measure
    tooShort,  // no sample after the step, or no rate
};

struct StepResponse {
    std::span<const double> response;
    // A, on the same axis; may be empty.
    std::span<const double> current;
    double sampleRateHz = 0;
    // Seconds from the first sample to the step.
    double stepAt = 0;
    // The reference after the step, in the response's unit.
    double target = 0;
    // The reference before the step: the start when no sample comes before the step.
    double previousTarget = 0;
};

struct StepMetrics {
    StepVerdict verdict = StepVerdict::tooShort;
    double sampleRateHz = 0;
    double startValue = 0;  // the response before the step
    double target = 0;
    double finalValue = 0;  // mean of the last 10 % after the step
    // Seconds from the step.
    std::optional<double> delay;
    std::optional<double> riseTime;
    std::optional<double> settlingTime;
    // The crossings of 10 % and 90 % of the step, seconds from the step (marks on a chart).
    std::optional<double> at10;
    std::optional<double> at90;
    std::optional<double> overshootPercent;
    double steadyStateError = 0;  // target - finalValue, in the response's unit
    std::optional<double> peakCurrent;
    // The band's half width in the response's unit (2 % of the step).
    double band = 0;

    [[nodiscard]] bool settled() const { return verdict == StepVerdict::settled; }
};

inline constexpr double kStepBandFraction = 0.02;
inline constexpr double kStepStartFraction = 0.02;

[[nodiscard]] StepMetrics measureStep(const StepResponse& step);

// The verdict's word for files and the command line ("settled", "not settled", "wrong way"...).
[[nodiscard]] std::string stepVerdictName(StepVerdict verdict);
// The verdict as a sentence for people, in the interface's language.
[[nodiscard]] std::string stepVerdictText(const CBLocalizations& texts, StepVerdict verdict);

}  // namespace rovanta
