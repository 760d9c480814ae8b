#pragma once

// The numbers the host and the drive agree on: ASPEP packet types, NACK codes and the BEACON
// layout; MCP command codes, user commands and status bytes; register ids; the motor states and
// fault bits the drive reports; the bootloader's command bytes. Everything on either side of the
// link (the link, the Motor, the screens, the command line, the virtual drive and the tests) names
// them from here, so each number is written down once.
//
// Header only and free of any state: plain constants and constexpr bit work.

#include <cstdint>

#include "base/register_ids.h"

namespace rovanta {

namespace aspep {

// Packet types in bits 0 to 3 of the header word.
enum PacketType : std::uint32_t {
    kBeacon = 5,
    kPing = 6,
    kData = 9,
    kResponse = 10,
    kNack = 15,
};

[[nodiscard]] constexpr std::uint32_t packetType(std::uint32_t word) {
    return word & 0x0F;
}

// Data and response packets: the payload length in bits 4 to 16, bits 17 to 27 clear.
[[nodiscard]] constexpr std::uint32_t payloadLength(std::uint32_t word) {
    return (word >> 4) & 0x1FFF;
}
// The header word of a data or response packet, before its CRC is added. A length past the 13 bits
// of its field spills into the bits above; no payload of the host comes near that.
[[nodiscard]] constexpr std::uint32_t payloadHeaderWord(std::uint32_t type, std::uint32_t length) {
    return ((length << 4) | (type & 0x0F)) & 0x0FFFFFFF;
}

// The host's PING: bits 4 to 7 hold 0101, the rest is clear. The drive's PING carries a count of
// its own in the upper bits, which the host does not read.
inline constexpr std::uint32_t kPingWord = kPing | (0x5u << 4);

// Why the drive refused a packet: bits 8 to 15 of a NACK header.
enum NackCode : std::uint8_t {
    kNackBadPacketType = 1,
    kNackBadPacketSize = 2,
    kNackBadHeaderCrc = 4,
    kNackBadDataCrc = 5,
};

[[nodiscard]] constexpr std::uint32_t nackWord(std::uint8_t code) {
    return kNack | (static_cast<std::uint32_t>(code) << 8);
}
[[nodiscard]] constexpr int nackCode(std::uint32_t word) {
    return static_cast<int>((word >> 8) & 0xFF);
}

// What a BEACON announces, with its capacities in bytes. The initial values are the host's own
// BEACON: version 2, no data CRC, 256 bytes each way synchronously and 2048 asynchronously.
struct Beacon {
    int version = 2;
    int dataCrc = 0;       // 1 when the sender appends a CRC to every payload
    int syncRxSize = 256;  // the largest command the sender takes
    int syncTxSize = 256;  // the largest response it sends
    int asyncSize = 2048;  // the largest data-log packet it sends
    bool operator==(const Beacon&) const = default;
};

// Bits 4 to 6 the version, bit 7 the data-CRC flag, bits 8 to 13 R with syncRxSize = (R + 1) x 32,
// bits 14 to 20 S with syncTxSize = (S + 1) x 32, bits 21 to 27 A with asyncSize = A x 64 (no
// "+ 1" for A).
[[nodiscard]] constexpr Beacon decodeBeacon(std::uint32_t word) {
    return Beacon{
        .version = static_cast<int>((word >> 4) & 0x07),
        .dataCrc = static_cast<int>((word >> 7) & 0x01),
        .syncRxSize = static_cast<int>(((word >> 8) & 0x3F) + 1) * 32,
        .syncTxSize = static_cast<int>(((word >> 14) & 0x7F) + 1) * 32,
        .asyncSize = static_cast<int>((word >> 21) & 0x7F) * 64,
    };
}
// The BEACON header word before its CRC. Capacities go down to a whole unit and are held within
// their fields, so a capacity the field cannot say is announced as the nearest one it can.
[[nodiscard]] constexpr std::uint32_t beaconWord(const Beacon& beacon) {
    auto units = [](int size, int unit, int plus, std::uint32_t most) {
        const int n = size / unit - plus;
        return n < 0                                  ? 0u
               : static_cast<std::uint32_t>(n) > most ? most
                                                      : static_cast<std::uint32_t>(n);
    };
    return kBeacon | ((static_cast<std::uint32_t>(beacon.version) & 0x07) << 4) |
           ((static_cast<std::uint32_t>(beacon.dataCrc) & 0x01) << 7) |
           (units(beacon.syncRxSize, 32, 1, 0x3F) << 8) |
           (units(beacon.syncTxSize, 32, 1, 0x7F) << 14) |
           (units(beacon.asyncSize, 64, 0, 0x7F) << 21);
}

static_assert(decodeBeacon(beaconWord(Beacon{})) == Beacon{});

}  // namespace aspep

namespace mcp {

// The drive's one motor, as command headers and register ids number it.
inline constexpr int kMotorNumber = 1;

// Command codes as they sit in bits 3 to 11 of the command header: each a multiple of 8, so the
// code is the header AND 0xFF8.
enum Command : int {
    kSetDataElements = 8,
    kGetDataElements = 16,
    kStartMotor = 24,
    kStopMotor = 32,
    kFaultAck = 56,
    kUserCmd = 256,
};

// The 16-bit command header, sent low byte first: bits 0 to 2 the motor number, 3 to 11 the code,
// 12 to 15 the request tag. A response echoes it in its last two bytes.
[[nodiscard]] constexpr std::uint16_t commandHeader(int code, int tag) {
    return static_cast<std::uint16_t>(kMotorNumber | (code & 0xFF8) | ((tag & 0x0F) << 12));
}
[[nodiscard]] constexpr int commandCode(unsigned header) {
    return static_cast<int>(header & 0xFF8);
}
[[nodiscard]] constexpr int commandTag(unsigned header) {
    return static_cast<int>((header >> 12) & 0x0F);
}

// User commands: the first byte after the header of kUserCmd.
enum UserCommand : int {
    kUserSetConfigs = 0,
    kUserGetConfigs = 1,
    kUserResetConfig = 2,
    kUserMitZero = 6,
    kUserResetSecondEncCalibration = 8,
    kUserResetFirstEncCalibration = 9,
    kUserResetPhaseOrderCalibration = 10,
    // The running firmware jumps to its bootloader after answering.
    kUserEnterBootloader = 177,
};

// Configuration items (kUserSetConfigs, kUserGetConfigs) travel as 4 bytes each: an IEEE-754
// single for the keys from this one on, a signed 32-bit integer below it.
inline constexpr int kFirstRealConfigKey = 128;

// The status byte of a response; 11 to 13 are errors without a name of their own.
enum Status : std::uint8_t {
    kOk = 0,
    kFailed = 1,           // command execution failed (a start while in fault)
    kUnknownCommand = 2,   // command or user command not recognised
    kUnknownDataId = 3,    // configuration key or id list not handled
    kReadOnly = 4,         // the register exists but cannot be written
    kUnknownRegister = 5,  // the register is not known
    kBadText = 6,          // a text without its terminating zero
    kBadType = 7,          // a value type the register or the stream cannot carry
    kNoSyncSpace = 8,      // the answer is longer than the synchronous transmit capacity
    kNoAsyncSpace = 9,     // a data-log packet would be longer than the asynchronous capacity
    kBadRaw = 10,          // raw bytes of the wrong length or layout
    kBusy = 14,            // the motor is busy (running or stopping)
    // Never sent by the drive: the host reports it for a command tried while the link is down.
    kNotConnected = 15,
};

}  // namespace mcp

// The register ids and their value types: base/register_ids.h, where the table of signals
// (base/drive_signals.h) can name them too.
namespace reg {
// The id as requests carry it, naming the one motor.
[[nodiscard]] constexpr int withMotor(int id) {
    return id | mcp::kMotorNumber;
}
}  // namespace reg

// The motor state codes of register 72 that either side acts on. The drive reports 0 to 18; the
// screens name every one of them (motor/drive_names).
namespace motor_state {
enum Code : int {
    kIdle = 0,
    kStart = 4,
    kRun = 6,
    kStop = 7,      // what the host shows while the drive is out of reach
    kStopping = 8,  // the drive brings the motor to rest
    kFaultNow = 10,
    kFaultOver = 11,  // waits for a fault acknowledgement
};
}  // namespace motor_state

// Fault bits of register 24, each half of it.
namespace fault {
enum Bit : std::uint16_t {
    kFocRate = 1,
    kOverVoltage = 2,
    kUnderVoltage = 4,
    kOverTemperature = 8,
    kStartUp = 16,
    kSpeedFeedback = 32,
    kOverCurrent = 64,
    kSoftware = 128,
};
}  // namespace fault

// The drive's serial bootloader, reached through mcp::kUserEnterBootloader. A command goes out as
// its byte followed by the byte XOR 0xFF; every step is answered with kAck or kNack.
namespace bootloader {
inline constexpr std::uint8_t kSync = 0x7F;
inline constexpr std::uint8_t kAck = 0x79;
inline constexpr std::uint8_t kNack = 0x1F;
inline constexpr std::uint8_t kExtendedErase = 0x44;
inline constexpr std::uint8_t kWriteMemory = 0x31;
inline constexpr std::uint8_t kReadMemory = 0x11;
// The drive's own: restarts the firmware.
inline constexpr std::uint8_t kRestart = 0xB1;

[[nodiscard]] constexpr std::uint8_t complement(std::uint8_t b) {
    return static_cast<std::uint8_t>(b ^ 0xFF);
}
}  // namespace bootloader

}  // namespace rovanta
