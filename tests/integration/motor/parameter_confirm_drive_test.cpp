// Writes confirmed by reading back, against the virtual drive in process on virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "fake_transport.h"
#include "motor/motor.h"
#include "motor/parameter_confirm.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "virtual_drive/lib/virtual_drive.h"

using namespace rovanta;

namespace {

constexpr int kCanBaudrateId = 24;
constexpr int kRsId = 128;

class ConfirmOnVirtualDrive : public ::testing::Test {
protected:
    // A drive with `options`, linked to a Motor and brought up in step with it.
    void connect(vdrive::VirtualDriveOptions options) {
        DebugLogger::clear();
        drive = std::make_unique<vdrive::VirtualDrive>(loop, std::move(options));
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto socket = socketOwned.get();
        socket->onSend = [this](const Bytes& bytes) { drive->receive(bytes); };
        drive->setOutput([socket](const Bytes& chunk) { socket->deliver(chunk); });
        auto link = std::make_unique<MotorControlProtocol>(
            loop, zh, std::move(socketOwned), std::make_unique<FakeTransport>(loop, true));
        motor = std::make_unique<Motor>(loop, zh, notifier, desktop, std::move(link));
        socket->completeConnect(true);
        loop.advanceBy(100 * kMillis);
        ASSERT_TRUE(motor->synced);
    }
    std::optional<WriteConfirmation> writeAndWait(const ParameterMap& values) {
        std::optional<WriteConfirmation> outcome;
        writeAndConfirm(*motor, values, [&](const WriteConfirmation& o) { outcome = o; });
        loop.advanceBy(kWriteConfirmTimeout + kSeconds);
        return outcome;
    }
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
    options.config.clamps[kCanBaudrateId] = {1, 10};
    connect(options);
    ParameterMap values = motor->getParameters();
    values.set(0, std::int64_t{14});
    values.set(kRsId, 0.1234567);
    values.set(kCanBaudrateId, std::int64_t{20});
    const auto outcome = writeAndWait(values);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->writeStatus, 0);
    EXPECT_EQ(outcome->readStatus, 0);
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
            EXPECT_EQ(c.drive, Number{static_cast<double>(0.1234567f)});
            EXPECT_NE(c.drive, Number{0.1234567});
        }
    }
    // The Motor's map holds what the drive holds.
    EXPECT_EQ(*motor->getParameters().find(kCanBaudrateId), Number{std::int64_t{10}});
    EXPECT_EQ(*motor->getParameters().find(0), Number{std::int64_t{14}});
    EXPECT_FALSE(outcome->allConfirmed());
}

TEST_F(ConfirmOnVirtualDrive, AReadBackThatTimesOutLeavesEveryValueNotRead) {
    vdrive::VirtualDriveOptions options;
    options.config.readAfterWrite = vdrive::DriveConfigOptions::ReadAfterWrite::ignore;
    connect(options);
    ParameterMap values = motor->getParameters();
    values.set(0, std::int64_t{14});
    const auto outcome = writeAndWait(values);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->writeStatus, 0);
    EXPECT_EQ(outcome->readStatus, std::nullopt);
    EXPECT_EQ(outcome->count(ConfirmState::notRead), 44u);
    EXPECT_EQ(drive->config().integer(0), 14);  // the write itself arrived
}

}  // namespace
