#include <functional>

#include "link_fixture.h"

namespace rovanta::testing {
namespace {

using CommandLayer = LinkTest;
using Handler = MotorControlProtocol::ResponseHandler;

const Handler ignore = [](const Bytes&) {};

TEST_F(CommandLayer, EachCommandSendsItsExactBytesAndLogsItsLine) {
    struct Case {
        const char* name;
        std::function<void(MotorControlProtocol&)> call;
        Bytes packet;  // header and payload as sent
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
             m.cmdGetDataElements({0x49, 0x00, 0x19, 0x00}, 3, ignore);
         },
         {0x69, 0x00, 0x00, 0x00, 0x11, 0x30, 0x49, 0x00, 0x19, 0x00},
         {"cmdGetDataElements(data: [73, 0, 25, 0], resHashCode: 3)"}},
        {"set elements",
         [](auto& m) {
             m.cmdSetDataElements({{73, std::int64_t{7}}}, 2, ignore);
         },
         {0x59, 0x00, 0x00, 0xF0, 0x09, 0x20, 0x49, 0x00, 0x07},
         {"cmdSetDataElements(elementMap: {73: 7}, resHashCode: 2)"}},
        {"set config int",
         [](auto& m) {
             m.cmdUserSetConfigs({{0, std::int64_t{21}}}, ignore);
         },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00}),
         {"cmdUserSetConfigs(configItems: {0: 21})",
          "cmdUserCmd(userCmdId: 0, data: [0, 21, 0, 0, 0], resHashCode: 0)"}},
        {"set config float",
         [](auto& m) {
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
             m.cmdUserGetConfigs({5, 6}, ignore);
         },
         aspep::framePacket(9, Bytes{0x01, 0x01, 0x01, 0x05, 0x06}),
         {"cmdUserGetConfigs(data: [5, 6])",
          "cmdUserCmd(userCmdId: 1, data: [5, 6], resHashCode: 0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bringUp();
        c.call(*mcp);
        EXPECT_EQ(socket->sentBytes(), std::vector<Bytes>{c.packet});
        for (const auto& line : c.lines) EXPECT_TRUE(logged("D", line)) << line;
    }
}

TEST_F(CommandLayer, DataElementsAreEncodedByTheTypeInTheirId) {
    struct Case {
        std::uint16_t id;
        MotorControlProtocol::ElementValue value;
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
        ASSERT_EQ(socket->sent.size(), 1u);
        EXPECT_EQ(Bytes(socket->sent[0].bytes.begin() + 6, socket->sent[0].bytes.end()), c.body);
    }
}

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
    loop.advanceBy(6 * kSeconds);
    EXPECT_EQ(answers.size(), 1u);  // answered requests are not swept
}

TEST_F(CommandLayer, NewerRequestWithTheSameTagReplacesTheOlder) {
    bringUp();
    int first = 0, second = 0;
    mcp->cmdStartMotor([&](const Bytes&) { ++first; });
    mcp->cmdStartMotor([&](const Bytes&) { ++second; });
    EXPECT_EQ(mcp->pendingResponses(mcp::kStartMotor), 1u);
    deliver(responsePacket({0, 0x19, 0x00}));
    deliver(responsePacket({0, 0x19, 0x00}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 24, hash: 0)"));
    loop.advanceBy(6 * kSeconds);
    EXPECT_EQ(first + second, 1);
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
        loop.advanceBy(500 * kMillis);  // so no sweep runs within the request's first 2 s
        int calls = 0;
        mcp->cmdStartMotor([&](const Bytes&) { ++calls; });
        loop.advanceBy(c.age);
        deliver(concat({drivePing(), responsePacket({0, 0x19, 0x00})}));
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
        EXPECT_EQ(mcp->pendingResponses(mcp::kStartMotor), 0u);
        EXPECT_EQ(
            logged("W",
                   "响应超时(cmd: 24, hash: 0, diff: 0:00:02.000000, timeout: 0:00:02.000000)"),
            !c.delivered);
        loop.advanceBy(4 * kSeconds);
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
    }
}

TEST_F(CommandLayer, AnswerWithoutAWaitingEntryIsDropped) {
    bringUp();
    int calls = 0;
    mcp->cmdGetDataElements({0x49, 0x00}, 4, [&](const Bytes&) { ++calls; });
    deliver(responsePacket({0, 0x10 | 1, 0x50}));  // code 16, tag 5
    deliver(responsePacket({0, 0x21, 0x00}));      // code 32: nothing ever asked
    deliver(responsePacket({0, 0x17, 0xF0}));      // code 16 with motor bits set, tag 15
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 16, hash: 5)"));
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 32)"));
    EXPECT_TRUE(logged("W", "没有响应处理回调(cmd: 16, hash: 15)"));
    EXPECT_EQ(mcp->pendingResponses(mcp::kGetDataElements), 1u);
}

