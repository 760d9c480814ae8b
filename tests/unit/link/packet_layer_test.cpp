/*
 * Drives a MotorControlProtocol with raw bytes on virtual time and checks how it cuts them into
 * packets, counts failures and keeps the link up. A BEACON from the drive takes the link from idle
 * to configured and is answered with a PING; the drive's PING then makes it connected, which
 * bringUp does in one call. The fixture's deliver also runs the loop until idle, whereas
 * socket->deliver only hands the chunk over, so tests that look at queued steps or unparsed bytes
 * use the latter. Time moves only through advanceBy, which makes the timeouts exact.
 */
#include <stdexcept>

#include "link_fixture.h"

namespace rovanta::testing {
namespace {

using PacketLayer = LinkTest;

TEST_F(PacketLayer, HeaderSplitAcrossChunksIsParsedOnItsFourthByte) {
    socket->completeConnect(true);
    socket->sent.clear();
    const Bytes beacon = driveBeacon();
    // Half a header: the bytes have to stay buffered without a state change or a failure.
    deliver({beacon[0], beacon[1]});
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepIdle);
    EXPECT_EQ(mcp->receiver().rxBuffer().size(), 2u);
    deliver({beacon[2], beacon[3]});
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConfigured);
    // The PING is the answer to the BEACON, so it proves that the header was put together
    // correctly from both chunks.
    EXPECT_EQ(socket->sentBytes(), std::vector<Bytes>{drivePing()});
    EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
}

TEST_F(PacketLayer, TwoPacketsInOneChunkAreHandledByTheOneParseStepItSchedules) {
    socket->completeConnect(true);
    // Bypasses the fixture's deliver, which would run the queued step before it could be counted.
    socket->deliver(concat({driveBeacon(), drivePing()}));
    EXPECT_EQ(loop.pendingCount(), 2u);  // the link timer and the one parse step
    loop.runUntilIdle();
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConnected);
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(logged("D",
                       "BEACON received(state=ASPEP_sm_type.aspepIdle, version: 2, CRC: 0, "
                       "syncRx: 256, syncTx: 256, async: 2048)"));
    // The state in this line shows the order: the BEACON had already moved the link to configured
    // when the PING was handled.
    EXPECT_TRUE(logged("D", "PING received(state=ASPEP_sm_type.aspepConfigured)"));
}

TEST_F(PacketLayer, ChunksHandedOnInOneTurnShareOneParseStep) {
    socket->completeConnect(true);
    loop.runUntilIdle();
    const std::size_t idle = loop.pendingCount();  // the link timer
    // A batch of datagrams read in one turn: the first chunk queues the step, which parses all.
    socket->deliver(driveBeacon());
    // This chunk and the next are the two halves of a PING, so the shared step has to join them
    // before it can connect.
    socket->deliver(Bytes{0x56, 0x00});
    socket->deliver(Bytes{0x00, 0x00});
    EXPECT_EQ(loop.pendingCount(), idle + 1);
    loop.runUntilIdle();
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConnected);
    EXPECT_TRUE(mcp->receiver().rxBuffer().empty());

    // The next chunk queues a step of its own.
    socket->deliver(drivePing());
    EXPECT_EQ(loop.pendingCount(), idle + 1);
    loop.runUntilIdle();
    // The clock has not moved since the chunk came in, so equality proves that the second step
    // really ran.
    EXPECT_EQ(mcp->lastPingTime(), loop.now());
}

// The UDP transport tells when the datagrams it read in one turn are all handed on: the link
// parses them then, in that turn, and queues no step of its own.
TEST_F(PacketLayer, ChunksOfATransportThatEndsItsBatchesAreParsedAtTheBatchEndWithoutAStep) {
    // Set before the connection completes, so the link meets a batch-ending transport from its
    // first chunk on.
    socket->endsBatchesFlag = true;
    socket->completeConnect(true);
    loop.runUntilIdle();
    const std::size_t idle = loop.pendingCount();  // the link timer
    socket->deliver(driveBeacon());
    socket->deliver(Bytes{0x56, 0x00});
    socket->deliver(Bytes{0x00, 0x00});
    EXPECT_EQ(loop.pendingCount(), idle);
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepIdle);
    // A 4-byte BEACON and a 4-byte PING, both still unparsed because the batch is open.
    EXPECT_EQ(mcp->receiver().rxBuffer().size(), 8u);

    socket->endBatch();
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConnected);
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
    EXPECT_EQ(loop.pendingCount(), idle);
}

