// The Motor against the virtual drive, in process on virtual time: the host's link talks to the
// simulator through a fake UDP transport that hands every datagram straight across.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop_services.h"
#include "base/virtual_event_loop.h"
#include "fake_transport.h"
#include "motor/motor.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "virtual_drive/lib/virtual_drive.h"

using namespace rovanta;

namespace {

// Refuses every request at once: the callback runs inside the call, not on a later turn of the
// loop.
class NoDesktop final : public DesktopServices {
public:
    std::optional<std::string> documentsFolder() override { return std::nullopt; }
    void shareFiles(const std::vector<std::string>&, const std::string&, const std::string&,
                    Done done) override {
        done({false, "no desktop"});
    }
    void composeMail(const std::string&, const std::vector<std::string>&, const std::string&,
                     const std::vector<std::string>&, Done done) override {
        done({false, "no desktop"});
    }
    void pickFile(const std::string&, const std::vector<std::string>&,
                  std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }
};

const std::vector<int> kHomeSignals = {reg::kIA,      reg::kIB,      reg::kIQ,
                                       reg::kIQRef,   reg::kID,      reg::kIDRef,
                                       reg::kElAngle, reg::kElSpeed, reg::kPosition};
// Index of reg::kElSpeed in kHomeSignals, counted from 0. The records hold their values in the
// order the signals were configured, so reordering that list means changing this number too.
constexpr std::size_t kESpeed = 7;

// A missing value becomes -1e9, far from anything the tests expect, so equality and nearness
// checks fail instead of reading an empty optional.
double real(const std::optional<Number>& n) {
    return n ? toDouble(*n) : -1e9;
}

// Joins a Motor and a virtual drive on one virtual clock. What the host sends goes straight to the
// drive, and the drive's output comes back through the same fake socket. Time moves only when a
// test advances the loop.
class MotorOnVirtualDrive : public ::testing::Test {
protected:
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::info);
        DebugLogger::clear();
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto serialOwned = std::make_unique<FakeTransport>(loop, true);
        // Ownership passes to the link and with it to the Motor, so the raw pointer is taken
        // beforehand and is valid only while motor lives.
        socket = socketOwned.get();
        socket->onSend = [this](const Bytes& bytes) { drive.receive(bytes); };
        drive.setOutput([this](const Bytes& chunk) { socket->deliver(chunk); });
        auto link = std::make_unique<MotorControlProtocol>(loop, zh, std::move(socketOwned),
                                                           std::move(serialOwned));
        motor = std::make_unique<Motor>(loop, zh, notifier, desktop, std::move(link));
        listening.push_back(motor->events.connected.connect([this] { ++connectedCalls; }));
        listening.push_back(
            motor->events.parametersRetrieved.connect([this] { ++parametersCalls; }));
        listening.push_back(motor->events.runtimeStatus.connect([this] { ++runtimeCalls; }));
        listeningToData = motor->events.dataLog.connect([this](const DataLogRecords& records) {
            // One event can carry several records: packets counts events, while lastSpeeds gains
            // an entry per record. std::get throws if the speed is not held as a double.
            packets += 1;
            for (const auto& r : records) lastSpeeds.push_back(std::get<double>(r.at(kESpeed)));
        });
    }
    // Ends the Motor while the drive, the loop and the counters still exist. The socket pointer
    // dangles from here on, so the loop must not be advanced afterwards.
    void TearDown() override { motor.reset(); }

    VirtualEventLoop loop;
    CBLocalizations zh{true};
    RecordingNotifier notifier;
    NoDesktop desktop;
    vdrive::VirtualDrive drive{loop};
    FakeTransport* socket = nullptr;
    std::unique_ptr<Motor> motor;
    int connectedCalls = 0, parametersCalls = 0, runtimeCalls = 0, packets = 0;
    std::vector<double> lastSpeeds;
    std::vector<Signal<>::Connection> listening;
    Signal<const DataLogRecords&>::Connection listeningToData;
};

}  // namespace

