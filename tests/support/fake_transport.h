#pragma once

// A transport double for tests of the drive link and everything built on it. Header-only so every
// test program can use it.
//
// It records what the link sends (with the loop time of each send), lets the test complete or fail
// a connect, deliver received chunks, and set whether the transport counts as available and
// connected. Hand it to MotorControlProtocol as a unique_ptr and keep the raw pointer:
//
//   auto serial = std::make_unique<FakeTransport>(loop, /*isSerial=*/true);
//   FakeTransport* port = serial.get();

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "link/transport.h"

namespace rovanta {

class FakeTransport : public Transport {
public:
    struct Sent {
        Micros time;
        Bytes bytes;
    };

    // A serial fake starts unavailable (no port chosen), a UDP fake available; both closed.
    FakeTransport(EventLoop& loop, bool isSerial)
        : available(!isSerial), _loop(loop), _isSerial(isSerial) {}

    // --- what the test sets ---
    bool available;
    bool connected = false;
    // When set, connect() completes at once with this flag (as a bound UDP socket does).
    bool openAtOnce = false;
    // Called with every byte list sent while connected, after it was recorded: a stand-in drive
    // can answer from here (deliver() only queues a parse step, so answering at once is fine).
    std::function<void(const Bytes&)> onSend;
    // When set, the fake tells its batch ends as the UDP transport does: the link parses what
    // deliver() brought at endBatch(), not in a step of its own.
    bool endsBatchesFlag = false;

    // --- what the test reads ---
    std::vector<Sent> sent;  // sends while connected, in order
    int droppedSends = 0;    // sends while not connected
    int unspacedSends = 0;   // of all sends, those asked for past the spacing
    int connectCalls = 0;
    int disconnectCalls = 0;

    // --- Transport ---
    bool isAvailable() override { return available; }
    bool isConnected() override { return connected; }
    void connect(Receive receive, Opened opened, Failed failed) override {
        ++connectCalls;
        _receive = std::move(receive);
        _opened = std::move(opened);
        _failed = std::move(failed);
        _pending = true;
        if (openAtOnce)
            completeConnect(true);
    }
    void send(const Bytes& bytes) override {
        if (!connected) {
            ++droppedSends;
            return;
        }
        sent.push_back({_loop.now(), bytes});
        if (onSend)
            onSend(bytes);
    }
    // The fake spaces nothing, so both kinds of send are recorded alike.
    void sendUnspaced(const Bytes& bytes) override {
        ++unspacedSends;
        send(bytes);
    }
    void disconnect() override {
        ++disconnectCalls;
        connected = false;
    }
    void setBatchEnd(BatchEnd batchEnd) override { _batchEnd = std::move(batchEnd); }
    [[nodiscard]] bool endsBatches() const override { return endsBatchesFlag; }

    // --- driving the fake ---
    // Completes the pending connect with a flag; the transport counts as connected when it is true.
    void completeConnect(bool opened = true) {
        if (!_pending)
            return;
        _pending = false;
        connected = opened;
        if (_opened)
            _opened(opened);
    }
    // Fails the pending connect with an error text.
    void failConnect(const std::string& error) {
        if (!_pending)
            return;
        _pending = false;
        connected = false;
        if (_failed)
            _failed(error);
    }
    [[nodiscard]] bool connectPending() const { return _pending; }
    // Hands one received chunk to the receive entry given by the last connect.
    void deliver(const Bytes& chunk) {
        if (_receive)
            _receive(chunk, _isSerial);
    }
    // Ends the batch of chunks delivered since the last one (only heard when endsBatchesFlag).
    void endBatch() {
        if (endsBatchesFlag && _batchEnd)
            _batchEnd();
    }
    [[nodiscard]] bool hasReceiver() const { return static_cast<bool>(_receive); }
    [[nodiscard]] bool isSerial() const { return _isSerial; }
    // The byte lists sent so far, without their times.
    [[nodiscard]] std::vector<Bytes> sentBytes() const {
        std::vector<Bytes> out;
        out.reserve(sent.size());
        for (const auto& s : sent) out.push_back(s.bytes);
        return out;
    }

private:
    EventLoop& _loop;
    bool _isSerial;
    bool _pending = false;
    Receive _receive;
    Opened _opened;
    Failed _failed;
    BatchEnd _batchEnd;
};

}  // namespace rovanta
