/*
 * Drives the firmware update against a scripted bootloader and a fake UDP socket on a simulated
 * clock, then checks the exact bytes, times, messages and log lines. The first tests start the
 * flash write directly with an image in memory; the later ones start the whole update from a hex
 * file, so file loading, sync and restart take part as well. A test sets up its script or socket
 * state first, starts the operation, lets the loop run, and only then reads the callback records
 * and the requests the bootloader stored. Two parameterized suites cover the failure of single
 * protocol steps and the refusal of unusable files. Many tests end by checking that the link has
 * resumed its own traffic, because an update suspends it.
 */
#include <gtest/gtest.h>

#include "firmware_fixture.h"
#include "hex_text.h"
#include "link/aspep.h"

namespace rovanta::test {
namespace {

using Kind = ScriptedBootloader::Kind;

// Builds the expected address chunk: four bytes, highest first, then their XOR. For 0x08000100
// that is 08 00 01 00 and the checksum 08 ^ 01 = 09.
Bytes addressRequest(std::uint32_t address) {
    Bytes bytes = ByteWriter().u32be(address).take();
    bytes.push_back(static_cast<std::uint8_t>(bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3]));
    return bytes;
}

// A chunk that ends in the XOR of its other bytes folds to 0 here, so a caller can check the
// checksum without separating it from the data.
std::uint8_t xorAll(const Bytes& bytes) {
    std::uint8_t x = 0;
    for (auto b : bytes) x ^= b;
    return x;
}

TEST_F(FirmwareTest, ImageOf5000BytesEightPagesUpIsErasedAndWrittenBlockByBlock) {
    // The base is page 8 of the flash, and 5000 bytes reach into three pages of 2048, since two
    // hold only 4096. This is what the page list below must show.
    const std::uint32_t base = kFlashBase + 8 * 2048;
    const Bytes image = countingBytes(5000, 3);
    startWrite(image, base);
    finish();

    ASSERT_EQ(results, std::vector<bool>{true});
    auto erase = boot->ofKind(Kind::eraseCmd);
    ASSERT_EQ(erase.size(), 2u);
    // A command goes out as two chunks of one byte, the code and then its complement: 0x44 ^ 0xBB
    // = 0xFF.
    EXPECT_EQ(erase[0].bytes, Bytes{0x44});
    EXPECT_EQ(erase[1].bytes, Bytes{0xBB});
    auto pages = boot->ofKind(Kind::pageList);
    ASSERT_EQ(pages.size(), 1u);
    // The list opens with the page count less one (00 02 for three pages), continues with the page
    // numbers 8, 9 and 10 in 16 bits each, and closes with the XOR: 02 ^ 08 ^ 09 ^ 0A = 09.
    EXPECT_EQ(pages[0].bytes, (Bytes{0x00, 0x02, 0x00, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x09}));

    auto commands = boot->ofKind(Kind::writeCmd);
    auto addresses = boot->ofKind(Kind::address);
    auto blocks = boot->ofKind(Kind::data);
    // 5000 bytes make 19 blocks of 256 (4864 bytes) and a last one of 136. The sizes are asserted
    // rather than expected because the loop below indexes both vectors up to 19.
    ASSERT_EQ(blocks.size(), 20u);
    ASSERT_EQ(addresses.size(), 20u);
    EXPECT_EQ(commands.size(), 40u);  // 31 CE per block
    for (std::size_t k = 0; k < 20; ++k) {
        const std::size_t m = k < 19 ? 256 : 136;
        // Two bytes frame the data: the length in front and the checksum behind.
        ASSERT_EQ(blocks[k].bytes.size(), m + 2) << "block " << k;
        // The length byte holds the size less one, so that 256 fits in a byte as 0xFF; the last
        // block of 136 sends 135, which is 0x87.
        EXPECT_EQ(blocks[k].bytes[0], m - 1);
        EXPECT_EQ(xorAll(blocks[k].bytes), 0) << "block " << k;  // the checksum closes the block
        EXPECT_EQ(addresses[k].bytes, addressRequest(base + 256 * static_cast<std::uint32_t>(k)));
    }
    EXPECT_EQ(blocks[19].bytes[0], 0x87);
    EXPECT_EQ(addresses[19].bytes, addressRequest(base + 4864));
    EXPECT_EQ(boot->flashBytes(base, 5000), image);

    ASSERT_EQ(progress.size(), 22u);  // the erase, 20 blocks, the end
    EXPECT_DOUBLE_EQ(progress.front(), 0.2);
    // The erase accounts for the first 0.2 and the bytes written share the remaining 99.8 in
    // proportion, so the first block brings the value to about 5.31.
    EXPECT_DOUBLE_EQ(progress[1], 0.2 + 256 * 99.8 / 5000);
    // Equal neighbours pass this check; only a step backwards fails it.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 100.0);
    EXPECT_EQ(messages, (std::vector<std::string>{"Erasing pages (3 in total)...",
                                                  "Programming the firmware data into ROM..."}));
}

// Guards the boundary where the size is an exact multiple of the block: a loop that ran once too
// often would send a third block with no data, whose length less one cannot be expressed.
TEST_F(FirmwareTest, ImageOf512BytesIsTwoFullBlocksAndNoEmptyOne) {
    startWrite(countingBytes(512), kFlashBase);
    finish();

    ASSERT_EQ(results, std::vector<bool>{true});
    // All 512 bytes lie in page 0, so the count less one, the page number and the checksum are all
    // zero.
    EXPECT_EQ(boot->ofKind(Kind::pageList)[0].bytes, (Bytes{0, 0, 0, 0, 0}));
    auto blocks = boot->ofKind(Kind::data);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].bytes.size(), 258u);
    EXPECT_EQ(blocks[1].bytes.size(), 258u);
    auto addresses = boot->ofKind(Kind::address);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].bytes, (Bytes{0x08, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(addresses[1].bytes, (Bytes{0x08, 0x00, 0x01, 0x00, 0x09}));
}

// The refused bases are half a page off, one page below the flash, and 0x10000 pages up, which is
// address 0x10000000. The fourth case has a valid base but no data. Each must fail before a
// request is sent.
TEST_F(FirmwareTest, WriteRefusesABaseItCannotErase) {
    struct Case {
        std::uint32_t base;
        std::size_t size;
        const char* log;
    };
    for (const Case& c :
         {Case{kFlashBase + 1024, 16, "The firmware data (base address) is not correct"},
          Case{kFlashBase - 2048, 16, "The firmware data (base address) is not correct"},
          // page numbers go out in 16 bits; page 0x10000 would wrap to page 0
          Case{kFlashBase + 0x10000 * 2048u, 16, "The firmware data (base address) is not correct"},
          Case{kFlashBase, 0, "The firmware data (data length) is not correct"}}) {
        // Three of the cases expect the same text, so a log line left from the previous case would
        // satisfy the check for the next one. The results accumulate in the same way.
        DebugLogger::clear();
        results.clear();
        startWrite(countingBytes(c.size), c.base);
        loop.runUntilIdle();
        EXPECT_EQ(results, std::vector<bool>{false}) << c.base;
        EXPECT_TRUE(logged("W", c.log)) << c.base;
    }
    // Checked once after the loop, since requests and messages are not cleared between cases: one
    // sent by an earlier case would still show here.
    EXPECT_TRUE(boot->requests.empty());
    EXPECT_TRUE(messages.empty());
}

// Adds to the fixture what the whole update needs: a connected link, and a way to tell whether the
// link's own timer is running again after the update has ended.
class FirmwareUpdateTest : public FirmwareTest {
protected:
    // Runs the handshake so that the bootloader-entry command goes out.
    void bringUp() {
        runDriveHandshake(loop, *socket);
        // A failed ASSERT returns from this helper only, so the calling test would still run on
        // with an unconnected link.
        ASSERT_EQ(link->aspepState, ASPEP_sm_type::aspepConnected);
    }
    // Sends to or attempts on the UDP fake: anything the link does on its own.
    [[nodiscard]] std::size_t linkActivity() const {
        // Three counters are summed because the link may show life in different ways: a packet
        // sent, a send that was dropped, or a new attempt to connect.
        return socket->sent.size() + static_cast<std::size_t>(socket->droppedSends) +
               static_cast<std::size_t>(socket->connectCalls);
    }
    // The link timer runs again: within one period the link does something on its own.
    [[nodiscard]] bool linkComesBack() {
        // While an update is running its own sends would raise the counters and pass for link
        // activity, so that case is ruled out first.
        if (link->updatingFirmware())
            return false;
        const auto before = linkActivity();
        // Moves the simulated clock, so a caller that compares times must do so before this call.
        // The extra millisecond carries it past a timer due exactly at two seconds.
        loop.advanceBy(2 * kSeconds + kMillis);
        return linkActivity() > before;
    }
};

TEST_F(FirmwareUpdateTest, UpdateEntersTheBootloaderWritesTheFileAndHandsTheLinkBack) {
    // Without the handshake the entry command does not go out; the update then reports error 15
    // and goes on, as the next test shows.
    bringUp();
    // 16384 bytes fill exactly 8 pages of 2048 and 64 blocks of 256.
    const Bytes image = countingBytes(16 * 1024, 9);  // about three seconds of blocks
    const auto path = hexFile(hexImage(kFlashBase + 2048, image));
    // Taken after the handshake, so that this index is the first packet the update itself sends.
    const auto sendsBefore = socket->sent.size();
    startUpdate(path);
    finish();

    ASSERT_EQ(results, std::vector<bool>{true});
    EXPECT_TRUE(errors.empty());
    // First the MCP user command 177 as a data packet, then the raw bootloader exchange.
    ASSERT_GT(socket->sent.size(), sendsBefore + 1);
    const Bytes& entry = socket->sent[sendsBefore].bytes;
    // The low four bits of the first header byte give the packet type, 9 for data; the command
    // number is the last byte of the payload.
    EXPECT_EQ(entry.front() & 0x0F, 9);
    EXPECT_EQ(entry.back(), 177);
    EXPECT_EQ(socket->sent[sendsBefore + 1].bytes, Bytes{0x7F});
    // No BEACON or PING while the bootloader owns the link.
    const Bytes ping(aspep::kHostPing.begin(), aspep::kHostPing.end());
    const Bytes beacon(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end());
    // Starts behind the entry command, which is still a framed packet of the firmware's protocol.
    for (std::size_t i = sendsBefore + 1; i < socket->sent.size(); ++i) {
        EXPECT_NE(socket->sent[i].bytes, ping);
        EXPECT_NE(socket->sent[i].bytes, beacon);
    }
    // The update has to outlast the link's two-second period, otherwise the missing pings and
    // beacons above would prove nothing.
    EXPECT_GT(doneAt, 2 * kSeconds);

    EXPECT_EQ(boot->flashBytes(kFlashBase + 2048, image.size()), image);
    auto last = boot->requests;
    ASSERT_GE(last.size(), 2u);
    // The restart command is the last thing sent, again as code and complement: 0xB1 ^ 0x4E =
    // 0xFF.
    EXPECT_EQ(last[last.size() - 2].bytes, Bytes{0xB1});
    EXPECT_EQ(last.back().bytes, Bytes{0x4E});
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Connecting to the board...", "Loading the file '" + path + "'...",
                  "Erasing pages (8 in total)...", "Programming the firmware data into ROM...",
                  "Validating the ROM data with the file...", "Restarting the board..."}));
    // The whole update starts its progress at 0.7 here, whereas the write started directly reports
    // 0.2 first.
    EXPECT_DOUBLE_EQ(progress.front(), 0.7);
    EXPECT_DOUBLE_EQ(progress.back(), 100.0);
    EXPECT_TRUE(logged("D", "updateFirmware(firmwareFile: " + path + ")"));
    // The base is logged in decimal: 134219776 is 0x08000800, one page above the flash base.
    EXPECT_TRUE(logged("D", "updateFirmwareWrite(fwBaseAddr: 134219776, fwData size: 16384)"));
    EXPECT_TRUE(logged("D", "updateFirmwareValidate()"));
    EXPECT_TRUE(logged("D", "updateFirmwareRestart()"));
    EXPECT_TRUE(linkComesBack());
    // The link state is left as it was; the restarted drive is found again by the ping age.
    loop.advanceBy(300 * kMillis);
    EXPECT_EQ(link->aspepState, ASPEP_sm_type::aspepIdle);
}

