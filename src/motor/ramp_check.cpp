/*
 * Judges whether a ramp fits the fields it is sent in, and words the refusal when it does not. The
 * limits come from two functions of the ramp kind, used both by the check and by the message, so
 * the text quotes the same bounds that were applied. checkRamp() records its inputs along with the
 * fault, which is all rampFaultText() needs.
 */
#include "motor/ramp_check.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/localizations.h"
#include "base/text_forms.h"

namespace rovanta {

RampField rampTargetField(RampKind kind) {
    if (kind == RampKind::torque)
        return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
}

std::int64_t rampMaxDurationMs(RampKind kind) {
    // 4294967295 ms for a position ramp, 65535 ms for the others; the first needs the 64-bit type.
    return kind == RampKind::position ? std::int64_t{0xFFFFFFFF} : std::int64_t{0xFFFF};
}

RampCheck checkRamp(RampKind kind, double target, std::int64_t raw, std::int64_t durationMs) {
    RampCheck check{kind, target, raw, durationMs, RampFault::none};
    const RampField field = rampTargetField(kind);
    // The first fault found is the one reported. Finiteness comes first because a raw value
    // converted from an infinite or NaN target says nothing useful. Bounds are inclusive: a torque
    // raw of 32767 passes, 32768 does not.
    if (!std::isfinite(target))
        check.fault = RampFault::targetNotFinite;
    else if (raw < field.lowest || raw > field.highest)
        check.fault = RampFault::targetOutOfField;
    else if (durationMs < 0 || durationMs > rampMaxDurationMs(kind))
        check.fault = RampFault::durationOutOfField;
    return check;
}

std::string rampFaultText(const CBLocalizations& texts, const RampCheck& check) {
    // The Chinese names serve as keys and are translated by toLocal() where the message is filled.
    const char* name = check.kind == RampKind::speed    ? "速度斜坡"
                       : check.kind == RampKind::torque ? "力矩斜坡"
                                                        : "位置斜坡";
    const char* unit = check.kind == RampKind::speed    ? "rpm"
                       : check.kind == RampKind::torque ? "N.m"
                                                        : "rad";
    const std::string target = formatReal(check.target) + " " + unit;
    switch (check.fault) {
        case RampFault::none:
            return {};
        case RampFault::targetNotFinite:
            return filledText(texts.toLocal("%1: 目标不是有限的数(%2)"),
                              {texts.toLocal(name), target});
        case RampFault::targetOutOfField: {
            const RampField field = rampTargetField(check.kind);
            return filledText(
                texts.toLocal("%1: 目标超出驱动器寄存器的范围(%2 换算为%3, 寄存器只能容纳%4至%5)"),
                {texts.toLocal(name), target, formatInt(check.raw), formatInt(field.lowest),
                 formatInt(field.highest)});
        }
        case RampFault::durationOutOfField:
            return filledText(texts.toLocal("%1: 时长超出范围(%2 ms, 可为0至%3 ms)"),
                              {texts.toLocal(name), formatInt(check.durationMs),
                               formatInt(rampMaxDurationMs(check.kind))});
    }
    // Reached only if `fault` holds a value outside the enumerators, as each case above returns.
    return {};
}

}  // namespace rovanta
