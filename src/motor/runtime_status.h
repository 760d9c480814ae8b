#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/number.h"
#include "motor/conversions.h"

namespace rovanta {

class Motor;
class ParameterMap;

// The drive's runtime registers as the last poll left them, decoded once into what they mean:
// a register that was not read stays empty. The home page, `rovanta-cli status` and the
// workbench's statistics read the drive's state from here rather than from register ids.
struct RuntimeStatus {
    struct Temperatures {
        int high = 0;  // °C, the high byte of register 1488
        int low = 0;   // °C, its low byte
        friend bool operator==(const Temperatures&, const Temperatures&) = default;
    };

    std::optional<int> motorState;              // register 72, a motor_state code
    std::optional<std::int64_t> faultFlags;     // register 24: occurred (high half), now (low)
    std::optional<double> busVoltage;           // V (the drive sends tenths of a volt)
    std::optional<double> speedRef, speedMeas;  // rpm at the output shaft
    std::optional<double> power;                // W
    std::optional<Temperatures> temperatures;
    std::optional<double> position;               // rad at the output shaft
    std::optional<double> torqueRef, torqueMeas;  // N·m at the output shaft, from IQRef and IQ

    // The fault code of the flags (faultCode of drive_names.h), when they were read.
    [[nodiscard]] std::optional<std::int64_t> faultCode() const;
    // True when the motor state was read and is run.
    [[nodiscard]] bool running() const;

    // A polled value by register id with the motor bits clear, in the units of the conversions.
    using Lookup = std::function<std::optional<Number>(int id)>;
    // Decodes the registers `lookup` gives, the torque currents with `factors`.
    [[nodiscard]] static RuntimeStatus decode(const Lookup& lookup,
                                              const ConversionFactors& factors);
    // The Motor's last poll, with its parameters as they stand.
    [[nodiscard]] static RuntimeStatus of(const Motor& motor);
};

// A power's share of the nominal power, NominalBusVoltage × NominalCurrent of `parameters`. A
// nominal power of zero (a parameter entered as 0) or one that is not finite gives 0, never an
// infinite or undefined share.
[[nodiscard]] double powerRatio(double watts, const ParameterMap& parameters);

}  // namespace rovanta
