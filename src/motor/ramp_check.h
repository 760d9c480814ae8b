#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rovanta {

class CBLocalizations;

enum class RampKind { speed, torque, position };

// The range of a ramp's target in the drive's raw unit. The speed (motor rpm) and the position
// (65536 per motor turn) travel as signed 32-bit integers; the torque travels in 32 bits too, but
// the drive holds a current in its signed 16-bit unit (full scale about 165 A with the default
// current sensing), so a wider value would arrive as another current, of either sign.
struct RampField {
    std::int64_t lowest;
    std::int64_t highest;
};
[[nodiscard]] RampField rampTargetField(RampKind kind);
// The longest duration a ramp's field carries, in ms: 16 bits for the speed and torque ramps, 32
// for the position ramp. Durations start at 0.
[[nodiscard]] std::int64_t rampMaxDurationMs(RampKind kind);

// Why a ramp cannot be sent as asked.
enum class RampFault {
    none,
    targetNotFinite,   // not a number, or infinite
    targetOutOfField,  // the converted target does not fit its field: it would wrap round
    durationOutOfField,
};

// A ramp as the drive would receive it: the target converted to the drive's raw unit (saturated
// at 64 bits), and what is wrong with it.
struct RampCheck {
    RampKind kind = RampKind::speed;
    double target = 0;     // as asked: rpm, N.m or rad at the output shaft
    std::int64_t raw = 0;  // the converted target
    std::int64_t durationMs = 0;
    RampFault fault = RampFault::none;
    [[nodiscard]] bool ok() const { return fault == RampFault::none; }
};

// Checks a converted target (`raw`, truncated toward zero from the conversion) and a duration
// against their fields. Pure: the Motor converts, this judges.
[[nodiscard]] RampCheck checkRamp(RampKind kind, double target, std::int64_t raw,
                                  std::int64_t durationMs);

// The refusal for people, in the interface's language: "The speed ramp's target does not fit the
// drive's register (5000000000 rpm gives 30000000000 in the drive's unit, which holds
// -2147483648 to 2147483647)". Empty for a ramp that passes.
[[nodiscard]] std::string rampFaultText(const CBLocalizations& texts, const RampCheck& check);

}  // namespace rovanta
