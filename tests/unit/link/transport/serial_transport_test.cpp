/*
 * Drives a SerialTransport against an in-memory serial bus and a virtual clock, so that opening,
 * receiving, spacing and failing can be checked without hardware and to the microsecond. A typical
 * test builds the transport, runs the loop so that the preferences store arrives, stores a port
 * name and connects. The fake bus records what was opened and written, and posts chunks and errors
 * back through the loop. The chosen port lives in the store, so tests change it there while a port
 * is open and watch how the transport reacts. Log lines are compared as whole texts, which makes
 * their wording and order part of what is tested.
 */
#include "link/serial_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/virtual_event_loop.h"
#include "fake_serial_port.h"
#include "log_lines.h"
#include "records/debug_logger.h"

using namespace rovanta;
using rovanta::testing::FakeSerialBus;
using rovanta::testing::FakeSerialPortApi;

namespace {

// Holds one loop, store and bus for the helpers. The table tests replace the bus for each case but
// keep the store and the clock, so a stored choice and the time already passed carry over from
// case to case.
class SerialTransportTest : public ::testing::Test, protected LogLineChecks {
protected:
    static constexpr const char* kUsb0 = "/dev/ttyUSB0";
    static constexpr const char* kUsb1 = "/dev/ttyUSB1";

    void SetUp() override {
        // The logger is static, so its level and lines outlive a test and have to be set afresh.
        // Verbose is needed for the V lines that a successful send writes.
        DebugLogger::resetLevel(LogLevel::verbose);
        DebugLogger::clear();
        bus->ports = {kUsb0, kUsb1};
    }
    void TearDown() override { DebugLogger::resetLevel(LogLevel::info); }

