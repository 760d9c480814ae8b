/*
 * Covers the drive's bootloader, reached from the firmware by a user command, and the faults that
 * can be injected into the link and the flash. The bootloader tests send a command byte with its
 * complement, then the frames it needs, and compare the ACK or NACK after each step with the flash
 * contents. Erasing has to come before writing, and a NACK ends the command it answers. The link
 * tests make a new drive for each kind of fault and compare its answers with an undisturbed one.
 * All waiting is done by advancing the fixture's loop, so timeouts cost no real time.
 */
#include <algorithm>

#include "drive_fixture.h"

namespace rovanta::vdrive {
namespace {

constexpr std::uint8_t kAck = 0x79, kNack = 0x1F;

class BootloaderFixture : public DriveFixture {
protected:
    // Each test starts with a default drive already in its bootloader; a test that needs other
    // options calls enter() again, which replaces that drive.
    void SetUp() override { enter(); }
    // Makes a drive with `options` and sends its firmware to the bootloader.
    void enter(VirtualDriveOptions options = {}) {
        make(std::move(options));
        handshake();
        Bytes r = request({0x01, 0x01, 0xB1});
        ASSERT_EQ(statusOf(r), 0);  // answered before the jump
        ASSERT_EQ(drive->mode(), VirtualDrive::Mode::bootloader);
        out.clear();
    }
    // Sends bytes one per chunk, 20 ms apart, as the host's updater does, and returns the replies.
    Bytes talk(const Bytes& bytes, bool onePerChunk = true) {
        out.clear();
        if (onePerChunk) {
            for (auto b : bytes) {
                send(Bytes{b});
                loop.advanceBy(20 * kMillis);
            }
        } else {
            send(bytes);
        }
        Bytes replies;
        for (const auto& c : out) replies.insert(replies.end(), c.begin(), c.end());
        return replies;
    }
    // The address goes out high byte first, followed by the XOR of its four bytes: 0x08040000
    // becomes 08 04 00 00 0C.
    static Bytes addressFrame(std::uint32_t a) {
        Bytes f{static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
        f.push_back(f[0] ^ f[1] ^ f[2] ^ f[3]);
        return f;
    }
    // The first byte is the length less one, so 1 to 256 bytes fit and `data` must not be empty.
    // The checksum covers that byte too: sixteen times A5 cancel out and leave 0F, the length byte
    // itself.
    static Bytes dataFrame(const Bytes& data) {
        Bytes f{static_cast<std::uint8_t>(data.size() - 1)};
        f.insert(f.end(), data.begin(), data.end());
        std::uint8_t x = 0;
        for (auto b : f) x ^= b;
        f.push_back(x);
        return f;
    }
    // Erases page 0 and writes `data` at the flash base; every step acknowledged.
    void writeAtBase(const Bytes& data) {
        // The order matters: the sync byte opens the session, the erase makes page 0 writable, and
        // the write command takes its address and then its data. The erase frame holds the page
        // count less one, the page number and the XOR, which for page 0 alone are all zero.
        ASSERT_EQ(talk({0x7F}), Bytes{kAck});
        ASSERT_EQ(talk({0x44, 0xBB}), Bytes{kAck});
        ASSERT_EQ(talk({0x00, 0x00, 0x00, 0x00, 0x00}, false), Bytes{kAck});
        ASSERT_EQ(talk({0x31, 0xCE}), Bytes{kAck});
        ASSERT_EQ(talk(addressFrame(FlashMemory::kBase), false), Bytes{kAck});
        ASSERT_EQ(talk(dataFrame(data), false), Bytes{kAck});
    }
    // The replies to a read of `count` bytes at `address`, chunk by chunk, up to a refusal.
    std::vector<Bytes> read(std::uint32_t address, std::size_t count) {
        std::vector<Bytes> chunks;
        // Command, address and count are sent as three separate frames. The count goes out less
        // one with its complement, so 256 becomes FF 00 and 1 becomes 00 FF.
        for (const Bytes& request : {Bytes{0x11, 0xEE}, addressFrame(address),
                                     Bytes{static_cast<std::uint8_t>(count - 1),
                                           static_cast<std::uint8_t>(~(count - 1))}}) {
            talk(request, false);
            chunks.insert(chunks.end(), out.begin(), out.end());
            // After a refusal the bootloader expects a new command, so the remaining frames are
            // not sent; they would be taken for one.
            if (chunks.back() == Bytes{kNack})
                break;
        }
        return chunks;
    }
};

TEST_F(BootloaderFixture, ErasedPagesAreWrittenAndTheRestartReturnsToTheFirmware) {
    EXPECT_EQ(talk({0x7F}), Bytes{kAck});
    EXPECT_EQ(talk({0x44, 0xBB}), Bytes{kAck});
    // Three pages from page 8, as the updater lists them.
    EXPECT_EQ(talk({0x00, 0x02, 0x00, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x09}, false), Bytes{kAck});
    // Pages 8 and 10 are the ends of the erased range. Page 11 shows that the count was read as 2
    // + 1 pages and that fresh flash does not count as erased.
    EXPECT_TRUE(drive->flash().pageErased(8));
    EXPECT_TRUE(drive->flash().pageErased(10));
    EXPECT_FALSE(drive->flash().pageErased(11));

    Bytes block(256);
    // Multiplying by the odd number 7 gives 256 different byte values, so a shifted or repeated
    // byte shows.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    // The offset is 16384 + 4864 = 21248, and 256 bytes more is 21504, where page 11 begins. The
    // block fills the end of page 10, the last one erased.
    const std::uint32_t address = FlashMemory::kBase + 8 * 2048 + 4864;
    EXPECT_EQ(talk({0x31, 0xCE}), Bytes{kAck});
    EXPECT_EQ(talk(addressFrame(address), false), Bytes{kAck});
    EXPECT_EQ(talk(dataFrame(block), false), Bytes{kAck});
    auto flash = drive->flash().bytes();
    EXPECT_TRUE(
        std::equal(block.begin(), block.end(), flash.begin() + (address - FlashMemory::kBase)));

    EXPECT_EQ(talk({0xB1, 0x4E}), Bytes{});  // the bootloader jumps without a word
    EXPECT_EQ(drive->mode(), VirtualDrive::Mode::firmware);
    // The restarted firmware needs a new handshake before it answers commands.
    handshake();
    EXPECT_EQ(request({0x11, 0x00, 73, 0}).size(), 4u);
}

TEST_F(BootloaderFixture, WritesToUnerasedFlashAndBadChecksumsAreRefused) {
    ASSERT_EQ(talk({0x7F}), Bytes{kAck});
    struct Case {
        const char* what;
        Bytes address;
        Bytes data;
        Bytes replies;
    };
    Bytes addr = addressFrame(FlashMemory::kBase);
    Bytes badAddr = addr;
    // Flipping one bit of the last byte spoils the checksum and leaves the content as it was.
    badAddr.back() ^= 1;
    Bytes data = dataFrame(Bytes(16, 0xA5));
    Bytes badData = data;
    badData.back() ^= 1;
    // The replies show how far each write gets. A bad address is refused before any data is asked
    // for, hence the empty data; an unerased page or a bad data checksum comes to light after the
    // address was acknowledged. The rows share one session, so each refusal must leave the
    // bootloader ready for the next command.
    const Case cases[] = {
        {"page never erased", addr, data, {kAck, kAck, kNack}},
        {"address checksum", badAddr, {}, {kAck, kNack}},
        {"address outside the flash", addressFrame(0x08040000), {}, {kAck, kNack}},
        {"data checksum", addr, badData, {kAck, kAck, kNack}},
    };
    for (const auto& c : cases) {
        Bytes replies = talk({0x31, 0xCE});
        replies += talk(c.address, false);
        if (!c.data.empty())
            replies += talk(c.data, false);
        EXPECT_EQ(replies, c.replies) << c.what;
    }
    EXPECT_EQ(talk({0x44, 0xBB}), Bytes{kAck});
    EXPECT_EQ(talk({0x00, 0x00, 0x00, 0x00, 0x01}, false), Bytes{kNack}) << "erase checksum";
    // The complement of 0x12 would be 0xED.
    EXPECT_EQ(talk({0x12, 0x34}), Bytes{kNack}) << "bad complement";
    // Fresh flash reads as 0 and erased flash as FF, so all zeros prove that neither the refused
    // writes nor the refused erase changed a byte.
    EXPECT_TRUE(std::all_of(drive->flash().bytes().begin(), drive->flash().bytes().end(),
                            [](std::uint8_t b) { return b == 0; }));

    // Written bytes are not erased any more either.
    EXPECT_EQ(talk({0x44, 0xBB}), Bytes{kAck});
    EXPECT_EQ(talk({0x00, 0x00, 0x00, 0x00, 0x00}, false), Bytes{kAck});
    auto writeBlock = [&] {
        Bytes replies = talk({0x31, 0xCE});
        replies += talk(addr, false);
        replies += talk(data, false);
        return replies;
    };
    // The same block at the same address is accepted once; the second time its bytes are no longer
    // erased, though the data is identical.
    EXPECT_EQ(writeBlock(), (Bytes{kAck, kAck, kAck}));
    EXPECT_EQ(writeBlock(), (Bytes{kAck, kAck, kNack}));
}

TEST_F(BootloaderFixture, ReadMemorySendsTheFlashBytesAfterAcknowledgingItsCount) {
    Bytes block(200);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13);
    writeAtBase(block);
    // The last reply is a chunk of its own: the 256 bytes from the base, the unwritten rest of
    // the erased page reading as FF.
    Bytes expected = block;
    expected.resize(256, 0xFF);
    EXPECT_EQ(read(FlashMemory::kBase, 256),
              (std::vector<Bytes>{{kAck}, {kAck}, {kAck}, expected}));
    // The last written byte read alone checks the smallest count, sent as 0.
    EXPECT_EQ(read(FlashMemory::kBase + 199, 1),
              (std::vector<Bytes>{{kAck}, {kAck}, {kAck}, {block[199]}}));

