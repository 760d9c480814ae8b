#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/localizations.h"
#include "link/datagram_socket.h"
#include "link/link_settings.h"
#include "link/transport.h"
#include "link/transport_sending.h"

namespace rovanta {

// The drive link over the drive's own Wi-Fi access point: one UDP socket bound to the local port,
// exchanging datagrams with the drive's fixed address and port. Sends are spaced like the serial
// transport's (20 ms after a request at most 20 ms old) and make at most 50 attempts. Datagrams
// from any other address are dropped.
//
// Lives on the event loop's thread; every call and callback runs there. Owns its sockets, made by
// the factory: a new one for every connect, never reused once closed.
class SocketTransport final : public Transport {
public:
    static constexpr Micros kSendSpacing = kTransportSendSpacing;
    static constexpr int kMaxSendAttempts = 50;

    // The outcome of one datagram: the count the last attempt reported sent and the attempts made
    // (1 to 50; 0 when no socket was bound any more).
    struct SendResult {
        std::size_t sent = 0;
        int attempts = 0;
    };

    SocketTransport(EventLoop& loop, const CBLocalizations& uiContext, LinkSettings settings,
                    DatagramSocketFactory makeSocket);
    ~SocketTransport() override;
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    // Always true: the drive's access point is never looked for.
    [[nodiscard]] bool isAvailable() override { return true; }
    // The `connected` flag: a socket is bound and listened to.
    [[nodiscard]] bool isConnected() override { return connected; }
    // Starts binding a new socket and completes on a later turn of the loop with opened(true)
    // without waiting for the binding; opened(false) when the binding cannot even start. `failed`
    // is never called. `connected` turns true when the binding completes.
    void connect(Receive receive, Opened opened, Failed failed) override;
    // Spaced, bounded send of one datagram; dropped silently while not connected.
    void send(const Bytes& bytes) override;
    // The same datagram at once, whatever the age of the previous request; still counts as a
    // request for the spacing of the next send().
    void sendUnspaced(const Bytes& bytes) override;
    void disconnect() override;
    // Told after a batch of datagrams of which at least one came from the drive (the others
    // were dropped), when the socket tells its batches at all.
    void setBatchEnd(BatchEnd batchEnd) override { _batchEnd = std::move(batchEnd); }
    [[nodiscard]] bool endsBatches() const override { return _socketEndsBatches; }

    // Spacing as the serial transport's; `done` gets the result (not called once the transport is
    // gone).
    void sendAsync(const Bytes& bytes, std::function<void(const SendResult&)> done);
    // Up to 50 attempts to send the bytes as one datagram to the drive.
    SendResult sendSync(const Bytes& bytes);

    [[nodiscard]] const LinkSettings& settings() const { return _settings; }
    // When the last send was requested (EventLoop::now()).
    [[nodiscard]] Micros lastSendRequest() const { return lastSendTime; }

private:
    void _closeSockets();
    void _bound(DatagramSocket* socket, const std::optional<std::string>& error, Receive receive);
    // The bound socket's batch ended: told on when the drive was heard in it.
    void _socketBatchEnded();
    std::string _text(const char* chinese) const { return uiContext.toLocal(chinese); }

    EventLoop& _loop;
    LinkSettings _settings;
    std::optional<std::uint32_t> _driveAddress;
    DatagramSocketFactory _makeSocket;
    // The socket whose binding is under way, if any.
    std::unique_ptr<DatagramSocket> _binding;
    std::unique_ptr<DatagramSocket> socketClient;
    bool connected = false;
    BatchEnd _batchEnd;
    // The bound socket tells its batch ends, and a datagram of the drive came in the current one.
    bool _socketEndsBatches = false;
    bool _batchFromDrive = false;
    Micros lastSendTime;
    const CBLocalizations& uiContext;
    // Tasks left on the loop go through it and do nothing once the transport is gone.
    LifeGuard _guard;
};

}  // namespace rovanta
