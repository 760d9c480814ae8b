/*
 * Scales motor-side parameters by the gear ratio to get the output shaft's ranges and torque per
 * ampere, with fixed fallbacks for absent parameters.
 */
#include "motor/output_shaft.h"

namespace rovanta {

OutputRanges outputRanges(const ParameterMap& parameters) {
    auto value = [&parameters](const char* name, double fallback) {
        const Number* n = parameters.byName(name);
        return n ? toDouble(*n) : fallback;
    };
    const double gear = value("GearRatio", 6);
    OutputRanges ranges;
    // An absent MaxSpeedRpm gives 0, not the struct's default of 500.
    ranges.maxSpeed = value("MaxSpeedRpm", 0) / gear;
    ranges.maxTorque = value("NominalCurrent", 0) * 2 * gear * value("TorqueConstant", 0.091);
    return ranges;
}

double outputTorquePerAmp(const ParameterMap& parameters) {
    return parameters.real(kTorqueConstantId, 0.091) * parameters.real(kGearRatioId, 6);
}

}  // namespace rovanta