TEST_F(PacketLayer, PayloadOverThreeChunksIsHandedOnOnceAndTheBytesBehindItStay) {
    bringUp();
    std::vector<Bytes> answers;
    mcp->cmdStartMotor([&](const Bytes& r) { answers.push_back(r); });
    // Response: 4 data bytes, status 0, echo of code 24; then the first half of a PING header.
    const Bytes all = concat({responsePacket({1, 2, 3, 4, 0, 0x19, 0x00}), {0x56, 0x00}});
    deliver(Bytes(all.begin(), all.begin() + 6));
    loop.advanceBy(300 * kMillis);
    deliver(Bytes(all.begin() + 6, all.begin() + 9));
    EXPECT_TRUE(answers.empty());
    // The header has already left the buffer, so of the 9 bytes delivered only 5 count towards the
    // payload length of 7.
    EXPECT_TRUE(logged("D", "等待更多数据, 暂不处理(recvd=5, len=7)"));
    // Together with the 300 ms before, the payload takes 900 ms, still within the one-second wait.
    loop.advanceBy(600 * kMillis);
    deliver(Bytes(all.begin() + 9, all.end()));
    // The handler gets the payload without the two echo bytes at its end.
    EXPECT_EQ(answers, (std::vector<Bytes>{{1, 2, 3, 4, 0}}));
    EXPECT_EQ(mcp->receiver().rxBuffer().size(), 2u);
    EXPECT_EQ(mcp->receiver().aspepTlState(), ASPEP_TL_sm_type::waitingPacket);
    const Micros pingAt = loop.now();
    loop.advanceBy(10 * kMillis);
    // Completes the PING whose first half arrived behind the response; had those two bytes been
    // dropped, no PING would be seen here.
    deliver({0x00, 0x00});
    EXPECT_EQ(mcp->lastPingTime(), pingAt + 10 * kMillis);
}

