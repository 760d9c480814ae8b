// Writes confirmed by reading back, against the virtual drive in process on virtual time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "fake_transport.h"
#include "motor/motor.h"
#include "motor/parameter_confirm.h"
#include "motor/parameter_history.h"
#include "motor/parameter_keeper.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "virtual_drive/lib/virtual_drive.h"

using namespace rovanta;

namespace {

constexpr int kCanBaudrateId = 24;
// Written as a real, unlike the integer parameter above, so the tests can see what rounding to a
// float does.
constexpr int kRsId = 128;

// The drive's options differ from test to test, so drive and Motor are built in connect rather
// than in SetUp. Both pointers are null until a test has called it.
class ConfirmOnVirtualDrive : public ::testing::Test {
protected:
    // A drive with `options`, linked to a Motor and brought up in step with it.
    void connect(vdrive::VirtualDriveOptions options) {
        DebugLogger::clear();
        drive = std::make_unique<vdrive::VirtualDrive>(loop, std::move(options));
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto socket = socketOwned.get();
        socket->onSend = [this](const Bytes& bytes) { drive->receive(bytes); };
        // Captures the pointer by value: the local variable ends with connect, but the transport
        // lives on in the link that the Motor owns.
        drive->setOutput([socket](const Bytes& chunk) { socket->deliver(chunk); });
        auto link = std::make_unique<MotorControlProtocol>(
            loop, zh, std::move(socketOwned), std::make_unique<FakeTransport>(loop, true));
        motor = std::make_unique<Motor>(loop, zh, notifier, desktop, std::move(link));
        socket->completeConnect(true);
        loop.advanceBy(100 * kMillis);
        // A failure here leaves connect, not the test that called it.
        ASSERT_TRUE(motor->synced());
    }
    std::optional<WriteConfirmation> writeAndWait(const ParameterMap& values) {
        std::optional<WriteConfirmation> outcome;
        motor->writeAndConfirm(values, [&](const WriteConfirmation& o) { outcome = o; });
        // Goes a second past the confirmation timeout, so a read back that never comes is reported
        // as well. The callback writes into the local outcome and must therefore have run before
        // this function returns.
        loop.advanceBy(kWriteConfirmTimeout + kSeconds);
        return outcome;
    }
    // The fake transport goes with the Motor, and the drive's output still points at it, so time
    // must not move on after this.
    void TearDown() override { motor.reset(); }

    VirtualEventLoop loop;
    CBLocalizations zh{true};
    RecordingNotifier notifier;
    FakeDesktopServices desktop;
    std::unique_ptr<vdrive::VirtualDrive> drive;
    std::unique_ptr<Motor> motor;
};

TEST_F(ConfirmOnVirtualDrive, ARoundedRealIsConfirmedAndAClampedValueDiffersWithTheDrivesValue) {
    vdrive::VirtualDriveOptions options;
    // The drive keeps this value between 1 and 10, so the 20 written below is stored as 10.
    options.config.clamps[kCanBaudrateId] = {1, 10};
    connect(options);
    // Starting from the drive's own values gives a complete map, of which three entries are then
    // changed.
    ParameterMap values = motor->driveParameters();
    values.set(0, std::int64_t{14});
    values.set(kRsId, 0.1234567);
    values.set(kCanBaudrateId, std::int64_t{20});
    const auto outcome = writeAndWait(values);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->writeStatus, 0);
    EXPECT_EQ(outcome->readStatus, 0);
    // Of the 44 values written, 43 count as confirmed, the rounded real among them; the clamped
    // one is the only difference.
    EXPECT_EQ(outcome->count(ConfirmState::confirmed), 43u);
    const auto differing = checksIn(outcome->checks, ConfirmState::differs);
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(differing[0].id, kCanBaudrateId);
    EXPECT_EQ(differing[0].written, Number{std::int64_t{20}});
    EXPECT_EQ(differing[0].drive, Number{std::int64_t{10}});
    // The real came back as the float the drive keeps, and counts as confirmed.
    for (const ParameterCheck& c : outcome->checks) {
        if (c.id == kRsId) {
            EXPECT_EQ(c.state, ConfirmState::confirmed);
            // 0.1234567 has no exact float, so the value read back differs from the double that
            // was written. It is confirmed all the same, because a real is judged by what a float
            // can hold.
            EXPECT_EQ(c.drive, Number{static_cast<double>(0.1234567f)});
            EXPECT_NE(c.drive, Number{0.1234567});
        }
    }
    // The Motor's map holds what the drive holds.
    EXPECT_EQ(*motor->driveParameters().find(kCanBaudrateId), Number{std::int64_t{10}});
    EXPECT_EQ(*motor->driveParameters().find(0), Number{std::int64_t{14}});
    EXPECT_FALSE(outcome->allConfirmed());
}

