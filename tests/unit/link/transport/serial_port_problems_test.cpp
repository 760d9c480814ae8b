/*
 * Follows a serial port that cannot be used from the failure to what the log and the user are
 * told. The fixture runs a SerialTransport on a fake bus, a fake probe of device facts and a
 * virtual clock. A test changes the bus or the facts, calls tick() as the link would, and then
 * reads the logged lines and the notices collected in problems. A failed opening logs its
 * explanation every time but gives a notice only when the cause is news. One table calls
 * explainSerialOpenFailure directly, and the last two tests cover a chosen adapter that moved or
 * was replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/virtual_event_loop.h"
#include "fake_serial_port.h"
#include "link/link_settings.h"
#include "link/serial_port_guide.h"
#include "link/serial_transport.h"
#include "log_lines.h"
#include "records/debug_logger.h"

using namespace rovanta;
using rovanta::testing::FakeSerialBus;
using rovanta::testing::FakeSerialDeviceProbe;
using rovanta::testing::FakeSerialPortApi;

namespace {

constexpr const char* kUsb0 = "/dev/ttyUSB0";
constexpr const char* kUsb1 = "/dev/ttyUSB1";
// Has the form of the lines from logLines: the level, a space, the message. The text is Chinese
// because the fixture builds the transport with the Chinese localization, while the explanation
// logged after it is in English.
const std::string kOpenFailed = "W 无法打开串口: /dev/ttyUSB0";

SerialPortInfo cp2102(const std::string& name, const std::string& serial) {
    // The messages show this identity as "10c4:ea60, serial 0001", and the tests below compare
    // that text.
    return {name, "CP2102 USB to UART Bridge Controller",
            SerialUsbIdentity{0x10c4, 0xea60, serial}};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The transport on a fake machine whose facts the test sets, hearing every problem it tells.
class SerialPortProblemsTest : public ::testing::Test, protected LogLineChecks {
protected:
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::verbose);
        DebugLogger::clear();
        bus->ports = {kUsb0};
        // The fake port API and the probe share the bus and facts objects that the fixture keeps,
        // so a test can change the machine after the transport is built.
        transport = std::make_unique<SerialTransport>(
            loop, chinese, prefs, std::make_unique<FakeSerialPortApi>(bus),
            std::make_unique<FakeSerialDeviceProbe>(facts));
        transport->setOnPortProblem(
            [this](const std::string& explanation) { problems.push_back(explanation); });
        loop.runUntilIdle();
        // Only the name is stored, without an adapter, so the port with that name is accepted
        // whatever it is, until a test stores a full choice.
        prefs->setString("selectedSerialDevice", kUsb0);
        // Drops what the set-up itself logged, since the tests count lines.
        DebugLogger::clear();
    }
    // The level belongs to the logger and not to this fixture, so it would stay verbose for the
    // tests that follow.
    void TearDown() override { DebugLogger::resetLevel(LogLevel::info); }

    // One tick of the link: availability, then an opening when the port is not open.
    std::optional<bool> tick() {
        // An empty result means that no opening was tried, which a test can tell from false, an
        // opening that failed.
        if (!transport->isAvailable() || transport->isConnected())
            return std::nullopt;
        std::optional<bool> result;
        transport->connect(
            nullptr, [&result](bool opened) { result = opened; }, nullptr);
        // The callback writes into a local of this call, so it has to run before the return.
        loop.runUntilIdle();
        return result;
    }
    // The line logged right after `line`, or "" when there is none.
    static std::string lineAfter(const std::string& line) {
        const auto lines = logLines();
        // Comparing i + 1 with the size avoids the wrap of size() - 1 on an empty log, and skips a
        // last line that has no follower. The first match wins, so a test that looks at a later
        // attempt clears the log before it.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == line)
                return lines[i + 1];
        return "";
    }

    // Declared first and so destroyed last, because the preferences, the bus and the transport are
    // all built on it.
    VirtualEventLoop loop;
    CBLocalizations chinese{true};
    std::shared_ptr<InMemoryPreferencesStore> prefs =
        std::make_shared<InMemoryPreferencesStore>(&loop);
    std::shared_ptr<FakeSerialBus> bus = std::make_shared<FakeSerialBus>(loop);
    std::shared_ptr<FakeSerialDeviceProbe::Facts> facts =
        std::make_shared<FakeSerialDeviceProbe::Facts>();
    std::unique_ptr<SerialTransport> transport;
    std::vector<std::string> problems;
};

TEST_F(SerialPortProblemsTest, EachFailedOpeningIsExplainedAfterItsLineAndToldOncePerCause) {
    struct Case {
        const char* what;
        SerialOpenFailure cause;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"permission denied",
         SerialOpenFailure::permissionDenied,
         {"Permission denied for serial port /dev/ttyUSB0", "the group dialout",
          "sudo usermod -aG dialout $USER, then log out and in again", "60-rovanta-serial.rules"}},
        {"busy",
         SerialOpenFailure::busy,
         {"Serial port /dev/ttyUSB0 is busy: ModemManager (pid 812) holds it.",
          "sudo systemctl stop ModemManager", "60-rovanta-serial.rules"}},
        {"vanished",
         SerialOpenFailure::gone,
         {"Serial port /dev/ttyUSB0 vanished between listing and opening"}},
    };
    // Both facts are there for the whole table, and each explanation must pick what fits its
    // cause: the group for a refused permission, the holder for a busy port.
    facts->groups[kUsb0] = "dialout";
    facts->holders[kUsb0] = {{812, "ModemManager"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DebugLogger::clear();
        // Only the recorded notices are emptied. The transport stays the same through the table,
        // so each row also shows that a changed cause is told without a successful opening in
        // between.
        problems.clear();
        bus->openFailure[kUsb0] = c.cause;
        // The counter runs on across the rows, so only the difference belongs to this cause.
        const int lookups = facts->lookups;
        // Three failures two seconds apart must give three log lines with three explanations, but
        // a single notice.
        for (int retry = 0; retry < 3; ++retry) {
            EXPECT_EQ(tick(), false);
            loop.advanceBy(2 * kSeconds);
        }
        // Every failure keeps its line and is followed by the explanation.
        EXPECT_EQ(loggedCount(kOpenFailed.substr(2)), 3);
        const std::string explanation = lineAfter(kOpenFailed);
        // ASSERT, because the lines below index the first notice.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ("W " + problems[0], explanation);
        EXPECT_EQ(loggedCount(problems[0]), 3);
        for (const auto& part : c.says) EXPECT_TRUE(contains(problems[0], part)) << problems[0];
        // The facts are looked up for the cause, not again on every retry.
        const int perCause = facts->lookups - lookups;
        // A lookup on every retry would make at least three.
        EXPECT_LE(perCause, 2);
    }
}

TEST_F(SerialPortProblemsTest, ACauseIsToldAgainOnceItChangedOrThePortOpenedInBetween) {
    bus->openFailure[kUsb0] = SerialOpenFailure::permissionDenied;
    tick();
    tick();
    bus->openFailure[kUsb0] = SerialOpenFailure::busy;
    tick();
    tick();
    // Four failures with two causes: the repeats add no notice.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(contains(problems[1], "is busy"));

    bus->openFailure.clear();
    EXPECT_EQ(tick(), true);
    // Without this the port would still be open, and tick() would return before it tries anything.
    transport->disconnect();
    bus->openFailure[kUsb0] = SerialOpenFailure::busy;
    tick();
    // The cause is the same as in the last notice. It is told again because the opening in between
    // ended that problem.
    EXPECT_EQ(problems.size(), 3u);

    // A failure without a known cause is only logged, with the library's words.
    bus->openFailure.clear();
    // Refuses the opening without naming a cause, unlike openFailure.
    bus->refuseOpen = {kUsb0};
    // lineAfter takes the first match, which would otherwise be the explanation of an earlier
    // failure.
    DebugLogger::clear();
    tick();
    EXPECT_EQ(problems.size(), 3u);
    EXPECT_EQ(lineAfter(kOpenFailed),
              "W Serial port /dev/ttyUSB0 did not open (error: cannot open /dev/ttyUSB0)");
}

TEST_F(SerialPortProblemsTest, TheNoticeIsInTheInterfacesLanguageAndTheLogStaysInEnglish) {
    // Replaces the callback from SetUp and adds a language for the notice. Without one the notice
    // is the same English text as in the log. The localization is a member declared before the
    // transport, so it outlives it.
    transport->setOnPortProblem(
        [this](const std::string& explanation) { problems.push_back(explanation); }, &chinese);
    facts->groups[kUsb0] = "dialout";
    bus->openFailure[kUsb0] = SerialOpenFailure::permissionDenied;
    tick();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(contains(problems[0], "串口/dev/ttyUSB0没有读写权限: 它属于用户组dialout"))
        << problems[0];
    EXPECT_TRUE(contains(problems[0], "sudo usermod -aG dialout $USER")) << problems[0];
    // The same failure, read from the log: the language given for the notice must not reach it.
    EXPECT_TRUE(contains(lineAfter(kOpenFailed), "W Permission denied for serial port"));

    // Each explanation reads whole in either language: no English sentence in the Chinese one,
    // no Chinese piece (nor a piece missing) in the English one.
    const CBLocalizations english(false);
    FakeSerialDeviceProbe probe(facts);
    // Two holders, so that the wording for a list is checked in both languages as well.
    facts->holders[kUsb0] = {{812, "ModemManager"}, {0, ""}};
    facts->processes = {{77, "brltty"}};
    for (SerialOpenFailure cause : {SerialOpenFailure::permissionDenied, SerialOpenFailure::busy,
                                    SerialOpenFailure::gone, SerialOpenFailure::other}) {
        const std::string zh = explainSerialOpenFailure(kUsb0, cause, "EIO", &probe, &chinese);
        const std::string en = explainSerialOpenFailure(kUsb0, cause, "EIO", &probe, &english);
        // The Chinese text rightly contains paths and commands in Latin letters, so it is searched
        // for words from the English sentences and not for Latin letters as such.
        for (const char* word : {"serial port", "holds", "running", "group", "Plug"})
            EXPECT_FALSE(contains(zh, word)) << zh;
        EXPECT_TRUE(contains(zh, "串口/dev/ttyUSB0")) << zh;
        // Where char is signed, every byte of a Chinese character in UTF-8 is negative, so a
        // single one left in the English text fails this.
        EXPECT_TRUE(std::all_of(en.begin(), en.end(), [](char c) { return c > 0; })) << en;
        // The first letter is left out to match both "Serial port" at the start of a sentence and
        // "serial port" within one.
        EXPECT_TRUE(contains(en, "erial port /dev/ttyUSB0")) << en;
    }
}

TEST(ExplainSerialOpenFailure, NamesWhatTheOperatorCanDoFromTheFactsThatCanBeSeen) {
    using Facts = FakeSerialDeviceProbe::Facts;
    // saysNot matters as much as says: advice that does not fit the facts would send the operator
    // the wrong way.
    struct Case {
        const char* what;
        SerialOpenFailure cause;
        Facts facts;
        std::vector<std::string> says;
        std::vector<std::string> saysNot;
    };
    // The facts stand in this order: the group of each device, the user's standing in a group, the
    // holders of each device, the running processes, and the lookup counter. usermod is left out
    // for a user who is already in the group, and also when the group is unknown. A visible holder
    // is named as such, while a process that merely runs is named only as a possible holder, and
    // systemd not at all.
    const Case cases[] = {
        {"permission: joined the group after logging in",
         SerialOpenFailure::permissionDenied,
         {{{kUsb0, "dialout"}}, {{"dialout", GroupMembership::notInThisSession}}, {}, {}, 0},
         {"joined after logging in: log out and in again"},
         {"usermod"}},
        {"permission: in the group, yet refused",
         SerialOpenFailure::permissionDenied,
         {{{kUsb0, "uucp"}}, {{"uucp", GroupMembership::member}}, {}, {}, 0},
         {"the group uucp, which this user is in", "ls -l /dev/ttyUSB0"},
         {"usermod"}},
        // Joining root would be no advice; only the rule helps.
        {"permission: a device of group root",
         SerialOpenFailure::permissionDenied,
         {{{kUsb0, "root"}}, {}, {}, {}, 0},
         {"this user may not read and write it", "sudo udevadm control --reload-rules"},
         {"usermod"}},
        {"permission: nothing can be looked at",
         SerialOpenFailure::permissionDenied,
         {},
         {"this user may not read and write it", "60-rovanta-serial.rules"},
         {"usermod"}},
        {"busy: brltty holds it",
         SerialOpenFailure::busy,
         {{}, {}, {{kUsb0, {{900, "brltty"}}}}, {}, 0},
         {"brltty (pid 900) holds it.", "sudo apt remove brltty"},
         {"ModemManager"}},
        {"busy: a terminal program holds it",
         SerialOpenFailure::busy,
         {{}, {}, {{kUsb0, {{4321, "minicom"}, {4400, "screen"}}}}, {}, 0},
         {"minicom (pid 4321) and screen (pid 4400) hold it.", "Close that program"},
         {"ModemManager", "brltty"}},
        // An ordinary user cannot see a system service's descriptors, only that it runs.
        {"busy: the holder hidden, ModemManager running",
         SerialOpenFailure::busy,
         {{}, {}, {}, {{812, "ModemManager"}, {1, "systemd"}}, 0},
         {"another program holds it. ModemManager (pid 812) is running and may hold it.",
          "sudo systemctl stop ModemManager"},
         {"systemd", "Close that program"}},
        {"busy: nothing to be seen",
         SerialOpenFailure::busy,
         {},
         {"another program holds it.", "Close that program"},
         {"ModemManager"}},
        {"vanished with brltty running",
         SerialOpenFailure::gone,
         {{}, {}, {}, {{900, "brltty"}}, 0},
         {"vanished between listing and opening", "brltty (pid 900) is running.",
          "sudo apt remove brltty"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The probe works on shared facts, so it gets a copy and the table stays constant.
        FakeSerialDeviceProbe probe(std::make_shared<Facts>(c.facts));
        // No localization is passed, which gives the English text the table expects.
        const std::string text = explainSerialOpenFailure(kUsb0, c.cause, "", &probe);
        for (const auto& part : c.says) EXPECT_TRUE(contains(text, part)) << text;
        for (const auto& part : c.saysNot) EXPECT_FALSE(contains(text, part)) << text;
    }
}

TEST_F(SerialPortProblemsTest, TheChosenAdapterIsOpenedUnderItsNewNameAndTheChoiceStaysAsItWas) {
    // Replaces the bare name from SetUp with a full choice, as only an adapter with a stored
    // identity can be recognised under another name.
    storeSerialChoice(*prefs, cp2102(kUsb0, "0001"));
    // Replugged: the adapter came back as ttyUSB1 and a built-in port took nothing.
    bus->ports = {"/dev/ttyS0", kUsb1};
    // Gives ttyUSB1 the identity of the chosen adapter, serial number included, which is what
    // makes it a match.
    bus->details[kUsb1] = cp2102(kUsb1, "0001");
    EXPECT_EQ(tick(), true);
    ASSERT_NE(bus->last(kUsb1), nullptr);
    EXPECT_TRUE(bus->last(kUsb1)->open);
    // Open under the name it was found by, it stays open on the next ticks, said once.
    EXPECT_EQ(tick(), std::nullopt);
    EXPECT_EQ(tick(), std::nullopt);
    // The two ticks before this returned no value because the port was still connected, and the
    // bus confirms that it was not opened again.
    EXPECT_EQ(bus->opened.size(), 1u);
    EXPECT_EQ(loggedCount("Chosen serial adapter found under another name (chosen: /dev/ttyUSB0, "
                          "now: /dev/ttyUSB1, adapter: CP2102 USB to UART Bridge Controller "
                          "(10c4:ea60, serial 0001))"),
              1);
    EXPECT_TRUE(problems.empty());
    // The new name is not written back: the preferences still say ttyUSB0 while ttyUSB1 is open.
    EXPECT_EQ(prefs->getString("selectedSerialDevice"), kUsb0);

    // Choosing another port still closes the open one.
    prefs->setString("selectedSerialDevice", "/dev/ttyS0");
    EXPECT_FALSE(transport->isConnected());
    EXPECT_FALSE(bus->last(kUsb1)->open);
}

TEST_F(SerialPortProblemsTest, AnotherAdapterUnderTheChosenNameIsNotUsedAndThatIsToldOnce) {
    storeSerialChoice(*prefs, cp2102(kUsb0, "0001"));
    // The same model under the same name, so that only the serial number gives the difference
    // away.
    bus->details[kUsb0] = cp2102(kUsb0, "0002");
    // Asking for availability is enough to find the wrong adapter and tell of it; no opening is
    // tried.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(transport->isAvailable());
    EXPECT_TRUE(bus->opened.empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(contains(problems[0],
                         "Serial port /dev/ttyUSB0 now holds another adapter, CP2102 "
                         "USB to UART Bridge Controller (10c4:ea60, serial 0002), "
                         "not the chosen CP2102 USB to UART Bridge Controller "
                         "(10c4:ea60, serial 0001)"))
        << problems[0];
    // Logged once as well, unlike a failed opening, whose explanation is logged at each attempt.
    EXPECT_EQ(loggedCount(problems[0]), 1);

    // Asked to open all the same, it keeps the specified line and opens nothing.
    DebugLogger::clear();
    std::optional<bool> result;
    // Called directly, because tick() would return early while the port is unavailable.
    transport->connect(
        nullptr, [&result](bool opened) { result = opened; }, nullptr);
    loop.runUntilIdle();
    EXPECT_EQ(result, false);
    EXPECT_TRUE(logged("W", "请选择正确的串口设备!"));
    EXPECT_TRUE(bus->opened.empty());
    // The refused opening adds no second notice, since the wrong adapter was already told.
    EXPECT_EQ(problems.size(), 1u);
}

}  // namespace
