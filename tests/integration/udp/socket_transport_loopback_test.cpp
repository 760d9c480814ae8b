#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <vector>

#include "fake_transport.h"
#include "link/aspep.h"
#include "link/motor_control_protocol.h"
#include "link/socket_transport.h"
#include "qt/qt_datagram_socket.h"
#include "qt/qt_event_loop.h"

using namespace rovanta;

namespace {

constexpr int kWaitMs = 3000;

QByteArray toQt(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The loop, telling whether one of its tasks (posted or timed) is running: what runs outside them
// runs from the socket's own reading.
class WatchedLoop final : public EventLoop {
public:
    explicit WatchedLoop(EventLoop& inner) : _inner(inner) {}
    Micros now() const override { return _inner.now(); }
    Micros wallClock() const override { return _inner.wallClock(); }
    void post(Task task) override { _inner.post(marked(std::move(task))); }
    TimerId startTimer(Micros delay, Task task) override {
        return _inner.startTimer(delay, marked(std::move(task)));
    }
    TimerId startPeriodic(Micros period, Task task) override {
        return _inner.startPeriodic(period, marked(std::move(task)));
    }
    void cancel(TimerId id) override { _inner.cancel(id); }

    int tasksRunning = 0;

private:
    Task marked(Task task) {
        return [this, task = std::move(task)] {
            ++tasksRunning;
            task();
            --tasksRunning;
        };
    }
    EventLoop& _inner;
};

// The transport against a peer socket standing in for the drive, all on 127.0.0.0/8.
class SocketTransportLoopbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "integration_udp";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    // The application goes before the program's exit handlers, while Qt's own globals still live.
    static void TearDownTestSuite() {
        if (!app)
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(drive.bind(QHostAddress(QHostAddress::LocalHost), 0));
        localPort = freePort();
        ASSERT_NE(localPort, 0);
        transport = std::make_unique<SocketTransport>(
            loop, chinese, LinkSettings{"127.0.0.1", drive.localPort(), localPort},
            qtDatagramSocketFactory(loop));
    }

    // A port nothing is bound to right now.
    static std::uint16_t freePort() {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
            return 0;
        return probe.localPort();
    }

    void connectTransport() {
        std::optional<bool> opened;
        transport->connect(
            [this](const Bytes& chunk, bool isSerial) {
                EXPECT_FALSE(isSerial);
                received.push_back(chunk);
            },
            [&](bool flag) { opened = flag; }, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value() && transport->isConnected(); },
                                    kWaitMs));
        EXPECT_EQ(opened, true);
    }

    static inline std::unique_ptr<QCoreApplication> app;
    QtEventLoop loop;
    CBLocalizations chinese{true};
    QUdpSocket drive;
    std::uint16_t localPort = 0;
    std::unique_ptr<SocketTransport> transport;
    std::vector<Bytes> received;
};

TEST_F(SocketTransportLoopbackTest, DatagramsTravelBothWaysAndOneFromAnotherAddressIsDropped) {
    connectTransport();

    transport->send({0x49, 0x00, 0x00, 0x70});
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive.hasPendingDatagrams(); }, kWaitMs));
    QNetworkDatagram out = drive.receiveDatagram();
    EXPECT_EQ(out.data(), toQt({0x49, 0x00, 0x00, 0x70}));
    EXPECT_EQ(out.senderPort(), localPort);
    EXPECT_EQ(out.senderAddress().toIPv4Address(),
              QHostAddress(QHostAddress::LocalHost).toIPv4Address());

    // Another host on the loopback net writes first; only the drive's datagram may arrive.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0)) << "127.0.0.2 must be usable";
    ASSERT_EQ(stranger.writeDatagram(toQt({9, 9, 9}), QHostAddress::LocalHost, localPort), 3);
    const Bytes twoPackets{0x49, 0x00, 0x00, 0x70, 0x49, 0x00, 0x00, 0x70};
    ASSERT_EQ(drive.writeDatagram(toQt(twoPackets), QHostAddress::LocalHost, localPort), 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, kWaitMs));
    // Loopback keeps the order of the two writes, so the stranger's datagram was read first.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], twoPackets);

    transport->disconnect();
    EXPECT_FALSE(transport->isConnected());
    // Once closed the port is free again, and a new connect binds it afresh.
    connectTransport();
    ASSERT_EQ(drive.writeDatagram(toQt({1}), QHostAddress::LocalHost, localPort), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, kWaitMs));
    EXPECT_EQ(received[1], Bytes{1});
}

TEST_F(SocketTransportLoopbackTest, APortHeldExclusivelyByAnotherSocketLeavesTheTransportUnbound) {
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(QHostAddress::AnyIPv4), localPort,
                            QAbstractSocket::DontShareAddress));
    std::optional<bool> opened;
    transport->connect(
        nullptr, [&](bool flag) { opened = flag; }, nullptr);
    // Tasks run in the order posted: once this one has run, the binding's outcome has too.
    bool settled = false;
    loop.post([&] { loop.post([&] { settled = true; }); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled && opened.has_value(); }, kWaitMs));
    EXPECT_EQ(opened, true);
    EXPECT_FALSE(transport->isConnected());
}

