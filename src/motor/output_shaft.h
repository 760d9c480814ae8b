#pragma once

#include "motor/parameters.h"

namespace rovanta {

// What the parameters make of the output shaft, behind the gear: the ranges the dials show and
// the torque of one ampere of torque current.

struct OutputRanges {
    double maxSpeed = 500;   // rpm: MaxSpeedRpm / GearRatio
    double maxTorque = 180;  // N·m: twice the nominal current's torque, NominalCurrent × 2 ×
                             // GearRatio × TorqueConstant
};
[[nodiscard]] OutputRanges outputRanges(const ParameterMap& parameters);

// N·m at the output shaft per A of torque current: TorqueConstant × GearRatio.
[[nodiscard]] double outputTorquePerAmp(const ParameterMap& parameters);

}  // namespace rovanta
