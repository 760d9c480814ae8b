/*
 * Runs firmware updates through a real Motor on virtual time, with a scripted bootloader answering
 * at the other end of a fake socket. A test calls updateFirmware and advances the loop until the
 * result callback fires, since nothing progresses while time stands still. It then compares three
 * traces: the notices the user would see, the requests the bootloader received, and whether the
 * Motor's status checker is running.
 */
#include <gtest/gtest.h>

#include "fake_desktop_services.h"
#include "firmware_fixture.h"
#include "hex_text.h"
#include "motor/motor.h"
#include "recording_notifier.h"

namespace rovanta::test {
namespace {

using Kind = ScriptedBootloader::Kind;
using Notice = RecordingNotifier::Notice;
using NoticeKind = RecordingNotifier::Kind;

// A Motor whose link's UDP fake leads to a scripted bootloader.
class MotorFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is shared by the whole program, so it is emptied before each test; one of them
        // examines its last entry.
        DebugLogger::resetLevel(LogLevel::debug);
        DebugLogger::clear();
        LinkHarness harness(loop, texts, /*socketOpensAtOnce=*/true);
        // Taken before the link is moved into the Motor, because the harness is a local and the
        // bootloader below needs the socket later.
        socket = harness.socket;
        motor = std::make_unique<Motor>(loop, texts, notifier, desktop, std::move(harness.link));
        // Lets the work queued by the Motor's construction finish before the bootloader is
        // attached.
        loop.runUntilIdle();
        boot = std::make_unique<ScriptedBootloader>(loop, *socket);
        path = (std::filesystem::temp_directory_path() /
                ("rovanta_motor_fw_" + std::to_string(::getpid()) + ".hex"))
                   .string();
        // The temporary stream closes at the end of the statement, so the complete image is on
        // disk before a test reads it.
        std::ofstream(path, std::ios::binary) << hexImage(kFlashBase, countingBytes(300));
    }
    void TearDown() override {
        // The Motor goes first, while the loop, notifier and desktop it was given still exist.
        motor.reset();
        std::filesystem::remove(path);
        DebugLogger::resetLevel(LogLevel::info);
    }
    void update(std::vector<bool>& results, FirmwareUpdateOptions options = {}) {
        // The two empty callbacks are for percentages and steps. Without them the Motor shows both
        // as notices itself.
        motor->updateFirmware(
            path, {}, {}, [&results](bool ok) { results.push_back(ok); }, options);
    }

    VirtualEventLoop loop;
    CBLocalizations texts{false};
    RecordingNotifier notifier;
    FakeDesktopServices desktop;
    FakeTransport* socket = nullptr;
    std::unique_ptr<Motor> motor;
    std::unique_ptr<ScriptedBootloader> boot;
    std::string path;
};

