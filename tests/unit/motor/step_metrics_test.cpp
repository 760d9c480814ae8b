// The step-response numbers on synthetic responses whose figures are known in closed form: first
// and second order, with a dead time, with noise, clipped, and the responses that must not be
// given a number that looks fine.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "motor/step_metrics.h"

using namespace rovanta;

namespace {

constexpr double kRate = 2000.0;  // the virtual drive's record rate
constexpr double kStepAt = 0.1;   // 100 ms of samples before the step
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A unit step's response, 0 before the step, t in seconds after it.
using Shape = std::function<double(double t)>;

Shape firstOrder(double tau, double dead = 0) {
    return [=](double t) { return t <= dead ? 0.0 : 1.0 - std::exp(-(t - dead) / tau); };
}

// y'' + 2 zeta wn y' + wn^2 y = wn^2 u(t - dead), at rest before; 0 < zeta < 1.
Shape secondOrder(double wn, double zeta, double dead = 0) {
    return [=](double t) {
        if (t <= dead)
            return 0.0;
        const double s = t - dead;
        const double wd = wn * std::sqrt(1 - zeta * zeta);
        return 1.0 - std::exp(-zeta * wn * s) *
                         (std::cos(wd * s) + zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * s));
    };
}

// The first time the shape reaches `level`, found on a 1 us grid and refined by bisection.
double firstTimeAt(const Shape& y, double level, double horizon) {
    double t = 0;
    const double dt = 1e-6;
    while (t < horizon && y(t + dt) < level) t += dt;
    double lo = t, hi = t + dt;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (y(mid) < level ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The last time the shape is outside the band of `band` around 1, before `horizon`.
double lastTimeOutside(const Shape& y, double band, double horizon) {
    const double dt = 1e-6;
    double t = horizon;
    while (t > 0 && std::abs(y(t) - 1.0) <= band) t -= dt;
    double lo = t, hi = t + dt;  // outside at lo, inside at hi
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (std::abs(y(mid) - 1.0) > band ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

struct Sampled {
    std::vector<double> response;
    std::vector<double> current;
};

// Samples `shape` scaled from `from` to `to`, the step at kStepAt, for `hold` seconds after it.
Sampled sample(const Shape& shape, double from, double to, double hold, double noise = 0,
               unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Sampled s;
    const auto n = static_cast<std::size_t>(std::llround((kStepAt + hold) * kRate));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate - kStepAt;
        const double y = t < 0 ? 0.0 : shape(t);
        s.response.push_back(from + (to - from) * y + noise * gauss(rng));
        // A current that jumps to 3 A with the step and decays.
        s.current.push_back(t < 0 ? 0.1 : 3.0 * std::exp(-t / 0.05));
    }
    return s;
}

StepMetrics measure(const Sampled& s, double from, double to) {
    return measureStep({.response = s.response,
                        .current = s.current,
                        .sampleRateHz = kRate,
                        .stepAt = kStepAt,
                        .target = to,
                        .previousTarget = from});
}

void expectWithin(const std::optional<double>& got, double want, double relative,
                  const std::string& what) {
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_NEAR(*got, want, std::abs(want) * relative) << what;
}

}  // namespace

TEST(StepMetrics, KnownResponsesGiveTheirClosedFormFigures) {
    const double wn = 2 * std::numbers::pi * 20;
    struct Case {
        const char* name;
        Shape shape;
        double from, to, hold, noise;
        double relative;  // tolerance of the times
    };
    const std::vector<Case> cases = {
        {"first order, 20 ms", firstOrder(0.020), 0, 300, 0.5, 0, 0.005},
        {"first order downwards", firstOrder(0.020), 300, 120, 0.5, 0, 0.005},
        {"first order with 5 ms dead time", firstOrder(0.020, 0.005), 0, 300, 0.5, 0, 0.005},
        {"second order, zeta 0.5", secondOrder(wn, 0.5), 0, 2.0, 0.5, 0, 0.01},
        {"second order, zeta 0.7, 2 ms dead time", secondOrder(wn, 0.7, 0.002), -50, 250, 0.5, 0,
         0.01},
        // Noise of 0.25 % of the step: the times move by a few samples' worth at most.
        {"second order with noise", secondOrder(wn, 0.6, 0.002), 0, 300, 0.5, 0.75, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = measure(sample(c.shape, c.from, c.to, c.hold, c.noise), c.from, c.to);
        EXPECT_EQ(m.verdict, StepVerdict::settled);
        EXPECT_DOUBLE_EQ(m.sampleRateHz, kRate);
        const double t10 = firstTimeAt(c.shape, 0.1, c.hold);
        const double t90 = firstTimeAt(c.shape, 0.9, c.hold);
        double peak = 0;
        for (double t = 0; t < c.hold; t += 1e-6) peak = std::max(peak, c.shape(t));
        expectWithin(m.riseTime, t90 - t10, c.relative, "rise time");
        expectWithin(m.at10, t10, c.relative, "10 %");
        expectWithin(m.delay, firstTimeAt(c.shape, kStepStartFraction, c.hold),
                     c.noise > 0 ? 0.1 : c.relative, "delay");
        expectWithin(m.settlingTime, lastTimeOutside(c.shape, kStepBandFraction, c.hold),
                     c.relative, "settling time");
        ASSERT_TRUE(m.overshootPercent.has_value());
        EXPECT_NEAR(*m.overshootPercent, (peak - 1.0) * 100.0,
                    0.05 + 400 * c.noise / std::abs(c.to - c.from));
        EXPECT_NEAR(m.steadyStateError, 0.0, 0.002 * std::abs(c.to - c.from) + c.noise);
        EXPECT_NEAR(m.band, 0.02 * std::abs(c.to - c.from), 0.01 * std::abs(c.to - c.from));
        expectWithin(m.peakCurrent, 3.0, 1e-9, "peak current");
    }
}

TEST(StepMetrics, SecondOrderOvershootIsTheClosedFormOne) {
    // exp(-pi zeta / sqrt(1 - zeta^2)): 16.30 % at zeta 0.5, 4.60 % at 0.7.
    for (double zeta : {0.3, 0.5, 0.7}) {
        const auto shape = secondOrder(2 * std::numbers::pi * 10, zeta);
        const auto m = measure(sample(shape, 0, 1, 1.0), 0, 1);
        ASSERT_TRUE(m.overshootPercent.has_value());
        EXPECT_NEAR(*m.overshootPercent,
                    100 * std::exp(-std::numbers::pi * zeta / std::sqrt(1 - zeta * zeta)), 0.05)
            << "zeta " << zeta;
    }
}

TEST(StepMetrics, FirstOrderFiguresAreTauTimesTheirLogarithms) {
    // Rise 10 % to 90 %: tau ln 9; into the 2 % band: tau ln 50; 2 % of the way: tau ln(1/0.98).
    const double tau = 0.030;
    const auto m = measure(sample(firstOrder(tau), 0, 100, 0.6), 0, 100);
    expectWithin(m.riseTime, tau * std::log(9.0), 0.005, "rise");
    expectWithin(m.settlingTime, tau * std::log(50.0), 0.005, "settling");
    expectWithin(m.delay, tau * std::log(1 / 0.98), 0.02, "delay");
    EXPECT_DOUBLE_EQ(*m.overshootPercent, 0.0);
}

TEST(StepMetrics, ResponsesThatDoNotDoWhatTheStepAskedAreSaidSo) {
    const double wn = 2 * std::numbers::pi * 20;
    struct Case {
        const char* name;
        Shape shape;
        StepVerdict verdict;
        bool rise, settle;
    };
    const std::vector<Case> cases = {
        // Clipped at 80 % of the step (a saturated loop): it never reaches 90 %.
        {"clipped", [](double t) { return std::min(0.8, 1.0 - std::exp(-t / 0.02)); },
         StepVerdict::incompleteRise, false, false},
        {"wrong way", [](double t) { return -(1.0 - std::exp(-t / 0.02)); }, StepVerdict::wrongWay,
         false, false},
        {"never moves", [](double) { return 0.0; }, StepVerdict::noResponse, false, false},
        // Rises and rings on: a lightly damped loop inside the hold.
        {"rings", secondOrder(wn, 0.01), StepVerdict::notSettled, true, false},
        // Settles only in the last few samples: not long enough in the band to count.
        {"settles at the end", firstOrder(0.5 / std::log(50.0) * 0.99), StepVerdict::notSettled,
         true, false},
        // Creeps away from the target after reaching it.
        {"drifts off", [](double t) { return (1.0 - std::exp(-t / 0.01)) + 0.2 * t; },
         StepVerdict::notSettled, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = sample(c.shape, 10, 60, 0.5);
        const auto m = measure(s, 10, 60);
        EXPECT_EQ(m.verdict, c.verdict);
        EXPECT_EQ(m.riseTime.has_value(), c.rise);
        EXPECT_EQ(m.settlingTime.has_value(), c.settle);
        EXPECT_FALSE(m.settled());
    }
    const auto clipped = measure(sample(cases[0].shape, 10, 60, 0.5), 10, 60);
    EXPECT_NEAR(clipped.steadyStateError, 10.0, 0.01);  // stuck at 50 of 60
}

TEST(StepMetrics, LostRecordsAreSkippedAndTheFiguresStay) {
    const auto shape = secondOrder(2 * std::numbers::pi * 20, 0.6, 0.002);
    auto whole = sample(shape, 0, 300, 0.5);
    auto holed = whole;
    // A lost packet of 16 records in the middle of the rise, and one in the hold.
    for (std::size_t i = 210; i < 226; ++i) holed.response[i] = kNaN;
    for (std::size_t i = 800; i < 816; ++i) holed.response[i] = kNaN;
    const auto a = measure(whole, 0, 300), b = measure(holed, 0, 300);
    EXPECT_EQ(b.verdict, StepVerdict::settled);
    expectWithin(b.riseTime, *a.riseTime, 0.05, "rise");
    expectWithin(b.settlingTime, *a.settlingTime, 0.01, "settling");
    EXPECT_NEAR(b.steadyStateError, a.steadyStateError, 1e-9);
}

TEST(StepMetrics, WithoutSamplesOrRateNothingIsMeasured) {
    const std::vector<double> before(200, 1.0);
    StepResponse onlyBefore{.response = before,
                            .current = {},
                            .sampleRateHz = kRate,
                            .stepAt = 0.2,
                            .target = 2,
                            .previousTarget = 0};
    EXPECT_EQ(measureStep(onlyBefore).verdict, StepVerdict::tooShort);
    StepResponse noRate{.response = before,
                        .current = {},
                        .sampleRateHz = 0,
                        .stepAt = 0.01,
                        .target = 2,
                        .previousTarget = 0};
    EXPECT_EQ(measureStep(noRate).verdict, StepVerdict::tooShort);
    StepResponse same{.response = before,
                      .current = {},
                      .sampleRateHz = kRate,
                      .stepAt = 0.01,
                      .target = 1,
                      .previousTarget = 0};
    EXPECT_EQ(measureStep(same).verdict, StepVerdict::noStep);
    // No sample before the step: the previous target stands for the start.
    const auto s = sample(firstOrder(0.01), 5, 10, 0.3);
    std::vector<double> afterOnly(s.response.begin() + 200, s.response.end());
    const auto m = measureStep({.response = afterOnly,
                                .current = {},
                                .sampleRateHz = kRate,
                                .stepAt = 0,
                                .target = 10,
                                .previousTarget = 5});
    EXPECT_EQ(m.verdict, StepVerdict::settled);
    EXPECT_DOUBLE_EQ(m.startValue, 5.0);
    expectWithin(m.riseTime, 0.01 * std::log(9.0), 0.01, "rise");
}

TEST(StepMetrics, VerdictsReadInBothLanguages) {
    const CBLocalizations en(false), zh(true);
    for (auto v : {StepVerdict::settled, StepVerdict::notSettled, StepVerdict::incompleteRise,
                   StepVerdict::noResponse, StepVerdict::wrongWay, StepVerdict::noStep,
                   StepVerdict::tooShort}) {
        EXPECT_FALSE(stepVerdictText(en, v).empty());
        EXPECT_NE(stepVerdictText(en, v), stepVerdictText(zh, v));
    }
    EXPECT_EQ(stepVerdictText(en, StepVerdict::notSettled),
              "did not settle into the ±2 % band within the hold");
}