    // Builds the transport and lets the preferences store arrive.
    SerialTransport& make() { return make(chinese); }
    // The loop runs before returning because the transport stores "unknown" when the preferences
    // arrive without a choice. A test that wants the key absent must therefore remove it after
    // this call, not before. On a second call the old transport is destroyed only once the new one
    // has been built.
    SerialTransport& make(const CBLocalizations& localizations) {
        transport = std::make_unique<SerialTransport>(loop, localizations, prefs,
                                                      std::make_unique<FakeSerialPortApi>(bus));
        loop.runUntilIdle();
        return *transport;
    }
    // Writes to the store without telling the transport, which notices the new name at its next
    // check or connect.
    void choose(const std::string& name) { prefs->setString("selectedSerialDevice", name); }
    // connect() with a receive entry that records chunks; returns the completion flag.
    std::optional<bool> connect() {
        // Stays empty if the completion is never called, so comparing it with true or false also
        // catches a missing call. The completion holds a reference to this local, which is why the
        // loop has to run before the method returns.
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
    // Chooses and opens a port, then lets the spacing window of the opening pass.
    void openPort(const std::string& name = kUsb0) {
        choose(name);
        // A fatal assertion leaves only this helper, so after a failed connect the calling test
        // still runs on.
        ASSERT_EQ(connect(), true);
        // 100 ms is well past the 20 ms window, so the first send of the calling test leaves
        // without delay. The lines logged while opening are dropped so that tests can compare the
        // whole log.
        loop.advanceBy(100 * kMillis);
        DebugLogger::clear();
    }

    // Declared first and so destroyed last, after the store, the bus and the transport that were
    // given it.
    VirtualEventLoop loop;
    CBLocalizations chinese{true};
    std::shared_ptr<InMemoryPreferencesStore> prefs =
        std::make_shared<InMemoryPreferencesStore>(&loop);
    std::shared_ptr<FakeSerialBus> bus = std::make_shared<FakeSerialBus>(loop);
    std::unique_ptr<SerialTransport> transport;
    std::vector<std::pair<Bytes, bool>> received;
};

TEST_F(SerialTransportTest, StoresUnknownAsTheChoiceOnceThePreferencesArriveAndKeepsAnExistingOne) {
    // Built by hand instead of with make(), because the next checks need the moment before the
    // loop delivers the store.
    transport = std::make_unique<SerialTransport>(loop, chinese, prefs,
                                                  std::make_unique<FakeSerialPortApi>(bus));
    EXPECT_FALSE(prefs->contains("selectedSerialDevice"));
    // Before the store arrives nothing can be chosen, even with ports present.
    EXPECT_FALSE(transport->isAvailable());
    EXPECT_FALSE(transport->isConnected());
    loop.runUntilIdle();
    EXPECT_EQ(prefs->getString("selectedSerialDevice"), "unknown");
    // "unknown" never names a listed port.
    EXPECT_FALSE(transport->isAvailable());

    // This store already holds a port name when it arrives, so the default must not overwrite it,
    // and the port counts as available with no further step.
    auto stored = std::make_shared<InMemoryPreferencesStore>(&loop);
    stored->setString("selectedSerialDevice", kUsb1);
    SerialTransport other(loop, chinese, stored, std::make_unique<FakeSerialPortApi>(bus));
    loop.runUntilIdle();
    EXPECT_EQ(stored->getString("selectedSerialDevice"), kUsb1);
    EXPECT_TRUE(other.isAvailable());
}

TEST_F(SerialTransportTest, IsAvailableOnlyWhileTheChosenPortIsListedAndClearsConnectedOtherwise) {
    struct Case {
        const char* what;
        std::vector<std::string> ports;
        std::optional<std::string> choice;  // nullopt: key removed
        bool available;
    };
    const Case cases[] = {
        {"chosen port listed", {kUsb0, kUsb1}, kUsb0, true},
        {"no ports at all", {}, kUsb0, false},
        {"chosen port unplugged", {kUsb1}, kUsb0, false},
        {"nothing chosen", {kUsb0}, std::nullopt, false},
        {"unknown chosen", {kUsb0}, "unknown", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first opens a link with both ports listed and only then changes the listing
        // and the choice. The flag is known to be set before the call, so a cleared flag
        // afterwards is the work of isAvailable.
        bus = std::make_shared<FakeSerialBus>(loop);
        bus->ports = {kUsb0, kUsb1};
        make();
        openPort(kUsb0);
        ASSERT_TRUE(transport->connectedFlag());
        bus->ports = c.ports;
        if (c.choice) {
            choose(*c.choice);
        } else {
            prefs->remove("selectedSerialDevice");
        }
        // Counted from here because building and opening may have reloaded the store as well. An
        // empty listing settles the answer without the store, giving 0, while a removed choice
        // still costs 1 reload.
        int reloads = prefs->reloadCount;
        EXPECT_EQ(transport->isAvailable(), c.available);
        // Present: the flag is left to isConnected; absent: the link moves to UDP.
        EXPECT_EQ(transport->connectedFlag(), c.available);
        // The store is asked to re-read whenever ports exist.
        EXPECT_EQ(prefs->reloadCount - reloads, c.ports.empty() ? 0 : 1);
    }
}

TEST_F(SerialTransportTest, AListingErrorIsLoggedAndCountsAsNotAvailable) {
    make();
    choose(kUsb0);
    // A listing that fails must reach the caller as a plain false and not as an exception; the
    // error text survives only in the log line.
    bus->listError = "permission denied";
    EXPECT_FALSE(transport->isAvailable());
    EXPECT_EQ(logLines(), std::vector<std::string>{
                              "E Exception encountered while getting serial port connection "
                              "status, error: permission denied"});
}

TEST_F(SerialTransportTest, ConnectOpensConfiguresAndReadsTheChosenPortCompletingOnALaterTurn) {
    make();
    choose(kUsb1);
    std::optional<bool> result;
    transport->connect(
        [this](const Bytes& chunk, bool isSerial) {
            received.push_back({chunk, isSerial});
        },
        [&](bool opened) { result = opened; }, nullptr);
    // Checked before the loop runs: a completion called from inside connect() would already have
    // set the result.
    EXPECT_FALSE(result.has_value());
    loop.runUntilIdle();
    EXPECT_EQ(result, true);
    EXPECT_TRUE(transport->connectedFlag());
    EXPECT_TRUE(transport->isConnected());

    auto port = bus->last(kUsb1);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->configureCalls, 1);
    EXPECT_TRUE(port->readerStarted);
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "I 找到串口设备: [/dev/ttyUSB0, /dev/ttyUSB1]",
                              "I 打开串口设备: /dev/ttyUSB1",
                          }));

    // Two reads arrive as two chunks in order and are not joined. The true beside each marks it as
    // serial data for the receiver.
    bus->receive(port, {1, 2, 3});
    bus->receive(port, {4});
    loop.runUntilIdle();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::pair<Bytes, bool>{{1, 2, 3}, true}));
    EXPECT_EQ(received[1], (std::pair<Bytes, bool>{{4}, true}));
}

