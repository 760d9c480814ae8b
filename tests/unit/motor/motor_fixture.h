#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/preferences_store.h"
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "fake_transport.h"
#include "link/aspep.h"
#include "link/motor_control_protocol.h"
#include "link_harness.h"
#include "motor/motor.h"
#include "motor_test_access.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"

namespace rovanta::testing {

// A Motor over a real MotorControlProtocol whose UDP transport is a fake, on virtual time. The
// stand-in drive answers the host's pings, so the link stays up while time passes; requests are
// answered by the test. Texts are shown in Chinese, so the tests see the system's own texts.
class MotorTest : public ::testing::Test, protected LogLineChecks {
protected:
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::debug);
        DebugLogger::clear();
        LinkHarness harness(loop, zh);
        socket = harness.socket;
        socket->onSend = [this](const Bytes& bytes) {
            if (answerPings && bytes == drivePing())
                socket->deliver(drivePing());
        };
        motor = std::make_unique<Motor>(loop, zh, notifier, desktop, std::move(harness.link));
        listening.push_back(motor->events.connected.connect([this] { ++connectedCalls; }));
        listening.push_back(
            motor->events.parametersRetrieved.connect([this] { ++parametersCalls; }));
        listening.push_back(motor->events.runtimeStatus.connect([this] { ++runtimeCalls; }));
        listeningToData = motor->events.dataLog.connect(
            [this](const DataLogRecords& records) { delivered.push_back(records); });
    }
    void TearDown() override {
        motor.reset();
        DebugLogger::resetLevel(LogLevel::info);
    }

    // Opens the transport and runs the handshake; the Motor then asks for the parameters and the
    // manufacture information, which stay unanswered. Clears what was sent unless told not to.
    void bringUp(bool clearSent = true) {
        runDriveHandshake(loop, *socket);
        ASSERT_TRUE(motor->isConnected());
        if (clearSent)
            socket->sent.clear();
    }
    // Connects and answers the start-up reads, so the Motor is in step with the drive.
    void bringUpSynced() {
        bringUp(false);
        // The connect sent the parameter read first, then the manufacture read.
        answer(0, concat({defaultParameterBytes(), {0}}));
        answer(1, {'1', '.', '0', 0, 'D', 'r', 'v', 0, 0});
        ASSERT_TRUE(motor->synced());
        socket->sent.clear();
        notifier.clear();
        DebugLogger::clear();
    }
    void deliver(const Bytes& chunk) {
        socket->deliver(chunk);
        loop.runUntilIdle();
    }
    // The MCP payloads of the data packets sent so far (pings and beacons left out).
    [[nodiscard]] std::vector<Bytes> sentPayloads() const {
        std::vector<Bytes> out;
        for (const auto& s : socket->sent) {
            if (s.bytes.size() < 4 || aspep::packetType(s.bytes[0]) != aspep::kData)
                continue;
            out.emplace_back(s.bytes.begin() + 4, s.bytes.end());
        }
        return out;
    }
    // Answers the request with this index among sentPayloads(): data and status, then the echo.
    void answer(std::size_t index, const Bytes& dataAndStatus) {
        auto payloads = sentPayloads();
        ASSERT_LT(index, payloads.size());
        Bytes payload = dataAndStatus;
        payload.push_back(payloads[index][0]);
        payload.push_back(payloads[index][1]);
        deliver(aspep::framePacket(aspep::kResponse, payload));
    }
    void answerLast(const Bytes& dataAndStatus) {
        auto payloads = sentPayloads();
        ASSERT_FALSE(payloads.empty());
        answer(payloads.size() - 1, dataAndStatus);
    }
    // A data-log packet as the drive streams it: time stamp, record bytes, trailer.
    void deliverDataLog(std::uint32_t timestamp, const Bytes& records) {
        Bytes payload = ByteWriter().u32le(timestamp).take();
        payload.insert(payload.end(), records.begin(), records.end());
        payload.push_back(0x34);
        payload.push_back(0x12);
        deliver(aspep::framePacket(aspep::kData, payload));
    }
    // Lets the link's sweep call every unanswered handler with an empty reply.
    void letRequestsTimeOut() { loop.advanceBy(4100 * kMillis); }

    // The 176 value bytes of a drive holding the default parameters.
    static Bytes defaultParameterBytes() {
        ByteWriter w;
        for (const auto& p : parameterDefaults()) {
            if (p.id < kFirstRealParameterId)
                w.u32le(static_cast<std::uint32_t>(std::get<std::int64_t>(p.value)));
            else
                w.f32le(static_cast<float>(std::get<double>(p.value)));
        }
        return w.take();
    }

    VirtualEventLoop loop;
    CBLocalizations zh{true};
    RecordingNotifier notifier;
    FakeDesktopServices desktop;
    FakeTransport* socket = nullptr;
    bool answerPings = true;
    std::unique_ptr<Motor> motor;
    int connectedCalls = 0, parametersCalls = 0, runtimeCalls = 0;
    std::vector<Signal<>::Connection> listening;
    Signal<const DataLogRecords&>::Connection listeningToData;
    std::vector<DataLogRecords> delivered;
};

}  // namespace rovanta::testing
