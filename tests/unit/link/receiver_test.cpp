// The receive path on its own: byte streams in, the findings out, with no loop, transport or link
// state around it. Each case feeds timed chunks, one parse step per chunk as the link runs them.

#include "link/aspep_receiver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text_forms.h"
#include "link/aspep.h"
#include "link/protocol_vocabulary.h"

namespace rovanta {
namespace {

// Every finding as one short line, in order.
struct RecordedEvents : AspepReceiverEvents {
    // Kept in call order, so one comparison catches a missing, an extra or a swapped finding.
    std::vector<std::string> lines;
    // Handed back by keepParsing. Set to false, it stops a parse before a byte is consumed.
    bool keepGoing = true;
    // Runs once, inside the next onPacket, as a handler that sends and hears an answer at once
    // would.
    std::function<void()> duringPacket;

    // The count includes the bad header itself: 8 when one four-byte ping stands behind it.
    void onHeaderCrcError(ByteView header, std::size_t buffered) override {
        lines.push_back("crc " + formatBytes(header) + " of " + std::to_string(buffered));
    }
    void onBeacon(const aspep::Beacon& b) override {
        lines.push_back("beacon " + std::to_string(b.syncTxSize) + "/" +
                        std::to_string(b.asyncSize));
    }
    void onPing() override { lines.push_back("ping"); }
    void onNack(int code) override { lines.push_back("nack " + std::to_string(code)); }
    void onPayloadSizeOk() override { lines.push_back("size ok"); }
    // The suffix tells a check made when a started payload is taken up again from the one made at
    // its header.
    void onBadPayloadSize(std::uint32_t type, std::uint32_t length, bool resumed) override {
        lines.push_back("bad size " + std::to_string(type) + "/" + std::to_string(length) +
                        (resumed ? " resumed" : ""));
    }
    void onWaitingForPayload(std::size_t received, std::uint32_t length) override {
        lines.push_back("wait " + std::to_string(received) + "/" + std::to_string(length));
    }
    void onPayloadWaitGivenUp(std::size_t received, std::uint32_t length) override {
        lines.push_back("given up " + std::to_string(received) + "/" + std::to_string(length));
    }
    // Bytes are written in decimal, so 0x19 in a payload reads as 25.
    void onPacket(std::uint32_t type, ByteView payload) override {
        lines.push_back("packet " + std::to_string(type) + " " + formatBytes(payload));
        if (duringPacket) {
            // The callable is moved out and the member cleared before the call, because a
            // moved-from std::function has an unspecified value and the packet this call appends
            // must find nothing left to run. The local keeps the callable alive while it runs.
            auto once = std::move(duringPacket);
            duringPacket = nullptr;
            once();
        }
    }
    bool keepParsing() override { return keepGoing; }
};

// Takes the word without its CRC, adds the checksum and puts the four bytes out low byte first.
Bytes header(std::uint32_t word) {
    return ByteWriter().u32le(aspep::withHeaderCrc(word)).take();
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Bytes kPing = header(aspep::kPingWord);
Bytes response(const Bytes& payload) {
    return aspep::framePacket(aspep::kResponse, payload);
}

// The time is handed to parse as its clock, so a case can span a second without waiting for one.
struct Chunk {
    Micros at;
    Bytes bytes;
};

// Unless a case says otherwise, nothing may stay buffered after its last chunk.
struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<std::string> events;
    std::size_t leftBuffered = 0;
};

TEST(AspepReceiver, ByteStreamsGiveTheirFindingsInOrder) {
    const Bytes answer = response({1, 2, 3, 0, 0x19, 0x00});
    // A payload's size is checked at each look, so "size ok" comes before every wait and again
    // before the packet. The broken header is a good one, 25 C7 01 64, with its lowest bit in the
    // last byte flipped. After the BEACON, responses are held to syncTxSize (64 passes, 65 does
    // not) and data packets to asyncSize (128 passes). Bytes that trickle in do not restart the
    // wait: the look at exactly one second still waits, the one a microsecond later gives up, and
    // the ping after it is read as a new header.
    const Case cases[] = {
        {"a header cut after its first byte and a payload cut twice: one packet, at the end",
         {{0, {answer[0]}},
          {1, Bytes(answer.begin() + 1, answer.begin() + 6)},
          {2, Bytes(answer.begin() + 6, answer.end())}},
         {"size ok", "wait 2/6", "size ok", "packet 10 [1, 2, 3, 0, 25, 0]"}},
        {"packets back to back in one chunk, and a type nobody sends passed over",
         {{0, join({header(3), kPing, response({0, 0x21, 0x00}), header(aspep::nackWord(5))})}},
         {"ping", "size ok", "packet 10 [0, 33, 0]", "nack 5"}},
        {"a response without payload is still a packet",
         {{0, response({})}},
         {"size ok", "packet 10 []"}},
        {"a broken header takes the rest of its chunk along, not the next chunk",
         {{0, join({{0x25, 0xC7, 0x01, 0x65}, kPing})}, {1, kPing}},
         {"crc [37, 199, 1, 101] of 8", "ping"}},
        {"a BEACON's capacities bound the packets after it",
         {{0, join({header(aspep::beaconWord({.syncTxSize = 64, .asyncSize = 128})),
                    response(Bytes(64, 7)), aspep::framePacket(aspep::kData, Bytes(128, 7))})},
          {1, response(Bytes(65, 7))}},
         {"beacon 64/128", "size ok", "packet 10 " + formatBytes(Bytes(64, 7)), "size ok",
          "packet 9 " + formatBytes(Bytes(128, 7)), "bad size 10/65"}},
        {"the rest of a payload is waited for exactly one second from the first short look",
         {{0, join({header(aspep::payloadHeaderWord(aspep::kResponse, 4)), {1}})},
          {kSeconds, {2}},
          {kSeconds + 1, {3}},
          {kSeconds + 2, kPing}},
         {"size ok", "wait 1/4", "size ok", "wait 2/4", "size ok", "given up 3/4", "ping"}},
        {"bytes that never finish a header wait without a finding",
         {{0, {0x56, 0x00, 0x00}}},
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new receiver for each case, since the bounds from a BEACON or an unfinished payload
        // would carry over.
        AspepReceiver receiver;
        RecordedEvents events;
        for (const Chunk& chunk : c.chunks) {
            receiver.append(chunk.bytes);
            receiver.parse(chunk.at, events);
        }
        EXPECT_EQ(events.lines, c.events);
        EXPECT_EQ(receiver.rxBuffer().size(), c.leftBuffered);
    }
}

TEST(AspepReceiver, AStepThatResumesAPayloadChecksItAgainstTheBoundOfNow) {
    AspepReceiver receiver;
    RecordedEvents events;
    // 200 bytes pass the bound a new receiver starts with, so the first step accepts the header
    // and waits with 2 of them.
    receiver.append(join({header(aspep::payloadHeaderWord(aspep::kResponse, 200)), {1, 2}}));
    receiver.parse(0, events);
    // Lowers the bound for responses to 128 between the two steps, so the length accepted before
    // is now too long.
    receiver.setPeer({.syncTxSize = 128});
    receiver.append(Bytes{3});
    receiver.parse(1, events);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"size ok", "wait 2/200", "bad size 10/200 resumed"}));
    // The refusal has to clear the buffer, the state and the length together, or the next bytes
    // would be taken for the rest of the refused payload.
    EXPECT_TRUE(receiver.rxBuffer().empty());
    EXPECT_EQ(receiver.aspepTlState(), ASPEP_TL_sm_type::waitingPacket);
    EXPECT_EQ(receiver.rxPacketLen(), 0u);
}

