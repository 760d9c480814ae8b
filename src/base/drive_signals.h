#pragma once

// The drive's numeric signals in one table: every register the runtime poll reads or the data log
// can stream, with the name the recordings and the log lines give it, its width on the wire and
// how its raw value becomes a physical one. The data log's decoder and the conversions (motor/),
// the recording reader (records/) and the virtual drive all read this table, so a signal is
// described once.
//
// Header only and free of any state.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/register_ids.h"

namespace rovanta {

// How a signal's raw value becomes a physical one (motor/conversions.h gives the formulas).
enum class SignalScaling : std::uint8_t {
    speed,     // rpm at the output shaft
    angle,     // rad, divided by the gear ratio
    position,  // rad at the output shaft
    current,   // A
    voltage,   // V
    raw,       // the raw integer as it stands
};

struct DriveSignal {
    std::uint16_t id;       // register id with the motor bits clear
    std::string_view name;  // "IA": the CSV column of a recording, the name in log lines
    int width;              // bytes on the wire (1, 2 or 4), as the id's value type says
    SignalScaling scaling;
    // A data-log signal of the recordings: regId2String names it and a recording's header may
    // hold it. The runtime registers that are not (faults, state, bus voltage, temperatures,
    // power) have their name for log lines only.
    bool recorded;

    // True for the 32-bit signals, which the data log sends on every sixteenth record only.
    [[nodiscard]] constexpr bool wide() const { return width == 4; }
};

inline constexpr std::array<DriveSignal, 26> kDriveSignals{{
    // Runtime registers.
    {reg::kFaults, "Faults", 4, SignalScaling::raw, false},
    {reg::kMotorState, "MotorState", 1, SignalScaling::raw, false},
    {reg::kSpeedMeas, "Speed", 4, SignalScaling::speed, true},
    {reg::kSpeedRef, "SpeedRef", 4, SignalScaling::speed, true},
    {reg::kBusVoltage, "BusVoltage", 2, SignalScaling::raw, false},      // tenths of a volt
    {reg::kTemperatures, "Temperatures", 2, SignalScaling::raw, false},  // °C, one per byte
    {reg::kPower, "Power", 2, SignalScaling::raw, false},                // W
    // Control signals.
    {reg::kIA, "IA", 2, SignalScaling::current, true},
    {reg::kIB, "IB", 2, SignalScaling::current, true},
    {reg::kIAlpha, "IAlpha", 2, SignalScaling::current, true},
    {reg::kIBeta, "IBeta", 2, SignalScaling::current, true},
    {reg::kIQ, "IQ", 2, SignalScaling::current, true},
    {reg::kID, "ID", 2, SignalScaling::current, true},
    {reg::kIQRef, "IQRef", 2, SignalScaling::current, true},
    {reg::kIDRef, "IDRef", 2, SignalScaling::current, true},
    {reg::kVQ, "VQ", 2, SignalScaling::voltage, true},
    {reg::kVD, "VD", 2, SignalScaling::voltage, true},
    {reg::kVAlpha, "VAlpha", 2, SignalScaling::voltage, true},
    {reg::kPosition, "Position", 4, SignalScaling::position, true},
    {reg::kVBeta, "VBeta", 2, SignalScaling::voltage, true},
    {reg::kElAngle, "EElAngle", 2, SignalScaling::angle, true},
    {reg::kElSpeed, "ESpeed", 2, SignalScaling::speed, true},
    {reg::kStoElAngle, "StoElAngle", 2, SignalScaling::angle, true},
    {reg::kStoRotSpeed, "StoRotSpeed", 2, SignalScaling::speed, true},
    {reg::kStoBemfAlpha, "StoBemfAlpha", 2, SignalScaling::voltage, true},
    {reg::kStoBemfBeta, "StoBemfBeta", 2, SignalScaling::voltage, true},
}};

// The signal with this id (motor bits clear), or null.
[[nodiscard]] constexpr const DriveSignal* findDriveSignal(int id) {
    for (const DriveSignal& s : kDriveSignals)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The recorded signal of this name ("IA"), or null; names of the runtime registers that are not
// recorded are not found.
[[nodiscard]] constexpr const DriveSignal* findRecordedSignal(std::string_view name) {
    for (const DriveSignal& s : kDriveSignals)
        if (s.recorded && s.name == name)
            return &s;
    return nullptr;
}

// Every width agrees with the value type the id carries.
[[nodiscard]] constexpr bool driveSignalWidthsAgree() {
    for (const DriveSignal& s : kDriveSignals)
        if (s.width != reg::widthOf(reg::typeOf(s.id)))
            return false;
    return true;
}
static_assert(driveSignalWidthsAgree());

}  // namespace rovanta
