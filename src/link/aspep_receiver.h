#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "link/aspep.h"
#include "link/byte_queue.h"

namespace rovanta {

// What the receive path finds in the drive's bytes, told in the order it finds it. Every call
// comes from inside AspepReceiver::parse, after the receiver has updated its own state; a call may
// append to the receiver (a stand-in drive that answers at once) but must not parse.
class AspepReceiverEvents {
public:
    virtual ~AspepReceiverEvents() = default;

    // A header failed its CRC check. `header` holds its four bytes and `buffered` the bytes held
    // at that moment, the header among them; all of them have been dropped.
    virtual void onHeaderCrcError(ByteView header, std::size_t buffered) = 0;
    // The drive's BEACON; its capacities are already the receiver's bounds.
    virtual void onBeacon(const aspep::Beacon& peer) = 0;
    virtual void onPing() = 0;
    virtual void onNack(int code) = 0;
    // A data or response packet passed its size check: a good sign, told on every step that
    // checks it, also while its payload is still incomplete.
    virtual void onPayloadSizeOk() = 0;
    // A payload longer than the bound of its type; the buffer has been emptied. `resumed` tells a
    // step that began waiting for this payload from one that just read its header.
    virtual void onBadPayloadSize(std::uint32_t type, std::uint32_t length, bool resumed) = 0;
    // The payload is incomplete and the wait for the rest goes on (`received` of `length` bytes).
    virtual void onWaitingForPayload(std::size_t received, std::uint32_t length) = 0;
    // The rest of the payload came too late; the buffer has been emptied.
    virtual void onPayloadWaitGivenUp(std::size_t received, std::uint32_t length) = 0;
    // A complete data (9) or response (10) packet. The view holds exactly its payload and is valid
    // until the receiver is appended to; the receiver drops the payload after the call returns.
    virtual void onPacket(std::uint32_t type, ByteView payload) = 0;
    // Asked before each packet is read: false ends the step at once, leaving the bytes buffered
    // (a firmware update took the link over).
    virtual bool keepParsing() { return true; }
};

// The drive-to-host half of ASPEP: reassembles packets from chunks of any size, checks each header
// CRC and each payload against the capacities of the drive's last BEACON, gives up on a payload
// whose rest takes more than a second, and tells each finding to an AspepReceiverEvents.
//
// Pure: no clock, no loop, no transport. The caller appends each received chunk and runs one parse
// step per chunk with the time of that step; the one-second limit is checked only then. What the
// findings mean for the link (handshake, failover, response matching) is the caller's.
class AspepReceiver {
public:
    // Bytes received, kept until a parse step consumes them.
    void append(ByteView chunk) { _rxBuffer.append(chunk); }
    // One parse step at `now`: reads every complete packet buffered and tells what it finds.
    void parse(Micros now, AspepReceiverEvents& events);
    // Drops every buffered byte and the packet being received: the stream after a raw exchange
    // (the bootloader's) starts afresh on a packet boundary.
    void reset();

    [[nodiscard]] const ByteQueue& rxBuffer() const { return _rxBuffer; }
    [[nodiscard]] ASPEP_TL_sm_type aspepTlState() const { return _aspepTlState; }
    // The last header word read, and the type and payload length of the packet being received.
    [[nodiscard]] std::uint32_t rxHeader() const { return _rxHeader; }
    [[nodiscard]] std::uint32_t rxPacketType() const { return _rxPacketType; }
    [[nodiscard]] std::uint32_t rxPacketLen() const { return _rxPacketLen; }
    // Bytes buffered at the last size check of a payload.
    [[nodiscard]] std::size_t rxRecvdLen() const { return _rxRecvdLen; }
    [[nodiscard]] bool waitingMoreData() const { return _waitingMoreData; }
    [[nodiscard]] Micros waitMoreDataSince() const { return _waitMoreDataSince; }
    // The drive's last BEACON; the host's own values until one arrives. Its syncTxSize bounds a
    // response payload, its asyncSize a data packet's.
    [[nodiscard]] const aspep::Beacon& peer() const { return _peer; }
    // Takes the capacities as if the drive had announced them, for tests that change them while a
    // payload is on its way (which the drive's own BEACON cannot do).
    void setPeer(const aspep::Beacon& peer) { _peer = peer; }

    // For fuzzing: every header counts as if its CRC were good, so arbitrary input reaches the
    // payload paths. Never set in the programs.
    static inline bool skipHeaderCrcCheck = false;

private:
    // Reads the header in front of the buffer; false when the step ends.
    bool readHeader(AspepReceiverEvents& events);
    // Checks and, when complete, hands on the payload in front of the buffer; false when the step
    // ends.
    bool readPayload(Micros now, bool resumed, AspepReceiverEvents& events);

    ByteQueue _rxBuffer;
    ASPEP_TL_sm_type _aspepTlState = ASPEP_TL_sm_type::waitingPacket;
    std::uint32_t _rxHeader = 0;
    std::uint32_t _rxPacketType = 0xFFFF;
    std::uint32_t _rxPacketLen = 0;
    std::size_t _rxRecvdLen = 0;
    Micros _waitMoreDataSince = 0;
    bool _waitingMoreData = false;
    aspep::Beacon _peer;
};

}  // namespace rovanta