TEST(AspepReceiver, BytesAppendedWhileAPacketIsHandedOnAreReadAfterIt) {
    AspepReceiver receiver;
    RecordedEvents events;
    const Bytes answer = response({0, 0x19, 0x00});
    events.duringPacket = [&] {
        // Enough to move the buffer's storage: the payload in hand must not be needed any more.
        // All-zero headers check good and are of no type, so they are passed over.
        receiver.append(Bytes(4096, 0));
        // The 4096 zeros before it make 1024 whole headers, so this answer still starts on a
        // header boundary.
        receiver.append(answer);
    };
    receiver.append(join({answer, kPing}));
    receiver.parse(0, events);
    // The ping was buffered before the handler ran, so it comes ahead of the appended answer. One
    // parse call reads them all.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"size ok", "packet 10 [0, 25, 0]", "ping",
                                                      "size ok", "packet 10 [0, 25, 0]"}));
    EXPECT_TRUE(receiver.rxBuffer().empty());
}

TEST(AspepReceiver, AStepAskedToStopLeavesTheBytesForLater) {
    AspepReceiver receiver;
    RecordedEvents events;
    events.keepGoing = false;
    receiver.append(join({kPing, kPing}));
    receiver.parse(0, events);
    EXPECT_TRUE(events.lines.empty());
    EXPECT_EQ(receiver.rxBuffer().size(), 8u);
    events.keepGoing = true;
    // Nothing is appended here: the kept bytes alone must be enough for a later step.
    receiver.parse(1, events);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"ping", "ping"}));
}