// There is no handshake, so the entry command fails with error 15. That error is reported but does
// not end the update, which still syncs, writes and succeeds.
TEST_F(FirmwareUpdateTest, UpdateGoesOnWhenTheLinkIsNotConnected) {
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(100))));
    finish();
    EXPECT_EQ(errors, std::vector<int>{15});
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(FirmwareUpdateTest, RefusedSyncIsRetriedAtOnce) {
    // The script is asked for each request with its kind and its zero-based count. No value leaves
    // the bootloader's normal answer in place, an empty one means silence, and 0x1F is the
    // refusal.
    boot->script = [](Kind kind, int count) -> std::optional<Bytes> {
        if (kind == Kind::sync && count == 0)
            return Bytes{0x1F};
        return std::nullopt;
    };
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(100))));
    finish();
    auto syncs = boot->ofKind(Kind::sync);
    ASSERT_EQ(syncs.size(), 2u);
    // A refusal must not wait out the 500 ms that an unanswered sync costs.
    EXPECT_EQ(syncs[1].time - syncs[0].time, 5 * kMillis);  // only the byte's own delay
    EXPECT_EQ(loggedCount("Error waiting for SYNC ACK, error: no answer within 0:00:00.500000"), 0);
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(FirmwareUpdateTest, SilentBootloaderEndsTheUpdateAfterThreeSyncAttempts) {
    // An empty answer to every request makes the bootloader silent throughout.
    boot->script = [](Kind, int) { return std::optional<Bytes>(Bytes{}); };
    const Micros start = loop.now();
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(100))));
    finish();

    auto syncs = boot->ofKind(Kind::sync);
    ASSERT_EQ(syncs.size(), 3u);
    EXPECT_EQ(syncs[1].time - syncs[0].time, 500 * kMillis);
    EXPECT_EQ(syncs[2].time - syncs[1].time, 500 * kMillis);
    // Each attempt's 500 ms include the delay before its byte leaves. With the 5 ms delay the
    // bytes go out at 5, 505 and 1005 ms, and the third attempt ends at 1500 ms rather than 1505.
    EXPECT_EQ(doneAt - start, 1500 * kMillis);
    EXPECT_EQ(loggedCount("Error waiting for SYNC ACK, error: no answer within 0:00:00.500000"), 3);
    EXPECT_TRUE(logged("W", "Failed to connect to the driver board"));
    EXPECT_EQ(messages, (std::vector<std::string>{"Connecting to the board...",
                                                  "Failed to connect to the board"}));
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_TRUE(linkComesBack());
}

