// The runtime registers decoded once: what the home page, rovanta-cli status and the workbench's
// statistics read of the drive's state.

#include "motor/runtime_status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "link/protocol_vocabulary.h"
#include "motor/parameters.h"

namespace rovanta {
namespace {

RuntimeStatus decoded(const std::map<int, Number>& registers) {
    ConversionFactors factors;  // TorqueConstant 0.091 N·m/A, GearRatio 6
    return RuntimeStatus::decode(
        [&registers](int id) -> std::optional<Number> {
            auto it = registers.find(id);
            if (it == registers.end())
                return std::nullopt;
            return it->second;
        },
        factors);
}

TEST(RuntimeStatus, EachRegisterBecomesWhatItMeansAndAMissingOneStaysEmpty) {
    const RuntimeStatus s = decoded({
        {reg::kMotorState, std::int64_t{6}},
        {reg::kFaults, std::int64_t{0x00400008}},  // over current occurred, over temperature now
        {reg::kBusVoltage, std::int64_t{243}},     // tenths of a volt
        {reg::kTemperatures, std::int64_t{0x2A19}},
        {reg::kPower, std::int64_t{120}},
        {reg::kSpeedRef, 1000.0},
        {reg::kSpeedMeas, 990.5},
        {reg::kPosition, 1.5},
        {reg::kIQRef, 2.0},  // A: 2 × 0.091 × 6 N·m at the output shaft
        {reg::kIQ, 1.0},
    });
    EXPECT_EQ(s.motorState, 6);
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.faultCode(), 64);  // the faults that occurred come first
    EXPECT_EQ(s.busVoltage, 24.3);
    EXPECT_EQ(s.temperatures, (RuntimeStatus::Temperatures{42, 25}));
    EXPECT_EQ(s.power, 120.0);
    EXPECT_EQ(s.speedRef, 1000.0);
    EXPECT_EQ(s.speedMeas, 990.5);
    EXPECT_EQ(s.position, 1.5);
    EXPECT_NEAR(*s.torqueRef, 1.092, 1e-12);
    EXPECT_NEAR(*s.torqueMeas, 0.546, 1e-12);

    const RuntimeStatus none = decoded({{reg::kFaults, std::int64_t{0x00000008}}});
    EXPECT_EQ(none.faultCode(), 8);  // nothing occurred: the fault present now
    EXPECT_FALSE(none.motorState);
    EXPECT_FALSE(none.running());
    EXPECT_FALSE(none.busVoltage);
    EXPECT_FALSE(none.temperatures);
    EXPECT_FALSE(none.torqueMeas);
    EXPECT_FALSE(decoded({}).faultCode());
}

TEST(RuntimeStatus, ThePowersShareOfTheNominalPowerIsZeroWhereNoNominalPowerIsKnown) {
    constexpr int kNominalCurrentId = 1, kNominalBusVoltageId = 6;  // 5 A and 24 V by default
    struct Case {
        const char* what;
        double watts;
        std::int64_t amps, volts;
        double ratio;
    };
    const Case cases[] = {
        {"half", 60, 5, 24, 0.5},
        {"beyond full, unclamped", 360, 5, 24, 3.0},
        {"negative", -120, 5, 24, -1.0},
        {"a nominal current of 0", 120, 0, 24, 0.0},
        {"a negative nominal voltage", 120, 5, -24, 0.0},
        {"a power that is no number", std::numeric_limits<double>::quiet_NaN(), 5, 24, 0.0},
    };
    for (const Case& c : cases) {
        ParameterMap p;
        p.set(kNominalCurrentId, c.amps);
        p.set(kNominalBusVoltageId, c.volts);
        EXPECT_EQ(powerRatio(c.watts, p), c.ratio) << c.what;
    }
}

}  // namespace
}  // namespace rovanta