TEST_F(SerialTransportTest, ConnectFailuresCompleteWithFalseAndLogTheirReason) {
    struct Case {
        const char* what;
        std::vector<std::string> ports;
        std::optional<std::string> choice;
        bool refuseOpen;
        std::optional<std::string> listError;
        std::optional<std::string> configureError;
        std::vector<std::string> log;
    };
    const std::string found = "I 找到串口设备: [/dev/ttyUSB0]";
    // Each log shows how far the attempt came. Without ports, or with a failed listing, the line
    // naming the found ports is missing; with a bad choice it is there, followed by one warning. A
    // refused open gives two warnings, the second carrying the error text of the port, while a
    // refused configuration is logged as an exception.
    const Case cases[] = {
        {"no ports", {}, kUsb0, false, {}, {}, {"I 没有找到串口设备!"}},
        {"nothing chosen", {kUsb0}, std::nullopt, false, {}, {}, {found, "W 请选择串口设备!"}},
        {"choice not listed", {kUsb0}, kUsb1, false, {}, {}, {found, "W 请选择正确的串口设备!"}},
        {"port refuses to open",
         {kUsb0},
         kUsb0,
         true,
         {},
         {},
         {found, "W 无法打开串口: /dev/ttyUSB0",
          "W Serial port /dev/ttyUSB0 did not open (error: cannot open /dev/ttyUSB0)"}},
        {"listing fails",
         {kUsb0},
         kUsb0,
         false,
         "no sysfs",
         {},
         {"E 连接串口出现异常, error: no sysfs"}},
        {"configuration refused",
         {kUsb0},
         kUsb0,
         false,
         {},
         "invalid argument",
         {found, "E 连接串口出现异常, error: invalid argument"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bus = std::make_shared<FakeSerialBus>(loop);
        bus->ports = c.ports;
        if (c.refuseOpen)
            bus->refuseOpen = {kUsb0};
        bus->listError = c.listError;
        bus->configureError = c.configureError;
        make();
        if (c.choice) {
            choose(*c.choice);
        } else {
            prefs->remove("selectedSerialDevice");
        }
        // Only the lines of the connect below may be compared with the table.
        DebugLogger::clear();
        EXPECT_EQ(connect(), false);
        EXPECT_FALSE(transport->connectedFlag());
        EXPECT_EQ(logLines(), c.log);
        // A port that opened but could not be configured is closed again.
        for (const auto& port : bus->opened) EXPECT_FALSE(port->open);
    }
}

TEST_F(SerialTransportTest, LogLinesUseTheLocalTextsWithTheDetailsAppendedUnchanged) {
    CBLocalizations english(false);
    make(english);
    choose(kUsb0);
    bus->refuseOpen = {kUsb0};
    DebugLogger::clear();
    EXPECT_EQ(connect(), false);
    transport->disconnect();
    auto lines = logLines();
    // The four lines are the found ports, the refused open, its error detail and the disconnect,
    // hence the indexes 1 and 3 below.
    ASSERT_EQ(lines.size(), 4u);
    // Drops leading spaces from the expected text before the level letter is put in front, since
    // the logged line has none there. The expected texts come from toLocal, so the test does not
    // depend on the English wording.
    auto trimmed = [](std::string text) { return text.erase(0, text.find_first_not_of(' ')); };
    EXPECT_EQ(lines[1], "W " + trimmed(english.toLocal("无法打开串口") + ": /dev/ttyUSB0"));
    EXPECT_EQ(lines[3], "W " + trimmed(english.toLocal("串口连接断开!")));
}

TEST_F(SerialTransportTest, AReaderErrorClosesThePortLogsItAndStopsItsChunks) {
    make();
    openPort(kUsb0);
    auto port = bus->last(kUsb0);
    // Both events are queued before the loop runs, so the error is handled first and the chunk
    // finds its port already closed.
    bus->fail(port, "Input/output error");
    bus->receive(port, {9});  // posted after the error: must not arrive
    loop.runUntilIdle();
    EXPECT_FALSE(port->open);
    EXPECT_FALSE(transport->connectedFlag());
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{"E 串口出现错误, error: Input/output error"});
    EXPECT_FALSE(transport->isConnected());
    // The adapter comes back: the next connect opens a fresh port.
    EXPECT_EQ(connect(), true);
    // The count of two shows that the failed port object was not opened again.
    EXPECT_EQ(bus->opened.size(), 2u);
    EXPECT_TRUE(bus->last(kUsb0)->open);
}

TEST_F(SerialTransportTest,
       ChoosingAnotherPortClosesTheOpenOneAtTheNextCheckAndConnectOpensTheNew) {
    make();
    openPort(kUsb0);
    auto first = bus->last(kUsb0);
    EXPECT_TRUE(transport->isConnected());

    choose(kUsb1);
    EXPECT_TRUE(transport->isAvailable());
    // isConnected is more than a query: it compares the open port with the current choice and
    // closes the port when they differ. isAvailable just above only looked for the new name in the
    // listing, so it answers true while the link still belongs to the old port.
    EXPECT_FALSE(transport->isConnected());
    EXPECT_FALSE(first->open);

    EXPECT_EQ(connect(), true);
    EXPECT_TRUE(bus->last(kUsb1)->open);
    EXPECT_TRUE(transport->isConnected());
    // A chunk the old port had posted before it closed never arrives.
    bus->receive(first, {7});
    loop.runUntilIdle();
    EXPECT_TRUE(received.empty());

    // Removing the choice closes the port as well.
    prefs->remove("selectedSerialDevice");
    EXPECT_FALSE(transport->isConnected());
    EXPECT_FALSE(bus->last(kUsb1)->open);
}

TEST_F(SerialTransportTest, DisconnectClosesThePortAndOnANeverOpenedTransportOnlyClearsAndLogs) {
    make();
    // The warning is logged even with nothing open, so a disconnect without a connection is
    // visible in the log.
    transport->disconnect();
    EXPECT_FALSE(transport->connectedFlag());
    EXPECT_EQ(logLines(), std::vector<std::string>{"W 串口连接断开!"});

    openPort(kUsb0);
    transport->disconnect();
    EXPECT_FALSE(bus->last(kUsb0)->open);
    EXPECT_FALSE(transport->connectedFlag());
    EXPECT_EQ(logLines(), std::vector<std::string>{"W 串口连接断开!"});
}

TEST_F(SerialTransportTest, SendsAreSpacedByTheirRequestTimesNotQueued) {
    struct Case {
        const char* what;
        std::vector<Micros> requests;  // after an idle period
        std::vector<Micros> written;
    };
    // A send requested 20 ms or less after the previous request is held back 20 ms from its own
    // request, not from the previous write. Requests at 0, 1 and 2 ms thus leave at 0, 1 + 20 = 21
    // and 2 + 20 = 22 ms, where a queue would give 0, 20 and 40. The limit itself still counts as
    // too close: 20 ms leaves at 40, but 20.001 ms leaves at once.
    const Case cases[] = {
        {"5 ms apart", {0, 5 * kMillis}, {0, 25 * kMillis}},
        {"25 ms apart", {0, 25 * kMillis}, {0, 25 * kMillis}},
        {"exactly 20 ms apart", {0, 20 * kMillis}, {0, 40 * kMillis}},
        {"20.001 ms apart", {0, 20'001}, {0, 20'001}},
        {"0, 1 and 2 ms", {0, 1 * kMillis, 2 * kMillis}, {0, 21 * kMillis, 22 * kMillis}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bus = std::make_shared<FakeSerialBus>(loop);
        bus->ports = {kUsb0};
        make();
        openPort(kUsb0);
        Micros start = loop.now();
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            // The table holds offsets from start, while the clock takes steps, so the step is
            // whatever remains until the next request.
            loop.advanceBy(start + c.requests[i] - loop.now());
            transport->send({static_cast<std::uint8_t>(i)});
        }
        loop.advanceBy(100 * kMillis);
        auto port = bus->last(kUsb0);
        std::vector<Micros> written;
        for (const auto& w : port->writes) written.push_back(w.at - start);
        EXPECT_EQ(written, c.written);
        // Each request carries one byte, so the byte count proves that no packet was lost or sent
        // twice.
        EXPECT_EQ(port->written().size(), c.requests.size());
    }
}

TEST_F(SerialTransportTest, ASendRightAfterConstructionIsSpacedFromTheConstructionTime) {
    make();
    openPort(kUsb0);  // opened and idle past the window
    transport.reset();
    bus = std::make_shared<FakeSerialBus>(loop);
    bus->ports = {kUsb0};
    // Taken before make(), because the constructor starts the spacing window. Building and
    // connecting take no virtual time, so the send is requested 0 ms after construction and leaves
    // at built + 20 ms.
    Micros built = loop.now();
    make();
    choose(kUsb0);
    ASSERT_EQ(connect(), true);
    transport->send({1});
    loop.advanceBy(50 * kMillis);
    ASSERT_EQ(bus->last(kUsb0)->writes.size(), 1u);
    EXPECT_EQ(bus->last(kUsb0)->writes[0].at, built + 20 * kMillis);
}

TEST_F(SerialTransportTest, FiftyWritesOfNothingGiveUpAndWarnWithSentZero) {
    make();
    openPort(kUsb0);
    // 60 refusals are more than the limit of 50 attempts, so the send ends by giving up and not
    // because the plan ran out. The single drain shows that draining happens once for a packet and
    // not before each attempt.
    bus->writePlan.assign(60, 0);
    transport->send({1, 2, 3});
    loop.runUntilIdle();
    auto port = bus->last(kUsb0);
    EXPECT_EQ(port->drainCalls, 1);
    EXPECT_EQ(port->writeAttempts, 50);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"W 串口传输出错!(sent: 0, dataLength: 3, data: [1, 2, 3])"});
    // Nothing is retried later.
    loop.advanceBy(kSeconds);
    EXPECT_EQ(port->writeAttempts, 50);
}