// One row of the step table: which request fails, in which way, and when and with what text the
// update must end. The log text stops after "error: " so that the test can append the reason.
struct StepFailure {
    const char* name;
    Kind kind;
    int count;       // which request of that kind fails
    bool silent;     // no answer at all, else the refusal 1F
    Micros timeout;  // counted from the request, which leaves after its delay
    Micros requestDelay;
    const char* log;  // logged on silence only
};

// Takes its rows from the Steps table below; the link is left unconnected, as the handshake plays
// no part in these failures.
class FirmwareStepFailure : public FirmwareUpdateTest,
                            public ::testing::WithParamInterface<StepFailure> {};

TEST_P(FirmwareStepFailure, EndsTheUpdateWithFalseAndTheLinkComesBack) {
    const auto& c = GetParam();
    // The row is captured by value, so the stored script does not depend on the reference in the
    // test body.
    boot->script = [c](Kind kind, int count) -> std::optional<Bytes> {
        // The count runs over whole commands, not over the two chunks of each: for the second
        // write command it is 1.
        if (kind == c.kind && count == c.count)
            return c.silent ? Bytes{} : Bytes{0x1F};
        return std::nullopt;
    };
    // 600 bytes give blocks of 256, 256 and 88, so the row that fails data request 2 hits the last
    // block.
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(600))));
    finish();

    EXPECT_EQ(results, std::vector<bool>{false});
    ASSERT_FALSE(boot->requests.empty());
    const auto& failing = boot->requests.back();  // nothing is sent after the failing request
    EXPECT_EQ(failing.kind, c.kind);
    // The requests stored for erase and write commands are chunks, two for each command. Failing
    // write command 1 thus leaves 2 * (1 + 1) = 4 chunks, while failing data block 2 leaves 1 * (2
    // + 1) = 3.
    EXPECT_EQ(static_cast<int>(boot->ofKind(c.kind).size()),
              (c.kind == Kind::eraseCmd || c.kind == Kind::writeCmd ? 2 : 1) * (c.count + 1));
    const std::string timeoutLine = std::string(c.log) + "no answer within " +
                                    (c.timeout == 20 * kSeconds  ? "0:00:20.000000"
                                     : c.timeout == 2 * kSeconds ? "0:00:02.000000"
                                                                 : "0:00:00.500000");
    if (c.silent) {
        // The timeout starts when the request is made, not when it leaves. An unanswered data
        // block leaves after 20 ms, so the update ends 19.98 s after the block was sent.
        EXPECT_EQ(doneAt - (failing.time - c.requestDelay), c.timeout);
        EXPECT_TRUE(logged("W", timeoutLine));
    } else {
        // The bootloader answers without latency here, so a refusal ends the update at the very
        // instant of the request.
        EXPECT_EQ(doneAt, failing.time);
        EXPECT_EQ(loggedCount(timeoutLine), 0);
    }
    EXPECT_TRUE(logged("W", "Failed to program the file to the board"));
    // Past the erase the drive waits in its bootloader, and the reason names the step.
    const FirmwareUpdater& updater = link->firmwareUpdater();
    // This state is expected from the erase command onwards, even in the rows where that command
    // itself is refused.
    EXPECT_EQ(updater.driveLeft(), FirmwareUpdater::DriveLeft::inBootloaderErased);
    EXPECT_EQ(updater.lastFailure(),
              c.silent ? timeoutLine : std::string(c.log) + "refused by the bootloader");
    EXPECT_TRUE(linkComesBack());
}

