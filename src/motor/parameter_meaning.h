#pragma once

#include <optional>
#include <span>
#include <string>

#include "motor/parameters.h"

namespace rovanta {

class CBLocalizations;

// What a parameter's meaning forbids, beyond the 32 bits it travels in. Only what the meaning
// makes certain: a count, a resistance, an inductance, a frequency, a rate or a divisor of the
// conversions that is zero or negative, and a rated voltage outside the drive's own voltage
// limits. A value that is merely odd for a motor (99999 pole pairs, 1 V rated) still means
// something and passes; the drive may refuse it itself.
enum class ParameterMeaning {
    positive,     // above zero
    notNegative,  // zero or above
    ratedVoltage  // NominalBusVoltage within UdVoltageThresholdV .. OvVoltageThresholdV
};

struct ParameterMeaningRule {
    int id;                    // the parameter the rule is about
    ParameterMeaning meaning;  // what it must be
    const char* what;          // what the parameter is, in English ("a count of pole pairs")
};

// The rules, one per parameter that has one, in the parameters' order.
[[nodiscard]] std::span<const ParameterMeaningRule> parameterMeaningRules();

// A rule that a parameter set breaks.
struct ParameterMeaningFault {
    int id = 0;  // the parameter whose rule is broken (6 for the rated voltage)
    ParameterMeaning meaning = ParameterMeaning::positive;
    Number value;  // its value in the set
};

// The first rule among those that read `changedId` which `parameters` breaks: the rule of the
// parameter itself, and for either voltage limit the rated voltage's. A change of one value is
// checked against the set it joins; rules of parameters not changed are not looked at, so a set
// the drive sent that already breaks one does not stop an edit of another parameter.
[[nodiscard]] std::optional<ParameterMeaningFault> meaningFault(const ParameterMap& parameters,
                                                                int changedId);

// The first rule that a whole set breaks, in the rules' order: a parameters file about to be
// written as a whole is checked so before anything of it is sent.
[[nodiscard]] std::optional<ParameterMeaningFault> meaningFaultInSet(
    const ParameterMap& parameters);

// The refusal for people, in the interface's language, with the parameter's name and the value:
// "PolePairNum must be above zero (a count of pole pairs), not 0"; "the rated voltage
// NominalBusVoltage must lie within the voltage limits 12 to 60 V, not 100".
[[nodiscard]] std::string meaningFaultText(const CBLocalizations& texts,
                                           const ParameterMap& parameters,
                                           const ParameterMeaningFault& fault);

}  // namespace rovanta