TEST_F(MotorFirmwareTest, UpdateShowsItsProgressAsToastsAndPausesTheStatusChecker) {
    // 300 bytes in two blocks. Read back (the default), the writing ends at half the progress and
    // the two reads take it to 100.
    struct Case {
        const char* what;
        FirmwareUpdateOptions options;
        std::vector<std::string> percents;
        std::size_t reads;
    };
    // The first block is 256 of the 300 bytes, so a plain update reports 256 / 300 = 85.33 percent
    // and then 100. With reading back, each phase covers half: 42.67 and 50 for writing, then 50 +
    // 42.67 = 92.67 and 100 for reading. Repeated figures are expected too, as equal percentages
    // are not merged into one toast.
    const Case cases[] = {
        {"read back", {}, {"0.00", "42.67", "50.00", "50.00", "92.67", "100.00", "100.00"}, 2},
        {"plain", kPlainFirmwareUpdate, {"0.00", "85.33", "100.00", "100.00"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases use the same Motor and bootloader, so what the first one left must go before
        // the second is counted.
        notifier.notices.clear();
        boot->requests.clear();
        std::vector<bool> results;
        update(results, c.options);
        EXPECT_TRUE(motor->firmwareUpdating());
        EXPECT_FALSE(motor->statusCheckerRunning());
        // The limit is ten virtual seconds: an update that stalls fails the checks below instead
        // of hanging. Steps of one millisecond stop the clock close to the result, so the state is
        // examined just after the end.
        const Micros start = loop.now();
        while (results.empty() && loop.now() - start < 10 * kSeconds) loop.advanceBy(kMillis);

        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_FALSE(motor->firmwareUpdating());
        EXPECT_TRUE(motor->statusCheckerRunning());
        std::vector<std::string> toasts;
        for (const auto& percent : c.percents)
            toasts.push_back("update finished: " + percent + "%");
        EXPECT_EQ(notifier.texts(NoticeKind::shortToast), toasts);
        // One read for each of the two blocks, or none for the plain update.
        EXPECT_EQ(boot->ofKind(Kind::readCount).size(), c.reads);
        // The steps are the same in both cases: the validating message is expected even when
        // nothing is read back.
        EXPECT_EQ(notifier.texts(NoticeKind::info),
                  (std::vector<std::string>{
                      "Connecting to the board...", "Loading the file '" + path + "'...",
                      "Erasing pages (1 in total)...", "Programming the firmware data into ROM...",
                      "Validating the ROM data with the file...", "Restarting the board..."}));
        EXPECT_EQ(notifier.notices.back(), (Notice{NoticeKind::success, "update success"}));
    }
}

// A caller with its own progress display gets the percentages and the steps alone; only the
// outcome is a toast.
TEST_F(MotorFirmwareTest, ProgressShownByTheCallerIsNotToastedBesides) {
    std::vector<double> percents;
    std::vector<std::string> steps;
    std::vector<bool> results;
    notifier.notices.clear();
    motor->updateFirmware(
        path, [&](double p) { percents.push_back(p); },
        [&](const std::string& s) { steps.push_back(s); }, [&](bool ok) { results.push_back(ok); });
    const Micros start = loop.now();
    while (results.empty() && loop.now() - start < 10 * kSeconds) loop.advanceBy(kMillis);

    EXPECT_EQ(results, std::vector<bool>{true});
    // The options are left at their default, so the counts match the read-back case above: seven
    // percentages and six steps.
    EXPECT_EQ(percents.size(), 7u);
    EXPECT_EQ(percents.back(), 100.0);
    EXPECT_EQ(steps.size(), 6u);
    EXPECT_TRUE(notifier.texts(NoticeKind::shortToast).empty());
    EXPECT_TRUE(notifier.texts(NoticeKind::info).empty());
    EXPECT_EQ(notifier.notices.back(), (Notice{NoticeKind::success, "update success"}));
}

TEST_F(MotorFirmwareTest, SecondUpdateDuringAnUpdateDoesNothing) {
    std::vector<bool> first, second;
    update(first);
    // Long enough for the first update to be under way, short enough that it has not finished.
    loop.advanceBy(30 * kMillis);
    const auto notices = notifier.notices.size();
    update(second);
    EXPECT_EQ(notifier.notices.size(), notices);
    // The ignored call must not leave its own line at the end of the log either.
    EXPECT_NE(DebugLogger::logMsgs().back().msg, "updateFirmware()");

    loop.advanceBy(10 * kSeconds);
    EXPECT_EQ(first, std::vector<bool>{true});
    // The second caller's callback is never called, not even with false, so a caller must not wait
    // for it.
    EXPECT_TRUE(second.empty());
    // A single sync shows that the bootloader saw one session only.
    EXPECT_EQ(boot->ofKind(Kind::sync).size(), 1u);
}

TEST_F(MotorFirmwareTest, FailedUpdateWarnsAndPollingResumes) {
    // Only the page list is answered with a refusal. An empty optional leaves the other requests
    // to the bootloader's normal reply, so the update gets as far as erasing before it fails.
    boot->script = [](Kind kind, int) -> std::optional<Bytes> {
        if (kind == Kind::pageList)
            return Bytes{0x1F};
        return std::nullopt;
    };
    std::vector<bool> results;
    update(results);
    loop.advanceBy(2 * kSeconds);

    EXPECT_EQ(results, std::vector<bool>{false});
    // The warning names the step that failed and where that left the drive.
    EXPECT_EQ(notifier.notices.back(),
              (Notice{NoticeKind::warning,
                      "update failed: Timeout or Error waiting for ERASE MEMORY PAGES ACK, error: "
                      "refused by the bootloader. The drive waits in its bootloader with its "
                      "flash erased or partly written: updating it again with a good file "
                      "recovers it"}));
    EXPECT_FALSE(motor->firmwareUpdating());
    EXPECT_TRUE(motor->statusCheckerRunning());
    // A new update can start at once.
    update(results);
    // This update is only begun: the test ends here, and TearDown destroys the Motor in the middle
    // of it.
    EXPECT_TRUE(motor->firmwareUpdating());
}

}  // namespace
}  // namespace rovanta::test
