// Feeds arbitrary timed chunks to the ASPEP receiver alone, with no loop or link around it: a
// finder that appends while a packet is handed on, steps told to stop, and resets in between.
//
// The receiver must never crash or read out of bounds, never hand on a payload longer than the
// bound of its type or of another length than its header said, and leave no complete header or
// payload behind a step that ran to its end.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "link/aspep_receiver.h"

using namespace rovanta;

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct CheckingEvents : AspepReceiverEvents {
    explicit CheckingEvents(AspepReceiver& r) : receiver(r) {}

    AspepReceiver& receiver;
    bool keepGoing = true;
    // Appended inside the next onPacket, as an answer heard at once would be.
    Bytes echo;

    void onHeaderCrcError(ByteView header, std::size_t buffered) override {
        check(header.size() == 4 && buffered >= 4 && receiver.rxBuffer().empty());
    }
    void onBeacon(const aspep::Beacon& peer) override { check(peer == receiver.peer()); }
    void onPing() override {}
    void onNack(int code) override { check(code >= 0 && code <= 0xFF); }
    void onPayloadSizeOk() override {}
    void onBadPayloadSize(std::uint32_t type, std::uint32_t length, bool) override {
        check(type == aspep::kData || type == aspep::kResponse);
        check(length > static_cast<std::uint32_t>(type == aspep::kResponse
                                                      ? receiver.peer().syncTxSize
                                                      : receiver.peer().asyncSize));
        check(receiver.rxBuffer().empty());
    }
    void onWaitingForPayload(std::size_t received, std::uint32_t length) override {
        check(received < length);
    }
    void onPayloadWaitGivenUp(std::size_t received, std::uint32_t length) override {
        check(received < length && receiver.rxBuffer().empty());
    }
    void onPacket(std::uint32_t type, ByteView payload) override {
        check(type == aspep::kData || type == aspep::kResponse);
        check(payload.size() == receiver.rxPacketLen());
        const auto bound =
            type == aspep::kResponse ? receiver.peer().syncTxSize : receiver.peer().asyncSize;
        check(payload.size() <= static_cast<std::size_t>(bound));
        // Reading every byte lets the sanitizer see a view that outlived its storage.
        unsigned sum = 0;
        for (auto b : payload) sum += b;
        (void)sum;
        if (!echo.empty()) {
            const Bytes once = std::move(echo);
            echo.clear();
            receiver.append(once);
        }
    }
    bool keepParsing() override { return keepGoing; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Most runs skip the header CRC so the fuzzer reaches the payload paths at once; the rest keep
    // the check, which it can still pass one header in sixteen.
    AspepReceiver::skipHeaderCrcCheck = in.ConsumeIntegralInRange(0, 3) != 0;
    AspepReceiver receiver;
    CheckingEvents events(receiver);
    Micros now = 0;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0:  // the next packet handed on brings an answer along
                events.echo = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 64));
                break;
            case 1:  // a firmware update holds the link for a while
                events.keepGoing = !events.keepGoing;
                break;
            case 2:  // the raw exchange ended
                receiver.reset();
                check(receiver.rxBuffer().empty() &&
                      receiver.aspepTlState() == ASPEP_TL_sm_type::waitingPacket);
                break;
            default: {  // a chunk, some time after the last one, and its parse step
                now += in.ConsumeIntegralInRange<Micros>(0, 1500 * kMillis);
                receiver.append(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 600)));
                receiver.parse(now, events);
                if (!events.keepGoing)
                    break;
                // A step that ran to its end leaves at most an incomplete header or payload.
                if (receiver.aspepTlState() == ASPEP_TL_sm_type::waitingPacket) {
                    check(receiver.rxBuffer().size() < 4);
                } else {
                    check(receiver.waitingMoreData());
                    check(receiver.rxBuffer().size() < receiver.rxPacketLen());
                }
                break;
            }
        }
    }
    AspepReceiver::skipHeaderCrcCheck = false;
    return 0;
}
