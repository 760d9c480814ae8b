// The configuration faults a drive can play for the host's checks: clamped items, defaults after a
// flash, and reads refused or ignored once a write was taken.

#include <cstring>

#include "drive_fixture.h"

namespace rovanta::vdrive {
namespace {

constexpr std::uint8_t kAck = 0x79;

class ConfigFaults : public DriveFixture {
protected:
    // The user command that writes one item: key, then the 4-byte little-endian word.
    static Bytes writeItem(std::uint8_t key, std::uint32_t word) {
        return ByteWriter().u8(0x01).u8(0x01).u8(0x00).u8(key).u32le(word).take();
    }
    static std::uint32_t floatWord(float f) {
        std::uint32_t w = 0;
        std::memcpy(&w, &f, sizeof w);
        return w;
    }
    // The response to a read of one item: its 4 bytes, status and echo; empty when unanswered.
    Bytes readItem(std::uint8_t key) { return request({0x01, 0x01, 0x01, key}); }
    // Raw bootloader bytes, one chunk each, 20 ms apart.
    void boot(const Bytes& bytes) {
        for (auto b : bytes) {
            send(Bytes{b});
            loop.advanceBy(20 * kMillis);
        }
    }
    // Jumps to the bootloader, syncs, erases page 0 when told, and restarts the firmware.
    void flash(bool erase) {
        ASSERT_EQ(statusOf(request({0x01, 0x01, 0xB1})), 0);
        ASSERT_EQ(drive->mode(), VirtualDrive::Mode::bootloader);
        boot({0x7F});
        if (erase) {
            boot({0x44, 0xBB});
            out.clear();
            send({0x00, 0x00, 0x00, 0x00, 0x00});
            ASSERT_EQ(out.back(), Bytes{kAck});
        }
        boot({0xB1, 0x4E});
        ASSERT_EQ(drive->mode(), VirtualDrive::Mode::firmware);
        handshake();
    }
};

TEST_F(ConfigFaults, AClampedItemIsStoredAtItsNearerBoundWhileTheWriteIsTaken) {
    VirtualDriveOptions options;
    options.config.clamps[24] = {1, 10};       // CanBaudrate
    options.config.clamps[128] = {0.0, 0.05};  // RS
    make(options);
    handshake();
    struct Case {
        std::uint8_t key;
        std::uint32_t written;
        Bytes stored;
    } cases[] = {
        {24, 20, {10, 0, 0, 0}},
        {24, static_cast<std::uint32_t>(-3), {1, 0, 0, 0}},
        {24, 7, {7, 0, 0, 0}},
        {128, floatWord(0.1f), ByteWriter().f32le(0.05f).take()},
        {128, floatWord(0.02f), ByteWriter().f32le(0.02f).take()},
        {17, 9, {9, 0, 0, 0}},  // no clamp: kept as written
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf(request(writeItem(c.key, c.written))), 0) << int(c.key);
        const Bytes r = readItem(c.key);
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), c.stored) << int(c.key) << " " << c.written;
    }
}

TEST_F(ConfigFaults, NewFirmwareStartsFromTheDefaultsOnlyWhenFlashWasErased) {
    struct Case {
        const char* what;
        bool option;
        bool erase;
        std::uint8_t poles;  // PolePairNum after the restart
    } cases[] = {
        {"defaults after a flash", true, true, 21},
        {"restart with the flash untouched", true, false, 14},
        {"a drive that keeps its configuration", false, true, 14},
    };
    for (const Case& c : cases) {
        VirtualDriveOptions options;
        options.config.defaultsAfterFlash = c.option;
        make(options);
        handshake();
        ASSERT_EQ(statusOf(request(writeItem(0, 14))), 0);
        flash(c.erase);
        EXPECT_EQ(readItem(0), (Bytes{c.poles, 0, 0, 0, 0, 0x01, 0x01})) << c.what;
    }
}

TEST_F(ConfigFaults, InitialValuesStandUntilAResetOrAFlashBringsTheFactoryDefaults) {
    VirtualDriveOptions options;
    options.config.initial[0] = 14;
    options.config.initial[128] = 0.25;
    options.config.defaultsAfterFlash = true;
    make(options);
    handshake();
    EXPECT_EQ(readItem(0), (Bytes{14, 0, 0, 0, 0, 0x01, 0x01}));
    EXPECT_EQ(readItem(128), ByteWriter().f32le(0.25f).u8(0).u8(0x01).u8(0x01).take());
    flash(true);
    EXPECT_EQ(readItem(0), (Bytes{21, 0, 0, 0, 0, 0x01, 0x01}));
}

TEST_F(ConfigFaults, ReadsAfterAWriteAreRefusedOrLeftUnansweredAsChosen) {
    using ReadAfterWrite = DriveConfigOptions::ReadAfterWrite;
    for (ReadAfterWrite how : {ReadAfterWrite::refuse, ReadAfterWrite::ignore}) {
        VirtualDriveOptions options;
        options.config.readAfterWrite = how;
        make(options);
        handshake();
        // Before any write the drive answers as usual.
        EXPECT_EQ(readItem(0), (Bytes{21, 0, 0, 0, 0, 0x01, 0x01}));
        ASSERT_EQ(statusOf(request(writeItem(0, 14))), 0);
        const Bytes r = readItem(0);
        if (how == ReadAfterWrite::refuse) {
            EXPECT_EQ(r, (Bytes{mcp::kFailed, 0x01, 0x01}));
        } else {
            EXPECT_TRUE(r.empty());
            // The link stays up: the next command is answered.
            EXPECT_EQ(statusOf(request(writeItem(0, 15))), 0);
        }
        // New firmware has taken no write yet: it answers again.
        flash(false);
        EXPECT_EQ(statusOf(readItem(0)), 0);
    }
}

}  // namespace
}  // namespace rovanta::vdrive
