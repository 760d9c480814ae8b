#pragma once

#include <memory>

#include "base/event_loop.h"
#include "link/datagram_socket.h"

namespace rovanta {

// A UDP socket on Qt's event loop (QUdpSocket). Binding sets the options on a plain IPv4 socket
// before it is bound (address reuse, port reuse, time-to-live), so they are exactly the ones
// asked for, then hands it to QUdpSocket; the outcome is posted to the loop. Datagrams are handed
// on from the socket's readyRead, already on the loop's thread. A failed send reports 0 and is
// not turned into a socket error: the sender sees the count and retries.
//
// Make, use and destroy it on the loop's thread, after the QCoreApplication exists.
class QtDatagramSocket final : public DatagramSocket {
public:
    explicit QtDatagramSocket(EventLoop& loop);
    ~QtDatagramSocket() override;
    QtDatagramSocket(const QtDatagramSocket&) = delete;
    QtDatagramSocket& operator=(const QtDatagramSocket&) = delete;

    std::optional<std::string> bind(const BindOptions& options, BindDone done) override;
    void listen(OnDatagram onDatagram, OnError onError) override;
    std::size_t sendTo(ByteView bytes, const std::string& address, std::uint16_t port) override;
    void close() override;

    // The local port once bound (0 before), for tests that let the system choose.
    [[nodiscard]] std::uint16_t localPort() const;
    // The system's descriptor once bound (-1 before), for tests that check the socket options.
    [[nodiscard]] long long nativeDescriptor() const;

    struct State;

private:
    EventLoop& _loop;
    std::shared_ptr<State> _state;
};

// Makes a QtDatagramSocket per call, for SocketTransport.
DatagramSocketFactory qtDatagramSocketFactory(EventLoop& loop);

}  // namespace rovanta