// Each step has a row for refusal and one for silence. The later steps fail at count 1 or 2, so
// earlier blocks have gone through by then. The name function supplies the test names, which gtest
// requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, FirmwareStepFailure,
    ::testing::Values(
        StepFailure{"EraseCommandRefused", Kind::eraseCmd, 0, false, 0, 5 * kMillis,
                    "Error waiting for ERASE MEMORY ACK, error: "},
        StepFailure{"EraseCommandUnanswered", Kind::eraseCmd, 0, true, 500 * kMillis, 5 * kMillis,
                    "Error waiting for ERASE MEMORY ACK, error: "},
        StepFailure{"PageListRefused", Kind::pageList, 0, false, 0, 20 * kMillis,
                    "Timeout or Error waiting for ERASE MEMORY PAGES ACK, error: "},
        StepFailure{"PageListUnanswered", Kind::pageList, 0, true, 2 * kSeconds, 20 * kMillis,
                    "Timeout or Error waiting for ERASE MEMORY PAGES ACK, error: "},
        StepFailure{"WriteCommandRefused", Kind::writeCmd, 1, false, 0, 5 * kMillis,
                    "Timeout or Error waiting for WRITE MEMORY CMD ACK, error: "},
        StepFailure{"WriteCommandUnanswered", Kind::writeCmd, 1, true, 2 * kSeconds, 5 * kMillis,
                    "Timeout or Error waiting for WRITE MEMORY CMD ACK, error: "},
        StepFailure{"AddressRefused", Kind::address, 1, false, 0, 20 * kMillis,
                    "Timeout or Error waiting for WRITE MEMORY ADDRESS ACK, error: "},
        StepFailure{"AddressUnanswered", Kind::address, 1, true, 500 * kMillis, 20 * kMillis,
                    "Timeout or Error waiting for WRITE MEMORY ADDRESS ACK, error: "},
        StepFailure{"DataBlockRefused", Kind::data, 2, false, 0, 20 * kMillis,
                    "Timeout or Error waiting for WRITE MEMORY DATA ACK, error: "},
        StepFailure{"DataBlockUnanswered", Kind::data, 2, true, 20 * kSeconds, 20 * kMillis,
                    "Timeout or Error waiting for WRITE MEMORY DATA ACK, error: "}),
    [](const auto& p) { return std::string(p.param.name); });

