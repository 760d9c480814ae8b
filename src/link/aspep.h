#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "link/protocol_vocabulary.h"

namespace rovanta {

// Link state of the ASPEP handshake.
enum class ASPEP_sm_type { aspepIdle, aspepConfigured, aspepConnected };
// Receive state of the packet parser.
enum class ASPEP_TL_sm_type { waitingPacket, waitingPayload };

// "ASPEP_sm_type.aspepIdle" and so on, as log lines print them.
std::string toString(ASPEP_sm_type state);
std::string toString(ASPEP_TL_sm_type state);

namespace aspep {

// The host's constant BEACON (Beacon{}: version 2, no data CRC, 256/256/2048 bytes) and PING
// (kPingWord), with their header CRCs.
inline constexpr std::array<std::uint8_t, 4> kHostBeacon{0x25, 0xC7, 0x01, 0x64};
inline constexpr std::array<std::uint8_t, 4> kHostPing{0x56, 0x00, 0x00, 0x00};

// The two CRC tables: nibble table N and byte table B.
const std::array<std::uint8_t, 16>& nibbleTable();
const std::array<std::uint8_t, 256>& byteTable();

// Adds the 4-bit header CRC to the low 28 bits of `word` and returns the full header word.
std::uint32_t withHeaderCrc(std::uint32_t word);
// True when the four header bytes (little-endian word) check to 0.
bool headerCrcOk(std::uint32_t word);

// The header word of a data (9) or response (10) packet carrying `length` payload bytes.
std::uint32_t packetHeader(std::uint32_t type, std::uint32_t length);
// A complete packet: the 4 header bytes, little-endian, then the payload.
Bytes framePacket(std::uint32_t type, ByteView payload);

inline std::uint32_t readWordLE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace aspep
}  // namespace rovanta
