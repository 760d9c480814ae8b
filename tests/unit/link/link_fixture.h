#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/virtual_event_loop.h"
#include "fake_transport.h"
#include "link/aspep.h"
#include "link/motor_control_protocol.h"
#include "link_harness.h"
#include "records/debug_logger.h"

namespace rovanta::testing {

// Packets as the drive sends them.
inline Bytes headerBytes(std::uint32_t word) {
    return ByteWriter().u32le(aspep::withHeaderCrc(word)).take();
}
// A BEACON by the raw values of its fields: R and S count 32 bytes above the first, A 64 bytes.
inline Bytes beaconPacket(int version, int crc, int r, int s, int a) {
    return headerBytes(aspep::beaconWord({.version = version,
                                          .dataCrc = crc,
                                          .syncRxSize = (r + 1) * 32,
                                          .syncTxSize = (s + 1) * 32,
                                          .asyncSize = a * 64}));
}
inline Bytes nackPacket(int code) {
    return headerBytes(aspep::nackWord(static_cast<std::uint8_t>(code)));
}
inline Bytes responsePacket(const Bytes& payload) {
    return aspep::framePacket(aspep::kResponse, payload);
}
inline Bytes dataPacket(const Bytes& payload) {
    return aspep::framePacket(aspep::kData, payload);
}

// A MotorControlProtocol on virtual time with a fake UDP transport (available, as the UDP
// transport always is) and a fake serial transport (no port chosen), and counters for the six
// callbacks. Logs everything from level v so tests can read the lines.
class LinkTest : public ::testing::Test, protected LogLineChecks {
protected:
    // Also called by table tests to start each case afresh (the loop's clock goes on).
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::verbose);
        DebugLogger::clear();
        mcp.reset();
        connected = disconnected = beacons = pings = 0;
        errors.clear();
        dataLogs.clear();
        LinkHarness harness(loop, zh);
        socket = harness.socket;
        serial = harness.serial;
        mcp = std::move(harness.link);
        mcp->setCallbacks([this] { ++connected; }, [this] { ++disconnected; },
                          [this] { ++beacons; }, [this] { ++pings; },
                          [this](std::uint32_t ts, std::uint16_t trailer, const Bytes& data) {
                              dataLogs.emplace_back(ts, trailer, data);
                          },
                          [this](int code) { errors.push_back(code); });
    }
    void TearDown() override { DebugLogger::resetLevel(LogLevel::info); }

    // Opens the UDP transport and runs the handshake up to aspepConnected.
    void bringUp() {
        runDriveHandshake(loop, *socket);
        ASSERT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConnected);
        socket->sent.clear();
    }
    // One chunk from the drive over UDP, then everything it scheduled.
    void deliver(const Bytes& chunk) {
        socket->deliver(chunk);
        loop.runUntilIdle();
    }

    VirtualEventLoop loop;
    CBLocalizations zh{true};
    FakeTransport* socket = nullptr;
    FakeTransport* serial = nullptr;
    std::unique_ptr<MotorControlProtocol> mcp;
    int connected = 0, disconnected = 0, beacons = 0, pings = 0;
    std::vector<int> errors;
    std::vector<std::tuple<std::uint32_t, std::uint16_t, Bytes>> dataLogs;
};

}  // namespace rovanta::testing