// One row of the file table. The text is a std::string because many rows join records built at run
// time, while the expected log lines are literals.
struct FileRefusal {
    const char* name;
    std::string text;  // empty: the file does not exist
    const char* log;   // empty: the text naming the file that cannot be read
};

class FirmwareFileRefusal : public FirmwareUpdateTest,
                            public ::testing::WithParamInterface<FileRefusal> {};

TEST_P(FirmwareFileRefusal, IsRefusedBeforeTheDriveIsAskedToLeaveItsFirmware) {
    const auto& c = GetParam();
    // The link is connected on purpose: an entry command could go out, so its absence below means
    // the file was judged first.
    bringUp();
    // An empty text selects the missing path; any other is written to a file, even if it is not
    // valid hex.
    const std::string path = c.text.empty() ? "/nonexistent/rovanta/firmware.hex" : hexFile(c.text);
    // The message for an unreadable file contains the path, which is known only now, so the table
    // marks such rows with an empty log.
    const std::string log =
        *c.log == '\0' ? "Error trying to open the file '" + path + "'" : std::string(c.log);
    // Counted after the handshake, whose own packets must not enter the comparison.
    const auto sent = socket->sent.size();
    startUpdate(path);
    finish();

    EXPECT_EQ(results, std::vector<bool>{false});
    // Neither the bootloader-entry command nor a sync byte: the drive keeps its firmware.
    EXPECT_EQ(socket->sent.size(), sent);
    EXPECT_TRUE(boot->requests.empty());
    EXPECT_TRUE(logged("W", log));
    const FirmwareUpdater& updater = link->firmwareUpdater();
    EXPECT_EQ(updater.lastFailure(), log);
    EXPECT_EQ(updater.driveLeft(), FirmwareUpdater::DriveLeft::inFirmware);
    // The refusal comes even before the first operator message, "Connecting to the board...".
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(link->aspepState, ASPEP_sm_type::aspepConnected);
    EXPECT_TRUE(linkComesBack());
}

