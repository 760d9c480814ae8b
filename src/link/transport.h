#pragma once

#include <functional>
#include <string>

#include "base/bytes.h"

namespace rovanta {

// What the packet layer needs of a transport (the serial port or the UDP socket). All calls and
// callbacks run on the event loop's thread.
class Transport {
public:
    // Called once per received chunk; isSerial tells which transport it came from.
    using Receive = std::function<void(const Bytes& chunk, bool isSerial)>;
    // Completion of connect: a flag (true: open or opening) or, on failure, an error text.
    using Opened = std::function<void(bool opened)>;
    using Failed = std::function<void(const std::string& error)>;
    // The chunks handed on in one turn of the loop are complete.
    using BatchEnd = std::function<void()>;

    virtual ~Transport() = default;

    // Serial: the chosen port is present. UDP: always true.
    [[nodiscard]] virtual bool isAvailable() = 0;
    // Serial: the chosen port is open (closes a port no longer chosen). UDP: the socket is bound.
    [[nodiscard]] virtual bool isConnected() = 0;
    // Opens the transport; completes later with `opened` or `failed` (exactly one of them).
    virtual void connect(Receive receive, Opened opened, Failed failed) = 0;
    // Returns at once; the transport spaces and retries on its own. Dropped while not connected.
    virtual void send(const Bytes& bytes) = 0;
    // Sends now, without the spacing of send(), for an exchange that paces itself by its peer's
    // answers (the bootloader's, in a fast firmware update). Bounded, logged and dropped while not
    // connected like send(). A transport without spacing of its own needs nothing more than send().
    virtual void sendUnspaced(const Bytes& bytes) { send(bytes); }
    virtual void disconnect() = 0;

    // A transport that hands on chunks in batches (the UDP one reads its datagrams a window at a
    // time) may tell when a batch is complete: it calls `batchEnd` after the batch's last chunk,
    // in the same turn of the loop, so the receiver can parse the whole batch at once. Set before
    // connect. A transport that does not tell ignores it, as by default.
    virtual void setBatchEnd(BatchEnd batchEnd) { (void)batchEnd; }
    // True while every chunk this transport hands on is followed by a batch end in its turn;
    // asked as each chunk arrives.
    [[nodiscard]] virtual bool endsBatches() const { return false; }
};

}  // namespace rovanta