TEST(ProtocolVocabulary, BeaconFieldsTravelInTheirBits) {
    // The sizes travel scaled: the two synchronous ones as size / 32 - 1, the asynchronous one as
    // size / 64. In the second case 128, 64 and 256 become 3, 1 and 4, placed from bits 8, 14 and
    // 21 up. Version 3 with the data CRC flag fills bits 4 to 7 as 0xB, which gives 0x008043B5.
    struct BeaconCase {
        aspep::Beacon fields;
        std::uint32_t word;  // without the CRC nibble
    } cases[] = {
        // The host's own: version 2, R = S = 7, A = 32, on the wire 25 C7 01 64.
        {{}, 0x0401C725},
        {{.version = 3, .dataCrc = 1, .syncRxSize = 128, .syncTxSize = 64, .asyncSize = 256},
         0x008043B5},
        // The widest fields: (63 + 1) x 32, (127 + 1) x 32, 127 x 64.
        {{.version = 7, .dataCrc = 0, .syncRxSize = 2048, .syncTxSize = 4096, .asyncSize = 8128},
         0x0FFFFF75},
    };
    for (const auto& c : cases) {
        // Both directions are held against the fixed word, because a round trip alone would pass
        // with the same mistake on both sides.
        EXPECT_EQ(aspep::beaconWord(c.fields), c.word);
        EXPECT_EQ(aspep::decodeBeacon(c.word), c.fields);
    }
    // The checksum goes into the top four bits: 0x0401C725 becomes 0x6401C725, which is then
    // written low byte first.
    EXPECT_EQ(ByteWriter().u32le(aspep::withHeaderCrc(aspep::beaconWord({}))).take(),
              (Bytes{0x25, 0xC7, 0x01, 0x64}));
}

TEST(ProtocolVocabulary, CommandEchoesAndRegisterIdsKeepTheirConventions) {
    // A response echoes the header; the motor bits do not take part in the match.
    EXPECT_EQ(mcp::commandHeader(mcp::kGetDataElements, 3), 0x3011);
    // Compared with 0x3011 above, 0xF017 has another tag in its top four bits (15, not 3) and
    // other motor bits at the low end (7, not 1), yet it gives the same command code.
    EXPECT_EQ(mcp::commandCode(0xF017), mcp::kGetDataElements);
    EXPECT_EQ(mcp::commandTag(0xF017), 15);
    EXPECT_EQ(mcp::commandHeader(mcp::kUserCmd, 0), 0x0101);
    // Requests name the motor; the screens and the conversions do not.
    EXPECT_EQ(reg::withMotor(reg::kBusVoltage), 1425);
    EXPECT_EQ(reg::withoutMotor(1425), reg::kBusVoltage);
    EXPECT_EQ(reg::typeOf(reg::withMotor(reg::kPosition)), reg::kU32);
}

}  // namespace
}  // namespace rovanta
