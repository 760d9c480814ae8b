/*
 * Builds Intel HEX text for the parser tests. hexRecord frames and checksums one record, the data
 * and address helpers call it with a fixed type, and hexImage joins such lines into a whole file
 * closed by the end record. The functions share no state and return new values, so a test can join
 * their results with + in the order it needs.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/bytes.h"

namespace rovanta::test {

// One Intel-HEX record line with its checksum, ending in LF.
inline std::string hexRecord(std::uint8_t type, std::uint16_t offset, const Bytes& data) {
    // The count field is one byte, so data must not exceed 255 bytes or the count would be cut
    // off.
    Bytes bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                static_cast<std::uint8_t>(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // Two's complement, so the whole record adds up to 0 modulo 256: linearAddress(0x0800) sums to
    // 0x02 + 0x04 + 0x08 = 0x0E and ends in F2.
    bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
    std::string line = ":";
    char pair[3];
    for (auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\n";
}

inline std::string dataRecord(std::uint16_t offset, const Bytes& data) {
    return hexRecord(0, offset, data);
}
inline std::string linearAddress(std::uint16_t upper) {
    return hexRecord(4, 0,
                     {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
inline std::string segmentAddress(std::uint16_t segment) {
    return hexRecord(2, 0,
                     {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
}
inline std::string endOfFile() {
    return ":00000001FF\n";
}

// `count` bytes counting up from `first`.
inline Bytes countingBytes(std::size_t count, std::uint8_t first = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// A HEX text the way a linker writes it: an extended linear address record at every 64 KiB
// boundary and data records of 16 bytes.
inline std::string hexImage(std::uint32_t base, const Bytes& image) {
    std::string text;
    // No 16-bit upper half equals this, so the first data record gets an address record even for
    // base 0.
    std::uint32_t upper = 0xFFFFFFFF;
    for (std::size_t i = 0; i < image.size(); i += 16) {
        const auto address = static_cast<std::uint32_t>(base + i);
        if ((address >> 16) != upper) {
            upper = address >> 16;
            text += linearAddress(static_cast<std::uint16_t>(upper));
        }
        const std::size_t n = std::min<std::size_t>(16, image.size() - i);
        // A record must not cross a 64 KiB boundary.
        const std::size_t room = 0x10000 - (address & 0xFFFF);
        const std::size_t take = std::min(n, room);
        text += dataRecord(static_cast<std::uint16_t>(address),
                           Bytes(image.begin() + static_cast<std::ptrdiff_t>(i),
                                 image.begin() + static_cast<std::ptrdiff_t>(i + take)));
        // Reached only when base is not a multiple of 16: from 0x0800FFF8, 16 bytes become 8 at
        // offset 0xFFF8, an address record for 0x0801 and 8 at offset 0. Updating upper here keeps
        // the next pass from repeating that address record.
        if (take < n) {
            upper = (address + take) >> 16;
            text += linearAddress(static_cast<std::uint16_t>(upper));
            text += dataRecord(0, Bytes(image.begin() + static_cast<std::ptrdiff_t>(i + take),
                                        image.begin() + static_cast<std::ptrdiff_t>(i + n)));
        }
    }
    return text + endOfFile();
}

}  // namespace rovanta::test
