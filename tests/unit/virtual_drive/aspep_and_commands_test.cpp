/*
 * Speaks to the virtual drive as a host would, byte for byte, and checks the link handshake, the
 * answers to commands and the handling of damaged input. The fixture's send() hands the drive one
 * chunk, the answers gather in `out`, and packets() parses them; request() wraps a payload in a
 * data packet and returns the payload of the answer. A command answer holds the data first, then a
 * status byte, then the two header bytes of the command. The link must go from idle through
 * configured to connected, by BEACON and then PING, before commands are answered. Time passes only
 * when a test advances the loop.
 */
#include <cstring>

#include "drive_fixture.h"
#include "virtual_drive/lib/prng.h"

namespace rovanta::vdrive {
namespace {

using Link = VirtualDrive::LinkState;

TEST_F(DriveFixture, BeaconIsAnsweredWithTheDrivesCapacitiesAndPingCompletesTheHandshake) {
    send(beacon());
    auto p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type(), aspep::kBeacon);
    EXPECT_EQ((p[0].word >> 4) & 0x7, 2u);                   // version
    EXPECT_EQ((p[0].word >> 7) & 0x1, 0u);                   // no data CRC
    // The capacities are sent in coarse units: the synchronous field holds 7 for (7 + 1) × 32 =
    // 256 bytes, the asynchronous one 32 for 32 × 64 = 2048.
    EXPECT_EQ((((p[0].word >> 14) & 0x7F) + 1) * 32, 256u);  // synchronous transmit
    EXPECT_EQ(((p[0].word >> 21) & 0x7F) * 64, 2048u);       // asynchronous
    EXPECT_EQ(drive->linkState(), Link::configured);

    out.clear();
    send(ping());
    p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type(), aspep::kPing);
    EXPECT_EQ(drive->linkState(), Link::connected);
}

// With no BEACON first the drive stays silent instead of sending a NACK, and the link state does
// not move.
TEST_F(DriveFixture, PingAndCommandsBeforeTheBeaconAreIgnored) {
    send(ping());
    send(dataPacket({0x19, 0x00}));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(drive->linkState(), Link::idle);
}

TEST_F(DriveFixture, BadHeaderCrcIsNackedAndTheRestOfTheChunkDropped) {
    handshake();
    Bytes chunk{0x25, 0xC7, 0x01, 0x65};  // BEACON with one CRC bit wrong
    Bytes start = dataPacket({0x19, 0x00});
    chunk.insert(chunk.end(), start.begin(), start.end());
    send(chunk);
    auto p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type(), aspep::kNack);
    // Bits 8 to 15 of a NACK hold its reason, here 4 for the header CRC.
    EXPECT_EQ((p[0].word >> 8) & 0xFF, 4u);
    // The start command sat intact behind the bad header in the same chunk; an idle motor shows
    // that it was thrown away with it.
    EXPECT_EQ(drive->motor().stateCode(), motor_state::kIdle);

    // The next packet is read from its own start again.
    EXPECT_EQ(statusOf(request({0x19, 0x00})), 0);
}

TEST_F(DriveFixture, UnknownTypesAndOversizedPacketsAreNackedWithTheirReason) {
    handshake();
    // A response is a type the drive sends and does not accept. The second packet is a header
    // alone, so its refusal rests on the announced length of 257 and not on any payload.
    send(ByteWriter().u32le(aspep::withHeaderCrc(aspep::kResponse)).take());
    send(ByteWriter().u32le(aspep::packetHeader(aspep::kData, 257)).take());
    auto p = packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ((p[0].word >> 8) & 0xFF, 1u);  // bad packet type
    EXPECT_EQ((p[1].word >> 8) & 0xFF, 2u);  // bad packet size
}

TEST_F(DriveFixture, CommandSplitAcrossChunksIsAnsweredOnceComplete) {
    handshake();
    // The cuts after 3 and 6 bytes fall inside the four-byte header and inside the payload, so
    // both have to be pieced together across chunks.
    Bytes packet = dataPacket({0x11, 0x30, 0x49, 0x00});
    send(Bytes(packet.begin(), packet.begin() + 3));
    send(Bytes(packet.begin() + 3, packet.begin() + 6));
    EXPECT_TRUE(out.empty());
    send(Bytes(packet.begin() + 6, packet.end()));
    auto p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].payload, (Bytes{0x00, 0x00, 0x11, 0x30}));  // state 0, status 0, header echo
}

