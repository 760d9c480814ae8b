/*
 * Drives the motor-control protocol object over a fake transport on virtual time and checks three
 * things: the bytes that go out, the answers that reach the handlers, and the log lines. A request
 * is known by its command code and a four-bit tag. The drive echoes both at the end of its answer,
 * and the tests follow a request from being sent or held to being answered, swept or given up.
 * Time moves only through the loop, so timeouts can be checked to the microsecond. Tests that run
 * several cases call SetUp() and bringUp() again for each, because pending requests, held requests
 * and log lines would otherwise carry over.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/text_forms.h"
#include "link_fixture.h"

namespace rovanta::testing {
namespace {

using CommandLayer = LinkTest;
using Handler = MotorControlProtocol::ResponseHandler;

// For tests that look only at what is sent; the reply, if one comes, does not matter there.
const Handler ignore = [](const Bytes&) {};

// Several cases share code 256 and tag 0 (payload 0x01, 0x01). On one common link the later ones
// would be held behind the first unanswered one and their bytes would not appear, hence the fresh
// link for each case.
TEST_F(CommandLayer, EachCommandSendsItsExactBytesAndLogsItsLine) {
    struct Case {
        const char* name;
        std::function<void(MotorControlProtocol&)> call;
        // The first byte is 16 times the payload length plus 9: two payload bytes give 0x29, five
        // give 0x59. The payload starts with a little-endian word: code plus 1 in the low bits,
        // tag in the top four. Start is code 24, so 0x19, 0x00.
        Bytes packet;  // header and payload as sent
        // Lines that must be in the log, not the complete log: the float case lists only its outer
        // line, although the command also passes through cmdUserCmd.
        std::vector<std::string> lines;
    } cases[] = {
        {"start",
         [](auto& m) { m.cmdStartMotor(ignore); },
         {0x29, 0x00, 0x00, 0xE0, 0x19, 0x00},
         {"cmdStartMotor()"}},
        {"stop",
         [](auto& m) { m.cmdStopMotor(ignore); },
         {0x29, 0x00, 0x00, 0xE0, 0x21, 0x00},
         {"cmdStopMotor()"}},
        {"fault ack",
         [](auto& m) { m.cmdFaultAck(ignore); },
         {0x29, 0x00, 0x00, 0xE0, 0x39, 0x00},
         {"cmdFaultAck()"}},
        {"reset config",
         [](auto& m) { m.cmdUserResetConfig(ignore); },
         {0x39, 0x00, 0x00, 0x60, 0x01, 0x01, 0x02},
         {"cmdUserResetConfig()", "cmdUserCmd(userCmdId: 2, data: [], resHashCode: 0)"}},
        {"zero",
         [](auto& m) { m.cmdUserMitZero(ignore); },
         {0x59, 0x00, 0x00, 0xF0, 0x01, 0x01, 0x06, 0x01, 0x00},
         {"cmdUserMitZero(zeroPos: 361)",
          "cmdUserCmd(userCmdId: 6, data: [1, 0], resHashCode: 0)"}},
        {"bootloader entry",
         [](auto& m) { m.cmdUserCmd(mcp::kUserEnterBootloader, {}, ignore); },
         {0x39, 0x00, 0x00, 0x60, 0x01, 0x01, 0xB1},
         {"cmdUserCmd(userCmdId: 177, data: [], resHashCode: 0)"}},
        {"get elements",
         [](auto& m) {
             // The ids travel as little-endian pairs, here 0x0049 and 0x0019. Tag 3 becomes the
             // top nibble of the second command byte, so code 16 with tag 3 is sent as 0x11, 0x30.
             m.cmdGetDataElements({0x49, 0x00, 0x19, 0x00}, 3, ignore);
         },
         {0x69, 0x00, 0x00, 0x00, 0x11, 0x30, 0x49, 0x00, 0x19, 0x00},
         {"cmdGetDataElements(data: [73, 0, 25, 0], resHashCode: 3)"}},
        {"set elements",
         [](auto& m) {
             // Code 8 with tag 2 gives 0x09, 0x20. Id 73 is 0x49, an 8-bit element, so the value 7
             // takes a single byte after the id.
             m.cmdSetDataElements({{73, std::int64_t{7}}}, 2, ignore);
         },
         {0x59, 0x00, 0x00, 0xF0, 0x09, 0x20, 0x49, 0x00, 0x07},
         {"cmdSetDataElements(elementMap: {73: 7}, resHashCode: 2)"}},
        {"set config int",
         [](auto& m) {
             // Key 0 takes an integer: 21 is 0x15 and fills four bytes, lowest first.
             m.cmdUserSetConfigs({{0, std::int64_t{21}}}, ignore);
         },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00}),
         {"cmdUserSetConfigs(configItems: {0: 21})",
          "cmdUserCmd(userCmdId: 0, data: [0, 21, 0, 0, 0], resHashCode: 0)"}},
        {"set config float",
         [](auto& m) {
             // Key 128 takes a 32-bit float: 0.1 is 0x3DCCCCCD, sent lowest byte first as CD CC CC
             // 3D.
             m.cmdUserSetConfigs({{128, 0.1}}, ignore);
         },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x00, 0x80, 0xCD, 0xCC, 0xCC, 0x3D}),
         {"cmdUserSetConfigs(configItems: {128: 0.1})"}},
        {"first encoder",
         [](auto& m) { m.cmdUserResetFirstEncCalibration(ignore); },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x09, 0x01}),
         {"cmdUserResetFirstEncCalibration()"}},
        {"second encoder",
         [](auto& m) { m.cmdUserResetSecondEncCalibration(ignore); },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x08, 0x01}),
         {"cmdUserResetSecondEncCalibration()"}},
        {"phase order",
         [](auto& m) { m.cmdUserResetPhaseOrderCalibration(ignore); },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x0A, 0x01}),
         {"cmdUserResetPhaseOrderCalibration()"}},
        {"get configs",
         [](auto& m) {
             // User command id 1 comes first, then the wanted keys, one byte each.
             m.cmdUserGetConfigs({5, 6}, ignore);
         },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x01, 0x05, 0x06}),
         {"cmdUserGetConfigs(data: [5, 6])",
          "cmdUserCmd(userCmdId: 1, data: [5, 6], resHashCode: 0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp() once before the test body; running it again must
        // therefore replace the link, the socket and the log completely.
        SetUp();
        bringUp();
        c.call(*mcp);
        // The whole list is compared, so a stray or repeated packet fails too. This relies on
        // bringUp() leaving the list of sent packets empty.
        EXPECT_EQ(socket->sentBytes(), std::vector<Bytes>{c.packet});
        for (const auto& line : c.lines) EXPECT_TRUE(logged("D", line)) << line;
    }
}

// The type sits in bits 3 to 5 of the id: 0x49 >> 3 is 9, and 9 & 7 is 1, the 8-bit type; 0x59
// gives 3, the 32-bit one. The higher bits do not change the encoding, as 0x5A59 shows. Text keeps
// the low byte of each character and ends in a zero, so U+4E2D becomes 0x2D. Raw bytes follow a
// 16-bit length.
TEST_F(CommandLayer, DataElementsAreEncodedByTheTypeInTheirId) {
    struct Case {
        std::uint16_t id;
        MotorControlProtocol::ElementValue value;
        // Expected bytes after the command word: the id, lowest byte first, then the encoded
        // value.
        Bytes body;
    } cases[] = {
        {0x49, std::int64_t{0x1FF}, {0x49, 0x00, 0xFF}},                 // 8-bit: low byte
        {0x51, std::int64_t{-2}, {0x51, 0x00, 0xFE, 0xFF}},              // 16-bit
        {0x59, std::int64_t{-2}, {0x59, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},  // 32-bit
        {0x61, std::string("A\xC3\xA9\xE4\xB8\xAD"), {0x61, 0x00, 0x41, 0xE9, 0x2D, 0x00}},  // text
        {0x69, Bytes{1, 2, 3}, {0x69, 0x00, 0x03, 0x00, 1, 2, 3}},  // raw bytes
        {0x41, std::int64_t{5}, {0x41, 0x00}},                      // type 0: id alone
        {0x79, std::int64_t{5}, {0x79, 0x00}},                      // type 7: id alone
        {0x5A59, std::int64_t{0x01020304}, {0x59, 0x5A, 0x04, 0x03, 0x02, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SetUp();
        bringUp();
        mcp->cmdSetDataElements({{c.id, c.value}}, 0, ignore);
        // Must stop the test on failure, since the next line reads the first packet.
        ASSERT_EQ(socket->sent.size(), 1u);
        // Skips the four header bytes and the two command bytes.
        EXPECT_EQ(Bytes(socket->sent[0].bytes.begin() + 6, socket->sent[0].bytes.end()), c.body);
    }
}

// The last two bytes of an answer are the echo: 0x11, 0x30 is code 16 with tag 3. They select the
// handler and are cut off before it is called, while the log still shows all eight bytes.
TEST_F(CommandLayer, ResponseReachesItsHandlerWithoutTheEcho) {
    bringUp();
    std::vector<Bytes> answers;
    mcp->cmdGetDataElements({0x49, 0x00, 0x19, 0x00}, 3,
                            [&](const Bytes& r) { answers.push_back(r); });
    deliver(responsePacket({0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x30}));
    EXPECT_EQ(answers, (std::vector<Bytes>{{0x07, 0x00, 0x00, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(mcp->pendingResponses(mcp::kGetDataElements), 0u);
    EXPECT_TRUE(logged("V",
                       "_dataFromMotor(rxPacketType: 10, rxPacketLen: 8, rxPacket: [7, 0, 0, 0, 0, "
                       "0, 17, 48])"));
    // Six seconds is beyond the latest sweep for this request, so a leftover entry would have
    // produced a second, empty answer by now.
    loop.advanceBy(6 * kSeconds);
    EXPECT_EQ(answers.size(), 1u);  // answered requests are not swept
}

// The drive echoes only the code and tag: a second request under them waits until the first is
// answered, so each answer reaches the request it belongs to. Other codes and tags go at once.
TEST_F(CommandLayer, RequestWithATakenCodeAndTagWaitsForTheAnswerBeforeIt) {
    bringUp();
    std::vector<std::string> heard;
    auto recorder = [&](const std::string& name) {
        // The name is captured by copy because the argument is a temporary that is gone when the
        // handler runs; the list is captured by reference and outlives the handlers' calls.
        return [&heard, name](const Bytes& r) { heard.push_back(name + formatBytes(r)); };
    };
    const Bytes start = aspep::framePacket(9, Bytes{0x19, 0x00});
    mcp->cmdStartMotor(recorder("first"));
    mcp->cmdStartMotor(recorder("second"));
    mcp->cmdGetDataElements({0x49, 0x00}, 0, recorder("poll"));
    mcp->cmdStartMotor(recorder("third"));
    mcp->cmdStopMotor(recorder("stop"));
    // The poll (code 16) and the stop (code 32) overtake the two starts that are held behind the
    // first one.
    EXPECT_EQ(socket->sentBytes(),
              (std::vector<Bytes>{start, aspep::framePacket(9, Bytes{0x11, 0x00, 0x49, 0x00}),
                                  aspep::framePacket(9, Bytes{0x21, 0x00})}));
    // Pending counts requests that went out, held counts those still waiting to: one start sent,
    // two held.
    EXPECT_EQ(mcp->pendingResponses(mcp::kStartMotor), 1u);
    EXPECT_EQ(mcp->heldCommands(mcp::kStartMotor, 0), 2u);
    EXPECT_TRUE(mcp->replyKeyBusy(mcp::kStartMotor, 0));
    // Same code, other tag: the pair decides whether a request has to wait.
    EXPECT_FALSE(mcp->replyKeyBusy(mcp::kStartMotor, 1));
    const auto lines = DebugLogger::logMsgs();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& r) { return r.msg == "cmdStartMotor()"; }),
              3);  // each call logs its line when it is made

    // From here on the list shows only what the answers release.
    socket->sent.clear();
    deliver(responsePacket({1, 0x19, 0x00}));
    EXPECT_EQ(socket->sentBytes(), std::vector<Bytes>{start});  // the second goes out now
    deliver(responsePacket({2, 0x19, 0x00}));
    deliver(responsePacket({3, 0x19, 0x00}));
    deliver(responsePacket({4, 0x19, 0x00}));  // nothing asked any more
    EXPECT_EQ(heard, (std::vector<std::string>{"first[1]", "second[2]", "third[3]"}));
    // Three starts were asked for and one went out before the list was cleared, so two follow. The
    // fourth answer releases nothing.
    EXPECT_EQ(socket->sentBytes(), (std::vector<Bytes>{start, start}));
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 24, hash: 0)"));
    EXPECT_FALSE(mcp->replyKeyBusy(mcp::kStartMotor, 0));
    loop.advanceBy(6 * kSeconds);  // the poll and the stop, never answered, are swept
    EXPECT_EQ(heard,
              (std::vector<std::string>{"first[1]", "second[2]", "third[3]", "poll[]", "stop[]"}));
}

// A stop never waits: a second stop goes out at once while the first waits for its answer, and
// the two answers reach the two stops in turn.
TEST_F(CommandLayer, StopGoesOutAtOnceWhileAnEarlierStopWaits) {
    bringUp();
    std::vector<std::string> heard;
    mcp->cmdStopMotor([&](const Bytes& r) { heard.push_back("first" + formatBytes(r)); });
    mcp->cmdStopMotor([&](const Bytes& r) { heard.push_back("second" + formatBytes(r)); });
    const Bytes stop = aspep::framePacket(9, Bytes{0x21, 0x00});
    EXPECT_EQ(socket->sentBytes(), (std::vector<Bytes>{stop, stop}));
    // Both stops are pending under code 32 and tag 0, so only the order of arrival tells their
    // answers apart: the oldest takes the first.
    deliver(responsePacket({0, 0x21, 0x00}));
    deliver(responsePacket({14, 0x21, 0x00}));
    EXPECT_EQ(heard, (std::vector<std::string>{"first[0]", "second[14]"}));
    // Neither answer may cause another stop to be sent.
    EXPECT_EQ(socket->sentBytes().size(), 2u);
    EXPECT_FALSE(mcp->replyKeyBusy(mcp::kStopMotor, 0));
}

// A waiting request's 2 s start when it goes out: the one before it timed out, so it is sent at
// that sweep, and its own answer may come up to 2 s later; without one, its own empty reply comes
// 2 to 4 s after it went out.
TEST_F(CommandLayer, WaitingRequestsTimeOutTwoSecondsFromWhenTheyWentOut) {
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        SetUp();
        bringUp();
        int firstCalls = 0;
        std::vector<Bytes> second;
        Micros secondHeardAt = -1;
        // This and the zero command below are both user commands with code 256 and tag 0, so the
        // zero is held until the reset is answered or swept.
        mcp->cmdUserResetConfig([&](const Bytes& r) {
            ++firstCalls;
            EXPECT_TRUE(r.empty());
        });
        mcp->cmdUserMitZero([&](const Bytes& r) {
            second.push_back(r);
            secondHeardAt = loop.now();
        });
        const Bytes zero = aspep::framePacket(9, Bytes{0x01, 0x01, 0x06, 0x01, 0x00});
        Micros zeroSentAt = -1;
        // The ten-second limit ends the loop if the zero never goes out. Without the pings the
        // link would count as lost, and the held zero would be given up instead of sent.
        while (zeroSentAt < 0 && loop.now() < 10 * kSeconds) {
            loop.advanceBy(100 * kMillis);
            deliver(drivePing());  // keep the link up
            // The recorded send time is used rather than the loop's time, so the 100 ms steps do
            // not blur the limits checked below.
            for (const auto& s : socket->sent)
                if (s.bytes == zero)
                    zeroSentAt = s.time;
        }
        ASSERT_GE(zeroSentAt, 0);
        EXPECT_EQ(firstCalls, 1);  // swept: the zero went out at that sweep
        // The reset is asked for right after the link timer starts. At the 2 s tick it is not yet
        // older than 2 s, so the 4 s tick sweeps it.
        EXPECT_TRUE(loggedPrefix("W", "响应超时(cmd: 256, hash: 0, diff: 0:00:04"));
        if (answered) {
            // Moves to one microsecond before the answer would be too late, counted from the
            // sending and not from the call, which was about 4 s earlier.
            loop.advanceBy(zeroSentAt + 2 * kSeconds - 1 - loop.now());
            deliver(concat({drivePing(), responsePacket({0, 0x01, 0x01})}));
            EXPECT_EQ(second, std::vector<Bytes>{{0}});
        } else {
            while (secondHeardAt < 0 && loop.now() < zeroSentAt + 10 * kSeconds) {
                loop.advanceBy(100 * kMillis);
                deliver(drivePing());
            }
            // One empty list, not an empty vector: the handler ran exactly once and got no bytes.
            EXPECT_EQ(second, std::vector<Bytes>{{}});
            EXPECT_GT(secondHeardAt - zeroSentAt, 2 * kSeconds);
            EXPECT_LE(secondHeardAt - zeroSentAt, 4 * kSeconds);
        }
    }
}

// A handler that asks again under its own code and tag queues behind those already waiting.
TEST_F(CommandLayer, HandlerAskingAgainUnderItsCodeAndTagWaitsBehindTheWaitingOnes) {
    bringUp();
    std::vector<std::string> order;
    mcp->cmdUserGetConfigs({1}, [&](const Bytes&) {
        order.push_back("a");
        // Asked from inside the first answer's handler, while the request for key 2 is still
        // unanswered; it must not overtake that one.
        mcp->cmdUserGetConfigs({3}, [&](const Bytes&) { order.push_back("c"); });
    });
    mcp->cmdUserGetConfigs({2}, [&](const Bytes&) { order.push_back("b"); });
    // The three answers are identical, so only their order assigns them to the requests.
    for (int i = 0; i < 3; ++i) deliver(responsePacket({0, 0x01, 0x01}));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    std::vector<Bytes> sent;
    // Without header and command word, what remains is command id 1 and the key that was asked
    // for.
    for (const auto& bytes : socket->sentBytes()) sent.emplace_back(bytes.begin() + 6, bytes.end());
    EXPECT_EQ(sent, (std::vector<Bytes>{{1, 1}, {1, 2}, {1, 3}}));
}

TEST_F(CommandLayer, AtMostEightRequestsWaitBehindOneAndAFurtherOneHearsNothing) {
    bringUp();
    int answered = 0, empty = 0;
    // Ten requests: one goes out, eight are held, and the tenth is refused.
    for (std::size_t i = 0; i < 1 + MotorControlProtocol::kMaxHeldCommands + 1; ++i) {
        // The conditional yields one of the two counters itself, and that counter is incremented.
        mcp->cmdFaultAck([&](const Bytes& r) { ++(r.empty() ? empty : answered); });
    }
    EXPECT_EQ(mcp->heldCommands(mcp::kFaultAck, 0), MotorControlProtocol::kMaxHeldCommands);
    EXPECT_EQ(empty, 0);  // told after the call returned
    // The refusal is posted to the loop, so a caller never has its handler run inside its own
    // call.
    loop.runUntilIdle();
    EXPECT_EQ(empty, 1);
    EXPECT_TRUE(logged("W", "Command not sent, 8 wait for the answer before it(cmd: 56, hash: 0)"));
    // More answers than requests. The first nine each complete a request, the first eight also
    // release the next held one, and the last three find nobody. The refused tenth is never sent.
    for (int i = 0; i < 12; ++i) deliver(responsePacket({0, 0x39, 0x00}));
    EXPECT_EQ(answered, 9);
    EXPECT_EQ(socket->sent.size(), 9u);
}

// Held requests never reach the drive once the link they were made for is gone or a firmware
// update takes it: each hears an empty list at once. The request that went out is swept as ever.
TEST_F(CommandLayer, WaitingRequestsAreGivenUpWhenTheLinkIsLostOrAnUpdateTakesIt) {
    struct Case {
        const char* name;
        std::function<void()> loseLink;
        // The reason expected in the log; it also marks the firmware case in the check on
        // bootloader requests.
        const char* why;
    };
    const Case cases[] = {
        {"silent drive",
         [this] {
             loop.advanceBy(2 * kSeconds);  // no pings answered: the ping-age check
         },
         "the link was lost"},
        {"failover",
         [this] {
             for (int i = 0; i < 6; ++i) deliver({0x25, 0xC7, 0x01, 0x65});
         },
         "the link was lost"},
        {"firmware update",
         [this] {
             // A good image: the update checks the file before it takes the link.
             const auto hex = std::filesystem::temp_directory_path() /
                              ("rovanta-held-" + std::to_string(::getpid()) + ".hex");
             // Three Intel HEX records: the upper address 0x0800, sixteen data bytes and the end
             // mark. The last byte of a record brings its sum to zero: 02 + 04 + 08 is 0E, so F2.
             // The stream is a temporary and closes at the end of this statement, so the file is
             // complete before the update reads it.
             std::ofstream(hex) << ":020000040800F2\n"
                                   ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                   ":00000001FF\n";
             mcp->updateFirmware(hex.string(), {}, {}, {});
             // The file is removed only once the loop is idle, so steps of the update that run
             // from the loop still find it.
             loop.runUntilIdle();
             std::filesystem::remove(hex);
         },
         "a firmware update has the link"},
    };
    const Bytes read = aspep::framePacket(9, Bytes{0x01, 0x01, 0x01, 0x05});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bringUp();
        // Past the first tick, so the read is not swept before a silent link is found.
        loop.advanceBy(2500 * kMillis);
        std::vector<std::string> heard;
        // The read goes out and takes code 256 with tag 0; the reset and the zero behind it are
        // held.
        mcp->cmdUserGetConfigs({5},
                               [&](const Bytes& r) { heard.push_back("read" + formatBytes(r)); });
        mcp->cmdUserResetConfig([&](const Bytes& r) { heard.push_back("reset" + formatBytes(r)); });
        mcp->cmdUserMitZero([&](const Bytes& r) { heard.push_back("zero" + formatBytes(r)); });
        c.loseLink();
        // Only the held ones are told at this point, in the order they were asked. The read did go
        // out, so it stays pending until a sweep.
        EXPECT_EQ(heard, (std::vector<std::string>{"reset[]", "zero[]"}));
        EXPECT_EQ(mcp->heldCommands(mcp::kUserCmd, 0), 0u);
        EXPECT_TRUE(logged("W", std::string("Command not sent, ") + c.why + "(cmd: 256, hash: 0)"));
        // Back again: only the handshake's packets and nothing held goes out.
        loop.advanceBy(10 * kSeconds);
        // An update keeps the link for itself, so only the other two cases reconnect, to show that
        // the dropped requests do not come back.
        if (!mcp->updatingFirmware()) {
            socket->completeConnect(true);
            runDriveHandshake(loop, *socket);
            loop.advanceBy(6 * kSeconds);
        }
        int bootloaderRequests = 0;
        for (const auto& s : socket->sentBytes()) {
            // Picks out the user commands: after the four header bytes come the command word 0x01,
            // 0x01 and then the command id.
            if (s.size() > 6 && s[4] == 0x01 && s[5] == 0x01) {
                // Its answer is not awaited: it goes out while the read waits for its answer.
                bootloaderRequests += s[6] == mcp::kUserEnterBootloader ? 1 : 0;
                // A reset (id 2) or a zero (id 6) in the list would mean that a held request was
                // sent after all.
                EXPECT_TRUE(s == read || s[6] == mcp::kUserEnterBootloader) << formatBytes(s);
            }
        }
        // The text is wrapped in a string because comparing two character pointers would compare
        // addresses.
        EXPECT_EQ(bootloaderRequests, std::string(c.why) == "the link was lost" ? 0 : 1);
        ASSERT_EQ(heard.size(), 3u);  // the read was swept
        EXPECT_EQ(heard.back(), "read[]");
    }
}

TEST_F(CommandLayer, AnswerTwoSecondsOrMoreAfterTheRequestIsDropped) {
    struct Case {
        Micros age;
        bool delivered;
    } cases[] = {{2 * kSeconds - 1, true}, {2 * kSeconds, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        SetUp();
        bringUp();
        // The ticks then fall about 1.5 s and 3.5 s after the request. At an age of 2 s it is
        // therefore the arriving answer, not a sweep, that finds the request expired.
        loop.advanceBy(500 * kMillis);  // so no sweep runs within the request's first 2 s
        int calls = 0;
        mcp->cmdStartMotor([&](const Bytes&) { ++calls; });
        loop.advanceBy(c.age);
        deliver(concat({drivePing(), responsePacket({0, 0x19, 0x00})}));
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
        // A late answer removes the entry as well, although its handler is not called.
        EXPECT_EQ(mcp->pendingResponses(mcp::kStartMotor), 0u);
        EXPECT_EQ(
            logged("W",
                   "响应超时(cmd: 24, hash: 0, diff: 0:00:02.000000, timeout: 0:00:02.000000)"),
            !c.delivered);
        // Long enough for the next sweeps: after a late answer the handler does not get an empty
        // reply either.
        loop.advanceBy(4 * kSeconds);
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
    }
}

TEST_F(CommandLayer, AnswerWithoutAWaitingEntryIsDropped) {
    bringUp();
    int calls = 0;
    // Tag 4, so that neither tag 5 nor tag 15 below matches, although the code is the same.
    mcp->cmdGetDataElements({0x49, 0x00}, 4, [&](const Bytes&) { ++calls; });
    deliver(responsePacket({0, 0x10 | 1, 0x50}));  // code 16, tag 5
    deliver(responsePacket({0, 0x21, 0x00}));      // code 32: nothing ever asked
    // 0x17 is 16 plus 7: the low three bits are masked off before the lookup, so the log names
    // code 16.
    deliver(responsePacket({0, 0x17, 0xF0}));      // code 16 with motor bits set, tag 15
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 16, hash: 5)"));
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 32)"));
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 16, hash: 15)"));
    // The strays must not use up the real request, which still waits for its own answer.
    EXPECT_EQ(mcp->pendingResponses(mcp::kGetDataElements), 1u);
}

// A sweep takes only requests older than 2 s, and it runs every 2 s. Asked at 0, a request is
// exactly 2 s old at the first tick and goes at the second, after 4 s. Asked one microsecond
// before a tick, it goes at the tick after that, just over 2 s old.
TEST_F(CommandLayer, UnansweredRequestGetsItsEmptyReplyBetweenTwoAndFourSecondsLater) {
    for (Micros offset : {Micros{0}, Micros{1}, 1 * kSeconds, 2 * kSeconds - 1}) {
        SCOPED_TRACE(offset);
        SetUp();  // the link timer ticks every 2 s from here
        bringUp();
        loop.advanceBy(offset);
        const Micros asked = loop.now();
        Micros repliedAt = -1;
        // Starts non-empty, so the check for an empty reply cannot pass on an untouched value.
        Bytes reply{1};
        mcp->cmdStopMotor([&](const Bytes& r) {
            repliedAt = loop.now();
            reply = r;
        });
        while (repliedAt < 0 && loop.now() < asked + 10 * kSeconds) {
            loop.advanceBy(100 * kMillis);
            deliver(drivePing());  // keep the link up
        }
        EXPECT_GT(repliedAt - asked, 2 * kSeconds);
        EXPECT_LE(repliedAt - asked, 4 * kSeconds);
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(mcp->pendingResponses(mcp::kStopMotor), 0u);
    }
}

TEST_F(CommandLayer, CommandWhileNotConnectedReportsFifteenAtOnceAndRepliesEmptyLater) {
    // Runs once with the port merely open and once after the drive's beacon; in both states the
    // handshake is unfinished and commands are refused.
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured);
        SetUp();
        const Micros t0 = loop.now();
        socket->completeConnect(true);
        if (configured)
            deliver(driveBeacon());
        // Drops what the connection itself sent, so the list shows only what the command causes.
        socket->sent.clear();
        int replies = 0;
        Micros repliedAt = 0;
        mcp->cmdStartMotor([&](const Bytes& r) {
            EXPECT_TRUE(r.empty());
            ++replies;
            repliedAt = loop.now();
        });
        // The error comes within the call, while the handler still gets its empty reply from the
        // later sweep. Comparing with a single 15 on both passes needs SetUp() to empty the list.
        EXPECT_EQ(errors, std::vector<int>{15});
        EXPECT_TRUE(socket->sent.empty());
        EXPECT_TRUE(logged("V", "_sendCmd(cmd: [25, 0])"));
        loop.advanceBy(10 * kSeconds);
        EXPECT_EQ(replies, 1);
        EXPECT_GT(repliedAt - t0, 2 * kSeconds);
        EXPECT_LE(repliedAt - t0, 4 * kSeconds);
        std::vector<Bytes> sent = socket->sentBytes();
        // The refused start must not be kept and sent later, when the link may have come up.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), aspep::framePacket(9, Bytes{0x19, 0})), 0);
    }
}

TEST_F(CommandLayer, HandlerMayAskAgainUnderItsOwnCodeAndTag) {
    bringUp();
    int polls = 0;
    // A named std::function, because the handler passes itself on again; it is captured by
    // reference and has to outlive the calls made through it.
    std::function<void(const Bytes&)> poll = [&](const Bytes&) {
        ++polls;
        mcp->cmdGetDataElements({0x49, 0x00}, 1, poll);
    };
    mcp->cmdGetDataElements({0x49, 0x00}, 1, poll);
    // 7, 0 is the data; 0x11, 0x10 is code 16 with tag 1.
    deliver(responsePacket({7, 0, 0x11, 0x10}));
    EXPECT_EQ(polls, 1);
    ASSERT_EQ(mcp->pendingResponses(mcp::kGetDataElements),
              1u);                 // the new request survives the answer
    loop.advanceBy(4 * kSeconds);  // unanswered: the sweep calls it ...
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(mcp->pendingResponses(mcp::kGetDataElements),
              1u);  // ... and its new request survives the sweep
}

// The first four bytes are the timestamp and the last two the trailer, both lowest byte first;
// what lies between is data and may be empty. Six bytes are thus the minimum, and five are dropped
// with a warning.
TEST_F(CommandLayer, DataLogPacketsAreSplitIntoTimestampDataAndTrailer) {
    bringUp();
    deliver(dataPacket({0x04, 0x03, 0x02, 0x01, 0x34, 0x12}));
    // A timestamp with its top bit set must stay unsigned: 0x80000010.
    deliver(dataPacket({0x10, 0x00, 0x00, 0x80, 1, 2, 3, 4, 0xFF, 0xFF}));
    deliver(dataPacket({1, 2, 3, 4, 5}));
    ASSERT_EQ(dataLogs.size(), 2u);
    EXPECT_EQ(dataLogs[0], std::make_tuple(0x01020304u, std::uint16_t{0x1234}, Bytes{}));
    EXPECT_EQ(dataLogs[1], std::make_tuple(0x80000010u, std::uint16_t{0xFFFF}, Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(logged("W", "收到的DataLog数据不正确(rxPacket: [1, 2, 3, 4, 5])"));
}

TEST_F(CommandLayer, ConfigItemsPackKeyThenFourBytes) {
    bringUp();
    // Key 5 appears twice and both entries are sent in the order given, so the items are a list
    // and not merged by key.
    mcp->cmdUserSetConfigs(
        {{1, std::int64_t{-1}}, {200, std::int64_t{3}}, {5, 2.9}, {5, std::int64_t{1} << 40}},
        ignore);
    ASSERT_EQ(socket->sent.size(), 1u);
    const Bytes& packet = socket->sent[0].bytes;
    // Skips the header, the command word and the user command id.
    EXPECT_EQ(Bytes(packet.begin() + 7, packet.end()),
              (Bytes{1,   0xFF, 0xFF, 0xFF, 0xFF,     // int32 -1
                     200, 0x00, 0x00, 0x40, 0x40,     // float 3.0
                     5,   0x02, 0x00, 0x00, 0x00,     // a real under an integer key: cut to 2
                     5,   0xFF, 0xFF, 0xFF, 0x7F}));  // held within the int32 range
    // The log shows the values as passed in, before they are cut, limited or turned into floats.
    EXPECT_TRUE(
        logged("D", "cmdUserSetConfigs(configItems: {1: -1, 200: 3, 5: 2.9, 5: 1099511627776})"));
}

}  // namespace
}  // namespace rovanta::testing
