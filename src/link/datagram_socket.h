#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace rovanta {

// One UDP socket. Made new for every binding; once closed it is never used again. Destroying it
// closes it.
//
// Thread: every call and callback runs on the event loop's thread. No callback runs after close()
// has returned or the socket has been destroyed, so a callback may close or destroy its own socket.
class DatagramSocket {
public:
    struct BindOptions {
        std::uint16_t port = 0;    // local port; 0 lets the system choose
        bool reuseAddress = true;  // SO_REUSEADDR
        bool reusePort = false;    // SO_REUSEPORT
        int timeToLive = 1;        // of the datagrams sent
    };
    // The binding's outcome: nothing once bound, else the error's text.
    using BindDone = std::function<void(const std::optional<std::string>& error)>;
    // One received datagram and its source; the address is dotted IPv4 ("192.168.4.1").
    using OnDatagram = std::function<void(const Bytes& datagram, const std::string& sourceAddress,
                                          std::uint16_t sourcePort)>;
    using OnError = std::function<void(const std::string& error)>;
    // The datagrams read in one turn of the loop have all been handed on.
    using OnBatchEnd = std::function<void()>;

    virtual ~DatagramSocket() = default;

    // Starts binding to any local IPv4 address with the options; `done` runs on a later turn of the
    // loop. Returns the error's text, and never calls `done`, when the binding cannot even start.
    [[nodiscard]] virtual std::optional<std::string> bind(const BindOptions& options,
                                                          BindDone done) = 0;
    // Sets what receives datagrams and socket errors from now on.
    virtual void listen(OnDatagram onDatagram, OnError onError) = 0;
    // Sets what is told, after the last datagram of a batch read in one turn of the loop and in
    // that turn, that the batch is complete; only after a batch that handed on at least one.
    // Returns whether this socket tells it at all: one that does not (the default) drops the
    // listener, and its listener cannot know which datagrams come in the same turn.
    virtual bool listenForBatchEnds(OnBatchEnd onBatchEnd) {
        (void)onBatchEnd;
        return false;
    }
    // Sends the bytes as one datagram; the count sent, 0 when it cannot be sent at this moment.
    [[nodiscard]] virtual std::size_t sendTo(ByteView bytes, const std::string& address,
                                             std::uint16_t port) = 0;
    virtual void close() = 0;
};

// Makes a fresh, unbound socket.
using DatagramSocketFactory = std::function<std::unique_ptr<DatagramSocket>()>;

}  // namespace rovanta
