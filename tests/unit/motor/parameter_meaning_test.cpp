// What a parameter's meaning forbids: counts, resistances, inductances, frequencies and the
// conversions' divisors at or below zero, and a rated voltage outside the drive's voltage limits.
// Nothing else.

#include "motor/parameter_meaning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/localizations.h"

using namespace rovanta;

namespace {

// The defaults with `changes` laid over them, checked for the rules that read `id`.
std::optional<ParameterMeaningFault> faultWith(int id,
                                               const std::vector<std::pair<int, Number>>& changes) {
    ParameterMap p;
    for (const auto& [key, value] : changes) p.set(key, value);
    return meaningFault(p, id);
}

}  // namespace

TEST(ParameterMeaning, ValuesTheMeaningForbidsAreFoundAndOthersPass) {
    struct Case {
        const char* what;
        int changed;
        std::vector<std::pair<int, Number>> changes;
        std::optional<int> faultId;  // the parameter named, or none
    };
    const Case cases[] = {
        {"no pole pairs", 0, {{0, std::int64_t{0}}}, 0},
        {"negative pole pairs", 0, {{0, std::int64_t{-3}}}, 0},
        // Odd for a motor, but no meaning forbids it: the drive may refuse it itself.
        {"many pole pairs", 0, {{0, std::int64_t{99999}}}, std::nullopt},
        {"one pole pair", 0, {{0, std::int64_t{1}}}, std::nullopt},
        {"no encoder pulses", 3, {{3, std::int64_t{0}}}, std::nullopt},
        {"negative encoder pulses", 3, {{3, std::int64_t{-1}}}, 3},
        {"no PWM frequency", 7, {{7, std::int64_t{0}}}, 7},
        {"no gear ratio", 17, {{17, std::int64_t{0}}}, 17},
        {"no CAN bit rate", 24, {{24, std::int64_t{0}}}, 24},
        {"no speed unit", 35, {{35, std::int64_t{-10}}}, 35},
        {"negative resistance", 128, {{128, -5.0}}, 128},
        {"no resistance", 128, {{128, 0.0}}, 128},
        {"a small resistance", 128, {{128, 1e-9}}, std::nullopt},
        {"no inductance", 129, {{129, 0.0}}, 129},
        {"no torque constant", 131, {{131, 0.0}}, 131},
        {"no shunt", 132, {{132, -0.001}}, 132},
        {"no amplifier gain", 133, {{133, 0.0}}, 133},
        // The rated voltage stays within the drive's own limits, at either edge included.
        {"rated above the upper limit", 6, {{6, std::int64_t{61}}}, 6},
        {"rated below the lower limit", 6, {{6, std::int64_t{11}}}, 6},
        {"rated at the upper limit", 6, {{6, std::int64_t{60}}}, std::nullopt},
        {"rated at the lower limit", 6, {{6, std::int64_t{12}}}, std::nullopt},
        {"upper limit moved below the rated", 22, {{22, std::int64_t{20}}}, 6},
        {"lower limit moved above the rated", 23, {{23, std::int64_t{30}}}, 6},
        {"limits and rated moved together",
         6,
         {{6, std::int64_t{48}}, {22, std::int64_t{60}}, {23, std::int64_t{36}}},
         std::nullopt},
        // No rule at all: a temperature, a gain, the CAN ids, a position.
        {"negative alarm temperature", 32, {{32, std::int64_t{-20}}}, std::nullopt},
        {"negative maximum current", 1, {{1, std::int64_t{-5}}}, std::nullopt},
        {"negative loop gain", 8, {{8, std::int64_t{-1}}}, std::nullopt},
        // Only the rules that read the changed parameter are looked at.
        {"another parameter already broken", 1, {{0, std::int64_t{0}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fault = faultWith(c.changed, c.changes);
        ASSERT_EQ(fault.has_value(), c.faultId.has_value());
        if (fault) {
            EXPECT_EQ(fault->id, *c.faultId);
        }
    }
    // Every rule is about a parameter of the map, once.
    std::vector<int> ids;
    for (const ParameterMeaningRule& r : parameterMeaningRules()) {
        EXPECT_NE(ParameterMap().find(r.id), nullptr) << r.id;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), r.id), 0) << r.id;
        ids.push_back(r.id);
    }
}

TEST(ParameterMeaning, TheRefusalNamesTheParameterWhatItIsAndTheValueInEitherLanguage) {
    struct Case {
        int changed;
        std::vector<std::pair<int, Number>> changes;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {0,
         {{0, std::int64_t{0}}},
         "PolePairNum must be above zero (a count of pole pairs), not 0",
         "PolePairNum必须大于零(极对数的计数), 而不是0"},
        {128,
         {{128, -5.0}},
         "RS must be above zero (a resistance), not -5.0",
         "RS必须大于零(一个电阻), 而不是-5.0"},
        {7,
         {{7, std::int64_t{0}}},
         "PwmFrequency must be above zero (a frequency), not 0",
         nullptr},
        {3,
         {{3, std::int64_t{-2}}},
         "EncoderPpr must not be negative (a count of encoder pulses per turn), not -2",
         nullptr},
        {22,
         {{22, std::int64_t{20}}},
         "NominalBusVoltage must lie within the drive's voltage limits (UdVoltageThresholdV 12 V "
         "to OvVoltageThresholdV 20 V), not 24",
         "NominalBusVoltage必须在驱动器的电压范围之内(UdVoltageThresholdV 12 V 至 "
         "OvVoltageThresholdV 20 V), 而不是24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        ParameterMap p;
        for (const auto& [key, value] : c.changes) p.set(key, value);
        const auto fault = meaningFault(p, c.changed);
        ASSERT_TRUE(fault);
        EXPECT_EQ(meaningFaultText(CBLocalizations(false), p, *fault), c.english);
        if (c.chinese) {
            EXPECT_EQ(meaningFaultText(CBLocalizations(true), p, *fault), c.chinese);
        }
    }
}