TEST_F(SerialTransportTest, AShortWriteContinuesAfterTheBytesTakenSoNoByteGoesOutTwice) {
    make();
    openPort(kUsb0);
    // The first attempt takes 10 and 11, the second nothing, and the third the remaining three
    // bytes. The "retry: 3" in the log therefore counts attempts, including the first.
    bus->writePlan = {2, 0};  // then the rest at once
    transport->send({10, 11, 12, 13, 14});
    loop.runUntilIdle();
    auto port = bus->last(kUsb0);
    EXPECT_EQ(port->written(), (Bytes{10, 11, 12, 13, 14}));
    EXPECT_EQ(logLines(),
              std::vector<std::string>{
                  "V 串口传输成功!(retry: 3, dataLength: 5, data: [10, 11, 12, 13, 14])"});

    DebugLogger::clear();
    loop.advanceBy(100 * kMillis);
    bus->writePlan = {2};
    // One attempt that takes 2 bytes and 49 that take none make up the 50 allowed, so the packet
    // ends with 2 of its 3 bytes sent.
    bus->writePlan.insert(bus->writePlan.end(), 49, 0);
    transport->send({1, 2, 3});
    loop.runUntilIdle();
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"W 串口传输出错!(sent: 2, dataLength: 3, data: [1, 2, 3])"});
}

