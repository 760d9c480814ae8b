#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rovanta::vdrive {

// Register (data element) ids as the drive knows them: bits 0 to 2 the motor number, bits 3 to 5
// the value type, bits 6 to 15 the element number. The constants below carry motor number 0;
// requests name motor 1.
namespace reg {
enum Type : std::uint8_t {
    kNone = 0,
    kU8 = 1,
    kU16 = 2,
    kU32 = 3,
    kText = 4,
    kRaw = 5,
};

inline constexpr std::uint8_t motorOf(std::uint16_t id) {
    return id & 0x07;
}
inline constexpr std::uint8_t typeOf(std::uint16_t id) {
    return (id >> 3) & 0x07;
}
inline constexpr std::uint16_t withoutMotor(std::uint16_t id) {
    return id & 0xFFF8;
}
// Width in bytes of a numeric type (types 1 to 3); 0 for the others.
inline constexpr int widthOf(std::uint8_t type) {
    return type == kU8 ? 1 : type == kU16 ? 2 : type == kU32 ? 4 : 0;
}

// Runtime registers, read-only.
inline constexpr std::uint16_t kFaults = 24;
inline constexpr std::uint16_t kMotorState = 72;
inline constexpr std::uint16_t kSpeedMeas = 88;
inline constexpr std::uint16_t kSpeedRef = 152;
inline constexpr std::uint16_t kBusVoltage = 1424;
inline constexpr std::uint16_t kTemperatures = 1488;
inline constexpr std::uint16_t kPower = 1552;
// Control signals, read-only; these and the 16/32-bit runtime registers can be streamed.
inline constexpr std::uint16_t kIA = 2000;
inline constexpr std::uint16_t kIB = 2064;
inline constexpr std::uint16_t kIAlpha = 2128;
inline constexpr std::uint16_t kIBeta = 2192;
inline constexpr std::uint16_t kIQ = 2256;
inline constexpr std::uint16_t kID = 2320;
inline constexpr std::uint16_t kIQRef = 2384;
inline constexpr std::uint16_t kIDRef = 2448;
inline constexpr std::uint16_t kVQ = 2512;
inline constexpr std::uint16_t kVD = 2576;
inline constexpr std::uint16_t kVAlpha = 2640;
inline constexpr std::uint16_t kPosition = 2648;
inline constexpr std::uint16_t kVBeta = 2704;
inline constexpr std::uint16_t kElAngle = 2768;
inline constexpr std::uint16_t kElSpeed = 2832;
inline constexpr std::uint16_t kStoElAngle = 3280;
inline constexpr std::uint16_t kStoRotSpeed = 3344;
inline constexpr std::uint16_t kStoBemfAlpha = 3536;
inline constexpr std::uint16_t kStoBemfBeta = 3600;
// Manufacture texts, read-only.
inline constexpr std::uint16_t kVersionText = 32;
inline constexpr std::uint16_t kDriveName = 224;
// Raw-byte registers: the three ramps and the data-log configuration.
inline constexpr std::uint16_t kSpeedRamp = 424;
inline constexpr std::uint16_t kTorqueRamp = 488;
inline constexpr std::uint16_t kPositionRamp = 936;
inline constexpr std::uint16_t kDataLogConfig = 1320;

// True for the numeric registers the motor model can report (and the data log can stream).
bool isSignal(std::uint16_t idWithoutMotor);
// A short name for log lines ("IA", "speed ramp"); empty for unknown ids.
std::string_view name(std::uint16_t idWithoutMotor);
}  // namespace reg

// MCP command codes (bits 3 to 11 of the command header, in place: header AND 0xFF8) and user
// command ids.
namespace mcp {
inline constexpr int kSetDataElements = 8;
inline constexpr int kGetDataElements = 16;
inline constexpr int kStartMotor = 24;
inline constexpr int kStopMotor = 32;
inline constexpr int kFaultAck = 56;
inline constexpr int kUserCmd = 256;

inline constexpr int kUserSetConfigs = 0;
inline constexpr int kUserGetConfigs = 1;
inline constexpr int kUserResetConfig = 2;
inline constexpr int kUserMitZero = 6;
inline constexpr int kUserResetSecondEnc = 8;
inline constexpr int kUserResetFirstEnc = 9;
inline constexpr int kUserResetPhaseOrder = 10;
inline constexpr int kUserEnterBootloader = 177;

// Status bytes the drive answers with.
enum Status : std::uint8_t {
    kOk = 0,
    kFailed = 1,           // command execution failed (e.g. start while in fault)
    kUnknownCommand = 2,   // command or user command not recognised
    kUnknownDataId = 3,    // configuration key or id list not handled
    kReadOnly = 4,         // register exists but cannot be written
    kUnknownRegister = 5,  // register not known
    kBadText = 6,          // text without its terminating zero
    kBadType = 7,          // value type the register or stream cannot carry
    kNoSyncSpace = 8,      // answer longer than the synchronous transmit capacity
    kNoAsyncSpace = 9,     // data-log packet longer than the asynchronous capacity
    kBadRaw = 10,          // raw-byte value of the wrong length or layout
    kBusy = 14,            // the motor is busy (running or stopping)
};
}  // namespace mcp

// Motor state codes of register 72.
namespace state {
inline constexpr std::uint8_t kIdle = 0;
inline constexpr std::uint8_t kStart = 4;
inline constexpr std::uint8_t kRun = 6;
inline constexpr std::uint8_t kStop = 8;
inline constexpr std::uint8_t kFaultNow = 10;
inline constexpr std::uint8_t kFaultOver = 11;
}  // namespace state

// Fault bits: the high half of register 24 holds the faults present now, the low half those that
// occurred since the last acknowledgement.
namespace fault {
inline constexpr std::uint16_t kFocRate = 1;
inline constexpr std::uint16_t kOverVoltage = 2;
inline constexpr std::uint16_t kUnderVoltage = 4;
inline constexpr std::uint16_t kOverTemperature = 8;
inline constexpr std::uint16_t kStartUp = 16;
inline constexpr std::uint16_t kSpeedFeedback = 32;
inline constexpr std::uint16_t kOverCurrent = 64;
inline constexpr std::uint16_t kSoftware = 128;
}  // namespace fault

}  // namespace rovanta::vdrive
