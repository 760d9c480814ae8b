// The update's two options: the read-back of the written flash before the restart, and the fast
// pace that follows the bootloader's answers instead of the fixed waits.

#include <gtest/gtest.h>

#include "firmware_fixture.h"
#include "hex_text.h"

namespace rovanta::test {
namespace {

using Kind = ScriptedBootloader::Kind;

constexpr FirmwareUpdateOptions kVerify{.verify = true, .fast = false};
constexpr FirmwareUpdateOptions kFastVerify{.verify = true, .fast = true};

// 5000 bytes eight pages above the flash base: 3 pages, 19 blocks of 256 bytes and one of 136.
constexpr std::uint32_t kBase = kFlashBase + 8 * 2048;
constexpr std::size_t kImageSize = 5000;

Bytes addressRequest(std::uint32_t address) {
    Bytes bytes = ByteWriter().u32be(address).take();
    bytes.push_back(static_cast<std::uint8_t>(bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3]));
    return bytes;
}

class FirmwareVerifyTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        image = countingBytes(kImageSize, 5);
        path = hexFile(hexImage(kBase, image));
    }
    // A fresh link and bootloader on the same loop, for the next case of a table.
    void reset() {
        TearDown();
        results.clear();
        progress.clear();
        messages.clear();
        errors.clear();
        SetUp();
    }
    void update(FirmwareUpdateOptions options) {
        startUpdate(path, options);
        finish();
    }
    // The link timer runs again once the update has handed the link back.
    [[nodiscard]] bool linkComesBack() {
        if (link->updatingFirmware())
            return false;
        const auto before = socket->sent.size() + static_cast<std::size_t>(socket->connectCalls);
        loop.advanceBy(2 * kSeconds + kMillis);
        return socket->sent.size() + static_cast<std::size_t>(socket->connectCalls) > before;
    }
    [[nodiscard]] bool restartSent() const { return !boot->ofKind(Kind::restart).empty(); }

    Bytes image;
    std::string path;
};

TEST_F(FirmwareVerifyTest, VerifiedUpdateReadsTheImageBackInReadsOf256BytesBeforeTheRestart) {
    update(kVerify);

    ASSERT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(boot->flashBytes(kBase, kImageSize), image);
    // Every read comes after the last block and before the restart, which ends the exchange.
    const auto kinds = boot->kindsFrom(Kind::readCmd);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::data), 0);
    EXPECT_EQ(std::vector<Kind>(kinds.end() - 2, kinds.end()),
              (std::vector<Kind>{Kind::restart, Kind::restart}));
    auto commands = boot->ofKind(Kind::readCmd);
    auto addresses = boot->ofKind(Kind::readAddress);
    auto counts = boot->ofKind(Kind::readCount);
    ASSERT_EQ(commands.size(), 40u);  // 11 and EE, one byte a chunk as every plain command
    EXPECT_EQ(commands[0].bytes, Bytes{0x11});
    EXPECT_EQ(commands[1].bytes, Bytes{0xEE});
    ASSERT_EQ(addresses.size(), 20u);
    ASSERT_EQ(counts.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k) {
        EXPECT_EQ(addresses[k].bytes, addressRequest(kBase + 256 * static_cast<std::uint32_t>(k)));
        EXPECT_EQ(counts[k].bytes, k < 19 ? (Bytes{0xFF, 0x00}) : (Bytes{0x87, 0x78})) << k;
    }

    // The writing takes the progress to half of what the erase leaves, the reading the rest.
    EXPECT_DOUBLE_EQ(progress.front(), 0.2);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), 50.1) != progress.end());
    EXPECT_DOUBLE_EQ(progress.back(), 100.0);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Connecting to the board...", "Loading the file '" + path + "'...",
                  "Erasing pages (3 in total)...", "Programming the firmware data into ROM...",
                  "Validating the ROM data with the file...", "Restarting the board..."}));
    EXPECT_TRUE(logged("D", "updateFirmwareValidate()"));
    EXPECT_TRUE(linkComesBack());
}

