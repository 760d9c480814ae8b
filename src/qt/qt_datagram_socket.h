#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "link/datagram_socket.h"

class QSocketNotifier;
class QTimer;

namespace rovanta {

// A UDP socket on Qt's event loop: a plain non-blocking IPv4 socket watched by a QSocketNotifier.
// Binding sets the options before the socket is bound (address reuse, port reuse, time-to-live),
// so they are exactly the ones asked for; the outcome is posted to the loop. A failed send
// reports 0 and is not turned into a socket error: the sender sees the count and retries.
//
// Reading comes in batches. The first datagram after a quiet spell is handed on at once; then
// the socket stops listening for `batchWindow` and hands on everything that came in meanwhile in
// one turn of the loop, and so on while datagrams keep coming. A drive streaming its data log
// (a datagram every ~3 ms) thus wakes the loop once per window instead of once per datagram, and
// an answer waits at most one window. A send ends the window at once, since an answer to it is
// on its way, and for `answerWait` after it no window is held: every datagram is handed
// on as it comes, so a command or a bootloader conversation is never held back, even while the
// stream runs. Datagrams are handed on in the order they arrived. After the last datagram of a
// turn the batch-end listener is told, once the socket has settled what it does next (hold off a
// window, or listen), so a send made from there ends that window at once.
//
// Make, use and destroy it on the loop's thread, after the QCoreApplication exists.
class QtDatagramSocket final : public DatagramSocket {
public:
    // Half a frame of the workbench's pacer (FramePacer::kFrame): the newest value a frame shows
    // is then never a frame old, and a streaming drive wakes the loop some sixty times a second
    // rather than two hundred and fifty.
    static constexpr Micros kBatchWindow = 16 * kMillis;
    // How long after a send the socket hands on every datagram at once: the drive answers within
    // a few milliseconds.
    static constexpr Micros kAnswerWait = 20 * kMillis;

    explicit QtDatagramSocket(EventLoop& loop, Micros batchWindow = kBatchWindow,
                              Micros answerWait = kAnswerWait);
    ~QtDatagramSocket() override;
    QtDatagramSocket(const QtDatagramSocket&) = delete;
    QtDatagramSocket& operator=(const QtDatagramSocket&) = delete;

    std::optional<std::string> bind(const BindOptions& options, BindDone done) override;
    void listen(OnDatagram onDatagram, OnError onError) override;
    bool listenForBatchEnds(OnBatchEnd onBatchEnd) override;
    std::size_t sendTo(ByteView bytes, const std::string& address, std::uint16_t port) override;
    void close() override;

    // The local port once bound (0 before), for tests that let the system choose.
    [[nodiscard]] std::uint16_t localPort() const;
    // The system's descriptor once bound (-1 before), for tests that check the socket options.
    [[nodiscard]] long long nativeDescriptor() const;
    // Turns of the loop in which datagrams were read, for tests and benchmarks.
    [[nodiscard]] std::uint64_t batchesRead() const { return _batches; }

private:
    // The descriptor became readable while the socket listened: read, then hold off a window.
    void _onReadable();
    // A window ended: read what came; keep holding off while datagrams keep coming.
    void _onWindowEnd();
    // What one drain read: every datagram, and those handed on to the listener.
    struct Drain {
        std::size_t read = 0;
        std::size_t handedOn = 0;
    };
    // Reads and hands on every datagram waiting; false when the socket was closed, destroyed or
    // failed meanwhile (nothing of it may be touched then).
    bool _readPending(Drain& drain);
    // Tells the batch-end listener, when the drain handed anything on; false when the socket was
    // closed or destroyed meanwhile.
    bool _endBatch(const Drain& drain);
    void _fail(const std::string& error);
    void _stopWatching();

    EventLoop& _loop;
    Micros _batchWindow;
    Micros _answerWait;
    int _fd = -1;
    bool _closed = false;
    int _inCallback = 0;  // > 0 while a callback runs from inside the notifier or the timer
    std::uint64_t _batches = 0;
    Micros _answerAwaitedUntil = 0;        // loop time; datagrams before it are handed on at once
    QSocketNotifier* _notifier = nullptr;  // owned; deleted later when destroyed from its signal
    QTimer* _window = nullptr;             // owned, as the notifier
    OnDatagram _onDatagram;
    OnError _onError;
    OnBatchEnd _onBatchEnd;
    // Where datagrams are read to, and the one handed on: kept, so a batch allocates nothing.
    std::array<std::uint8_t, 65536> _scratch{};
    Bytes _datagram;
    std::uint32_t _lastSource = 0;
    std::string _lastSourceText;
    // Posted tasks go through it and do nothing once the socket is gone.
    LifeGuard _guard;
};

// Makes a QtDatagramSocket per call, for SocketTransport.
DatagramSocketFactory qtDatagramSocketFactory(EventLoop& loop,
                                              Micros batchWindow = QtDatagramSocket::kBatchWindow);

}  // namespace rovanta
