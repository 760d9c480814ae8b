#pragma once

#include <cstdint>

#include "base/drive_signals.h"
#include "base/number.h"

namespace rovanta {

// The drive's raw register units and the physical units the workbench shows. Every formula is
// evaluated in double precision in a fixed order, so the runtime poll and the data-log decoder give
// bit-identical values for the same raw number.
struct ConversionFactors {
    double gearRatio = 6;              // parameter 17, motor turns per output-shaft turn
    double speedUnit = 10;             // parameter 35, unit of the speed registers
    double torqueConstant = 0.091;     // parameter 131, N.m/A
    double rshunt = 0.001;             // parameter 132, current-sense resistor in ohm
    double amplificationGain = 10;     // parameter 133, current-sense amplifier gain
    std::int64_t busTenthsOfVolt = 0;  // the last polled bus voltage (reg::kBusVoltage)
};

// How a register's raw value becomes a physical one: the scaling of the table of signals.
using SignalKind = SignalScaling;

// The scaling of the signal with this id (motor bits clear); raw for an id the table lacks.
[[nodiscard]] SignalKind signalKind(int idWithoutMotor);

// 2 pi / 65536: one raw angle step in rad.
inline constexpr double kRadPerRawAngle = 9.587379924285257e-05;
// 65536 / 2 pi: raw angle steps per rad.
inline constexpr double kRawAnglePerRad = 10430.378350470453;

[[nodiscard]] double s16AToAmps(double raw, const ConversionFactors& f);
// Truncated toward zero; saturates at the 64-bit range, NaN gives 0.
[[nodiscard]] std::int64_t ampsToS16A(double amps, const ConversionFactors& f);
[[nodiscard]] double s16VToVolts(double raw, const ConversionFactors& f);
[[nodiscard]] inline double nmToAmps(double nm, const ConversionFactors& f) {
    return nm / f.torqueConstant;
}
[[nodiscard]] inline double ampsToNm(double amps, const ConversionFactors& f) {
    return amps * f.torqueConstant;
}
[[nodiscard]] inline double nmToOutput(double nm, const ConversionFactors& f) {
    return nm * f.gearRatio;
}

// The converted value of a raw register value: a real for the kinds with a unit, the raw integer
// unchanged for SignalKind::raw.
[[nodiscard]] Number convertRaw(SignalKind kind, std::int64_t raw, const ConversionFactors& f);

// Truncation toward zero of a real, saturating instead of overflowing (NaN gives 0).
[[nodiscard]] std::int64_t truncateToInt(double value);

}  // namespace rovanta
