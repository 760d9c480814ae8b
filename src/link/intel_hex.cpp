/*
 * Turns Intel HEX text into one contiguous flash image and words the reasons why a file or an
 * image is refused. parseIntelHex first walks the lines, verifying each record and noting its data
 * as pieces whose bytes sit in a shared pool. It then sorts the pieces by address, checks them for
 * data below the base, overlap and span, and copies them into a buffer prefilled with 0xFF. The
 * first fault found ends the parse. intelHexErrorText words that result, while
 * firmwareImageRefusal separately tests a finished image against the drive's flash range.
 */
#include "link/intel_hex.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace rovanta {

namespace {

// One past the highest 32-bit address. It does not fit in 32 bits itself, so addresses are summed
// as 64-bit values, compared with it and only then narrowed.
constexpr std::uint64_t kAddressSpace = 0x1'0000'0000ULL;

enum RecordType : std::uint8_t {
    kData = 0,
    kExtendedSegmentAddress = 2,
    kExtendedLinearAddress = 4,
};

std::optional<std::uint8_t> hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

// The bytes written by the hexadecimal pairs of a record line after its ':', or nothing when the
// line is not an even number of at least 10 hexadecimal digits.
std::optional<Bytes> decodeRecord(std::string_view digits) {
    if (digits.size() < 10 || digits.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        auto hi = hexDigit(digits[i]);
        auto lo = hexDigit(digits[i + 1]);
        if (!hi || !lo)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>((*hi << 4) | *lo));
    }
    return bytes;
}

// One run of data bytes at its flash address; the bytes live in a shared pool.
struct Piece {
    std::uint64_t start;
    std::size_t length;
    // An index rather than a pointer, because the pool may reallocate while later records are
    // appended.
    std::size_t poolOffset;
    std::size_t line;
};

std::string hexAddress(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

}  // namespace

IntelHexResult parseIntelHex(std::string_view text, std::uint32_t flashBase) {
    IntelHexResult result;
    // Fills in the error fields and returns a copy of the result. The image is still empty at each
    // call, since it is built after the last check.
    auto fail = [&result](IntelHexError error, std::size_t line, std::uint64_t address = 0) {
        result.error = error;
        result.line = line;
        result.address = address;
        return result;
    };

    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);  // a UTF-8 byte order mark

    // Until the file names an upper address, data lies at the flash base plus its offset.
    std::uint64_t upper = flashBase;
    bool segmentMode = false;
    Bytes pool;
    std::vector<Piece> pieces;

    std::size_t lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at LF, CR LF or CR.
        std::size_t end = text.find_first_of("\r\n", pos);
        // When no line end is found, end is npos and this sum wraps to 0; the branch below then
        // replaces it with the text size.
        std::size_t next = end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
            next = end;
        } else if (text[end] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        std::string_view line = text.substr(pos, end - pos);
        // Advance before the continue below, or a skipped line would be read forever.
        pos = next;
        ++lineNo;

        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (!line.starts_with(':'))
            continue;

        auto bytes = decodeRecord(line.substr(1));
        if (!bytes)
            return fail(IntelHexError::unparsable, lineNo);
        // The last byte of a record is chosen so that all its bytes add up to 0 modulo 256: 00 00
        // 00 01 FF sums to 0x100, which the cast cuts to 0.
        std::uint8_t sum = 0;
        for (auto b : *bytes) sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0)
            return fail(IntelHexError::badChecksum, lineNo);

        const std::size_t count = (*bytes)[0];
        // Five bytes surround the data: count, two offset bytes, type and checksum. decodeRecord
        // returns no fewer than five, so the fixed indexes used here exist even when the count is
        // wrong.
        if (count + 5 != bytes->size())
            return fail(IntelHexError::byteCountMismatch, lineNo);
        const std::uint32_t offset = (static_cast<std::uint32_t>((*bytes)[1]) << 8) | (*bytes)[2];
        const std::uint8_t type = (*bytes)[3];
        const auto data = ByteView(*bytes).subspan(4, count);

        switch (type) {
            case kData: {
                // An empty piece would still take part in the sort and could move the image's
                // lowest address.
                if (count == 0)
                    break;
                // Under segment addressing the offset wraps within the 64 KiB segment, so a record
                // may continue at the segment's start.
                std::size_t first = count;
                // With offset 0xFFF0 and 0x20 data bytes, first becomes 0x10 and the other 0x10
                // bytes go to the segment's start. In linear mode the run stays whole and simply
                // crosses the 64 KiB boundary.
                if (segmentMode && offset + count > 0x10000)
                    first = 0x10000 - offset;
                const std::uint64_t start = upper + offset;
                // The end is exclusive, so a run may finish exactly at 4 GiB.
                if (start + first > kAddressSpace)
                    return fail(IntelHexError::tooLarge, lineNo);
                // Both pieces take their pool offsets from the size before the append, so the
                // insert has to come last.
                pieces.push_back({start, first, pool.size(), lineNo});
                if (first < count)
                    pieces.push_back({upper, count - first, pool.size() + first, lineNo});
                pool.insert(pool.end(), data.begin(), data.end());
                break;
            }
            case kExtendedSegmentAddress:
            case kExtendedLinearAddress: {
                if (count != 2)
                    return fail(IntelHexError::unparsable, lineNo);
                const std::uint64_t value = (static_cast<std::uint64_t>(data[0]) << 8) | data[1];
                segmentMode = type == kExtendedSegmentAddress;
                // Type 2 with value 0x1000 gives 0x10000, type 4 with value 0x0800 gives
                // 0x08000000. The new base holds for the following data records until another
                // address record replaces it.
                upper = segmentMode ? value << 4 : value << 16;
                break;
            }
            default:
                break;  // end of file, start addresses and unknown types carry no data
        }
    }

    if (pieces.empty())
        return fail(IntelHexError::noData, 0);
    // Records may come in any address order. Stability keeps equal starts in file order, so of two
    // records at the same address the later line is reported as the overlap.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.start < b.start; });
    const std::uint64_t low = pieces.front().start;
    if (low < flashBase) {
        const auto below = std::find_if(pieces.begin(), pieces.end(),
                                        [&](const Piece& p) { return p.start == low; });
        return fail(IntelHexError::belowFlashBase, below->line, low);
    }
    std::uint64_t high = low;
    for (const auto& piece : pieces) {
        if (piece.start < high)
            return fail(IntelHexError::overlap, piece.line, piece.start);
        high = piece.start + piece.length;
        // Checked before the allocation below, which is sized by this span.
        if (high - low > kMaxFirmwareImageSpan)
            return fail(IntelHexError::tooLarge, piece.line);
    }

    result.image.base = static_cast<std::uint32_t>(low);
    result.image.data.assign(static_cast<std::size_t>(high - low), 0xFF);
    for (const auto& piece : pieces) {
        std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(piece.poolOffset), piece.length,
                    result.image.data.begin() + static_cast<std::ptrdiff_t>(piece.start - low));
    }
    return result;
}