// Limits the wait for the rest of a payload. The boundary is inclusive: a chunk after exactly 1 s
// is still added, one that comes a microsecond later makes the packet a failure.
TEST_F(PacketLayer, PayloadWaitIsKeptForExactlyOneSecond) {
    struct Case {
        Micros gap;
        bool stillWaiting;
    } cases[] = {{1 * kSeconds, true}, {1 * kSeconds + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        // Builds a new link, so the failure count and buffer of the previous case do not leak into
        // this one.
        SetUp();
        bringUp();
        // The header word holds the type in its low four bits and the length above them: type 10,
        // 8 bytes, of which only 2 follow.
        deliver(concat({headerBytes(10u | (8u << 4)), {1, 2}}));
        EXPECT_TRUE(mcp->receiver().waitingMoreData());
        loop.advanceBy(c.gap);
        deliver({3});
        EXPECT_EQ(mcp->packetFailCnt(), c.stillWaiting ? 0 : 1);
        if (c.stillWaiting) {
            EXPECT_EQ(mcp->receiver().aspepTlState(), ASPEP_TL_sm_type::waitingPayload);
            EXPECT_EQ(mcp->receiver().rxBuffer().size(), 3u);
        } else {
            // The late byte is dropped with the old ones and the parser expects a header again.
            // The log line counts 3 received bytes, so the timeout is noticed on the arrival of
            // that chunk, with its byte included.
            EXPECT_EQ(mcp->receiver().aspepTlState(), ASPEP_TL_sm_type::waitingPacket);
            EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
            EXPECT_FALSE(mcp->receiver().waitingMoreData());
            EXPECT_TRUE(logged("W", "等待更多数据超时(recvd=3, len=8)"));
        }
    }
}

// Responses (type 10) are limited by the syncTx size of the drive's BEACON, 256, and data packets
// (type 9) by its async size, 2048. Each limit is tried at its exact value and one byte above.
TEST_F(PacketLayer, PayloadLengthsAreBoundedByTheDrivesCapacities) {
    struct Case {
        std::uint32_t type;
        std::size_t length;
        bool accepted;
    } cases[] = {
        {10, 256, true}, {10, 257, false}, {9, 2048, true}, {9, 2049, false}, {9, 8191, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << "/" << c.length);
        SetUp();
        bringUp();
        bool answered = false;
        mcp->cmdStartMotor([&](const Bytes&) { answered = true; });
        Bytes payload(c.length, 0xAA);
        // The last three bytes are the status and the command echo, which let a response find the
        // handler registered above; data packets carry them as plain content.
        payload[c.length - 3] = 0;  // status
        payload[c.length - 2] = 0x19;
        payload[c.length - 1] = 0x00;
        // Starting from three makes both outcomes visible: a refusal has to give four, and the
        // count stays below the six at which the link is closed.
        for (int i = 0; i < 3; ++i) deliver(nackPacket(1));  // three failures so far
        deliver(concat({aspep::framePacket(c.type, payload), drivePing()}));
        if (c.accepted) {
            if (c.type == 10) {
                EXPECT_TRUE(answered);
            } else {
                EXPECT_EQ(dataLogs.size(), 1u);
            }
            EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
            EXPECT_EQ(mcp->lastPingTime(), loop.now());  // the PING behind it was parsed
        } else {
            EXPECT_FALSE(answered);
            EXPECT_TRUE(dataLogs.empty());
            // Four also shows that the PING behind the refused packet was thrown away with it,
            // since a parsed PING would have set the count back to 0.
            EXPECT_EQ(mcp->packetFailCnt(), 4);
            EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
            EXPECT_EQ(mcp->receiver().rxPacketLen(), 0u);
            EXPECT_EQ(mcp->receiver().aspepTlState(), ASPEP_TL_sm_type::waitingPacket);
            EXPECT_TRUE(logged("W", "数据包大小(type: " + std::to_string(c.type) +
                                        ", len: " + std::to_string(c.length) + ")错误"));
        }
    }
}

// A payload that was acceptable when its header came can be refused later: 200 bytes fit the 256
// of the handshake, but not the 128 set while the payload is still incomplete.
TEST_F(PacketLayer, StepResumingAPayloadChecksItsSizeAgainstTheBoundOfNow) {
    bringUp();
    deliver(concat({headerBytes(10u | (200u << 4)), {1, 2, 3}}));
    ASSERT_EQ(mcp->receiver().aspepTlState(), ASPEP_TL_sm_type::waitingPayload);
    mcp->receiver().setPeer({.syncTxSize = 128});
    // The check runs when parsing resumes, so one more byte is enough to trigger it although most
    // of the payload is still to come.
    deliver({4});
    EXPECT_TRUE(logged("W", "包大小错误(type: 10, len: 200)错误"));
    EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
    EXPECT_EQ(mcp->receiver().aspepTlState(), ASPEP_TL_sm_type::waitingPacket);
}

TEST_F(PacketLayer, SixthFailureInARowClosesBothTransportsAndIdlesTheLink) {
    bringUp();
    // Four bytes whose header CRC does not match; the log line further down prints them in
    // decimal.
    const Bytes badHeader{0x25, 0xC7, 0x01, 0x65};
    for (int i = 0; i < 5; ++i) deliver(badHeader);
    EXPECT_EQ(mcp->packetFailCnt(), 5);
    EXPECT_EQ(socket->disconnectCalls + serial->disconnectCalls, 0);
    deliver(drivePing());  // a good sign in between starts the count again
    EXPECT_EQ(mcp->packetFailCnt(), 0);
    // NACKs and bad headers share one counter: five NACKs and then one bad header make six.
    for (int i = 0; i < 5; ++i) deliver(nackPacket(1));
    EXPECT_EQ(socket->disconnectCalls, 0);
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConnected);
    deliver(badHeader);
    EXPECT_EQ(socket->disconnectCalls, 1);
    // The serial transport is disconnected too, although it was never opened.
    EXPECT_EQ(serial->disconnectCalls, 1);
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepIdle);
    EXPECT_EQ(disconnected, 1);  // the link was up: its loss is reported
    EXPECT_TRUE(logged("V", "_checkPacketFailover(packetFailCnt: 6)"));
    EXPECT_TRUE(logged("W", "头部CRC错误!(header: [37, 199, 1, 101], len: 4)"));
    // The next tick finds the UDP transport closed and opens it again.
    const int before = socket->connectCalls;
    loop.advanceBy(2 * kSeconds);
    EXPECT_EQ(socket->connectCalls, before + 1);
}