TEST_F(DriveFixture, RuntimeRegistersAnswerInRequestOrderWithStatusAndEchoLast) {
    handshake();
    // Motor state, faults, bus voltage, temperatures, power, speed reference; tag 3.
    Bytes r = request({0x11, 0x30, 73, 0, 25, 0, 145, 5, 209, 5, 17, 6, 153, 0});
    // State 1 byte, faults 4, bus voltage 2, both temperatures together 2, power 2, speed
    // reference 4, then status 1 and the echoed header 2: 18 bytes.
    ASSERT_EQ(r.size(), 1u + 4 + 2 + 2 + 2 + 4 + 1 + 2);
    EXPECT_EQ(r[r.size() - 2], 0x11);
    EXPECT_EQ(r[r.size() - 1], 0x30);
    ByteReader in(r);
    EXPECT_EQ(*in.u8(), motor_state::kIdle);
    EXPECT_EQ(*in.u32le(), 0u);
    EXPECT_NEAR(*in.i16le(), 240, 2);  // 24 V in tenths
    auto temps = *in.u16le();
    EXPECT_NEAR(temps >> 8, 25, 1);
    EXPECT_NEAR(temps & 0xFF, 25, 1);
    EXPECT_EQ(*in.i16le(), 0);  // power
    EXPECT_EQ(*in.i32le(), 0);  // speed reference
    EXPECT_EQ(*in.u8(), 0);     // status
}

TEST_F(DriveFixture, ManufactureTextsAreZeroTerminated) {
    VirtualDriveOptions o;
    o.versionText = "2.7";
    o.driveName = "Bench";
    // The options are read when the drive is made, so the fixture's drive is replaced before the
    // handshake.
    make(o);
    handshake();
    Bytes r = request({0x11, 0x00, 33, 0, 225, 0});
    // The second 0 after the name is the status; the first one ends the text.
    EXPECT_EQ(r, (Bytes{'2', '.', '7', 0, 'B', 'e', 'n', 'c', 'h', 0, 0, 0x11, 0x00}));
}

TEST_F(DriveFixture, RefusedCommandsAnswerTheirStatusWithTheHeaderEchoed) {
    handshake();
    struct Case {
        const char* what;
        Bytes payload;
        int status;
    };
    // Register ids are two bytes, low byte first, and their lowest bits hold the motor number: 73
    // is the state of motor 1, 74 that of motor 2, which this drive does not have. Raw values
    // start with a two-byte length, so "5, 0" announces five bytes and "6, 0" six. A configuration
    // block is a row of items of one key byte and four value bytes.
    const Case cases[] = {
        {"unknown command code", {0x49, 0x50}, 2},
        {"unknown register read", {0x11, 0x00, 0xF9, 0xFF}, 5},
        {"register of motor 2", {0x11, 0x00, 74, 0}, 5},
        {"odd register list", {0x11, 0x00, 73}, 3},
        {"write to read-only state", {0x09, 0x00, 73, 0, 1}, 4},
        {"write without a value type", {0x09, 0x00, 0x41, 0x00}, 7},
        {"text without its end", {0x09, 0x00, 33, 0, 'x'}, 6},
        {"speed ramp of 5 bytes", {0x09, 0x00, 0xA9, 0x01, 5, 0, 1, 2, 3, 4, 5}, 10},
        {"raw value cut short", {0x09, 0x00, 0xA9, 0x01, 6, 0, 1}, 10},
        {"unknown user command", {0x01, 0x01, 0x63}, 2},
        {"user command without id", {0x01, 0x01}, 2},
        {"unknown configuration key", {0x01, 0x01, 0x01, 31}, 3},
        {"configuration block not of 5-byte items", {0x01, 0x01, 0x00, 17, 1, 0, 0}, 10},
        {"gear ratio of zero", {0x01, 0x01, 0x00, 17, 0, 0, 0, 0}, 1},
        {"data log with an 8-bit signal",
         {0x09, 0x00, 0x29, 0x05, 9, 0, 254, 7, 7, 0, 15, 1, 73, 0, 1},
         7},
    };
    for (const auto& c : cases) {
        Bytes r = request(c.payload);
        ASSERT_GE(r.size(), 3u) << c.what;
        EXPECT_EQ(statusOf(r), c.status) << c.what;
        EXPECT_EQ(r[r.size() - 2], c.payload[0]) << c.what;
        EXPECT_EQ(r[r.size() - 1], c.payload[1]) << c.what;
    }
    // Nothing refused changed the configuration.
    Bytes gear = request({0x01, 0x01, 0x01, 17});
    EXPECT_EQ(gear, (Bytes{6, 0, 0, 0, 0, 0x01, 0x01}));
}