TEST_F(SocketTransportLoopbackTest, TheSocketIsBoundWithTheLinkOptions) {
    QtDatagramSocket socket(loop);
    std::optional<std::optional<std::string>> outcome;
    DatagramSocket::BindOptions options;
    options.port = localPort;
    ASSERT_FALSE(
        socket.bind(options, [&](const std::optional<std::string>& error) { outcome = error; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kWaitMs));
    ASSERT_FALSE(outcome->has_value()) << **outcome;
    EXPECT_EQ(socket.localPort(), localPort);

    auto option = [&](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(
            ::getsockopt(static_cast<int>(socket.nativeDescriptor()), level, name, &value, &size),
            0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(option(SOL_SOCKET, SO_REUSEPORT), 0);
    EXPECT_EQ(option(IPPROTO_IP, IP_TTL), 1);

    // A datagram that cannot be addressed reports 0 sent and no socket error.
    bool errored = false;
    socket.listen(nullptr, [&](const std::string&) { errored = true; });
    EXPECT_EQ(socket.sendTo(Bytes{1}, "not an address", 4001), 0u);
    EXPECT_EQ(socket.sendTo(Bytes{1, 2}, "127.0.0.1", drive.localPort()), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive.hasPendingDatagrams(); }, kWaitMs));
    EXPECT_FALSE(errored);
    socket.close();
    EXPECT_EQ(socket.sendTo(Bytes{1}, "127.0.0.1", drive.localPort()), 0u);
}

// After a quiet spell a datagram is handed on at once; what follows within the batch window waits
// for the window's end and is handed on in one turn, in order, unless a send asks for an answer.
// The window is long here so that a slow machine cannot split the batch.
TEST_F(SocketTransportLoopbackTest, DatagramsThatFollowOneAnotherAreHandedOnInOneTurn) {
    constexpr Micros kWindow = 1000 * kMillis;
    constexpr int kAtOnceMs = 400;
    QtDatagramSocket socket(loop, kWindow, kWindow);
    std::optional<std::optional<std::string>> outcome;
    DatagramSocket::BindOptions options;
    options.port = localPort;
    ASSERT_FALSE(
        socket.bind(options, [&](const std::optional<std::string>& error) { outcome = error; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kWaitMs));
    ASSERT_FALSE(outcome->has_value()) << **outcome;

    // Each datagram notes the turn it was handed on in: a task posted by the first of a turn
    // closes the turn.
    int turn = 0;
    bool turnOpen = false;
    std::vector<std::pair<Bytes, int>> got;
    socket.listen(
        [&](const Bytes& datagram, const std::string& source, std::uint16_t) {
            EXPECT_EQ(source, "127.0.0.1");
            got.emplace_back(datagram, turn);
            if (!turnOpen) {
                turnOpen = true;
                loop.post([&] {
                    turnOpen = false;
                    ++turn;
                });
            }
        },
        nullptr);
    auto write = [&](std::uint8_t b) {
        ASSERT_EQ(drive.writeDatagram(toQt({b}), QHostAddress::LocalHost, localPort), 1);
    };

    write(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 1; }, kAtOnceMs));
    write(2);
    QTest::qWait(100);  // the loop turns meanwhile; the second datagram is held
    EXPECT_EQ(got.size(), 1u);
    write(3);
    write(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 4; }, kWaitMs));
    EXPECT_EQ(got[1].first, Bytes{2});
    EXPECT_EQ(got[2].first, Bytes{3});
    EXPECT_EQ(got[3].first, Bytes{4});
    EXPECT_GT(got[1].second, got[0].second);
    EXPECT_EQ(got[2].second, got[1].second);
    EXPECT_EQ(got[3].second, got[1].second);
    EXPECT_EQ(socket.batchesRead(), 2u);

    // A window runs again after that batch; a send ends it, so the answer comes at once, and so
    // does the next datagram: the answer may come after a datagram of the stream.
    ASSERT_EQ(socket.sendTo(Bytes{9}, "127.0.0.1", drive.localPort()), 1u);
    write(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 5; }, kAtOnceMs));
    write(6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 6; }, kAtOnceMs));
    EXPECT_GT(got[5].second, got[4].second);

    // Quiet again after the answer's wait: the next datagram comes at once and opens a window.
    QTest::qWait(static_cast<int>(2 * kWindow / kMillis));
    write(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 7; }, kAtOnceMs));
    write(8);
    QTest::qWait(100);
    EXPECT_EQ(got.size(), 7u);  // held by the window
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 8; }, kWaitMs));
}