TEST_F(ConfirmOnVirtualDrive, AReadBackThatTimesOutLeavesEveryValueNotRead) {
    vdrive::VirtualDriveOptions options;
    // The drive accepts the write but leaves the read after it unanswered, so the confirmation can
    // end only by its timeout.
    options.config.readAfterWrite = vdrive::DriveConfigOptions::ReadAfterWrite::ignore;
    connect(options);
    ParameterMap values = motor->driveParameters();
    values.set(0, std::int64_t{14});
    const auto outcome = writeAndWait(values);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->writeStatus, 0);
    // Empty means that no answer came at all, as opposed to a status that reports an error.
    EXPECT_EQ(outcome->readStatus, std::nullopt);
    // The unchanged values are counted too: without a read back nothing is known about any of the
    // 44.
    EXPECT_EQ(outcome->count(ConfirmState::notRead), 44u);
    EXPECT_EQ(drive->config().integer(0), 14);  // the write itself arrived
}

}  // namespace

namespace {

// A firmware update on the virtual drive whose new firmware starts from the defaults: the keeper's
// backup tells what changed, and its restore brings the configuration back, confirmed.
class KeeperOnVirtualDrive : public ConfirmOnVirtualDrive {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart; removing the folder first
        // clears what an aborted run with the same id may have left.
        folder = std::filesystem::temp_directory_path() /
                 ("rovanta_keeper_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        desktop.documents = folder.string();
        // A minimal HEX file: one record of 16 zero bytes at address 0, then the end record. The
        // checksum brings the sum of the record's bytes to zero modulo 256: 0x10 + 0xF0 = 0x100.
        std::ofstream(folder / "fw.hex") << ":10000000" << std::string(32, '0') << "F0\n"
                                         << ":00000001FF\n";
    }
    void TearDown() override {
        // The Motor goes first, so nothing it drives can still be using the folder when it is
        // removed.
        ConfirmOnVirtualDrive::TearDown();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(KeeperOnVirtualDrive, TheBackupTellsWhatNewFirmwareResetAndTheRestoreBringsItBack) {
    vdrive::VirtualDriveOptions options;
    // Both values differ from the drive's defaults, so the reset after the flash shows up in each
    // of them.
    options.config.initial[0] = 14;
    options.config.initial[kCanBaudrateId] = 7;
    options.config.defaultsAfterFlash = true;
    connect(options);
    ParameterKeeper keeper(*motor, loop, desktop);
    std::optional<ParameterKeeper::Backup> backup;
    keeper.backUp([&](const ParameterKeeper::Backup& b) { backup = b; });
    loop.advanceBy(kSeconds);
    ASSERT_TRUE(backup && backup->ok()) << (backup ? backup->error : "no answer");
    const auto saved = listParameterHistory(parameterHistoryFolder(folder.string()));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].path, backup->path);
    EXPECT_EQ(*backup->values->find(0), Number{std::int64_t{14}});

    std::optional<std::vector<ParameterDifference>> differences;
    // Set before the update begins, so the watch is already in place when the drive restarts.
    keeper.watchRestart([&](const std::vector<ParameterDifference>& d) { differences = d; });
    std::optional<bool> flashed;
    motor->updateFirmware((folder / "fw.hex").string(), {}, {}, [&](bool ok) { flashed = ok; });
    // Has to cover the flashing, the restart, the reconnection and the new parameter read, after
    // which the differences are reported.
    loop.advanceBy(30 * kSeconds);
    ASSERT_EQ(flashed, true);
    ASSERT_TRUE(differences);
    // Just the two values set above are listed. In each entry, drive is what the new firmware
    // started with and file is what the backup holds: 21 against 14 for id 0.
    ASSERT_EQ(differences->size(), 2u);
    EXPECT_EQ((*differences)[0].id, 0);
    EXPECT_EQ((*differences)[0].drive, Number{std::int64_t{21}});
    EXPECT_EQ((*differences)[0].file, Number{std::int64_t{14}});
    EXPECT_EQ((*differences)[1].id, kCanBaudrateId);

    std::optional<WriteConfirmation> restored;
    // Writes back the values saved by backUp, so it depends on the successful backup above.
    keeper.restore([&](const WriteConfirmation& o) { restored = o; });
    loop.advanceBy(kSeconds);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->allConfirmed());
    // Asks the simulated drive itself, independently of what the Motor believes after the
    // confirmation.
    EXPECT_EQ(drive->config().integer(0), 14);
    EXPECT_EQ(drive->config().integer(kCanBaudrateId), 7);
}

TEST_F(KeeperOnVirtualDrive, AReadThatFailsMakesNoBackup) {
    connect({});
    // Set only after connect, which needs the drive to answer normally to get in step.
    drive->options().forcedStatus[256] = 5;  // user commands refused from now on
    ParameterKeeper keeper(*motor, loop, desktop);
    std::optional<ParameterKeeper::Backup> backup;
    keeper.backUp([&](const ParameterKeeper::Backup& b) { backup = b; });
    loop.advanceBy(5 * kSeconds);
    ASSERT_TRUE(backup);
    EXPECT_FALSE(backup->ok());
    // The text carries the status forced above, so the caller learns why the read was refused.
    EXPECT_EQ(backup->error, "status 5");
    EXPECT_FALSE(keeper.backup());
    // The failed read must not leave a file in the history either, where it would look like a
    // usable backup.
    EXPECT_TRUE(listParameterHistory(parameterHistoryFolder(folder.string())).empty());
}

}  // namespace