// A connected link that fails over is lost as a silent one is: reported and counted, and the next
// handshake is a reconnect. Failing over again while idle reports nothing more.
TEST_F(PacketLayer, FailoverOfAConnectedLinkIsALossAndTheNextHandshakeAReconnect) {
    bringUp();
    ASSERT_EQ(mcp->health.connects(), 1u);
    const Bytes badHeader{0x25, 0xC7, 0x01, 0x65};
    for (int i = 0; i < 6; ++i) deliver(badHeader);
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(mcp->health.up());
    // A failover does not reset the failure count, so each of these three fails over again at
    // once. That gives 1 + 3 = 4 failovers but a single reported loss.
    for (int i = 0; i < 3; ++i) deliver(badHeader);
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(mcp->health.total.failovers, 4u);
    loop.advanceBy(2 * kSeconds);  // the next tick opens the UDP transport again
    runDriveHandshake(loop, *socket);
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(mcp->health.reconnects(), 1u);
    // No virtual time passes except the wait for the tick, so the down time is exactly 2 s.
    EXPECT_EQ(mcp->health.longestDownBetweenConnects(), 2 * kSeconds);
}

TEST_F(PacketLayer, BadHeaderDropsEverythingBufferedWithIt) {
    bringUp();
    // 4 bad bytes, a valid 4-byte PING and 100 more give the 108 in the log line. The count of 1
    // shows that the PING was dropped unparsed, because handling it would have reset the count.
    deliver(concat({{0x25, 0xC7, 0x01, 0x65}, drivePing(), Bytes(100, 0x33)}));
    EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
    EXPECT_EQ(mcp->packetFailCnt(), 1);
    EXPECT_TRUE(logged("W", "头部CRC错误!(header: [37, 199, 1, 101], len: 108)"));
}

// Codes 0 and 3 both read as "no error" in the log, but they still count as failures like the
// others.
TEST_F(PacketLayer, NackIsLoggedWithItsReasonAndCounted) {
    struct Case {
        int code;
        const char* reason;
    } cases[] = {{1, "包类型错误"},  {2, "包大小错误"},  {3, "无错误"},
                 {4, "头部CRC错误"}, {5, "CRC数据错误"}, {0, "无错误"}};
    // Called once for all cases, as the count is meant to grow from case to case up to six.
    bringUp();
    int count = 0;
    for (const auto& c : cases) {
        deliver(nackPacket(c.code));
        EXPECT_TRUE(logged("W", std::string("收到NACK(error: ") + c.reason + ")")) << c.code;
        EXPECT_EQ(mcp->packetFailCnt(), ++count);
    }
}

TEST_F(PacketLayer, BeaconWhileConnectedOnlyUpdatesTheStoredSizes) {
    bringUp();
    // Raw fields 3, 1 and 4 stand for (3 + 1) * 32 = 128, (1 + 1) * 32 = 64 and 4 * 64 = 256
    // bytes.
    deliver(beaconPacket(3, 1, 3, 1, 4));
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConnected);
    // In the idle state a BEACON is answered with a PING; here nothing may be sent.
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_EQ(mcp->receiver().peer().version, 3);
    EXPECT_EQ(mcp->receiver().peer().dataCrc, 1);
    EXPECT_EQ(mcp->receiver().peer().syncRxSize, 128);
    EXPECT_EQ(mcp->receiver().peer().syncTxSize, 64);
    EXPECT_EQ(mcp->receiver().peer().asyncSize, 256);
    // The new bound applies at once: a 65-byte response is now too long.
    deliver(headerBytes(10u | (65u << 4)));
    EXPECT_EQ(mcp->packetFailCnt(), 1);
}

// Without a BEACON first, a PING does not advance the handshake; it only sets the time of the last
// PING.
TEST_F(PacketLayer, PingWhileIdleRestartsThePingAgeButConnectsNothing) {
    socket->completeConnect(true);
    loop.advanceBy(500 * kMillis);
    deliver(drivePing());
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepIdle);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(mcp->lastPingTime(), 500 * kMillis);
}

