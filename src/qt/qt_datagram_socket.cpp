#include "qt/qt_datagram_socket.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rovanta {

// Shared by the socket object, its Qt connections and the tasks it posts, so none of them
// outlives what it touches. Touched on the loop's thread only.
struct QtDatagramSocket::State {
    QUdpSocket* socket = nullptr;  // owned; deleted with the socket object, or later when busy
    bool closed = false;
    bool sending = false;
    int inCallback = 0;  // > 0 while a callback runs from inside a QUdpSocket signal
    OnDatagram onDatagram;
    OnError onError;
};

namespace {

std::string systemError(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

// Reads every waiting datagram (also while nobody listens, so Qt keeps reporting new ones) and
// hands each to the listener with its IPv4 source.
void readPending(const std::shared_ptr<QtDatagramSocket::State>& state) {
    while (!state->closed && state->socket && state->socket->hasPendingDatagrams()) {
        QNetworkDatagram datagram = state->socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        auto onDatagram = state->onDatagram;  // the listener may close or destroy the socket
        if (!onDatagram)
            continue;
        QHostAddress sender = datagram.senderAddress();
        bool isIpv4 = false;
        quint32 ipv4 = sender.toIPv4Address(&isIpv4);
        std::string source = (isIpv4 ? QHostAddress(ipv4) : sender).toString().toStdString();
        QByteArray data = datagram.data();
        Bytes bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                    reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
        ++state->inCallback;
        onDatagram(bytes, source, static_cast<std::uint16_t>(datagram.senderPort()));
        --state->inCallback;
    }
}

}  // namespace

QtDatagramSocket::QtDatagramSocket(EventLoop& loop)
    : _loop(loop), _state(std::make_shared<State>()) {
    _state->socket = new QUdpSocket();
    std::weak_ptr<State> weak = _state;
    QObject::connect(_state->socket, &QUdpSocket::readyRead, _state->socket, [weak] {
        if (auto state = weak.lock())
            readPending(state);
    });
    QObject::connect(_state->socket, &QUdpSocket::errorOccurred, _state->socket,
                     [weak](QAbstractSocket::SocketError) {
                         auto state = weak.lock();
                         // A send that fails reports 0 to its sender; that is not a socket error.
                         if (!state || state->closed || state->sending || !state->onError)
                             return;
                         auto onError = state->onError;
                         ++state->inCallback;
                         onError(state->socket->errorString().toStdString());
                         --state->inCallback;
                     });
}

QtDatagramSocket::~QtDatagramSocket() {
    close();
    QUdpSocket* socket = std::exchange(_state->socket, nullptr);
    socket->disconnect();
    // Destroyed from inside one of its own signals, the QUdpSocket still has work to finish.
    if (_state->inCallback > 0) {
        socket->deleteLater();
    } else {
        delete socket;
    }
}

std::optional<std::string> QtDatagramSocket::bind(const BindOptions& options, BindDone done) {
    if (_state->closed)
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
    } else if (!_state->socket->setSocketDescriptor(fd, QAbstractSocket::BoundState,
                                                    QIODevice::ReadWrite)) {
        outcome = _state->socket->errorString().toStdString();
        ::close(fd);
    }
    std::weak_ptr<State> weak = _state;
    _loop.post([weak, outcome = std::move(outcome), done = std::move(done)] {
        auto state = weak.lock();
        if (!state || state->closed || !done)
            return;
        done(outcome);
    });
    return std::nullopt;
}

void QtDatagramSocket::listen(OnDatagram onDatagram, OnError onError) {
    _state->onDatagram = std::move(onDatagram);
    _state->onError = std::move(onError);
    // Datagrams that came in before anyone listened have been read and dropped already.
}

std::size_t QtDatagramSocket::sendTo(ByteView bytes, const std::string& address,
                                     std::uint16_t port) {
    if (_state->closed || _state->socket->state() != QAbstractSocket::BoundState)
        return 0;
    QHostAddress target(QString::fromStdString(address));
    if (target.isNull())
        return 0;
    _state->sending = true;
    qint64 sent = _state->socket->writeDatagram(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qint64>(bytes.size()), target, port);
    _state->sending = false;
    return sent < 0 ? 0 : static_cast<std::size_t>(sent);
}

void QtDatagramSocket::close() {
    if (_state->closed)
        return;
    _state->closed = true;
    if (_state->socket)
        _state->socket->close();
}

std::uint16_t QtDatagramSocket::localPort() const {
    return _state->socket ? _state->socket->localPort() : 0;
}

long long QtDatagramSocket::nativeDescriptor() const {
    return _state->socket ? static_cast<long long>(_state->socket->socketDescriptor()) : -1;
}

DatagramSocketFactory qtDatagramSocketFactory(EventLoop& loop) {
    return [&loop]() -> std::unique_ptr<DatagramSocket> {
        return std::make_unique<QtDatagramSocket>(loop);
    };
}

}  // namespace rovanta