std::string intelHexErrorText(const IntelHexResult& result) {
    const std::string line = std::to_string(result.line);
    switch (result.error) {
        case IntelHexError::none:
        case IntelHexError::unparsable:
            return {};
        case IntelHexError::badChecksum:
            return "bad checksum in the firmware file";
        case IntelHexError::byteCountMismatch:
            return "The byte count of the record on line " + line +
                   " of the firmware file does not match its length";
        case IntelHexError::overlap:
            return "The records of the firmware file overlap at address " +
                   hexAddress(result.address) + " (line " + line + ")";
        case IntelHexError::belowFlashBase:
            return "The firmware data (base address) is not correct";
        case IntelHexError::tooLarge:
            return "The firmware data (address range) is too large (line " + line + ")";
        case IntelHexError::noData:
            return "The firmware data (data length) is not correct";
    }
    return {};
}

std::string firmwareImageRefusal(const FirmwareImage& image) {
    if (image.data.empty())
        return "The firmware data (data length) is not correct: the file holds no data";
    const std::uint64_t end = std::uint64_t{image.base} + image.data.size();
    const std::string range = " (the drive's flash lies from " + hexAddress(kFlashBase) +
                              " to below " + hexAddress(kFlashRegionEnd) + ")";
    // Must precede the page test: for a base below kFlashBase the unsigned subtraction there would
    // wrap.
    if (image.base < kFlashBase || image.base >= kFlashRegionEnd) {
        return "The firmware data (base address) is not correct: the image starts at " +
               hexAddress(image.base) + ", outside the drive's flash" + range;
    }
    // A base of 0x08000800 lies 2048 bytes in and passes; 0x08000100 leaves a remainder of 256 and
    // is refused.
    if ((image.base - kFlashBase) % kFlashPageSize != 0) {
        return "The firmware data (base address) is not correct: the image starts at " +
               hexAddress(image.base) + ", not at the start of a flash page of " +
               std::to_string(kFlashPageSize) + " bytes";
    }
    if (end > kFlashRegionEnd) {
        return "The firmware data (data length) is not correct: the image ends at " +
               hexAddress(end) + ", beyond the drive's flash" + range;
    }
    return {};
}

}  // namespace rovanta
