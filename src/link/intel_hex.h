#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace rovanta {

// Flash geometry of the drive's microcontroller, as its bootloader sees it.
constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::size_t kFlashPageSize = 2048;
constexpr std::size_t kFlashWriteBlockSize = 256;
// Largest span from the lowest to the highest data byte that the loader accepts. A bogus address
// record would otherwise turn the gap fill into an allocation of gigabytes.
constexpr std::size_t kMaxFirmwareImageSpan = 16 * 1024 * 1024;
// The most bytes of a firmware file read: a HEX file for the largest image the loader accepts is
// well below this, and nothing beyond it is read at all.
constexpr std::size_t kMaxFirmwareFileSize = 64 * 1024 * 1024;

// The end of the addresses the bootloader's 16-bit page numbers reach from the flash base; the
// drive's flash lies below it, its RAM (0x20000000) and peripherals above.
constexpr std::uint64_t kFlashRegionEnd =
    kFlashBase + std::uint64_t{0x10000} * kFlashPageSize;  // 0x10000000

// A firmware image ready for the bootloader: the bytes from the lowest to the highest address the
// file writes (gaps between records filled with 0xFF, the erased state of flash) and the flash
// address of the first byte.
struct FirmwareImage {
    Bytes data;
    std::uint32_t base = 0;
};

enum class IntelHexError {
    none,
    // A line that starts with ':' but is not an even number (10 or more) of hexadecimal digits,
    // or an address record of the wrong size. The caller reports the file as unreadable.
    unparsable,
    badChecksum,
    // The byte count of a record disagrees with the number of bytes on its line.
    byteCountMismatch,
    // Two records write the same address.
    overlap,
    // Some data lies below the flash base address.
    belowFlashBase,
    // The data spans more than kMaxFirmwareImageSpan bytes or runs past the 32-bit address space.
    tooLarge,
    noData,
};

struct IntelHexResult {
    IntelHexError error = IntelHexError::none;
    // Valid when error is none.
    FirmwareImage image;
    // 1-based line of the offending record (0 when the fault is not one line's).
    std::size_t line = 0;
    // The address where records overlap or where data lies below the flash base.
    std::uint64_t address = 0;
};

// Reads an Intel-HEX text into a flash image. Lines end at LF, CR LF or CR; lines that do not begin
// with ':' are skipped. Every data record is placed at its full address: the upper address comes
// from the latest extended linear address record (type 4, value x 65536) or extended segment
// address record (type 2, value x 16, offsets wrapping within the 64 KiB segment); before either,
// data lies at flashBase + offset. End-of-file, start address and unknown record types are ignored.
// The image starts at the lowest data address. Pure; never throws.
[[nodiscard]] IntelHexResult parseIntelHex(std::string_view text,
                                           std::uint32_t flashBase = kFlashBase);

// Why `image` cannot be programmed into the drive's flash, or empty when it can: it must start on
// a flash page boundary at or above kFlashBase, hold data, and end by kFlashRegionEnd. Everything
// the erase and the writes would refuse is found here, before the drive is asked to leave its
// firmware. The text begins as the updater's own log lines do ("The firmware data (base address)
// is not correct") and names the addresses.
[[nodiscard]] std::string firmwareImageRefusal(const FirmwareImage& image);

// The log text of a refusal ("bad checksum in the firmware file" and the like); empty for none and
// for unparsable, whose text names the file and is the caller's.
[[nodiscard]] std::string intelHexErrorText(const IntelHexResult& result);

}  // namespace rovanta
