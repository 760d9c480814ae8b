#include "link/aspep_receiver.h"

#include <algorithm>
#include <array>

namespace rovanta {

namespace {
// How long the rest of an incomplete payload is waited for, checked when a chunk arrives.
constexpr Micros kMoreDataWait = 1 * kSeconds;
}  // namespace

void AspepReceiver::reset() {
    _rxBuffer.clear();
    _aspepTlState = ASPEP_TL_sm_type::waitingPacket;
    _waitingMoreData = false;
}

void AspepReceiver::parse(Micros now, AspepReceiverEvents& events) {
    const bool beganInPayload = _aspepTlState == ASPEP_TL_sm_type::waitingPayload;
    for (bool firstPass = true;; firstPass = false) {
        if (!events.keepParsing())
            return;
        if (_aspepTlState == ASPEP_TL_sm_type::waitingPacket) {
            if (!readHeader(events))
                return;
            if (_aspepTlState != ASPEP_TL_sm_type::waitingPayload)
                continue;
        }
        if (!readPayload(now, beganInPayload && firstPass, events))
            return;
    }
}

bool AspepReceiver::readHeader(AspepReceiverEvents& events) {
    if (_rxBuffer.size() < 4)
        return false;
    _rxHeader = aspep::readWordLE(_rxBuffer.view().data());
    if (!aspep::headerCrcOk(_rxHeader) && !skipHeaderCrcCheck) {
        // Nothing behind a broken header can be trusted to start on a packet boundary.
        std::array<std::uint8_t, 4> header{};
        const ByteView front = _rxBuffer.view().first(4);
        std::copy(front.begin(), front.end(), header.begin());
        const std::size_t buffered = _rxBuffer.size();
        _rxBuffer.clear();
        events.onHeaderCrcError(header, buffered);
        return true;
    }
    // The header leaves the buffer before anything it triggers runs.
    _rxBuffer.consume(4);
    _rxPacketType = aspep::packetType(_rxHeader);
    switch (_rxPacketType) {
        case aspep::kBeacon:
            _peer = aspep::decodeBeacon(_rxHeader);
            events.onBeacon(_peer);
            break;
        case aspep::kPing:
            events.onPing();
            break;
        case aspep::kData:
        case aspep::kResponse:
            _rxPacketLen = aspep::payloadLength(_rxHeader);
            _aspepTlState = ASPEP_TL_sm_type::waitingPayload;
            _rxRecvdLen = 0;
            break;
        case aspep::kNack:
            events.onNack(aspep::nackCode(_rxHeader));
            break;
        default:
            break;  // consumed and ignored
    }
    return true;
}

bool AspepReceiver::readPayload(Micros now, bool resumed, AspepReceiverEvents& events) {
    const bool sizeOk = (_rxPacketType == aspep::kResponse &&
                         _rxPacketLen <= static_cast<std::uint32_t>(_peer.syncTxSize)) ||
                        (_rxPacketType == aspep::kData &&
                         _rxPacketLen <= static_cast<std::uint32_t>(_peer.asyncSize));
    if (!sizeOk) {
        _waitingMoreData = false;
        _rxBuffer.clear();
        _aspepTlState = ASPEP_TL_sm_type::waitingPacket;
        events.onBadPayloadSize(_rxPacketType, _rxPacketLen, resumed);
        _rxPacketLen = 0;
        return false;
    }
    events.onPayloadSizeOk();
    _rxRecvdLen = _rxBuffer.size();
    if (_rxBuffer.size() < _rxPacketLen) {
        if (!_waitingMoreData) {
            _waitMoreDataSince = now;
            _waitingMoreData = true;
        }
        if (now - _waitMoreDataSince <= kMoreDataWait) {
            events.onWaitingForPayload(_rxRecvdLen, _rxPacketLen);
            return false;
        }
        // The chunk that just arrived goes with the rest: it cannot be told apart from it.
        _rxBuffer.clear();
        _waitingMoreData = false;
        _aspepTlState = ASPEP_TL_sm_type::waitingPacket;
        events.onPayloadWaitGivenUp(_rxRecvdLen, _rxPacketLen);
        return false;
    }
    _waitingMoreData = false;
    _aspepTlState = ASPEP_TL_sm_type::waitingPacket;
    // The view is read only before the handler appends (which may move the storage); the bytes in
    // front stay in place, so consuming afterwards is exact.
    const std::size_t length = _rxPacketLen;
    events.onPacket(_rxPacketType, _rxBuffer.view().first(length));
    _rxBuffer.consume(length);
    return true;
}

}  // namespace rovanta
