#include "qt/qt_datagram_socket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rovanta {

namespace {

std::string systemError(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

int toMillisCeil(Micros micros) {
    return micros <= 0 ? 0 : static_cast<int>((micros + kMillis - 1) / kMillis);
}

// A Qt object that may be deleted from inside one of its own signals is deleted later instead.
void release(QObject* object, bool inItsSignal) {
    if (!object)
        return;
    object->disconnect();
    if (inItsSignal)
        object->deleteLater();
    else
        delete object;
}

}  // namespace

QtDatagramSocket::QtDatagramSocket(EventLoop& loop, Micros batchWindow, Micros answerWait)
    : _loop(loop), _batchWindow(batchWindow), _answerWait(answerWait) {
    _datagram.reserve(2048);
}

QtDatagramSocket::~QtDatagramSocket() {
    _guard.revoke();
    close();
    release(_notifier, _inCallback > 0);
    release(_window, _inCallback > 0);
}

std::optional<std::string> QtDatagramSocket::bind(const BindOptions& options, BindDone done) {
    if (_closed || _fd >= 0)
        return "socket closed";
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return systemError("socket");
    auto setOption = [fd](int level, int name, int value) {
        return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    bool set = setOption(SOL_SOCKET, SO_REUSEADDR, options.reuseAddress ? 1 : 0) &&
#if defined(SO_REUSEPORT)
               setOption(SOL_SOCKET, SO_REUSEPORT, options.reusePort ? 1 : 0) &&
#endif
               setOption(IPPROTO_IP, IP_TTL, options.timeToLive);
    if (!set) {
        std::string error = systemError("setsockopt");
        ::close(fd);
        return error;
    }

    std::optional<std::string> outcome;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(options.port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        outcome = systemError("bind");
        ::close(fd);
    } else {
        _fd = fd;
        // Datagrams are read from the start (and dropped while nobody listens), so a backlog
        // never builds up in the system's buffer.
        _notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read);
        QObject::connect(_notifier, &QSocketNotifier::activated, _notifier,
                         [this] { _onReadable(); });
        _window = new QTimer();
        _window->setSingleShot(true);
        _window->setTimerType(Qt::PreciseTimer);
        _window->setInterval(toMillisCeil(_batchWindow));
        QObject::connect(_window, &QTimer::timeout, _window, [this] { _onWindowEnd(); });
    }
    _loop.post(_guard.wrap([this, outcome = std::move(outcome), done = std::move(done)] {
        if (_closed || !done)
            return;
        done(outcome);
    }));
    return std::nullopt;
}

void QtDatagramSocket::listen(OnDatagram onDatagram, OnError onError) {
    _onDatagram = std::move(onDatagram);
    _onError = std::move(onError);
    // Datagrams that came in before anyone listened have been read and dropped already.
}

bool QtDatagramSocket::listenForBatchEnds(OnBatchEnd onBatchEnd) {
    _onBatchEnd = std::move(onBatchEnd);
    return true;
}

void QtDatagramSocket::_onReadable() {
    if (_closed)
        return;
    // While an answer is awaited every datagram is handed on as it comes: the answer may follow
    // a datagram of the stream by a fraction of a millisecond.
    Drain drain;
    if (_loop.now() < _answerAwaitedUntil) {
        if (_readPending(drain))
            _endBatch(drain);
        return;
    }
    // While a window runs the notifier stays off; what comes meanwhile is read when it ends.
    _notifier->setEnabled(false);
    if (!_readPending(drain))
        return;
    // The window runs before the batch ends: a send from the batch's end stops it again.
    _window->start();
    _endBatch(drain);
}

void QtDatagramSocket::_onWindowEnd() {
    if (_closed)
        return;
    Drain drain;
    if (!_readPending(drain))
        return;
    if (drain.read > 0)
        _window->start();  // still streaming: hold off another window
    else
        _notifier->setEnabled(true);  // quiet: the next datagram is handed on at once
    _endBatch(drain);
}

bool QtDatagramSocket::_readPending(Drain& drain) {
    const LifeGuard::Watch alive = _guard.watch();
    while (!_closed) {
        sockaddr_in source{};
        socklen_t sourceSize = sizeof source;
        const ssize_t got = ::recvfrom(_fd, _scratch.data(), _scratch.size(), 0,
                                       reinterpret_cast<sockaddr*>(&source), &sourceSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            const std::string error = systemError("recvfrom");
            // What was handed on before the error still makes a batch.
            if (_endBatch(drain))
                _fail(error);
            return false;
        }
        if (drain.read++ == 0)
            ++_batches;
        if (!_onDatagram || source.sin_family != AF_INET)
            continue;
        const std::uint32_t address = ntohl(source.sin_addr.s_addr);
        if (address != _lastSource || _lastSourceText.empty()) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
            _lastSource = address;
            _lastSourceText = text;
        }
        _datagram.assign(_scratch.data(), _scratch.data() + got);
        ++drain.handedOn;
        auto onDatagram = _onDatagram;  // the listener may close or destroy the socket
        ++_inCallback;
        onDatagram(_datagram, _lastSourceText, ntohs(source.sin_port));
        if (alive.expired())
            return false;
        --_inCallback;
    }
    return false;
}

bool QtDatagramSocket::_endBatch(const Drain& drain) {
    if (_closed)
        return false;
    if (drain.handedOn == 0 || !_onBatchEnd)
        return true;
    const LifeGuard::Watch alive = _guard.watch();
    auto onBatchEnd = _onBatchEnd;  // the listener may close or destroy the socket
    ++_inCallback;
    onBatchEnd();
    if (alive.expired())
        return false;
    --_inCallback;
    return !_closed;
}

void QtDatagramSocket::_fail(const std::string& error) {
    _stopWatching();
    if (!_onError)
        return;
    const LifeGuard::Watch alive = _guard.watch();
    auto onError = _onError;
    ++_inCallback;
    onError(error);
    if (alive.alive())
        --_inCallback;
}

void QtDatagramSocket::_stopWatching() {
    if (_notifier)
        _notifier->setEnabled(false);
    if (_window)
        _window->stop();
}

std::size_t QtDatagramSocket::sendTo(ByteView bytes, const std::string& address,
                                     std::uint16_t port) {
    if (_closed || _fd < 0)
        return 0;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return 0;
    // An answer is expected: a window running now, or one started by the stream's next
    // datagram, would hold it back, so the socket listens at once for a while (a command's answer,
    // a bootloader's acknowledgement in a fast firmware update).
    _answerAwaitedUntil = _loop.now() + _answerWait;
    if (_window->isActive()) {
        _window->stop();
        _notifier->setEnabled(true);
    }
    ssize_t sent = -1;
    do {
        sent = ::sendto(_fd, bytes.data(), bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&target), sizeof target);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? 0 : static_cast<std::size_t>(sent);
}

void QtDatagramSocket::close() {
    if (_closed)
        return;
    _closed = true;
    _stopWatching();
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

std::uint16_t QtDatagramSocket::localPort() const {
    if (_fd < 0)
        return 0;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return 0;
    return ntohs(local.sin_port);
}

long long QtDatagramSocket::nativeDescriptor() const {
    return _fd;
}

DatagramSocketFactory qtDatagramSocketFactory(EventLoop& loop, Micros batchWindow) {
    return [&loop, batchWindow]() -> std::unique_ptr<DatagramSocket> {
        return std::make_unique<QtDatagramSocket>(loop, batchWindow);
    };
}

}  // namespace rovanta