TEST_F(PacketLayer, LinkTimerSendsBeaconsWhileIdleAndPingsOtherwise) {
    socket->completeConnect(true);
    EXPECT_EQ(socket->sentBytes(), std::vector<Bytes>{driveBeacon()});  // on opening
    loop.advanceBy(2 * kSeconds - 1);
    // The BEACON sent on opening does not reach the callback, which reports those of the timer,
    // first due at exactly 2 s.
    EXPECT_EQ(beacons, 0);
    loop.advanceBy(1);
    EXPECT_EQ(beacons, 1);
    EXPECT_EQ(socket->sentBytes(), (std::vector<Bytes>{driveBeacon(), driveBeacon()}));
    deliver(driveBeacon());
    deliver(drivePing());
    // Drops the handshake traffic, so that the comparison below sees only what the timer sends.
    socket->sent.clear();
    loop.advanceBy(2 * kSeconds);
    EXPECT_EQ(pings, 1);
    EXPECT_EQ(socket->sentBytes(), std::vector<Bytes>{drivePing()});
}

TEST_F(PacketLayer, SilentDriveIsFoundWithinAboutFourPointTwoSecondsAndReportedOnce) {
    bringUp();
    // The last PING arrives just after a tick, the worst case.
    loop.advanceBy(2 * kSeconds);
    deliver(drivePing());
    // Ticks are 2 s apart: the first one after this PING sees an age of 2 s, which is not yet a
    // loss, and the second sees 4 s, within the bounds below. The loop gives up after 10 s, so a
    // loss that is never reported fails the test instead of hanging it.
    const Micros lastPing = loop.now();
    while (disconnected == 0 && loop.now() < lastPing + 10 * kSeconds) loop.advanceBy(1 * kMillis);
    EXPECT_EQ(disconnected, 1);
    EXPECT_GT(loop.now() - lastPing, 3 * kSeconds);
    EXPECT_LE(loop.now() - lastPing, 4200 * kMillis);
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepIdle);
    EXPECT_EQ(socket->sent.back().bytes, driveBeacon());
    const int pingsSoFar = pings;
    loop.advanceBy(10 * kSeconds);
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(pings, pingsSoFar);
    // Five ticks fall into these 10 s, so the BEACON sent when the loss was found is not among
    // those counted.
    EXPECT_EQ(beacons, 5);
}

TEST_F(PacketLayer, DriveThatKeepsPingingStaysConnected) {
    bringUp();
    for (int i = 0; i < 10; ++i) {
        // Longer than the 2 s between ticks but shorter than the 3 s of silence a loss needs, so
        // no tick may report one.
        loop.advanceBy(2500 * kMillis);
        deliver(drivePing());
    }
    EXPECT_EQ(disconnected, 0);
    EXPECT_EQ(mcp->aspepState, ASPEP_sm_type::aspepConnected);
}

TEST_F(PacketLayer, SerialPortIsPreferredOnceChosenAndCarriesTheLink) {
    socket->completeConnect(true);
    serial->available = true;
    // A port that becomes available is opened by the next tick, not at once.
    loop.advanceBy(2 * kSeconds);
    ASSERT_TRUE(serial->connectPending());
    serial->completeConnect(true);
    EXPECT_TRUE(mcp->serialConnected());
    // Opening the serial port does not close UDP; both stay open, and the BEACON and PING checked
    // below go out over serial.
    EXPECT_TRUE(mcp->socketConnected());
    EXPECT_EQ(serial->sentBytes(), std::vector<Bytes>{driveBeacon()});
    serial->deliver(driveBeacon());
    loop.runUntilIdle();
    EXPECT_EQ(serial->sentBytes(), (std::vector<Bytes>{driveBeacon(), drivePing()}));
}

TEST_F(PacketLayer, FailedOpeningReportsDisconnectedAndLogsTheError) {
    socket->failConnect("bind refused");
    // The callback reports each failed opening, even though the link was never up.
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(logged("E", "socket连接电机出错!, error: bind refused"));
    serial->available = true;
    loop.advanceBy(2 * kSeconds);
    serial->failConnect("port busy");
    EXPECT_EQ(disconnected, 2);
    EXPECT_TRUE(logged("E", "串口连接电机出错!, error: port busy"));
}