// Rows without a linear address record expect offsets above 0x08000000, so 0x400 is reported as
// 0x08000400; the others set the upper 16 bits themselves. In the checksum row the record sums to
// 0x1A and would need E6, not E7. In the byte count row the checksum does fit the bytes present,
// leaving the count of 8 over 4 data bytes as the sole error.
INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareFileRefusal,
    ::testing::Values(
        FileRefusal{"Missing", "", ""}, FileRefusal{"NotHexadecimal", ":10000000ZZ\n", ""},
        FileRefusal{"WrongChecksumDigit", dataRecord(0, countingBytes(4)) + ":0400100000010203E7\n",
                    "bad checksum in the firmware file"},
        FileRefusal{"BaseHalfAPageUp", dataRecord(0x400, countingBytes(16)),
                    "The firmware data (base address) is not correct: the image starts at "
                    "0x08000400, not at the start of a flash page of 2048 bytes"},
        FileRefusal{"DataBelowTheFlash", linearAddress(0) + dataRecord(0, countingBytes(16)),
                    "The firmware data (base address) is not correct"},
        // A file linked for RAM: its addresses lie above the flash.
        FileRefusal{"DataInRam", linearAddress(0x2000) + dataRecord(0, countingBytes(16)),
                    "The firmware data (base address) is not correct: the image starts at "
                    "0x20000000, outside the drive's flash (the drive's flash lies from "
                    "0x08000000 to below 0x10000000)"},
        FileRefusal{"DataRunningPastTheFlash",
                    linearAddress(0x0FFF) + dataRecord(0xF800, countingBytes(255)) +
                        dataRecord(0xF8FF, countingBytes(255)) + linearAddress(0x1000) +
                        dataRecord(0, countingBytes(16)),
                    "The firmware data (data length) is not correct: the image ends at "
                    "0x10000010, beyond the drive's flash (the drive's flash lies from "
                    "0x08000000 to below 0x10000000)"},
        FileRefusal{"NoData", endOfFile(), "The firmware data (data length) is not correct"},
        FileRefusal{"OverlappingRecords",
                    dataRecord(0, countingBytes(16)) + dataRecord(4, countingBytes(4)),
                    "The records of the firmware file overlap at address 0x08000004 (line 2)"},
        FileRefusal{"ByteCountDisagreesWithLine", ":0800000001020304EE\n",
                    "The byte count of the record on line 1 of the firmware file does not match "
                    "its length"}),
    [](const auto& p) { return std::string(p.param.name); });

// A drive that streamed its data log until the entry command reached it: the packets still on
// their way arrive while the host waits for the sync's answer.
TEST_F(FirmwareUpdateTest, DataLogPacketsStillArrivingAreNotTakenForTheSyncAnswer) {
    bringUp();
    // The sync's answer takes 40 ms from the sending of the byte, and the packets below arrive at
    // 8, 16, 24, 32 and 40 ms, thus ahead of it.
    boot->latency = 40 * kMillis;
    const Bytes dataLog = aspep::framePacket(aspep::kData, countingBytes(70));
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(600))));
    for (int i = 0; i < 5; ++i) {
        loop.advanceBy(8 * kMillis);
        socket->deliver(dataLog);
    }
    finish();

    EXPECT_EQ(results, std::vector<bool>{true});
    // A packet taken for a refusal would have caused a second sync byte.
    EXPECT_EQ(boot->ofKind(Kind::sync).size(), 1u);
    EXPECT_EQ(boot->flashBytes(kFlashBase, 600), countingBytes(600));
    EXPECT_EQ(link->firmwareUpdater().driveLeft(), FirmwareUpdater::DriveLeft::inFirmware);
}