TEST_F(FirmwareVerifyTest, ReadAnswersCutIntoSeveralChunksAreJoined) {
    // The acknowledgement alone, one byte, 98 bytes, the rest.
    boot->readCuts = {1, 2, 100};
    update(kVerify);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(boot->ofKind(Kind::readCount).size(), 20u);
    EXPECT_TRUE(restartSent());
}

TEST_F(FirmwareVerifyTest, AByteThatDiffersFailsAtItsAddressAndTheDriveIsNotRestarted) {
    struct Case {
        std::uint32_t address;
        std::size_t reads;  // the read that holds it is the last one
        const char* text;
    };
    const Case cases[] = {
        {kBase, 1, "The firmware on board differs from the file at address 0x08004000"},
        {kBase + 7 * 256 + 100, 8,
         "The firmware on board differs from the file at address 0x08004764"},
        {kBase + kImageSize - 1, 20,
         "The firmware on board differs from the file at address 0x08005387"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        boot->weakCell = c.address;
        update(kVerify);

        EXPECT_EQ(results, std::vector<bool>{false});
        EXPECT_FALSE(restartSent());
        EXPECT_EQ(boot->ofKind(Kind::readCount).size(), c.reads);
        EXPECT_TRUE(logged("W", c.text));
        EXPECT_TRUE(logged("W", "Failed to validate the file with the firmware on board"));
        EXPECT_EQ(messages.back(), c.text);
        // The failure names the address, and the drive waits in its bootloader.
        EXPECT_EQ(link->firmwareUpdater().lastFailure(), c.text);
        EXPECT_EQ(link->firmwareUpdater().driveLeft(),
                  FirmwareUpdater::DriveLeft::inBootloaderErased);
        EXPECT_LT(progress.back(), 100.0);
        EXPECT_TRUE(linkComesBack());
    }
}

struct ReadFailure {
    const char* name;
    Kind kind;
    std::optional<Bytes> answer;  // nothing: no answer at all
    const char* log;              // the warning logged
    bool toOperator;              // also reported through the message callback
};

class FirmwareReadFailure : public FirmwareVerifyTest,
                            public ::testing::WithParamInterface<ReadFailure> {};

// Whatever stops the read-back, the update fails and the image is never started.
TEST_P(FirmwareReadFailure, IsAFailureAndTheDriveIsNotRestarted) {
    const auto& c = GetParam();
    // The second read fails: the first went through.
    boot->script = [c](Kind kind, int count) -> std::optional<Bytes> {
        if (kind == c.kind && count == 1)
            return c.answer.value_or(Bytes{});
        return std::nullopt;
    };
    update(kVerify);

    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_FALSE(restartSent());
    EXPECT_EQ(boot->requests.back().kind, c.kind);
    EXPECT_TRUE(logged("W", c.log)) << ::testing::PrintToString(logLines());
    EXPECT_TRUE(logged("W", "Failed to validate the file with the firmware on board"));
    EXPECT_EQ(messages.back(), c.toOperator
                                   ? std::string(c.log)
                                   : std::string("Validating the ROM data with the file..."));
    EXPECT_TRUE(linkComesBack());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FirmwareReadFailure,
    ::testing::Values(
        ReadFailure{"CommandRefused", Kind::readCmd, Bytes{0x1F},
                    "The board refused to read back its memory at address 0x08004100", true},
        ReadFailure{"CommandUnanswered", Kind::readCmd, std::nullopt,
                    "Timeout or Error waiting for READ MEMORY CMD ACK, error: no answer within "
                    "0:00:02.000000",
                    false},
        ReadFailure{"AddressRefused", Kind::readAddress, Bytes{0x1F},
                    "The board refused to read back its memory at address 0x08004100", true},
        ReadFailure{"AddressUnanswered", Kind::readAddress, std::nullopt,
                    "Timeout or Error waiting for READ MEMORY ADDRESS ACK, error: no answer "
                    "within 0:00:00.500000",
                    false},
        ReadFailure{"CountRefused", Kind::readCount, Bytes{0x1F},
                    "The board refused to read back its memory at address 0x08004100", true},
        ReadFailure{"CountUnanswered", Kind::readCount, std::nullopt,
                    "Timeout or Error waiting for READ MEMORY DATA, error: no answer within "
                    "0:00:02.000000",
                    false},
        ReadFailure{"BytesCutShort", Kind::readCount, Bytes{0x79, 1, 2, 3},
                    "Timeout or Error waiting for READ MEMORY DATA, error: only 3 of 256 bytes "
                    "within 0:00:02.000000",
                    false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FirmwareVerifyTest, FastUpdateSendsEachRequestTheMomentThePreviousAnswerArrives) {
    boot->latency = kMillis;
    update(kFastVerify);

    ASSERT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(boot->flashBytes(kBase, kImageSize), image);
    // The sync byte keeps its 5 ms, the drive's moment to reach its bootloader. From then on each
    // request leaves on the answer's arrival, past the transport's spacing, a command in one chunk
    // with its complement.
    const auto& requests = boot->requests;
    ASSERT_EQ(requests.front().kind, Kind::sync);
    ASSERT_GT(requests.size(), 100u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        ASSERT_EQ(requests[i].time - requests[i - 1].time, kMillis) << i;
        if (requests[i].kind == Kind::writeCmd || requests[i].kind == Kind::readCmd) {
            ASSERT_EQ(requests[i].bytes.size(), 2u) << i;
        }
    }
    EXPECT_EQ(requests.back().bytes, (Bytes{0xB1, 0x4E}));
    EXPECT_EQ(static_cast<std::size_t>(socket->unspacedSends), requests.size() - 1);
    // 1 erase command, 1 page list, 3 requests a block, 3 a read, the restart.
    EXPECT_EQ(requests.size(), 1 + 2 + 20 * 3 + 20 * 3 + 1);
    EXPECT_EQ(messages.back(), "Restarting the board...");
    EXPECT_DOUBLE_EQ(progress.back(), 100.0);
    EXPECT_TRUE(linkComesBack());
}

TEST_F(FirmwareVerifyTest, SyncPassesOverTheFirmwaresLateAnswerToTheEntryCommand) {
    // The firmware answers the entry command just before it jumps; the answer reaches the host
    // while it waits for the sync acknowledgement. Taken as a refusal it would cost a second sync
    // byte, and this stand-in, which answers every sync byte, would put one acknowledgement too
    // many into the exchange: at either pace the packet is passed over.
    for (const FirmwareUpdateOptions& options : {kPlainFirmwareUpdate, kFastVerify}) {
        SCOPED_TRACE(options.fast);
        reset();
        startUpdate(path, options);
        loop.advanceBy(kMillis);
        socket->deliver(Bytes{0x3A, 0x00, 0x00, 0x50, 0x00, 0x01, 0x01});
        finish();
        EXPECT_EQ(boot->ofKind(Kind::sync).size(), 1u);
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_EQ(boot->flashBytes(kBase, kImageSize), image);
    }
}

TEST_F(FirmwareVerifyTest, FastUpdateKeepsTheTimeOutsAndTheSyncAttempts) {
    // The first sync goes unanswered, the first data block is refused: the update waits the same
    // 500 ms before its second sync and fails on the refusal as the plain one does.
    boot->script = [](Kind kind, int count) -> std::optional<Bytes> {
        if (kind == Kind::sync && count == 0)
            return Bytes{};
        if (kind == Kind::data && count == 0)
            return Bytes{0x1F};
        return std::nullopt;
    };
    update(kFastVerify);

    EXPECT_EQ(results, std::vector<bool>{false});
    const auto syncs = boot->ofKind(Kind::sync);
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[1].time - syncs[0].time, 500 * kMillis);
    EXPECT_TRUE(logged("W", "Error waiting for SYNC ACK, error: no answer within 0:00:00.500000"));
    EXPECT_EQ(boot->requests.back().kind, Kind::data);
    EXPECT_TRUE(logged("W", "Failed to program the file to the board"));
    EXPECT_FALSE(restartSent());
    EXPECT_TRUE(linkComesBack());
}

}  // namespace
}  // namespace rovanta::test