// The opening of the UDP transport is never completed here. The tick still calls the beacon
// callback, but no bytes are handed to either transport: droppedSends stays 0.
TEST_F(PacketLayer, NothingIsSentWithoutAnOpenTransport) {
    loop.advanceBy(2 * kSeconds);
    EXPECT_EQ(beacons, 1);
    EXPECT_EQ(socket->droppedSends + serial->droppedSends, 0);
    EXPECT_TRUE(socket->sent.empty());
}

TEST_F(PacketLayer, FirmwareUpdateTakesOnlyTheActiveTransportsChunks) {
    bringUp();
    serial->available = true;
    loop.advanceBy(2 * kSeconds);
    serial->completeConnect(true);
    ASSERT_TRUE(mcp->serialConnected());
    std::vector<Bytes> raw;
    // While the update holds the link, chunks go to this channel as raw bytes instead of into the
    // packet parser.
    mcp->updateRxChannel().listen([&](const Bytes& chunk) { raw.push_back(chunk); });
    mcp->firmwareUpdater().takeLink(kPlainFirmwareUpdate);
    // Cleared after the takeover, so the check below covers only what is sent during the update.
    serial->sent.clear();
    serial->deliver({0x79});
    socket->deliver({0x1F});  // not the transport that carries the update: dropped
    loop.runUntilIdle();
    EXPECT_EQ(raw, std::vector<Bytes>{{0x79}});
    EXPECT_TRUE(mcp->receiver().rxBuffer().empty());
    // A motor command during the update must neither be sent nor reported through the error
    // callback.
    mcp->cmdStartMotor([](const Bytes&) {});
    loop.runUntilIdle();
    EXPECT_TRUE(serial->sent.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(
        logged("V", "[UPDATE]_packetFromMotor(isSerial: true, packetLen: 1, packet: [121])"));
}

TEST_F(PacketLayer, HandlerThatThrowsDoesNotStopParsing) {
    bringUp();
    int calls = 0;
    std::vector<Bytes> emptyCalls;
    mcp->cmdStopMotor([&](const Bytes& r) {
        ++calls;
        if (!r.empty())
            throw std::runtime_error("bad answer");
        emptyCalls.push_back(r);
    });
    // Three packets in one chunk: an answer whose handler throws, a one-byte response too short
    // for the two echo bytes, and a PING that has to be reached after both errors.
    deliver(concat({responsePacket({0, 0x21, 0x00}), responsePacket({7}), drivePing()}));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(logged("W", "处理数据出错, error: bad answer"));
    EXPECT_TRUE(logged("W", "处理数据出错, error: response of 1 bytes carries no command echo"));
    EXPECT_EQ(mcp->lastPingTime(), loop.now());
    // The entry stays and the sweep calls the handler once more, with an empty list.
    loop.advanceBy(4 * kSeconds);
    // The second call gets the empty list, does not throw, and the entry is then removed. A
    // handler must therefore expect to be called again after it has thrown.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(emptyCalls.size(), 1u);
    EXPECT_EQ(mcp->pendingResponses(mcp::kStopMotor), 0u);
}

TEST_F(PacketLayer, ChunksAndTimersAfterDestructionTouchNothing) {
    bringUp();
    mcp->cmdStartMotor([](const Bytes&) {});
    socket->deliver(drivePing());  // queues a parse step
    // Destroys the link while a parse step, its timer and an unanswered command are still
    // outstanding; none of them may use it afterwards.
    mcp.reset();
    loop.runUntilIdle();
    loop.advanceBy(10 * kSeconds);
    // Zero means that the link timer does not keep rescheduling itself after the link is gone.
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(PacketLayer, EnglishLogLinesUseTheTranslatedTextWithTheTailUnchanged) {
    CBLocalizations en{false};
    // A second link on the same loop, because the fixture's own link is built with the Chinese
    // texts.
    LinkHarness english(loop, en);
    FakeTransport* udp = english.socket;
    udp->completeConnect(true);
    // 300 bytes are refused even though no BEACON has announced any sizes yet.
    udp->deliver(headerBytes(10u | (300u << 4)));
    loop.runUntilIdle();
    EXPECT_TRUE(logged("W", en.toLocal("数据包大小") + "(type: 10, len: 300)错误"));
    // Without this, a missing translation that returned the key itself would pass the check above.
    EXPECT_NE(en.toLocal("数据包大小"), "数据包大小");
}

}  // namespace
}  // namespace rovanta::testing