TEST_F(SerialTransportTest, AFailingWriteOrDrainIsLoggedAsASendException) {
    make();
    openPort(kUsb0);
    // A negative entry makes the write fail. Unlike a write of 0 bytes it ends the send at once,
    // so there is only one attempt.
    bus->writePlan = {-1};
    transport->send({1});
    loop.runUntilIdle();
    EXPECT_EQ(bus->last(kUsb0)->writeAttempts, 1);

    loop.advanceBy(100 * kMillis);
    bus->drainError = "drain failed";
    transport->send({2});
    loop.runUntilIdle();
    // Still 1 from the first packet: the drain comes before the writing, so its failure keeps the
    // second packet from being tried.
    EXPECT_EQ(bus->last(kUsb0)->writeAttempts, 1);
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "E 发送串口数据出现异常, error: write failed",
                              "E 发送串口数据出现异常, error: drain failed",
                          }));
}

TEST_F(SerialTransportTest, SendWhileNotConnectedWritesNothingAndLogsNothing) {
    make();
    choose(kUsb0);
    transport->send({1, 2});
    // A whole second passes so that a packet held back for later would show up; a send without a
    // link is dropped, not kept for the next connect.
    loop.advanceBy(kSeconds);
    EXPECT_TRUE(bus->opened.empty());
    EXPECT_TRUE(logLines().empty());

    openPort(kUsb0);
    transport->disconnect();
    DebugLogger::clear();
    transport->send({1, 2});
    loop.advanceBy(kSeconds);
    EXPECT_TRUE(bus->last(kUsb0)->writes.empty());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SerialTransportTest, APacketDeferredPastADisconnectIsLostAsAShortSend) {
    make();
    openPort(kUsb0);
    transport->send({1});
    transport->send({2});  // deferred 20 ms
    loop.runUntilIdle();
    // The link is checked when send is called, and the second packet passed that check. When its
    // 20 ms are over the port is closed, so it ends as a logged short send, unlike a send made
    // after the disconnect, which is silent.
    transport->disconnect();
    DebugLogger::clear();
    loop.advanceBy(50 * kMillis);
    EXPECT_EQ(bus->last(kUsb0)->written(), Bytes{1});
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"W 串口传输出错!(sent: 0, dataLength: 1, data: [2])"});
}

