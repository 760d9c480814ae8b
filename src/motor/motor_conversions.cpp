// The Motor's conversions between the drive's raw register values and physical units, with the
// parameters the drive holds.

#include "motor/motor.h"

namespace rovanta {

// Gathers the factors afresh for each conversion, so a newly read parameter counts at once. They
// come from the drive's copy; the operator's pending edits have no effect until the drive reports
// them.
ConversionFactors Motor::conversionFactors() const {
    ConversionFactors f;
    f.gearRatio = _driveParameters.real(kGearRatioId, 6);
    f.speedUnit = _driveParameters.real(kSpeedUnitId, 10);
    f.torqueConstant = _driveParameters.real(kTorqueConstantId, 0.091);
    f.rshunt = _driveParameters.real(kRshuntId, 0.001);
    f.amplificationGain = _driveParameters.real(kAmplificationGainId, 10);
    // Without a bus voltage reading, or with one that is not an integer, busTenthsOfVolt keeps its
    // initial value.
    if (auto bus = getRuntimeReg(reg::kBusVoltage)) {
        if (const auto* i = std::get_if<std::int64_t>(&*bus))
            f.busTenthsOfVolt = *i;
    }
    return f;
}

double Motor::s16AToAmps(double raw) const {
    // The qualification is needed: a plain s16AToAmps would find this one-argument member and not
    // the free function.
    return rovanta::s16AToAmps(raw, conversionFactors());
}
std::int64_t Motor::ampsToS16A(double amps) const {
    return rovanta::ampsToS16A(amps, conversionFactors());
}
double Motor::s16VToVolts(double raw) const {
    return rovanta::s16VToVolts(raw, conversionFactors());
}
double Motor::nmToAmps(double nm) const {
    return rovanta::nmToAmps(nm, conversionFactors());
}
double Motor::ampsToNm(double amps) const {
    return rovanta::ampsToNm(amps, conversionFactors());
}
double Motor::nmToOutput(double nm) const {
    return rovanta::nmToOutput(nm, conversionFactors());
}

Number Motor::transformData(int id, std::int64_t raw) {
    SignalKind kind = signalKind(id);
    // The position is kept because rampCheck needs it to find the shaft's current turn.
    Number value = convertRaw(kind, raw, conversionFactors());
    if (kind == SignalKind::position)
        _outputPosition = std::get<double>(value);
    return value;
}

}  // namespace rovanta
