/*
 * Tests parameter values against the rules in kRules and words the refusal. An edit of one value
 * goes through meaningFault; meaningFaultInSet runs that same check for each rule in turn, so both
 * judge alike. A broken rule travels as plain data until meaningFaultText turns it into a
 * sentence. A further rule needs only a row in the table, but a new ParameterMeaning needs a case
 * in both breaks and meaningFaultText.
 */
#include "motor/parameter_meaning.h"

#include <array>

#include "base/localizations.h"
#include "base/text_forms.h"

namespace rovanta {

namespace {

// The rated voltage's rule reads all three of these. The two limits have no row of their own in
// the table, and meaningFault leads a change of either to the rule of id 6.
constexpr int kNominalBusVoltageId = 6;
constexpr int kOvVoltageThresholdId = 22;
constexpr int kUdVoltageThresholdId = 23;

// The descriptions are text keys: the refusal names what the parameter is in the interface's
// language.
constexpr std::array<ParameterMeaningRule, 12> kRules{{
    {0, ParameterMeaning::positive, "极对数的计数"},
    {3, ParameterMeaning::notNegative, "每转的编码器脉冲数"},
    {kNominalBusVoltageId, ParameterMeaning::ratedVoltage, "额定电压"},
    {7, ParameterMeaning::positive, "一个频率"},
    {kGearRatioId, ParameterMeaning::positive, "减速比, 换算要除以它"},
    {24, ParameterMeaning::positive, "一个比特率"},
    {kSpeedUnitId, ParameterMeaning::positive, "速度寄存器的单位, 换算要除以它"},
    {128, ParameterMeaning::positive, "一个电阻"},
    {129, ParameterMeaning::positive, "一个电感"},
    {kTorqueConstantId, ParameterMeaning::positive, "转矩常数, 换算要除以它"},
    {kRshuntId, ParameterMeaning::positive, "一个电阻"},
    {kAmplificationGainId, ParameterMeaning::positive, "放大增益, 换算要除以它"},
}};

// Null for an id without a rule. The pointer leads into the constant table, so it stays valid.
const ParameterMeaningRule* ruleOf(int id) {
    for (const ParameterMeaningRule& r : kRules)
        if (r.id == id)
            return &r;
    return nullptr;
}

bool breaks(const ParameterMeaningRule& rule, const ParameterMap& parameters) {
    const double value = parameters.real(rule.id, 0);
    switch (rule.meaning) {
        case ParameterMeaning::positive:
            // Written as a negated comparison so that a NaN, for which every ordering test is
            // false, counts as breaking the rule; `value <= 0` would let it pass. The other cases
            // do the same.
            return !(value > 0);
        case ParameterMeaning::notNegative:
            return !(value >= 0);
        case ParameterMeaning::ratedVoltage:
            // Both limits belong to the range: with 12 and 60, a rated voltage of 12 or 60 passes
            // and 100 breaks the rule.
            return !(value >= parameters.real(kUdVoltageThresholdId, 0) &&
                     value <= parameters.real(kOvVoltageThresholdId, 0));
    }
    return false;
}

}  // namespace

std::span<const ParameterMeaningRule> parameterMeaningRules() {
    return kRules;
}

// The fault names the ruled parameter, not always the changed one. With a rated voltage of 24,
// raising id 23 from 12 to 30 looks up rule 6, finds 24 below 30 and reports id 6 with the value
// 24.
std::optional<ParameterMeaningFault> meaningFault(const ParameterMap& parameters, int changedId) {
    // A voltage limit moves the range the rated voltage must stay in.
    const int ruled = changedId == kOvVoltageThresholdId || changedId == kUdVoltageThresholdId
                          ? kNominalBusVoltageId
                          : changedId;
    const ParameterMeaningRule* rule = ruleOf(ruled);
    const Number* value = parameters.find(ruled);
    // The order matters, since breaks takes the rule by reference. A parameter that the set does
    // not hold gives no fault.
    if (!rule || !value || !breaks(*rule, parameters))
        return std::nullopt;
    return ParameterMeaningFault{ruled, rule->meaning, *value};
}

std::optional<ParameterMeaningFault> meaningFaultInSet(const ParameterMap& parameters) {
    // Stops at the first broken rule, so a set with several faults shows the next one only after
    // the first is mended.
    for (const ParameterMeaningRule& rule : parameterMeaningRules())
        if (auto fault = meaningFault(parameters, rule.id))
            return fault;
    return std::nullopt;
}

std::string meaningFaultText(const CBLocalizations& texts, const ParameterMap& parameters,
                             const ParameterMeaningFault& fault) {
    const std::string name = paramName(fault.id);
    const std::string value = formatNumber(fault.value);
    const ParameterMeaningRule* rule = ruleOf(fault.id);
    const std::string what = rule ? texts.toLocal(rule->what) : std::string();
    switch (fault.meaning) {
        case ParameterMeaning::positive:
            // The Chinese sentence is itself the key given to toLocal, so rewording it here
            // changes what is looked up. The list fills %1, %2 and %3 in that order.
            return filledText(texts.toLocal("%1必须大于零(%2), 而不是%3"), {name, what, value});
        case ParameterMeaning::notNegative:
            return filledText(texts.toLocal("%1不能为负数(%2), 而不是%3"), {name, what, value});
        case ParameterMeaning::ratedVoltage: {
            // A limit absent from the set shows as "?", so the sentence can still be built.
            const auto limit = [&](int id) {
                const Number* n = parameters.find(id);
                return n ? formatNumber(*n) : std::string("?");
            };
            return filledText(
                texts.toLocal("%1必须在驱动器的电压范围之内(UdVoltageThresholdV %2 V 至 "
                              "OvVoltageThresholdV %3 V), 而不是%4"),
                {name, limit(kUdVoltageThresholdId), limit(kOvVoltageThresholdId), value});
        }
    }
    return {};
}

}  // namespace rovanta