TEST_F(DriveFixture, ConfigurationItemsReadWriteAndResetAsIntegersAndFloats) {
    handshake();
    Bytes keys;
    // The keys are asked for in the drive's own order, which fixes the offsets used below: item n,
    // counted from 0, starts at byte 4 × n of the answer.
    for (auto k : DriveConfig::keys()) keys.push_back(k);
    Bytes get{0x01, 0x01, 0x01};
    get.insert(get.end(), keys.begin(), keys.end());
    Bytes r = request(get);
    // 44 items of four bytes, the status and the two echoed header bytes make 179.
    ASSERT_EQ(r.size(), 44u * 4 + 3);
    EXPECT_EQ(statusOf(r), 0);
    ByteReader in(r);
    EXPECT_EQ(*in.i32le(), 21);  // PolePairNum comes first
    // SecondEncDiff (key 30) is the 32nd item; RS (key 128) the 39th.
    EXPECT_EQ(ByteReader(ByteView(r).subspan(31 * 4)).i32le(), 2147483647);
    EXPECT_EQ(ByteReader(ByteView(r).subspan(38 * 4)).f32le(), 0.1f);

    // One block writes an integer and a float together: key 17 gets 8, and key 128 gets 00 00 80
    // 3E, which is 0.25 with its low byte first.
    EXPECT_EQ(statusOf(request({0x01, 0x01, 0x00, 17, 8, 0, 0, 0, 128, 0x00, 0x00, 0x80, 0x3E})),
              0);
    EXPECT_EQ(request({0x01, 0x01, 0x01, 17, 128}),
              (Bytes{8, 0, 0, 0, 0x00, 0x00, 0x80, 0x3E, 0, 0x01, 0x01}));

    // The reset command takes no keys; key 17 then reads its default of 6 again.
    EXPECT_EQ(statusOf(request({0x01, 0x01, 0x02})), 0);
    EXPECT_EQ(request({0x01, 0x01, 0x01, 17}), (Bytes{6, 0, 0, 0, 0, 0x01, 0x01}));
}

TEST_F(DriveFixture, CalibrationCommandsChangeTheirItems) {
    handshake();
    // Reads one configuration item as an integer, from the first four bytes of the answer.
    auto item = [&](std::uint8_t key) {
        Bytes r = request({0x01, 0x01, 0x01, key});
        return *ByteReader(r).i32le();
    };
    EXPECT_EQ(statusOf(request({0x01, 0x01, 0x09, 0x01})), 0);  // first encoder
    // 2147483647, the largest 32-bit integer, is the default of key 30 and what the reset below
    // restores, so a calibration shows as any other value.
    EXPECT_NE(item(30), 2147483647);
    EXPECT_EQ(statusOf(request({0x01, 0x01, 0x08, 0x01})), 0);  // second encoder reset
    EXPECT_EQ(item(30), 2147483647);

    EXPECT_EQ(statusOf(request({0x19, 0x00})), 0);  // start: calibrating is refused while running
    EXPECT_EQ(statusOf(request({0x01, 0x01, 0x0A, 0x01})), 14);
}

TEST_F(DriveFixture, MalformedFloodsNeverCrashAndTheLinkRecovers) {
    handshake();
    // The fixed seed makes a failing run repeatable.
    Prng rng(42);
    for (int i = 0; i < 5000; ++i) {
        Bytes chunk(rng.below(300));
        for (auto& b : chunk) b = static_cast<std::uint8_t>(rng.next());
        // Every fourth chunk is a well-formed header with a random payload, to reach the commands.
        if (i % 4 == 0 && chunk.size() > 2)
            chunk = dataPacket(chunk);
        send(chunk);
        loop.advanceBy(rng.below(3) * kMillis);
    }
    // User command 0xB1 sends the firmware to its bootloader, where the link checks below could
    // not work. Random payloads that happened to spell it would stop the test here, which can
    // matter when the seed or the loop changes.
    ASSERT_EQ(drive->mode(), VirtualDrive::Mode::firmware);
    loop.advanceBy(2 * kSeconds);  // a half packet still waited for is given up
    // A host resynchronises by repeating its BEACON until the drive's comes back.
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        // Clearing first means that each attempt is judged by its own answers, not by leftovers of
        // the flood.
        out.clear();
        send(beacon());
        for (const auto& p : packets()) answered |= p.type() == aspep::kBeacon;
    }
    ASSERT_TRUE(answered);
    send(ping());
    Bytes r = request({0x11, 0x00, 73, 0});
    // One byte of motor state, the status and the two echoed header bytes.
    EXPECT_EQ(r.size(), 4u);
}

TEST_F(DriveFixture, SameSeedAndInputGiveTheSameBytes) {
    VirtualDriveOptions o;
    o.seed = 7;
    o.corruptFraction = 0.2;
    o.splitFraction = 0.3;
    // Each run makes a new drive from the same options, so its random sequence starts again from
    // the seed. The same calls and time steps must follow, as the results depend on them.
    auto run = [&] {
        make(o);
        handshake();
        request({0x19, 0x00});
        loop.advanceBy(300 * kMillis);
        request({0x09, 0x00, 0xA9, 0x01, 6, 0, 0x58, 0x02, 0, 0, 0xE8, 0x03});
        loop.advanceBy(500 * kMillis);
        out.clear();
        for (int i = 0; i < 20; ++i)
            send(dataPacket({0x11, 0x00, 0xD1, 0x07, 0x11, 0x08, 0x59, 0x00}));
        // `out` keeps the chunks apart, so the comparison covers where packets were split as well
        // as which bits were changed.
        return out;
    };
    auto first = run();
    auto second = run();
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace rovanta::vdrive
