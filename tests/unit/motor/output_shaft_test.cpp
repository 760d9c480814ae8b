// The dials' ranges and the torque per ampere, from the parameters, behind the gear.

#include "motor/output_shaft.h"

#include <gtest/gtest.h>

namespace rovanta {
namespace {

TEST(OutputShaft, RangesAndTorquePerAmpAreTakenBehindTheGear) {
    constexpr int kNominalCurrentId = 1, kMaxSpeedRpmId = 2;
    struct Case {
        std::int64_t nominalAmps, maxMotorRpm;
        double gear, torqueConstant;
        double maxSpeed, maxTorque, torquePerAmp;
    };
    const Case cases[] = {
        // 3000 motor rpm through a 6:1 gear; 5 A × 2 × 6 × 0.091 N·m/A.
        {5, 3000, 6, 0.091, 500, 5.46, 0.546},
        {10, 3000, 1, 0.1, 3000, 2.0, 0.1},
        {0, 0, 6, 0.091, 0, 0, 0.546},
    };
    for (const Case& c : cases) {
        ParameterMap p;
        p.set(kNominalCurrentId, c.nominalAmps);
        p.set(kMaxSpeedRpmId, c.maxMotorRpm);
        p.set(kGearRatioId, c.gear);
        p.set(kTorqueConstantId, c.torqueConstant);
        const OutputRanges ranges = outputRanges(p);
        EXPECT_DOUBLE_EQ(ranges.maxSpeed, c.maxSpeed) << c.gear;
        EXPECT_DOUBLE_EQ(ranges.maxTorque, c.maxTorque) << c.gear;
        EXPECT_DOUBLE_EQ(outputTorquePerAmp(p), c.torquePerAmp) << c.gear;
    }
}

}  // namespace
}  // namespace rovanta