TEST_F(FirmwareUpdateTest, UnansweredSyncLeavesTheDriveMaybeInItsBootloader) {
    // With the link connected the entry command does go out, so after the silence the host cannot
    // tell whether the drive has left its firmware.
    bringUp();
    boot->script = [](Kind, int) { return std::optional<Bytes>(Bytes{}); };
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(100))));
    finish();
    EXPECT_EQ(results, std::vector<bool>{false});
    const FirmwareUpdater& updater = link->firmwareUpdater();
    EXPECT_EQ(updater.driveLeft(), FirmwareUpdater::DriveLeft::maybeInBootloader);
    EXPECT_EQ(updater.lastFailure(),
              "Failed to connect to the board: its bootloader did not answer the sync byte");
}

// A device is no firmware file: /dev/zero is refused as one without a byte of it read, rather than
// read until the memory runs out (or, seeking to its end, taken as an empty file).
TEST_F(FirmwareUpdateTest, ADeviceNamedAsTheFirmwareFileIsRefusedWithoutBeingRead) {
    startUpdate("/dev/zero");
    finish();
    EXPECT_EQ(results, std::vector<bool>{false});
    // No erase command means the refusal came before the flash was touched.
    EXPECT_TRUE(boot->ofKind(Kind::eraseCmd).empty());
    EXPECT_TRUE(logged("W", "readFirmwareFile(/dev/zero) a device"));
    EXPECT_TRUE(logged("W", "Error trying to open the file '/dev/zero'"));
    EXPECT_TRUE(linkComesBack());
}

TEST_F(FirmwareUpdateTest, WithoutATransportNothingIsSentAndTheLinkTimerRestarts) {
    socket->connected = false;
    // Both flags are needed: the socket is closed, and an attempt to open it does not succeed at
    // once either.
    socket->openAtOnce = false;
    const auto sent = socket->sent.size();
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(100))));
    loop.runUntilIdle();

    EXPECT_EQ(results, std::vector<bool>{false});
    // The update ends before it announces the connection to the operator, unlike the one whose
    // bootloader stays silent.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(socket->sent.size(), sent);
    EXPECT_TRUE(boot->requests.empty());
    EXPECT_TRUE(linkComesBack());
}

TEST_F(FirmwareUpdateTest, SecondUpdateWhileOneRunsIsRefusedAndLeavesTheFirstAlone) {
    const auto path = hexFile(hexImage(kFlashBase, countingBytes(1000)));
    startUpdate(path);
    // Lets the first update get under way, but not finish.
    loop.advanceBy(50 * kMillis);
    std::vector<bool> second;
    // The second call gets its own result vector and no other callbacks, so the shared records
    // show the first update alone.
    link->updateFirmware(path, {}, {}, [&](bool ok) { second.push_back(ok); });
    loop.runUntilIdle();
    EXPECT_EQ(second, std::vector<bool>{false});
    // The refusal must not clear the running state that belongs to the first update.
    EXPECT_TRUE(link->updatingFirmware());

    finish();
    EXPECT_EQ(results, std::vector<bool>{true});
    // One sync and one page list in total show that the refused call added nothing to the
    // exchange.
    EXPECT_EQ(boot->ofKind(Kind::sync).size(), 1u);
    EXPECT_EQ(boot->ofKind(Kind::pageList).size(), 1u);
}

TEST_F(FirmwareUpdateTest, LinkDestroyedDuringAnUpdateLeavesNoTimerBehind) {
    startUpdate(hexFile(hexImage(kFlashBase, countingBytes(4096))));
    loop.advanceBy(100 * kMillis);
    boot.reset();
    link.reset();
    // 30 seconds exceed the longest step timeout in the table above, 20 seconds, so a timer that
    // outlived the link would have fired by now.
    loop.advanceBy(30 * kSeconds);
    // Destroying the link drops the update without reporting a result, so the callback is not
    // called during or after the destruction.
    EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace rovanta::test