TEST_F(SerialTransportTest, APortOverrideReplacesTheStoredChoiceWithoutTouchingIt) {
    make();
    choose(kUsb0);
    transport->setPortOverride(kUsb1);
    EXPECT_TRUE(transport->isAvailable());
    EXPECT_EQ(connect(), true);
    EXPECT_TRUE(bus->last(kUsb1)->open);
    EXPECT_TRUE(transport->isConnected());
    EXPECT_EQ(prefs->getString("selectedSerialDevice"), kUsb0);

    // Dropping the override returns to the stored choice, which is another port.
    transport->setPortOverride(std::nullopt);
    // The second port is still open while the choice is the first one again, so the check finds a
    // mismatch and reports no connection.
    EXPECT_FALSE(transport->isConnected());

    // Without any preferences store the override alone chooses the port.
    SerialTransport bare(loop, chinese, nullptr, std::make_unique<FakeSerialPortApi>(bus));
    // With neither store nor override there is no name to look for, although the bus lists ports.
    EXPECT_FALSE(bare.isAvailable());
    bare.setPortOverride(kUsb0);
    EXPECT_TRUE(bare.isAvailable());
    bare.setPortOverride("/dev/ttyACM7");
    EXPECT_FALSE(bare.isAvailable());
}

TEST_F(SerialTransportTest, NothingLeftOnTheLoopTouchesADestroyedTransport) {
    make();
    openPort(kUsb0);
    auto port = bus->last(kUsb0);
    // Leaves every kind of pending work behind: a deferred packet, a received chunk, a reader
    // error and a connect completion. Each would reach into the transport or the test's callbacks
    // if it still ran after the reset.
    transport->send({1});
    transport->send({2});  // deferred
    bus->receive(port, {3});
    bus->fail(port, "gone");
    std::optional<bool> completed;
    transport->connect(
        nullptr, [&](bool opened) { completed = opened; }, nullptr);
    transport.reset();
    // The bus keeps the port objects alive, so the test can see that the destructor closed them.
    for (const auto& opened : bus->opened) EXPECT_FALSE(opened->open);
    DebugLogger::clear();
    loop.advanceBy(kSeconds);
    EXPECT_FALSE(completed.has_value());
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(logLines().empty());

    // The preferences store arriving after the transport is gone is harmless too.
    auto late = std::make_shared<InMemoryPreferencesStore>(&loop);
    auto shortLived = std::make_unique<SerialTransport>(loop, chinese, late,
                                                        std::make_unique<FakeSerialPortApi>(bus));
    // Destroyed before the loop has delivered the store. The missing key proves that the arrival
    // did not store the default for a transport that no longer exists.
    shortLived.reset();
    loop.runUntilIdle();
    EXPECT_FALSE(late->contains("selectedSerialDevice"));
}

}  // namespace