TEST_F(MotorOnVirtualDrive, ConnectsPollsRampsAndFollowsTheDataLog) {
    socket->completeConnect(true);
    loop.advanceBy(100 * kMillis);
    ASSERT_TRUE(motor->isConnected());
    EXPECT_EQ(connectedCalls, 1);
    EXPECT_EQ(parametersCalls, 1);
    EXPECT_TRUE(motor->synced());
    EXPECT_EQ(motor->getManufactureInfo(),
              (std::vector<std::pair<int, std::string>>{{33, "1.0"}, {225, "Velmora"}}));
    EXPECT_EQ(*motor->driveParameters().find(kGearRatioId), Number{std::int64_t{6}});

    // The home page configures its signals shortly after the connection.
    motor->configDataLog(kHomeSignals);
    loop.advanceBy(600 * kMillis);
    EXPECT_TRUE(motor->synced());
    EXPECT_GE(runtimeCalls, 1);
    EXPECT_GT(packets, 0);
    // 240 tenths are 24.0 V, so anything from 22.5 to 25.5 V passes.
    EXPECT_NEAR(real(motor->getRuntimeReg(reg::kBusVoltage)), 240, 15);  // tenths of a volt
    EXPECT_EQ(real(motor->getRuntimeReg(reg::kSpeedRef)), 0.0);

    motor->startMotor();
    motor->execSpeedRamp(100.0, 100);
    // Cleared before time moves on, so the first entry left is a speed from the start of the ramp.
    lastSpeeds.clear();
    loop.advanceBy(2 * kSeconds);
    EXPECT_EQ(real(motor->getRuntimeReg(reg::kMotorState)), 6);  // running
    EXPECT_NEAR(real(motor->getRuntimeReg(reg::kSpeedRef)), 100.0, 0.5);
    // Also guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GT(lastSpeeds.size(), 100u);
    // The measured speed of the stream climbs to the target and stays there.
    EXPECT_LT(lastSpeeds.front(), 50.0);
    EXPECT_NEAR(lastSpeeds.back(), 100.0, 5.0);
    // About 3 output turns in 2 s; the position signal of the stream follows them.
    EXPECT_GT(motor->outputPosition(), 2 * 2 * 3.14159);
    EXPECT_TRUE(notifier.warnings().empty());

    // A successful write makes the next tick read everything back and re-send the log signals.
    int marksBefore = motor->dataLogMark();
    int parametersBefore = parametersCalls;
    motor->writeEdits();
    loop.advanceBy(600 * kMillis);
    // The counts are exact, so a repeated read or a second sending of the signals fails as well.
    EXPECT_EQ(parametersCalls, parametersBefore + 1);
    EXPECT_EQ(motor->dataLogMark(), marksBefore + 1);
    EXPECT_TRUE(motor->synced());

    // Ramping down before the stop lets the stream show the speed falling to zero under control.
    motor->execSpeedRamp(0.0, 100);
    loop.advanceBy(2 * kSeconds);
    EXPECT_NEAR(lastSpeeds.back(), 0.0, 5.0);
    motor->stopMotor();
    loop.advanceBy(1 * kSeconds);
    EXPECT_NE(real(motor->getRuntimeReg(reg::kMotorState)), 6);
}

TEST_F(MotorOnVirtualDrive, SilenceDisconnectsAndTheNextConnectionResynchronises) {
    socket->completeConnect(true);
    loop.advanceBy(100 * kMillis);
    ASSERT_TRUE(motor->synced());
    // The fake transport is not told of any disconnection, so the host can notice the loss only by
    // the missing answers.
    drive.setSilent(true);
    loop.advanceBy(5 * kSeconds);
    EXPECT_FALSE(motor->isConnected());
    EXPECT_FALSE(motor->synced());
    // State 7 stands in the register while the link is lost; the last check of this test makes
    // sure it is replaced after the reconnection.
    EXPECT_EQ(real(motor->getRuntimeReg(reg::kMotorState)), 7);
    EXPECT_EQ(notifier.warnings().back(), "电机失去连接!");

    // There is no second completeConnect: the host has to find the drive again by itself over the
    // same transport.
    drive.setSilent(false);
    loop.advanceBy(3 * kSeconds);
    EXPECT_TRUE(motor->isConnected());
    EXPECT_TRUE(motor->synced());
    // Both counters run from the start of the test, so 2 means exactly one more connection and one
    // more parameter read.
    EXPECT_EQ(connectedCalls, 2);
    EXPECT_EQ(parametersCalls, 2);
    EXPECT_NE(real(motor->getRuntimeReg(reg::kMotorState)), 7);
}
