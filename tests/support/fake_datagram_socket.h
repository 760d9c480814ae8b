#pragma once

// A UDP socket stand-in driven by the test: the test completes or fails each binding, delivers
// datagrams and socket errors, and reads what was sent. Completions, datagrams and errors arrive
// through the event loop (post), and nothing reaches a socket's callbacks after it is closed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "link/datagram_socket.h"

namespace rovanta::testing {

// What happened on one socket; outlives the socket object so tests can look after a close.
struct FakeDatagramRecord {
    struct Sent {
        Micros at;
        Bytes bytes;
        std::string address;
        std::uint16_t port;
    };

    std::optional<DatagramSocket::BindOptions> options;  // set once bind was called
    bool closed = false;
    bool destroyed = false;
    int sendAttempts = 0;
    std::vector<Sent> sent;
    DatagramSocket::BindDone bindDone;
    DatagramSocket::OnDatagram onDatagram;
    DatagramSocket::OnError onError;
    DatagramSocket::OnBatchEnd onBatchEnd;  // kept only while the net's sockets end batches
};

class FakeDatagramNet {
public:
    explicit FakeDatagramNet(EventLoop& loop) : _loop(loop) {}

    // Set: the next bind calls fail to start with this text.
    std::optional<std::string> bindStartError;
    // Counts the next sends report, in order; when empty every datagram goes out whole.
    std::deque<long> sendPlan;
    // Set: the sockets made from now on tell their batch ends (endBatch), as the Qt one does.
    bool endsBatches = false;
    // Every socket made, oldest first.
    std::vector<std::shared_ptr<FakeDatagramRecord>> sockets;

    [[nodiscard]] EventLoop& loop() { return _loop; }
    [[nodiscard]] std::shared_ptr<FakeDatagramRecord> last() const {
        return sockets.empty() ? nullptr : sockets.back();
    }
    // A factory for the transport; the net must outlive the sockets it makes.
    DatagramSocketFactory factory();

    // Ends the socket's binding (error: the binding failed), through the loop.
    void completeBind(const std::shared_ptr<FakeDatagramRecord>& socket,
                      std::optional<std::string> error = std::nullopt) {
        _loop.post([socket, error = std::move(error)] {
            if (socket->closed || !socket->bindDone)
                return;
            auto done = std::move(socket->bindDone);
            socket->bindDone = nullptr;
            done(error);
        });
    }
    void deliver(const std::shared_ptr<FakeDatagramRecord>& socket, Bytes datagram,
                 std::string sourceAddress, std::uint16_t sourcePort) {
        _loop.post([socket, datagram = std::move(datagram),
                    sourceAddress = std::move(sourceAddress), sourcePort] {
            if (socket->closed || !socket->onDatagram)
                return;
            auto onDatagram = socket->onDatagram;  // the callback may close its own socket
            onDatagram(datagram, sourceAddress, sourcePort);
        });
    }
    // Ends the batch of the datagrams delivered before it, through the loop.
    void endBatch(const std::shared_ptr<FakeDatagramRecord>& socket) {
        _loop.post([socket] {
            if (socket->closed || !socket->onBatchEnd)
                return;
            auto onBatchEnd = socket->onBatchEnd;  // the listener may close its own socket
            onBatchEnd();
        });
    }
    void fail(const std::shared_ptr<FakeDatagramRecord>& socket, std::string error) {
        _loop.post([socket, error = std::move(error)] {
            if (socket->closed || !socket->onError)
                return;
            auto onError = socket->onError;
            onError(error);
        });
    }

private:
    EventLoop& _loop;
};

class FakeDatagramSocket final : public DatagramSocket {
public:
    FakeDatagramSocket(FakeDatagramNet& net, std::shared_ptr<FakeDatagramRecord> record)
        : _net(net), _record(std::move(record)) {}
    ~FakeDatagramSocket() override {
        close();
        _record->destroyed = true;
    }

    std::optional<std::string> bind(const BindOptions& options, BindDone done) override {
        _record->options = options;
        if (_net.bindStartError)
            return _net.bindStartError;
        _record->bindDone = std::move(done);
        return std::nullopt;
    }
    void listen(OnDatagram onDatagram, OnError onError) override {
        _record->onDatagram = std::move(onDatagram);
        _record->onError = std::move(onError);
    }
    bool listenForBatchEnds(OnBatchEnd onBatchEnd) override {
        if (!_net.endsBatches)
            return false;
        _record->onBatchEnd = std::move(onBatchEnd);
        return true;
    }
    std::size_t sendTo(ByteView bytes, const std::string& address, std::uint16_t port) override {
        ++_record->sendAttempts;
        std::size_t count = bytes.size();
        if (!_net.sendPlan.empty()) {
            count = static_cast<std::size_t>(_net.sendPlan.front());
            _net.sendPlan.pop_front();
        }
        if (count > 0 && !_record->closed) {
            _record->sent.push_back(
                {_net.loop().now(), Bytes(bytes.begin(), bytes.end()), address, port});
        }
        return _record->closed ? 0 : count;
    }
    void close() override { _record->closed = true; }

private:
    FakeDatagramNet& _net;
    std::shared_ptr<FakeDatagramRecord> _record;
};

inline DatagramSocketFactory FakeDatagramNet::factory() {
    return [this]() -> std::unique_ptr<DatagramSocket> {
        auto record = std::make_shared<FakeDatagramRecord>();
        sockets.push_back(record);
        return std::make_unique<FakeDatagramSocket>(*this, record);
    };
}

}  // namespace rovanta::testing
