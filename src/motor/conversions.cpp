/*
 * Converts between the drive's raw register numbers and physical units. convertRaw picks a formula
 * by signal kind, which signalKind reads from the signal table, and scales with the
 * ConversionFactors passed in, so no state is kept between calls. The way back, amps to raw, ends
 * in truncateToInt.
 */
#include "motor/conversions.h"

#include <cmath>
#include <limits>

namespace rovanta {

namespace {
const double kSqrt3 = std::sqrt(3.0);
}

SignalKind signalKind(int idWithoutMotor) {
    const DriveSignal* signal = findDriveSignal(idWithoutMotor);
    return signal ? signal->scaling : SignalKind::raw;
}

double s16AToAmps(double raw, const ConversionFactors& f) {
    return (raw * 3.3) / (2 * f.rshunt * f.amplificationGain * 32768);
}

std::int64_t ampsToS16A(double amps, const ConversionFactors& f) {
    // Not limited to 16 bits: with the default factors 200 A gives 39718, above 32767.
    return truncateToInt((amps * (2 * f.rshunt * f.amplificationGain * 32768)) / 3.3);
}

double s16VToVolts(double raw, const ConversionFactors& f) {
    double bus = static_cast<double>(f.busTenthsOfVolt);
    return raw * (bus / 10 * 81.68870431893693 / 65536) / (kSqrt3 * 32768);
}

Number convertRaw(SignalKind kind, std::int64_t raw, const ConversionFactors& f) {
    auto r = static_cast<double>(raw);
    switch (kind) {
        case SignalKind::speed:
            // With unit 10 and gear ratio 6, raw 100 gives 100 * 6 / 6 = 100.
            return r * (60 / f.speedUnit) / f.gearRatio;
        case SignalKind::angle:
        case SignalKind::position:
            return r * kRadPerRawAngle / f.gearRatio;
        case SignalKind::current:
            return s16AToAmps(r, f);
        case SignalKind::voltage:
            return s16VToVolts(r, f);
        case SignalKind::raw:
            break;
    }
    return raw;
}

std::int64_t truncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9.2233720368547758e18;  // 2^63
    // 2^63 is one above the int64 maximum and casting it would be undefined, hence >= rather than
    // >.
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

}  // namespace rovanta
