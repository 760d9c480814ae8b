#pragma once

// The drive link as the tests of the link and of everything built on it set it up: a real
// MotorControlProtocol on fake transports and the handshake a stand-in drive answers with.
// Header-only, like the other doubles.
//
//   LinkHarness harness(loop, texts);
//   socket = harness.socket;
//   motor = std::make_unique<Motor>(loop, texts, notifier, desktop, std::move(harness.link));
//   ...
//   runDriveHandshake(loop, *socket);

#include <initializer_list>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "fake_transport.h"
#include "link/aspep.h"
#include "link/motor_control_protocol.h"
#include "log_lines.h"

namespace rovanta {

// The drive echoes the host's BEACON and then its PING to bring the link up; afterwards it answers
// every PING with the same bytes.
inline Bytes driveBeacon() {
    return Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end());
}
inline Bytes drivePing() {
    return Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end());
}

// Chunks joined into one, as the drive's packets arrive back to back.
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A MotorControlProtocol whose transports are fakes: a UDP fake (available, as the UDP transport
// always is) and a serial fake (no port chosen). The link starts in the constructor and asks the
// UDP fake to connect; with `socketOpensAtOnce` that connect completes at once, as a bound socket
// does, and the link sends its first BEACON. The fakes stay owned by the link: keep the pointers,
// hand `link` on (to a Motor) or keep it.
struct LinkHarness {
    LinkHarness(EventLoop& loop, const CBLocalizations& texts, bool socketOpensAtOnce = false) {
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto serialOwned = std::make_unique<FakeTransport>(loop, true);
        socket = socketOwned.get();
        serial = serialOwned.get();
        socket->openAtOnce = socketOpensAtOnce;
        link = std::make_unique<MotorControlProtocol>(loop, texts, std::move(socketOwned),
                                                      std::move(serialOwned));
    }

    FakeTransport* socket = nullptr;
    FakeTransport* serial = nullptr;
    std::unique_ptr<MotorControlProtocol> link;
};

// Opens the UDP fake's pending connect (when there is one) and answers the handshake as the drive
// does, running the loop after each chunk; the link is then aspepConnected.
inline void runDriveHandshake(VirtualEventLoop& loop, FakeTransport& socket) {
    socket.completeConnect(true);
    for (const Bytes& chunk : {driveBeacon(), drivePing()}) {
        socket.deliver(chunk);
        loop.runUntilIdle();
    }
}

}  // namespace rovanta
