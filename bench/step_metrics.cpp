// The step-response numbers of a long capture: 100,000 samples (50 s at the virtual drive's 2,000
// records per second), a noisy second-order response with its current. The goal: at most 5 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "motor/step_metrics.h"

using namespace rovanta;

namespace {

// Times measureStep on one synthetic step from 0 to 300; the samples are built once, before the
// timed loop.
constexpr std::size_t kSamples = 100'000;
constexpr double kRate = 2000.0;

void StepMetricsOf100kSamples(benchmark::State& state) {
    // The fixed seed gives every run the same noise, so timings compare like with like.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.5);
    const double wn = 2 * std::numbers::pi * 20, zeta = 0.6;
    // With zeta 0.6 the root is 0.8, so wd is about 100.5 rad/s; zeta must stay below 1, as the
    // response divides by this root.
    const double wd = wn * std::sqrt(1 - zeta * zeta);
    std::vector<double> response(kSamples), current(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        // Shifts time so that the step falls at t = 0: sample 200 is 200 / 2000 - 0.1 = 0, which
        // must agree with stepAt below.
        const double t = static_cast<double>(i) / kRate - 0.1;
        const double y = t < 0 ? 0.0
                               : 1.0 - std::exp(-zeta * wn * t) *
                                           (std::cos(wd * t) +
                                            zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * t));
        response[i] = 300.0 * y + noise(rng);
        current[i] = t < 0 ? 0.0 : 4.0 * std::exp(-t / 0.02);
    }
    const StepResponse step{.response = response,
                            .current = current,
                            .sampleRateHz = kRate,
                            .stepAt = 0.1,
                            .target = 300.0,
                            .previousTarget = 0.0};
    for (auto _ : state) {
        StepMetrics m = measureStep(step);
        // Keeps the compiler from dropping the otherwise unused result.
        benchmark::DoNotOptimize(m);
    }
    state.counters["samples"] = static_cast<double>(kSamples);
}
BENCHMARK(StepMetricsOf100kSamples)->Unit(benchmark::kMillisecond);

}  // namespace
