/*
 * Turns polled register values into the fields of a RuntimeStatus. `of` hands the Motor's last
 * values and conversion factors to `decode`, whose small lambdas build on each other: `integer`
 * calls `real`, and both pass an unread register on as empty, so its field stays unset rather than
 * reading as 0. No state is kept between calls. `powerRatio` stands apart and needs just a power
 * and the parameters.
 */
#include "motor/runtime_status.h"

#include <cmath>

#include "link/protocol_vocabulary.h"
#include "motor/drive_names.h"
#include "motor/motor.h"
#include "motor/parameters.h"

namespace rovanta {

std::optional<std::int64_t> RuntimeStatus::faultCode() const {
    if (!faultFlags)
        return std::nullopt;
    // The qualifier is needed: inside the class a plain `faultCode` finds this method, which takes
    // no argument.
    return rovanta::faultCode(*faultFlags);
}

bool RuntimeStatus::running() const {
    return motorState == motor_state::kRun;
}

RuntimeStatus RuntimeStatus::decode(const Lookup& lookup, const ConversionFactors& factors) {
    auto real = [&lookup](int id) -> std::optional<double> {
        if (auto value = lookup(id))
            return toDouble(*value);
        return std::nullopt;
    };
    // Goes through double, which is exact for whole numbers up to 2^53; a fraction is cut towards
    // zero.
    auto integer = [&real](int id) -> std::optional<std::int64_t> {
        if (auto value = real(id))
            return static_cast<std::int64_t>(*value);
        return std::nullopt;
    };
    auto torque = [&factors](double amps) {
        return rovanta::nmToOutput(rovanta::ampsToNm(amps, factors), factors);
    };
    RuntimeStatus s;
    if (auto state = integer(reg::kMotorState))
        s.motorState = static_cast<int>(*state);
    s.faultFlags = integer(reg::kFaults);
    if (auto tenths = real(reg::kBusVoltage))
        s.busVoltage = *tenths / 10;
    s.speedRef = real(reg::kSpeedRef);
    s.speedMeas = real(reg::kSpeedMeas);
    s.power = real(reg::kPower);
    // Two temperatures, one per byte of one register.
    if (auto t = integer(reg::kTemperatures))
        s.temperatures =
            Temperatures{static_cast<int>((*t >> 8) & 0xFF), static_cast<int>(*t & 0xFF)};
    s.position = real(reg::kPosition);
    if (auto amps = real(reg::kIQRef))
        s.torqueRef = torque(*amps);
    if (auto amps = real(reg::kIQ))
        s.torqueMeas = torque(*amps);
    return s;
}

RuntimeStatus RuntimeStatus::of(const Motor& motor) {
    return decode([&motor](int id) { return motor.getRuntimeReg(id); }, motor.conversionFactors());
}

double powerRatio(double watts, const ParameterMap& parameters) {
    const Number* voltage = parameters.byName("NominalBusVoltage");
    const Number* current = parameters.byName("NominalCurrent");
    // A missing parameter counts as 0, which makes the divisor and so the share 0. With 48 V and
    // 10 A the divisor is 480, and 120 W gives 0.25.
    const double divisor =
        (voltage ? toDouble(*voltage) : 0.0) * (current ? toDouble(*current) : 0.0);
    const double ratio = divisor > 0 && std::isfinite(divisor) ? watts / divisor : 0.0;
    // Catches a `watts` that is not finite and a quotient that overflows on a tiny divisor.
    return std::isfinite(ratio) ? ratio : 0.0;
}

}  // namespace rovanta