    struct Case {
        const char* what;
        std::uint32_t address;
        std::size_t count;
        std::vector<Bytes> replies;
    };
    const std::uint32_t end = FlashMemory::kBase + FlashMemory::kSize;
    // The two rows are refused at different steps: an address below the flash at once, while `end`
    // - 128 is a valid address and is refused when a count of 256 would run 128 bytes past the
    // end.
    const Case refused[] = {
        {"address below the flash", FlashMemory::kBase - 256, 256, {{kAck}, {kNack}}},
        {"read running past the flash", end - 128, 256, {{kAck}, {kAck}, {kNack}}},
    };
    for (const auto& c : refused) EXPECT_EQ(read(c.address, c.count), c.replies) << c.what;
    // A count whose complement does not match is refused, and so is a bad address checksum.
    Bytes replies = talk({0x11, 0xEE});
    replies += talk(addressFrame(FlashMemory::kBase), false);
    // The complement of 0F is F0. The address was good, so the NACK comes at the third step,
    // whereas the bad checksum below is refused at the second.
    replies += talk({0x0F, 0x0F}, false);
    EXPECT_EQ(replies, (Bytes{kAck, kAck, kNack}));
    Bytes badAddress = addressFrame(FlashMemory::kBase);
    badAddress.back() ^= 1;
    replies = talk({0x11, 0xEE});
    replies += talk(badAddress, false);
    EXPECT_EQ(replies, (Bytes{kAck, kNack}));
}

TEST_F(BootloaderFixture, RefusedReadsAndAWeakCellPlayTheFaultsTheUpdaterChecksFor) {
    VirtualDriveOptions options;
    options.bootloader.refuseRead = true;
    options.bootloader.weakCell = FlashMemory::kBase + 77;
    enter(options);
    const Bytes block(128, 0xA5);
    writeAtBase(block);  // the write is acknowledged all the same
    auto flash = drive->flash().bytes();
    EXPECT_EQ(flash[76], 0xA5);
    // The weak cell loses its lowest bit, A5 becoming A4, and its neighbours hold. The write
    // itself reports success, so only the stored bytes give the fault away.
    EXPECT_EQ(flash[77], 0xA4);
    EXPECT_EQ(flash[78], 0xA5);
    // Read-out protection: the command itself is refused, and the bootloader takes the next one.
    EXPECT_EQ(talk({0x11, 0xEE}), Bytes{kNack});
    EXPECT_EQ(talk({0x44, 0xBB}), Bytes{kAck});
}

TEST_F(BootloaderFixture, RepeatedSyncAndStrayLinkPacketsCostOneAnswerEach) {
    // The host's second sync attempt right after the first was acknowledged gets no second ACK.
    EXPECT_EQ(talk({0x7F, 0x7F}), Bytes{kAck});
    // A link packet sent to the bootloader is refused once, as a whole.
    EXPECT_EQ(talk({0x39, 0x00, 0x00, 0x60, 0x01, 0x01, 0xB1}, false), Bytes{kNack});
    // After two seconds of silence a sync byte is acknowledged again, unlike the repeat sent 20 ms
    // after the first one.
    loop.advanceBy(2 * kSeconds);
    EXPECT_EQ(talk({0x7F}), Bytes{kAck});
    // A command left half-sent is abandoned after a second of silence.
    EXPECT_EQ(talk({0x31, 0xCE}), Bytes{kAck});
    loop.advanceBy(2 * kSeconds);
    EXPECT_EQ(talk({0x44, 0xBB}), Bytes{kAck});
}

TEST_F(BootloaderFixture, FloodsOfBytesNeverCrashTheBootloader) {
    Prng rng(9);
    // Random bytes may happen to form the restart command, which returns the drive to its
    // firmware; the loop then ends, as the rest would no longer reach the bootloader.
    for (int i = 0; i < 3000 && drive->mode() == VirtualDrive::Mode::bootloader; ++i) {
        Bytes chunk(rng.below(600));
        for (auto& b : chunk) b = static_cast<std::uint8_t>(rng.next());
        send(chunk);
        // Pauses shorter and longer than a second let half-sent commands both go on and be
        // abandoned.
        loop.advanceBy(rng.below(1500) * kMillis);
    }
    // There is no reply to compare; getting this far is the result.
    SUCCEED();
}

// --- link faults --------------------------------------------------------------------------------

TEST_F(DriveFixture, InjectedLinkFaultsShapeEveryPacket) {
    const Bytes cmd{0x11, 0x00, 73, 0};
    handshake();
    // The answer is taken from a drive without faults and framed again, which gives the exact
    // bytes of an undisturbed packet. It must be taken before make() replaces that drive.
    const Bytes clean = aspep::framePacket(aspep::kResponse, request(cmd));

    VirtualDriveOptions drop;
    drop.dropFraction = 1.0;
    make(drop);
    send(beacon());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(drive->counters().dropped, 1u);

    VirtualDriveOptions corrupt;
    corrupt.corruptFraction = 1.0;
    make(corrupt);
    handshake();
    for (int i = 0; i < 20; ++i) {
        out.clear();
        send(dataPacket(cmd));
        ASSERT_EQ(out.size(), 1u);
        int bits = 0;
        // XOR leaves the differing bits set, and their sum over the packet must be exactly one for
        // each of the twenty answers.
        for (std::size_t k = 0; k < clean.size(); ++k)
            bits += __builtin_popcount(clean[k] ^ out[0][k]);
        EXPECT_EQ(bits, 1);
    }

    VirtualDriveOptions split;
    split.splitFraction = 1.0;
    make(split);
    handshake();
    out.clear();
    send(dataPacket(cmd));
    ASSERT_EQ(out.size(), 2u);
    // The two chunks joined give the clean packet, so splitting loses and changes nothing.
    EXPECT_EQ(out[0] + out[1], clean);

    VirtualDriveOptions nack;
    nack.nackFraction = 1.0;
    nack.nackCode = 5;
    make(nack);
    handshake();
    out.clear();
    send(dataPacket({0x19, 0x00}));
    auto p = packets();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type(), aspep::kNack);
    EXPECT_EQ((p[0].word >> 8) & 0xFF, 5u);
    EXPECT_EQ(drive->motor().stateCode(), motor_state::kIdle);  // not executed