// The link parses the drive's datagrams in the turn that reads them: a data-log record reaches
// its listener from inside the socket's reading, not from a step posted to the loop. A burst
// held by the window comes in one such turn.
TEST_F(SocketTransportLoopbackTest, TheDrivesDatagramsAreParsedInTheTurnThatReadsThem) {
    WatchedLoop watched(loop);
    auto socketOwned = std::make_unique<SocketTransport>(
        watched, chinese, LinkSettings{"127.0.0.1", drive.localPort(), localPort},
        qtDatagramSocketFactory(watched, 300 * kMillis));
    SocketTransport* socket = socketOwned.get();
    MotorControlProtocol link(watched, chinese, std::move(socketOwned),
                              std::make_unique<FakeTransport>(watched, /*isSerial=*/true));
    struct Record {
        std::uint32_t timestamp;
        bool fromALoopTask;
    };
    std::vector<Record> records;
    link.setCallbacks(
        nullptr, nullptr, nullptr, nullptr,
        [&](std::uint32_t timestamp, std::uint16_t, const Bytes&) {
            records.push_back({timestamp, watched.tasksRunning > 0});
        },
        nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket->isConnected(); }, kWaitMs));
    ASSERT_TRUE(socket->endsBatches());

    auto write = [&](std::uint8_t timestamp) {
        const Bytes packet =
            aspep::framePacket(aspep::kData, Bytes{timestamp, 0, 0, 0, 5, 6, 0, 0});
        ASSERT_EQ(drive.writeDatagram(toQt(packet), QHostAddress::LocalHost, localPort),
                  static_cast<qint64>(packet.size()));
    };
    write(1);  // handed on at once, and a window begins
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.size() == 1; }, kWaitMs));
    write(2);
    write(3);
    write(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.size() == 4; }, kWaitMs));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].timestamp, i + 1);
        EXPECT_FALSE(records[i].fromALoopTask) << "record " << i + 1;
    }
}

// A send from the end of a batch stops the window that the batch began, as any send does, so the
// answer to it is handed on at once.
TEST_F(SocketTransportLoopbackTest, ASendFromTheEndOfABatchLetsItsAnswerThroughAtOnce) {
    constexpr Micros kWindow = 1000 * kMillis;
    constexpr int kAtOnceMs = 400;
    QtDatagramSocket socket(loop, kWindow, kWindow);
    std::optional<std::optional<std::string>> outcome;
    DatagramSocket::BindOptions options;
    options.port = localPort;
    ASSERT_FALSE(
        socket.bind(options, [&](const std::optional<std::string>& error) { outcome = error; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kWaitMs));
    ASSERT_FALSE(outcome->has_value()) << **outcome;
    std::vector<Bytes> got;
    socket.listen(
        [&](const Bytes& datagram, const std::string&, std::uint16_t) { got.push_back(datagram); },
        nullptr);
    int ends = 0;
    ASSERT_TRUE(socket.listenForBatchEnds([&] {
        if (++ends == 1) {
            EXPECT_EQ(socket.sendTo(Bytes{9}, "127.0.0.1", drive.localPort()), 1u);
        }
    }));

    ASSERT_EQ(drive.writeDatagram(toQt({1}), QHostAddress::LocalHost, localPort), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, kAtOnceMs));
    ASSERT_EQ(drive.writeDatagram(toQt({2}), QHostAddress::LocalHost, localPort), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, kAtOnceMs));
    EXPECT_EQ(ends, 2);
}

// The receiver may close the link from the end of a batch (a failover) or destroy it (the link
// rebuilt): the socket that read the batch, inside whose reading this runs, touches nothing of
// itself afterwards, and nothing more arrives.
TEST_F(SocketTransportLoopbackTest, TheEndOfABatchMayCloseOrDestroyTheTransportThatReadIt) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "disconnected");
        transport = std::make_unique<SocketTransport>(
            loop, chinese, LinkSettings{"127.0.0.1", drive.localPort(), localPort},
            qtDatagramSocketFactory(loop));
        received.clear();
        int ends = 0;
        transport->setBatchEnd([&] {
            ++ends;
            if (destroy)
                transport.reset();
            else
                transport->disconnect();
        });
        connectTransport();
        ASSERT_TRUE(transport->endsBatches());
        ASSERT_EQ(drive.writeDatagram(toQt({1}), QHostAddress::LocalHost, localPort), 1);
        ASSERT_EQ(drive.writeDatagram(toQt({2}), QHostAddress::LocalHost, localPort), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, kWaitMs));
        ASSERT_GE(received.size(), 1u);
        EXPECT_EQ(received[0], Bytes{1});
        const std::size_t got = received.size();
        // What the socket left behind (its notifier and timer, deleted later) goes meanwhile.
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(received.size(), got);
        EXPECT_EQ(transport == nullptr, destroy);
        if (transport) {
            EXPECT_FALSE(transport->isConnected());
        }
    }
}

}  // namespace