TEST_F(CommandLayer, UnansweredRequestGetsItsEmptyReplyBetweenTwoAndFourSecondsLater) {
    for (Micros offset : {Micros{0}, Micros{1}, 1 * kSeconds, 2 * kSeconds - 1}) {
        SCOPED_TRACE(offset);
        SetUp();  // the link timer ticks every 2 s from here
        bringUp();
        loop.advanceBy(offset);
        const Micros asked = loop.now();
        Micros repliedAt = -1;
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
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured);
        SetUp();
        const Micros t0 = loop.now();
        socket->completeConnect(true);
        if (configured)
            deliver(driveBeacon());
        socket->sent.clear();
        int replies = 0;
        Micros repliedAt = 0;
        mcp->cmdStartMotor([&](const Bytes& r) {
            EXPECT_TRUE(r.empty());
            ++replies;
            repliedAt = loop.now();
        });
        EXPECT_EQ(errors, std::vector<int>{15});
        EXPECT_TRUE(socket->sent.empty());
        EXPECT_TRUE(logged("V", "_sendCmd(cmd: [25, 0])"));
        loop.advanceBy(10 * kSeconds);
        EXPECT_EQ(replies, 1);
        EXPECT_GT(repliedAt - t0, 2 * kSeconds);
        EXPECT_LE(repliedAt - t0, 4 * kSeconds);
        std::vector<Bytes> sent = socket->sentBytes();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), aspep::framePacket(9, Bytes{0x19, 0})), 0);
    }
}

TEST_F(CommandLayer, HandlerMayAskAgainUnderItsOwnCodeAndTag) {
    bringUp();
    int polls = 0;
    std::function<void(const Bytes&)> poll = [&](const Bytes&) {
        ++polls;
        mcp->cmdGetDataElements({0x49, 0x00}, 1, poll);
    };
    mcp->cmdGetDataElements({0x49, 0x00}, 1, poll);
    deliver(responsePacket({7, 0, 0x11, 0x10}));
    EXPECT_EQ(polls, 1);
    ASSERT_EQ(mcp->pendingResponses(mcp::kGetDataElements),
              1u);                 // the new request survives the answer
    loop.advanceBy(4 * kSeconds);  // unanswered: the sweep calls it ...
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(mcp->pendingResponses(mcp::kGetDataElements),
              1u);  // ... and its new request survives the sweep
}

TEST_F(CommandLayer, DataLogPacketsAreSplitIntoTimestampDataAndTrailer) {
    bringUp();
    deliver(dataPacket({0x04, 0x03, 0x02, 0x01, 0x34, 0x12}));
    deliver(dataPacket({0x10, 0x00, 0x00, 0x80, 1, 2, 3, 4, 0xFF, 0xFF}));
    deliver(dataPacket({1, 2, 3, 4, 5}));
    ASSERT_EQ(dataLogs.size(), 2u);
    EXPECT_EQ(dataLogs[0], std::make_tuple(0x01020304u, std::uint16_t{0x1234}, Bytes{}));
    EXPECT_EQ(dataLogs[1], std::make_tuple(0x80000010u, std::uint16_t{0xFFFF}, Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(logged("W", "收到的DataLog数据不正确(rxPacket: [1, 2, 3, 4, 5])"));
}

TEST_F(CommandLayer, ConfigItemsPackKeyThenFourBytes) {
    bringUp();
    mcp->cmdUserSetConfigs(
        {{1, std::int64_t{-1}}, {200, std::int64_t{3}}, {5, 2.9}, {5, std::int64_t{1} << 40}},
        ignore);
    ASSERT_EQ(socket->sent.size(), 1u);
    const Bytes& packet = socket->sent[0].bytes;
    EXPECT_EQ(Bytes(packet.begin() + 7, packet.end()),
              (Bytes{1,   0xFF, 0xFF, 0xFF, 0xFF,     // int32 -1
                     200, 0x00, 0x00, 0x40, 0x40,     // float 3.0
                     5,   0x02, 0x00, 0x00, 0x00,     // a real under an integer key: cut to 2
                     5,   0xFF, 0xFF, 0xFF, 0x7F}));  // held within the int32 range
    EXPECT_TRUE(
        logged("D", "cmdUserSetConfigs(configItems: {1: -1, 200: 3, 5: 2.9, 5: 1099511627776})"));
}

}  // namespace
}  // namespace rovanta::testing
