/*
 * Holds the header CRC of the link protocol to fixed values: first the two lookup tables, then
 * whole headers that are checked, rebuilt and framed with a payload.
 */
#include "link/aspep.h"

#include <gtest/gtest.h>

using namespace rovanta;

TEST(AspepHeaderCrc, TablesMatchTheirPublishedValues) {
    std::array<std::uint8_t, 16> n{0, 7, 14, 9, 11, 12, 5, 2, 1, 6, 15, 8, 10, 13, 4, 3};
    EXPECT_EQ(aspep::nibbleTable(), n);
    const auto& b = aspep::byteTable();
    std::uint8_t first[32] = {0, 2, 4, 6, 8,  10, 12, 14, 7, 5, 3, 1, 15, 13, 11, 9,
                              7, 5, 3, 1, 15, 13, 11, 9,  0, 2, 4, 6, 8,  10, 12, 14};
    std::uint8_t last[16] = {3, 1, 7, 5, 11, 9, 15, 13, 4, 6, 0, 2, 12, 14, 8, 10};
    // Only the first 32 and the last 16 entries are compared, not the middle of the table.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(b[i], first[i]) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b[240 + i], last[i]) << i;
}

TEST(AspepHeaderCrc, KnownHeadersCheckAndBuild) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        bool good;
    } cases[] = {{{0x25, 0xC7, 0x01, 0x64}, true},
                 {{0x56, 0x00, 0x00, 0x00}, true},
                 {{0x29, 0x00, 0x00, 0xE0}, true},
                 {{0x25, 0xC7, 0x01, 0x65}, false}};
    for (const auto& c : cases) {
        std::uint32_t w = aspep::readWordLE(c.bytes.data());
        EXPECT_EQ(aspep::headerCrcOk(w), c.good);
        // The CRC sits in the top four bits. Masking them off and building the header again must
        // give the same word, as with 0x6401C725, whose CRC is 6.
        if (c.good) {
            EXPECT_EQ(aspep::withHeaderCrc(w & 0x0FFFFFFF), w);
        }
    }
    // The first byte joins the type and the low bits of the length: 9 + 2 × 16 = 0x29 for a
    // two-byte payload.
    EXPECT_EQ(aspep::framePacket(9, Bytes{0x19, 0x00}),
              (Bytes{0x29, 0x00, 0x00, 0xE0, 0x19, 0x00}));
}
