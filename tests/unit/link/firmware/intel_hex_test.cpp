/*
 * Checks parseIntelHex from both sides: texts it must place in memory and texts it must refuse.
 * Two tables feed the parameterized tests, each row holding a HEX text and the expected base and
 * image, or the expected error, line and message. Most texts come from the helpers in hex_text.h,
 * which compute valid checksums; literal records appear where a record has to be malformed or
 * spelled differently. Two single tests at the end cover the largest span and a long image over
 * several 64 KiB banks.
 */
#include "link/intel_hex.h"

#include <gtest/gtest.h>

#include "hex_text.h"

namespace rovanta {
namespace {

using test::countingBytes;
using test::dataRecord;
using test::endOfFile;
using test::hexRecord;
using test::linearAddress;
using test::segmentAddress;

// Takes the left side by value, so a chain such as data + fill(16) + data builds an expected image
// without changing its operands.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// 0xFF is the value the parser is expected to put into addresses that no record writes.
Bytes fill(std::size_t n) {
    return Bytes(n, 0xFF);
}
// The record line with another ending in place of its LF.
std::string ending(std::string line, const char* end) {
    // Needs a non-empty line whose last character is the LF, as hexRecord returns it; the
    // character is removed unchecked.
    line.pop_back();
    return line + end;
}

struct PlacementCase {
    const char* name;
    std::string text;
    std::uint32_t base;
    Bytes image;
    // Only the segment case overrides this, with 0, because its data at 0x10000 would otherwise
    // lie below the flash base and be refused.
    std::uint32_t flashBase = kFlashBase;
};

class IntelHexPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(IntelHexPlacement, PlacesEveryRecordAtItsFullAddress) {
    const auto& c = GetParam();
    auto result = parseIntelHex(c.text, c.flashBase);
    // Stops here on an error, so a failed parse reports its line instead of two misleading image
    // differences.
    ASSERT_EQ(result.error, IntelHexError::none) << "line " << result.line;
    EXPECT_EQ(result.image.base, c.base);
    EXPECT_EQ(result.image.data, c.image);
}

// The segment case puts 16 bytes at 0x10000 + 0xFFF8: the first 8 end at 0x1FFFF and the other 8
// wrap to 0x10000, so the image begins with bytes 8 to 15, then 0x10000 - 16 fill bytes, then 0 to
// 7. The case with foreign lines places data behind an end-of-file record and still expects it in
// the image, so that record does not end parsing; several other cases omit it, so it is not
// required either. Case names become test names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexPlacement,
    ::testing::Values(
        PlacementCase{
            "ContiguousWithoutAddressRecordStartsAtFlashBase",
            dataRecord(0, countingBytes(16)) + dataRecord(16, countingBytes(8, 16)) + endOfFile(),
            0x08000000, countingBytes(24)},
        PlacementCase{"WithoutAddressRecordTheFirstOffsetMovesTheBase",
                      dataRecord(0x4000, countingBytes(16)) + endOfFile(), 0x08004000,
                      countingBytes(16)},
        PlacementCase{"LinearAddressRecordAndFirstOffsetGiveTheBase",
                      linearAddress(0x0800) + dataRecord(0x4000, countingBytes(16)) +
                          dataRecord(0x4010, countingBytes(4, 16)) + endOfFile(),
                      0x08004000, countingBytes(20)},
        PlacementCase{"GapBetweenRecordsIsFilledWithErasedBytes",
                      dataRecord(0, countingBytes(16)) + dataRecord(0x20, countingBytes(4, 0x80)),
                      0x08000000, countingBytes(16) + fill(16) + countingBytes(4, 0x80)},
        PlacementCase{"RecordsOutOfOrderAreSortedByAddress",
                      dataRecord(0x10, countingBytes(16, 0x10)) + dataRecord(0, countingBytes(16)),
                      0x08000000, countingBytes(32)},
        PlacementCase{"EveryLinearAddressRecordCountsNotOnlyTheFirst",
                      linearAddress(0x0800) + dataRecord(0xFFF0, countingBytes(16)) +
                          linearAddress(0x0801) + dataRecord(0x0010, countingBytes(4, 0x40)),
                      0x0800FFF0, countingBytes(16) + fill(16) + countingBytes(4, 0x40)},
        PlacementCase{"SegmentAddressIsHonouredAndWrapsWithinItsSegment",
                      segmentAddress(0x1000) + dataRecord(0xFFF8, countingBytes(16)), 0x10000,
                      countingBytes(8, 8) + fill(0x10000 - 16) + countingBytes(8), 0},
        PlacementCase{"OtherRecordsAndForeignLinesAreIgnoredWhateverTheLineEnds",
                      "; made by hand\r\n" + ending(hexRecord(5, 0, {0x08, 0, 0x01, 0x01}), "\r") +
                          ending(dataRecord(0, countingBytes(2)), "\r\n") +
                          hexRecord(3, 0, {0, 0, 0, 0}) + endOfFile() +
                          ending(dataRecord(2, countingBytes(2, 2)), " \t"),
                      0x08000000, countingBytes(4)},
        PlacementCase{"LowerCaseDigitsAndByteOrderMarkAreAccepted",
                      "\xEF\xBB\xBF:0400000001a2b3c4e2\n",
                      0x08000000,
                      {0x01, 0xA2, 0xB3, 0xC4}}),
    [](const auto& c) { return std::string(c.param.name); });

struct RefusalCase {
    const char* name;
    std::string text;
    IntelHexError error;
    // Counted from 1; 0 stands for an error that belongs to no single line, as when the text holds
    // no data.
    std::size_t line;
    // Empty for unparsable texts, for which intelHexErrorText is expected to return no message.
    std::string message;
};

class IntelHexRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IntelHexRefusal, RefusesTheFileBeforeAnythingIsSent) {
    const auto& c = GetParam();
    auto result = parseIntelHex(c.text);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.line, c.line);
    // A refused text must leave no partial image, even when valid records came before the bad one.
    EXPECT_TRUE(result.image.data.empty());
    EXPECT_EQ(intelHexErrorText(result), c.message);
}

