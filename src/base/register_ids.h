#pragma once

// The register (data element) ids that the host and the drive agree on, with the motor bits clear,
// and the value types their bits 3 to 5 carry. Part of the link's vocabulary
// (link/protocol_vocabulary.h, which includes this file and adds reg::withMotor); written down
// here, below the link, so the table of signals (base/drive_signals.h) and the recording reader
// name the same numbers.
//
// Header only and free of any state: plain constants and constexpr bit work.

#include <cstdint>

namespace rovanta {

namespace reg {

// A register (data element) id: bits 0 to 2 the motor number, 3 to 5 the value type, 6 to 15 the
// element number.
enum ValueType : int {
    kNoValue = 0,  // also 6 and 7: the id goes without a value
    kU8 = 1,
    kU16 = 2,
    kU32 = 3,
    kText = 4,  // zero-terminated
    kRaw = 5,   // a 16-bit count, then the bytes
};

[[nodiscard]] constexpr int motorOf(int id) {
    return id & 0x07;
}
[[nodiscard]] constexpr int typeOf(int id) {
    return (id >> 3) & 0x07;
}
[[nodiscard]] constexpr int withoutMotor(int id) {
    return id & ~0x07;
}
// Bytes of a numeric value type (8, 16 or 32 bits); 0 for the others.
[[nodiscard]] constexpr int widthOf(int type) {
    return type == kU8 ? 1 : type == kU16 ? 2 : type == kU32 ? 4 : 0;
}

// The registers either side uses, by their ids with the motor bits clear (the screens' and the
// conversions' convention; withMotor gives the id a request carries).
enum Id : std::uint16_t {
    // Runtime registers, read-only.
    kFaults = 24,          // 32-bit: the faults that occurred (high half) and now (low half)
    kMotorState = 72,      // 8-bit: a motor_state code
    kSpeedMeas = 88,       // 32-bit
    kSpeedRef = 152,       // 32-bit
    kBusVoltage = 1424,    // 16-bit, tenths of a volt
    kTemperatures = 1488,  // 16-bit: two temperatures in degrees C, one per byte
    kPower = 1552,         // 16-bit, W
    // Control signals, read-only; these and the 16- and 32-bit runtime registers can be streamed.
    kIA = 2000,
    kIB = 2064,
    kIAlpha = 2128,
    kIBeta = 2192,
    kIQ = 2256,
    kID = 2320,
    kIQRef = 2384,
    kIDRef = 2448,
    kVQ = 2512,
    kVD = 2576,
    kVAlpha = 2640,
    kPosition = 2648,  // 32-bit
    kVBeta = 2704,
    kElAngle = 2768,
    kElSpeed = 2832,
    kStoElAngle = 3280,
    kStoRotSpeed = 3344,
    kStoBemfAlpha = 3536,
    kStoBemfBeta = 3600,
    // Manufacture texts, read-only.
    kVersionText = 32,
    kDriveName = 224,
    // Raw-byte registers: the three ramps and the data-log configuration.
    kSpeedRamp = 424,
    kTorqueRamp = 488,
    kPositionRamp = 936,
    kDataLogConfig = 1320,
};

static_assert(typeOf(kMotorState) == kU8 && typeOf(kBusVoltage) == kU16 &&
              typeOf(kFaults) == kU32 && typeOf(kPosition) == kU32 &&
              typeOf(kVersionText) == kText && typeOf(kDriveName) == kText &&
              typeOf(kSpeedRamp) == kRaw && typeOf(kDataLogConfig) == kRaw);

}  // namespace reg

}  // namespace rovanta
