/*
 * Drives a SocketTransport against a fake datagram network on a virtual clock, where the test
 * decides when a binding completes, what arrives and how many bytes a send takes. Unlike a serial
 * link, connect reports success as soon as the binding is started, and the link counts as
 * connected only when the binding has completed. The tests therefore go through connect,
 * completeBind and a loop run in that order, and many of them act between these steps. They also
 * cover which datagrams are let through, how sends are spaced, and that closed or replaced sockets
 * have no further effect.
 */
#include "link/socket_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/virtual_event_loop.h"
#include "fake_datagram_socket.h"
#include "log_lines.h"
#include "records/debug_logger.h"

using namespace rovanta;
using rovanta::testing::FakeDatagramNet;

namespace {

// Tests work with the default settings unless they call make again, and their datagrams show that
// the drive is then expected at 192.168.4.1.
class SocketTransportTest : public ::testing::Test, protected LogLineChecks {
protected:
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::verbose);
        DebugLogger::clear();
        make(LinkSettings{});
    }
    void TearDown() override { DebugLogger::resetLevel(LogLevel::info); }

    void make(const LinkSettings& settings) {
        // The old transport goes first because its socket factory came from the net that the next
        // line replaces.
        transport.reset();
        net = std::make_unique<FakeDatagramNet>(loop);
        transport = std::make_unique<SocketTransport>(loop, chinese, settings, net->factory());
    }
    std::optional<bool> connect() {
        std::optional<bool> result;
        transport->connect(
            [this](const Bytes& chunk, bool isSerial) {
                received.push_back({chunk, isSerial});
            },
            [&result](bool opened) { result = opened; },
            [](const std::string&) { ADD_FAILURE() << "failed is never used"; });
        loop.runUntilIdle();
        return result;
    }
    // Connects, completes the binding and lets the spacing window pass.
    void bind() {
        // True says only that the binding has started; completeBind and the loop run inside
        // advanceBy finish it. The 100 ms also carry the clock past the spacing window, so the
        // first send of a test leaves at once.
        ASSERT_EQ(connect(), true);
        net->completeBind(net->last());
        loop.advanceBy(100 * kMillis);
        ASSERT_TRUE(transport->isConnected());
        DebugLogger::clear();
    }

    // Destroyed in reverse order of declaration: the transport goes before the net that supplied
    // its sockets, and the loop goes last.
    VirtualEventLoop loop;
    CBLocalizations chinese{true};
    std::unique_ptr<FakeDatagramNet> net;
    std::unique_ptr<SocketTransport> transport;
    std::vector<std::pair<Bytes, bool>> received;
};

TEST_F(SocketTransportTest, ConnectCompletesWithTrueBeforeTheBindingWhichThenConnects) {
    // The first port is where the drive listens and the second is the local one to bind, so the
    // options below must show 4002.
    make(LinkSettings{"192.168.4.1", 4001, 4002});
    EXPECT_TRUE(transport->isAvailable());
    EXPECT_EQ(connect(), true);
    EXPECT_FALSE(transport->isConnected());
    auto socket = net->last();
    ASSERT_TRUE(socket && socket->options);
    EXPECT_EQ(socket->options->port, 4002);
    EXPECT_TRUE(socket->options->reuseAddress);
    EXPECT_FALSE(socket->options->reusePort);
    EXPECT_EQ(socket->options->timeToLive, 1);

    // Before the binding completes a send writes nothing and logs nothing.
    transport->send({1, 2});
    // A whole second shows that the packet was dropped and not merely delayed until the binding
    // completes.
    loop.advanceBy(kSeconds);
    EXPECT_EQ(socket->sendAttempts, 0);
    EXPECT_TRUE(logLines().empty());

    net->completeBind(socket);
    loop.runUntilIdle();
    EXPECT_TRUE(transport->isConnected());
    EXPECT_EQ(logLines(), std::vector<std::string>{"I 连接socket成功!"});
}

TEST_F(SocketTransportTest, OnlyDatagramsFromTheDriveAddressReachTheReceiveEntryWhole) {
    bind();
    auto socket = net->last();
    // Two packets in one datagram stay one chunk; the packet layer splits them.
    const Bytes twoPackets{0x49, 0x00, 0x00, 0x70, 0x49, 0x00, 0x00, 0x70};
    // Only the sender's address decides: the datagram from port 5555 gets through, while another
    // address, or text that is no address, is dropped without a log line. The false in each pair
    // marks the chunk as not serial.
    net->deliver(socket, twoPackets, "192.168.4.1", 4001);
    net->deliver(socket, {9, 9}, "192.168.4.2", 4001);
    net->deliver(socket, {8}, "10.0.0.1", 4001);
    net->deliver(socket, {7}, "not an address", 4001);
    net->deliver(socket, {6}, "192.168.4.1", 5555);
    loop.runUntilIdle();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::pair<Bytes, bool>{twoPackets, false}));
    EXPECT_EQ(received[1], (std::pair<Bytes, bool>{{6}, false}));
    EXPECT_TRUE(logLines().empty());
}

