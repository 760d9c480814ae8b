/*
 * Names the link states for log lines and builds and checks packet headers. A header is a 32-bit
 * word whose top four bits hold a CRC over the lower 28. The nibble table yields the byte table,
 * and both serve the CRC functions, which framePacket reaches through packetHeader.
 */
#include "link/aspep.h"

namespace rovanta {

std::string toString(ASPEP_sm_type state) {
    switch (state) {
        case ASPEP_sm_type::aspepIdle:
            return "ASPEP_sm_type.aspepIdle";
        case ASPEP_sm_type::aspepConfigured:
            return "ASPEP_sm_type.aspepConfigured";
        case ASPEP_sm_type::aspepConnected:
            return "ASPEP_sm_type.aspepConnected";
    }
    return "ASPEP_sm_type.unknown";
}

std::string toString(ASPEP_TL_sm_type state) {
    switch (state) {
        case ASPEP_TL_sm_type::waitingPacket:
            return "ASPEP_TL_sm_type.waitingPacket";
        case ASPEP_TL_sm_type::waitingPayload:
            return "ASPEP_TL_sm_type.waitingPayload";
    }
    return "ASPEP_TL_sm_type.unknown";
}

namespace aspep {

namespace {
// Remainder of n(x)·x^4 divided by x^4 + x^2 + x + 1 over GF(2).
std::uint8_t nibbleRemainder(std::uint8_t n) {
    // For n = 2, v is 0x20; bit 5 is set, so 0x2E is XORed in, leaving 0x0E.
    std::uint32_t v = static_cast<std::uint32_t>(n) << 4;
    const std::uint32_t poly = 0b10111;
    for (int bit = 7; bit >= 4; --bit) {
        if (v & (1u << bit))
            v ^= poly << (bit - 4);
    }
    return static_cast<std::uint8_t>(v & 0x0F);
}
}  // namespace

const std::array<std::uint8_t, 16>& nibbleTable() {
    static const std::array<std::uint8_t, 16> table = [] {
        std::array<std::uint8_t, 16> t{};
        for (std::uint8_t n = 0; n < 16; ++n) t[n] = nibbleRemainder(n);
        return t;
    }();
    return table;
}

const std::array<std::uint8_t, 256>& byteTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        const auto& nib = nibbleTable();
        std::array<std::uint8_t, 256> t{};
        // The low nibble goes first, then its remainder is folded into the high one.
        for (unsigned b = 0; b < 256; ++b) t[b] = nib[nib[b & 0x0F] ^ (b >> 4)];
        return t;
    }();
    return table;
}

std::uint32_t withHeaderCrc(std::uint32_t word) {
    const auto& B = byteTable();
    const auto& N = nibbleTable();
    // Drops any CRC already in the top bits, so it is replaced, not mixed in.
    word &= 0x0FFFFFFF;
    std::uint8_t c = 0;
    c = B[c ^ (word & 0xFF)];
    c = B[c ^ ((word >> 8) & 0xFF)];
    c = B[c ^ ((word >> 16) & 0xFF)];
    // Only four bits remain, hence the nibble table. For 0x0401C725, c runs 4, 0xC, 0xD, 6, giving
    // 0x6401C725.
    c = N[c ^ ((word >> 24) & 0x0F)];
    return word | (static_cast<std::uint32_t>(c) << 28);
}

bool headerCrcOk(std::uint32_t word) {
    const auto& B = byteTable();
    std::uint8_t c = 0;
    // The last byte includes the stored CRC, which cancels the computed one when they match,
    // leaving 0.
    for (int i = 0; i < 4; ++i) c = B[c ^ ((word >> (8 * i)) & 0xFF)];
    return c == 0;
}

std::uint32_t packetHeader(std::uint32_t type, std::uint32_t length) {
    return withHeaderCrc(payloadHeaderWord(type, length));
}

Bytes framePacket(std::uint32_t type, ByteView payload) {
    ByteWriter w;
    // The CRC covers the header alone; an empty payload gives just these four bytes.
    w.u32le(packetHeader(type, static_cast<std::uint32_t>(payload.size())));
    w.bytes(payload);
    return w.take();
}

}  // namespace aspep
}  // namespace rovanta
