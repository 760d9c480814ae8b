/*
 * Exchanges datagrams with one fixed peer over a UDP socket that moves through two fields:
 * _binding while its bind is under way, socketClient once bound. A connect reports success as soon
 * as the bind has started, so packets sent before the bind completes are still dropped. Received
 * datagrams are filtered by source address, and the end of a batch is passed on only if the peer
 * was heard in it.
 */
#include "link/socket_transport.h"

#include <exception>
#include <string>
#include <utility>

#include "link/transport_sending.h"
#include "records/debug_logger.h"

namespace rovanta {

// _driveAddress is parsed from the _settings member, so it must stay declared after it. If the
// text does not parse, it is empty and each received datagram is dropped.
SocketTransport::SocketTransport(EventLoop& loop, const CBLocalizations& uiContext_,
                                 LinkSettings settings, DatagramSocketFactory makeSocket)
    : _loop(loop),
      _settings(std::move(settings)),
      _driveAddress(parseIpv4Address(_settings.driveAddress)),
      _makeSocket(std::move(makeSocket)),
      lastSendTime(loop.now()),
      uiContext(uiContext_) {}

SocketTransport::~SocketTransport() {
    _guard.revoke();
    _closeSockets();
}

// Covers both stages, a bind under way and a bound socket, and resets the batch flags so that
// nothing heard on the old socket counts for the next one.
void SocketTransport::_closeSockets() {
    _socketEndsBatches = false;
    _batchFromDrive = false;
    // Out of the fields first, so nothing reaches a socket while it closes.
    if (auto binding = std::move(_binding))
        binding->close();
    if (auto bound = std::move(socketClient))
        bound->close();
}

void SocketTransport::connect(Receive receive, Opened opened, Failed /*failed*/) {
    std::optional<std::string> error;
    try {
        // One socket per link: a binding under way or a socket still bound gives way to the new.
        _closeSockets();
        connected = false;
        auto socket = _makeSocket ? _makeSocket() : nullptr;
        if (!socket) {
            error = "no socket could be made";
        } else {
            DatagramSocket* raw = socket.get();
            // Stored before bind() is called, because _bound() accepts only the socket it finds in
            // _binding. The raw pointer tells it which bind has completed.
            _binding = std::move(socket);
            DatagramSocket::BindOptions options;
            options.port = static_cast<std::uint16_t>(_settings.localPort);
            options.reuseAddress = true;
            options.reusePort = false;
            // With a time to live of 1 the datagrams stay on the local network, as the first
            // router would discard them.
            options.timeToLive = 1;
            auto onBound = _guard.wrap([this, raw, receive = std::move(receive)](
                                           const std::optional<std::string>& bindError) {
                _bound(raw, bindError, receive);
            });
            // An error returned here means the bind did not start, and leads to opened(false). A
            // later bind error goes to _bound() instead, after which connected simply stays false.
            error = raw->bind(options, std::move(onBound));
            if (error)
                _binding.reset();
        }
    } catch (const std::exception& raised) {
        _binding.reset();
        error = raised.what();
    }
    if (error) {
        connected = false;
        DebugLogger::e(_text("连接socket出现异常") + ", error: " + *error);
    }
    completeConnectLater(_loop, _guard, std::move(opened), !error);
}

void SocketTransport::_bound(DatagramSocket* socket, const std::optional<std::string>& error,
                             Receive receive) {
    // A binding given up since (disconnect, or a newer connect) is no longer wanted.
    if (!_binding || _binding.get() != socket)
        return;
    auto bound = std::move(_binding);
    if (error) {
        // connected stays false; the packet layer tries again at its next tick.
        bound->close();
        return;
    }
    socketClient = std::move(bound);
    connected = true;
    DebugLogger::i(_text("连接socket成功!"));
    socketClient->listen(
        _guard.wrap([this, receive](const Bytes& datagram, const std::string& sourceAddress,
                                    std::uint16_t /*sourcePort*/) {
            // Only the drive speaks on this link; anything else on the port is dropped.
            auto source = parseIpv4Address(sourceAddress);
            // The addresses are compared as parsed numbers; the source port is not checked.
            if (!_driveAddress || !source || *source != *_driveAddress)
                return;
            // Set before the receiver runs: if it disconnects, _closeSockets() clears the flag,
            // and setting it afterwards would carry it over to the next socket.
            _batchFromDrive = true;
            if (receive)
                receive(datagram, false);
        }),
        _guard.wrap([this](const std::string& socketError) {
            if (auto closing = std::move(socketClient))
                closing->close();
            connected = false;
            DebugLogger::e(_text("socket出现错误") + ", error: " + socketError);
        }));
    _socketEndsBatches =
        socketClient->listenForBatchEnds(_guard.wrap([this] { _socketBatchEnded(); }));
}

void SocketTransport::_socketBatchEnded() {
    if (!_batchFromDrive)
        return;
    // Cleared before the call, since the transport may be gone after it. The callback is copied
    // for the same reason: the copy outlives the _batchEnd member. A batch of three datagrams with
    // one from the drive gives one call, a batch of strangers none.
    _batchFromDrive = false;
    // The receiver may disconnect or destroy this transport: nothing of it is touched after.
    if (auto batchEnd = _batchEnd)
        batchEnd();
}

void SocketTransport::disconnect() {
    _closeSockets();
    connected = false;
    DebugLogger::w(_text("socket连接断开!"));
}

void SocketTransport::send(const Bytes& bytes) {
    if (!connected)
        return;
    sendAsync(bytes, [this, bytes](const SendResult& result) {
        logSendOutcome(uiContext, "socket传输出错!", "socket传输成功!", result.sent,
                       result.attempts, bytes);
    });
}

void SocketTransport::sendUnspaced(const Bytes& bytes) {
    if (!connected)
        return;
    lastSendTime = _loop.now();
    const SendResult result = sendSync(bytes);
    logSendOutcome(uiContext, "socket传输出错!", "socket传输成功!", result.sent, result.attempts,
                   bytes);
}

void SocketTransport::sendAsync(const Bytes& bytes, std::function<void(const SendResult&)> done) {
    spacedSend(_loop, lastSendTime, _guard, [this, bytes, done = std::move(done)] {
        SendResult result = sendSync(bytes);
        if (done)
            done(result);
    });
}

SocketTransport::SendResult SocketTransport::sendSync(const Bytes& bytes) {
    SendResult result;
    if (!socketClient)
        return result;  // closed meanwhile: the datagram is lost
    auto port = static_cast<std::uint16_t>(_settings.drivePort);
    while (result.sent < bytes.size() && result.attempts < kMaxSendAttempts) {
        // Each attempt sends the whole datagram again, so sent is replaced, not added up as in the
        // serial write. For 12 bytes, a first attempt reporting 0 and a second reporting 12 end
        // with sent 12 and attempts 2. Empty input skips the loop and sends nothing.
        ++result.attempts;
        result.sent = socketClient->sendTo(bytes, _settings.driveAddress, port);
    }
    return result;
}

}  // namespace rovanta