// Each text should break one rule only. Both byte count cases carry a correct checksum (08 + 01 +
// 02 + 03 + 04 = 0x12, so EE), which leaves the count as the sole fault, while the checksum case
// ends in E7 where E6 would be right. The first overlap case has a record at 0x100 between the two
// that collide, so comparing only neighbouring lines would miss it. The span case ends at
// 0x09000003, 4 bytes over the limit, and the last case runs from 0xFFFFFFF8 past the end of
// 32-bit addresses.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexRefusal,
    ::testing::Values(
        RefusalCase{"OneWrongChecksumDigit",
                    dataRecord(0, countingBytes(4)) + ":0400100000010203E7\n",
                    IntelHexError::badChecksum, 2, "bad checksum in the firmware file"},
        RefusalCase{"ByteCountLargerThanTheLine", ":0800000001020304EE\n",
                    IntelHexError::byteCountMismatch, 1,
                    "The byte count of the record on line 1 of the firmware file does not match "
                    "its length"},
        RefusalCase{"ByteCountSmallerThanTheLine", ":02000000010203F8\n",
                    IntelHexError::byteCountMismatch, 1,
                    "The byte count of the record on line 1 of the firmware file does not match "
                    "its length"},
        RefusalCase{"TwoRecordsWriteTheSameAddress",
                    dataRecord(0, countingBytes(16)) + dataRecord(0x100, countingBytes(4)) +
                        dataRecord(8, countingBytes(4)),
                    IntelHexError::overlap, 3,
                    "The records of the firmware file overlap at address 0x08000008 (line 3)"},
        RefusalCase{"TheSameRecordTwice",
                    dataRecord(0x20, countingBytes(4)) + dataRecord(0x20, countingBytes(4)),
                    IntelHexError::overlap, 2,
                    "The records of the firmware file overlap at address 0x08000020 (line 2)"},
        RefusalCase{"DataBelowTheFlashBase",
                    dataRecord(0, countingBytes(4)) + linearAddress(0x07FF) +
                        dataRecord(0xFF00, countingBytes(4)),
                    IntelHexError::belowFlashBase, 3,
                    "The firmware data (base address) is not correct"},
        RefusalCase{"SegmentAddressedDataLiesBelowTheFlashBase",
                    segmentAddress(0) + dataRecord(0, countingBytes(4)),
                    IntelHexError::belowFlashBase, 2,
                    "The firmware data (base address) is not correct"},
        RefusalCase{"OnlyAnEndOfFileRecord", endOfFile(), IntelHexError::noData, 0,
                    "The firmware data (data length) is not correct"},
        RefusalCase{"EmptyText", "", IntelHexError::noData, 0,
                    "The firmware data (data length) is not correct"},
        RefusalCase{"NotHexadecimal", ":0400000001020Z0405\n", IntelHexError::unparsable, 1, ""},
        RefusalCase{"OddNumberOfDigits", ":040000000102030405F\n", IntelHexError::unparsable, 1,
                    ""},
        RefusalCase{"TooShortForARecord", ":0000\n", IntelHexError::unparsable, 1, ""},
        RefusalCase{"AddressRecordOfTheWrongSize", hexRecord(4, 0, {0x08, 0x00, 0x00}),
                    IntelHexError::unparsable, 1, ""},
        RefusalCase{"SpanBeyondTheImageLimit",
                    dataRecord(0, countingBytes(4)) + linearAddress(0x0900) +
                        dataRecord(0, countingBytes(4)),
                    IntelHexError::tooLarge, 3,
                    "The firmware data (address range) is too large (line 3)"},
        RefusalCase{"DataPastTheAddressSpace",
                    linearAddress(0xFFFF) + dataRecord(0xFFF8, countingBytes(16)),
                    IntelHexError::tooLarge, 2,
                    "The firmware data (address range) is too large (line 2)"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(IntelHex, ImageOfExactlyTheLargestSpanIsAccepted) {
    // One byte at 0x08000000 and one at 0x08FFFFFF span 0x1000000 bytes, both ends included.
    // Together with the refused span case in the table this pins the limit from both sides.
    auto text = dataRecord(0, {0x11}) + linearAddress(0x08FF) + dataRecord(0xFFFF, {0x22});
    auto result = parseIntelHex(text);
    ASSERT_EQ(result.error, IntelHexError::none);
    // Must be an ASSERT: front() and back() below are undefined on an empty image.
    ASSERT_EQ(result.image.data.size(), kMaxFirmwareImageSpan);
    EXPECT_EQ(result.image.data.front(), 0x11);
    EXPECT_EQ(result.image.data.back(), 0x22);
}

TEST(IntelHex, LinkerStyleImageAcrossSeveralBanksReadsBackUnchanged) {
    // 196708 bytes from 0x08010000 end at 0x08040063, so the text holds four linear address
    // records, 0x0801 to 0x0804, and a last data record of only 4 bytes.
    Bytes image = countingBytes(3 * 65536 + 100, 7);
    auto result = parseIntelHex(test::hexImage(0x08010000, image));
    ASSERT_EQ(result.error, IntelHexError::none);
    EXPECT_EQ(result.image.base, 0x08010000u);
    EXPECT_EQ(result.image.data, image);
}

}  // namespace
}  // namespace rovanta