// The end of a batch of datagrams is passed on so the packet layer can parse the batch at once,
// but only when the drive spoke in it, and only from a socket that tells its batch ends.
TEST_F(SocketTransportTest, ABatchEndIsPassedOnWhenTheDriveSpokeInTheBatch) {
    for (bool socketTells : {true, false}) {
        SCOPED_TRACE(socketTells ? "the socket tells its batch ends" : "it does not");
        make(LinkSettings{});
        // Set after make, which creates a new net, and before bind, which creates the socket that
        // reads it.
        net->endsBatches = socketTells;
        int ends = 0;
        transport->setBatchEnd([&ends] { ++ends; });
        // The answer depends on the bound socket: false before there is one, then whatever the
        // socket offers, and false again after the disconnect.
        EXPECT_FALSE(transport->endsBatches());
        bind();
        EXPECT_EQ(transport->endsBatches(), socketTells);
        auto socket = net->last();
        net->deliver(socket, {9}, "192.168.4.2", 4001);  // a stranger's batch
        net->endBatch(socket);
        loop.runUntilIdle();
        EXPECT_EQ(ends, 0);
        // A mixed batch: one chunk from the drive is enough to pass its end on. The second
        // endBatch adds nothing because the first used up that mark, so the count is 1 and not 2.
        net->deliver(socket, {9}, "192.168.4.2", 4001);
        net->deliver(socket, {1}, "192.168.4.1", 4001);
        net->endBatch(socket);
        net->endBatch(socket);  // nothing of the drive's since
        loop.runUntilIdle();
        EXPECT_EQ(ends, socketTells ? 1 : 0);
        transport->disconnect();
        EXPECT_FALSE(transport->endsBatches());
    }
}

TEST_F(SocketTransportTest,
       AFailedBindingLeavesItUnconnectedSilentlyAndTheNextConnectMakesANewSocket) {
    EXPECT_EQ(connect(), true);
    auto first = net->last();
    // The connect has already completed with true, so this failure reaches the caller only through
    // isConnected staying false.
    net->completeBind(first, "Address already in use");
    loop.runUntilIdle();
    EXPECT_FALSE(transport->isConnected());
    EXPECT_TRUE(first->closed);
    EXPECT_TRUE(logLines().empty());

    EXPECT_EQ(connect(), true);
    ASSERT_EQ(net->sockets.size(), 2u);
    net->completeBind(net->last());
    loop.runUntilIdle();
    EXPECT_TRUE(transport->isConnected());
}

TEST_F(SocketTransportTest, ABindingThatCannotStartIsLoggedAndCompletesWithFalse) {
    // Here the binding fails while it is being started, before connect has completed. That is why
    // this error, unlike a late one, gives false and a log line.
    net->bindStartError = "socket: Too many open files";
    EXPECT_EQ(connect(), false);
    EXPECT_FALSE(transport->isConnected());
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"E 连接socket出现异常, error: socket: Too many open files"});
}

TEST_F(SocketTransportTest, ASocketErrorClosesTheSocketAndLogsItAndTheNextConnectBindsAFreshOne) {
    bind();
    auto first = net->last();
    net->fail(first, "Network is unreachable");
    net->deliver(first, {1}, "192.168.4.1", 4001);  // after the error: dropped with the socket
    loop.runUntilIdle();
    EXPECT_TRUE(first->closed);
    EXPECT_TRUE(first->destroyed);
    EXPECT_FALSE(transport->isConnected());
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"E socket出现错误, error: Network is unreachable"});

    bind();
    EXPECT_EQ(net->sockets.size(), 2u);
    EXPECT_FALSE(net->last()->closed);
}

TEST_F(SocketTransportTest, DisconnectClosesTheSocketAndGivesUpABindingUnderWay) {
    transport->disconnect();
    EXPECT_FALSE(transport->isConnected());
    EXPECT_EQ(logLines(), std::vector<std::string>{"W socket连接断开!"});

    bind();
    transport->disconnect();
    EXPECT_TRUE(net->last()->closed);
    EXPECT_FALSE(transport->isConnected());

    // A binding that completes after the disconnect no longer connects.
    EXPECT_EQ(connect(), true);
    // Kept so that the binding can be completed after the disconnect has given it up.
    auto late = net->last();
    transport->disconnect();
    net->completeBind(late);
    loop.runUntilIdle();
    EXPECT_FALSE(transport->isConnected());
    EXPECT_TRUE(late->closed);
}