    VirtualDriveOptions forced;
    // The key 24 is 0x18, the command byte 0x19 without its motor number. The forced status is
    // sent in place of running the command, so the motor stays idle, and the tag in 0x20 is still
    // echoed.
    forced.forcedStatus[24] = 14;
    make(forced);
    handshake();
    EXPECT_EQ(request({0x19, 0x20}), (Bytes{14, 0x19, 0x20}));
    EXPECT_EQ(drive->motor().stateCode(), motor_state::kIdle);
    EXPECT_EQ(statusOf(request({0x21, 0x00})), 0);  // other commands run as usual
}

TEST_F(DriveFixture, DelayedAnswersLeaveInOrderAfterTheDelay) {
    VirtualDriveOptions o;
    o.answerDelay = 150 * kMillis;
    make(o);
    send(beacon());
    send(ping());
    EXPECT_TRUE(out.empty());
    // Both answers were asked for at the same moment, so nothing may leave at 149 ms and both must
    // at 150, BEACON first.
    loop.advanceBy(149 * kMillis);
    EXPECT_TRUE(out.empty());
    loop.advanceBy(1 * kMillis);
    auto p = packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].type(), aspep::kBeacon);
    EXPECT_EQ(p[1].type(), aspep::kPing);
}

TEST_F(DriveFixture, SilentDriveStopsAnsweringAfterItsTimeAndComesBack) {
    VirtualDriveOptions o;
    o.silentAfter = 3 * kSeconds;
    o.silentFor = 5 * kSeconds;
    make(o);
    handshake();
    EXPECT_EQ(request({0x11, 0x00, 73, 0}).size(), 4u);
    // Three seconds bring the drive to the start of its silence, and the five that follow to its
    // end. The link is opened again by a new handshake before the next request.
    loop.advanceBy(3 * kSeconds);
    EXPECT_TRUE(drive->silent());
    send(ping());
    EXPECT_TRUE(request({0x11, 0x00, 73, 0}).empty());
    loop.advanceBy(5 * kSeconds);
    EXPECT_FALSE(drive->silent());
    handshake();
    EXPECT_EQ(request({0x11, 0x00, 73, 0}).size(), 4u);
}

}  // namespace
}  // namespace rovanta::vdrive
