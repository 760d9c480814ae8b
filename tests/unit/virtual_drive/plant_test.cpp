// The plant's loops: the integration reproduces the closed form the figures come from, and the
// motor model's speed, current and position follow it once the plant is on.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "link/protocol_vocabulary.h"
#include "virtual_drive/lib/drive_config.h"
#include "virtual_drive/lib/motor_model.h"
#include "virtual_drive/lib/plant.h"
#include "virtual_drive/lib/program_options.h"

namespace rovanta::vdrive {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(Plant, TheIntegratedLoopIsTheClosedForm) {
    const std::vector<LoopResponse> loops = {
        {20.0, 0.6, 0.002}, {50.0, 0.7, 0.001}, {3.0, 0.7, 0.002},
        {10.0, 0.2, 0.0},   {15.0, 1.0, 0.003}, {8.0, 2.5, 0.0005},
    };
    for (const LoopResponse& r : loops) {
        SCOPED_TRACE(testing::Message() << r.naturalHz << " Hz, damping " << r.damping << ", "
                                        << r.deadTimeS * 1000 << " ms");
        LoopPlant loop(r);
        // At rest at 5 for a while, then a step to 8 at an instant between sampling steps.
        loop.reset(0.0, 5.0, 0.0);
        loop.advanceTo(0.0103);
        const double at = 0.01234;
        loop.follow(at, 5.0, 8.0, 0.0);
        double worst = 0;
        for (double t = 0.0105; t < 1.0; t += 0.00037) {
            loop.advanceTo(t);
            worst =
                std::max(worst, std::abs(loop.value() - (5.0 + 3.0 * unitStepResponse(r, t - at))));
        }
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(Plant, ARampedReferenceIsFollowedToItsEnd) {
    LoopPlant loop({20.0, 0.6, 0.002});
    loop.reset(0, 0, 0);
    loop.follow(0.1, 0, 10, 0.2);
    loop.advanceTo(0.2);
    // Half way through the ramp the loop lags it by about 2 zeta / wn of its slope and its dead
    // time: 50 /s x (9.5 ms + 2 ms).
    EXPECT_NEAR(loop.value(), 5.0 - 50.0 * (2 * 0.6 / (2 * kPi * 20) + 0.002), 0.05);
    loop.advanceTo(1.0);
    EXPECT_NEAR(loop.value(), 10.0, 1e-6);
    EXPECT_NEAR(loop.rate(), 0.0, 1e-6);
}

TEST(Plant, FiguresOfTheClosedForm) {
    // The overshoot exp(-pi zeta / sqrt(1 - zeta^2)), the dead time inside the delay, and no
    // overshoot from critical damping on.
    const auto f = analyticStep({20.0, 0.6, 0.002});
    EXPECT_NEAR(f.overshootPercent, 100 * std::exp(-kPi * 0.6 / 0.8), 1e-9);
    EXPECT_GT(f.delayS, 0.002);
    EXPECT_LT(f.delayS, 0.002 + f.riseTimeS / 2);
    EXPECT_DOUBLE_EQ(analyticStep({20.0, 1.0, 0}).overshootPercent, 0.0);
    // With the band edge reached exactly at the figures' times.
    const LoopResponse r{20.0, 0.6, 0.002};
    EXPECT_NEAR(std::abs(unitStepResponse(r, f.settlingTimeS) - 1.0), 0.02, 1e-6);
    EXPECT_NEAR(unitStepResponse(r, f.delayS), 0.02, 1e-6);
    for (double t = f.settlingTimeS + 1e-4; t < 1.0; t += 1e-4)
        ASSERT_LE(std::abs(unitStepResponse(r, t) - 1.0), 0.02) << t;
}

class PlantMotor : public ::testing::Test {
protected:
    void SetUp() override {
        model.setPlant(options);
        ASSERT_EQ(model.start(), mcp::kOk);
        model.advance(0.3);
        ASSERT_EQ(model.stateCode(), motor_state::kRun);
    }
    DriveConfig config;
    PlantOptions options;
    MotorModel model{config, 5};
};

TEST_F(PlantMotor, SpeedTorqueAndPositionStepsFollowTheirLoops) {
    // Speed: 0 to 1200 motor rpm; the loop's closed form, 1200 rpm to the unit.
    model.speedRamp(1200, 0);
    const double t0 = model.time();
    for (double t = 0.0005; t < 0.4; t += 0.0005) {
        model.advance(0.0005);
        ASSERT_NEAR(model.speedRpm(), 1200 * unitStepResponse(options.speed, model.time() - t0),
                    0.01)
            << t;
    }
    // The current draws what the motion needs: inertia times acceleration and the viscous load.
    EXPECT_NEAR(model.iq(), 1e-4 * 1200 * 2 * kPi / 60 / 0.091, 0.01);

    // Torque: 2 A in the drive's current unit (198.6 per A with the default sensing).
    const double perAmp = 2.0 * 0.001 * 10 * 32768 / 3.3;
    const double before = model.iq();
    model.torqueRamp(static_cast<std::int32_t>(std::lround(2.0 * perAmp)), 0);
    const double t1 = model.time();
    const double target = std::lround(2.0 * perAmp) / perAmp;
    for (int i = 0; i < 200; ++i) {
        model.advance(0.0005);
        ASSERT_NEAR(
            model.iq(),
            before + (target - before) * unitStepResponse(options.current, model.time() - t1),
            1e-4);
    }

    // Position: a quarter of a motor turn from where the shaft rests.
    model.speedRamp(0, 0);
    model.advance(0.5);
    const auto raw = *model.signal(reg::kPosition);
    const double angle0 = model.angleRad();
    model.positionRamp(raw + 16384, 0);
    const double t2 = model.time();
    for (int i = 0; i < 400; ++i) {
        model.advance(0.0025);
        ASSERT_NEAR(model.angleRad() - angle0,
                    kPi / 2 * unitStepResponse(options.position, model.time() - t2), 1e-3);
    }
}

TEST(PlantOptions, LoopsAreReadAndBadOnesRefused) {
    auto p = parseProgramOptions({"--speed-loop", "25,0.5,3", "--current-loop=80,0.8,0.5"});
    ASSERT_TRUE(p.error.empty()) << p.error;
    ASSERT_TRUE(p.options.drive.plant.has_value());
    EXPECT_DOUBLE_EQ(p.options.drive.plant->speed.naturalHz, 25.0);
    EXPECT_DOUBLE_EQ(p.options.drive.plant->speed.damping, 0.5);
    EXPECT_DOUBLE_EQ(p.options.drive.plant->speed.deadTimeS, 0.003);
    EXPECT_DOUBLE_EQ(p.options.drive.plant->current.naturalHz, 80.0);
    EXPECT_DOUBLE_EQ(p.options.drive.plant->position.naturalHz, PlantOptions{}.position.naturalHz);
    EXPECT_FALSE(parseProgramOptions({}).options.drive.plant.has_value());
    EXPECT_TRUE(parseProgramOptions({"--plant"}).options.drive.plant.has_value());
    for (const char* bad : {"20,0.6", "20;0.6;2", "0,0.6,2", "20,0,2", "20,0.6,-1", "x,0.6,2"}) {
        auto r = parseProgramOptions({"--speed-loop", bad});
        EXPECT_NE(r.error.find("--speed-loop takes HZ,DAMPING,DEAD_MS"), std::string::npos) << bad;
    }
    const std::string help = programHelp();
    for (const char* option : {"--plant", "--speed-loop", "--current-loop", "--position-loop"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace rovanta::vdrive