TEST_F(SocketTransportTest, EachConnectBindsOneNewSocketAndClosesTheOnesBeforeIt) {
    bind();
    auto first = net->last();
    EXPECT_EQ(connect(), true);
    auto second = net->last();
    EXPECT_TRUE(first->closed);
    // The new connect closes the working socket at once, so there is no link until the new binding
    // completes.
    EXPECT_FALSE(transport->isConnected());

    // A newer connect supersedes a binding still under way; its late completion is ignored.
    EXPECT_EQ(connect(), true);
    auto third = net->last();
    EXPECT_TRUE(second->closed);
    net->completeBind(second);
    loop.runUntilIdle();
    EXPECT_FALSE(transport->isConnected());
    net->completeBind(third);
    loop.runUntilIdle();
    EXPECT_TRUE(transport->isConnected());
    EXPECT_EQ(net->sockets.size(), 3u);
}

TEST_F(SocketTransportTest, DatagramsAreSpacedByRequestAndGoToTheDrive) {
    struct Case {
        const char* what;
        std::vector<Micros> requests;
        std::vector<Micros> sent;
    };
    // A send requested too soon leaves 20 ms after its own request: 5 + 20 = 25 ms, and 1 ms and 2
    // ms become 21 and 22.
    const Case cases[] = {
        {"5 ms apart", {0, 5 * kMillis}, {0, 25 * kMillis}},
        {"25 ms apart", {0, 25 * kMillis}, {0, 25 * kMillis}},
        {"0, 1 and 2 ms", {0, 1 * kMillis, 2 * kMillis}, {0, 21 * kMillis, 22 * kMillis}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make(LinkSettings{"127.0.0.1", 5001, 5002});
        bind();
        Micros start = loop.now();
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            loop.advanceBy(start + c.requests[i] - loop.now());
            transport->send({static_cast<std::uint8_t>(i)});
        }
        loop.advanceBy(100 * kMillis);
        std::vector<Micros> sent;
        for (const auto& datagram : net->last()->sent) {
            sent.push_back(datagram.at - start);
            EXPECT_EQ(datagram.address, "127.0.0.1");
            EXPECT_EQ(datagram.port, 5001);
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(SocketTransportTest, AnUnspacedSendLeavesAtOnceAndStillSpacesTheNextSend) {
    transport->sendUnspaced({9});  // not bound yet: dropped without a word
    bind();
    Micros start = loop.now();
    transport->send({1});
    loop.advanceBy(5 * kMillis);
    transport->sendUnspaced({2});  // 5 ms after a request: a send would wait 20 ms
    // Checked without running the loop in between, so the datagram left inside the call itself.
    EXPECT_EQ(net->last()->sent.size(), 2u);
    loop.advanceBy(5 * kMillis);
    // Requested at 10 ms, within 20 ms of the sends before it, so it leaves at 10 + 20 = 30 ms.
    transport->send({3});
    loop.advanceBy(100 * kMillis);

    std::vector<std::pair<Micros, Bytes>> sent;
    for (const auto& datagram : net->last()->sent)
        sent.push_back({datagram.at - start, datagram.bytes});
    EXPECT_EQ(sent, (std::vector<std::pair<Micros, Bytes>>{
                        {0, {1}}, {5 * kMillis, {2}}, {30 * kMillis, {3}}}));
    EXPECT_TRUE(logged("V", "socket传输成功!(retry: 1, dataLength: 1, data: [2])"));
}

TEST_F(SocketTransportTest, SendLogsItsOutcomeAfterAtMostFiftyAttempts) {
    bind();
    // Two attempts take nothing and the third takes the whole datagram, so the log says "retry:
    // 3".
    net->sendPlan = {0, 0};
    transport->send({1, 2});
    loop.runUntilIdle();
    EXPECT_EQ(net->last()->sendAttempts, 3);

    loop.advanceBy(100 * kMillis);
    // 60 refusals outlast the limit of 50. The counter keeps running over both packets, hence 3 +
    // 50.
    net->sendPlan.assign(60, 0);
    transport->send({3, 4});
    loop.runUntilIdle();
    EXPECT_EQ(net->last()->sendAttempts, 3 + 50);
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "V socket传输成功!(retry: 3, dataLength: 2, data: [1, 2])",
                              "W socket传输出错!(sent: 0, dataLength: 2, data: [3, 4])",
                          }));
}

TEST_F(SocketTransportTest, NothingLeftOnTheLoopTouchesADestroyedTransport) {
    bind();
    auto bound = net->last();
    transport->send({1});
    transport->send({2});  // deferred
    net->deliver(bound, {3}, "192.168.4.1", 4001);
    std::optional<bool> completed;
    transport->connect(
        nullptr, [&](bool opened) { completed = opened; }, nullptr);
    // The second socket, whose completed binding is still waiting on the loop when the transport
    // goes. Both it and the earlier bound one must be destroyed with the transport, and neither
    // the completion nor the chunk may run afterwards.
    auto binding = net->last();
    net->completeBind(binding);
    transport.reset();
    EXPECT_TRUE(bound->destroyed);
    EXPECT_TRUE(binding->destroyed);
    DebugLogger::clear();
    loop.advanceBy(kSeconds);
    EXPECT_FALSE(completed.has_value());
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(logLines().empty());
}

}  // namespace
