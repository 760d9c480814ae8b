// The command runner on virtual time, against the Motor over a fake link: the waits that end a
// command, and a recording that started the motor and must stop it however it ends.

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "../motor/motor_fixture.h"
#include "cli_runner.h"
#include "motor/parameter_history.h"

using namespace rovanta;
using namespace rovanta::cli;
using namespace rovanta::testing;

namespace {

constexpr std::uint8_t kGet = 16;
constexpr std::uint8_t kStart = 24;
constexpr std::uint8_t kStop = 32;
constexpr std::uint8_t kAck = 56;

class CliRunnerTest : public MotorTest {
protected:
    void SetUp() override {
        MotorTest::SetUp();
        file = std::filesystem::temp_directory_path() /
               ("rovanta_cli_runner_" + std::to_string(::getpid()) + ".csv");
        quiet = std::tmpfile();
        console = std::make_unique<ConsoleNotifier>(quiet);
    }
    void TearDown() override {
        runner.reset();
        std::filesystem::remove(file);
        if (quiet)
            std::fclose(quiet);
        MotorTest::TearDown();
    }

    void run(Command command, double timeoutSeconds = 2.0) {
        CliOptions options;
        options.timeoutSeconds = timeoutSeconds;
        options.command = std::move(command);
        runner = std::make_unique<CliRunner>(loop, zh, nullptr, *motor, *console, desktop, options,
                                             [this](int status) { exits.push_back(status); });
        runner->start();
    }
    Command recordCommand(double seconds) const {
        Command c;
        c.kind = CommandKind::record;
        c.seconds = seconds;
        c.file = file.string();
        c.signalIds = {2064, 2000};  // IB, IA
        c.startMotor = true;
        return c;
    }
    // The index among sentPayloads() of the last command with this code.
    std::optional<std::size_t> lastSent(std::uint8_t code) const {
        auto payloads = sentPayloads();
        for (std::size_t i = payloads.size(); i-- > 0;) {
            if ((payloads[i][0] & 0xF8) == code)
                return i;
        }
        return std::nullopt;
    }
    // Connects, answers the parameter read and accepts the data-log configuration.
    void connectAndConfigure() {
        bringUp(false);
        answer(0, concat({defaultParameterBytes(), {0}}));
        answerLast({0});  // the data-log configuration
    }
    std::string fileText() const {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path file;
    std::FILE* quiet = nullptr;
    std::unique_ptr<ConsoleNotifier> console;
    std::unique_ptr<CliRunner> runner;
    std::vector<int> exits;
};

}  // namespace

// start and ack, accepted by the drive, against the runtime polls that follow: each poll is the
// motor state and the fault flags, answered at its time after the acceptance.
struct EffectCase {
    const char* what;
    CommandKind kind;
    struct Poll {
        Micros after;  // since the acceptance
        std::uint8_t state;
        std::uint32_t flags;
    };
    std::vector<Poll> polls;
    std::optional<int> exit;  // after the last poll; nothing while the command still waits
};

class CliEffectTest : public CliRunnerTest, public ::testing::WithParamInterface<EffectCase> {
protected:
    // The runtime poll's answer: state, fault flags, bus voltage, temperatures, power and speed
    // reference, then status 0.
    static Bytes statusReply(std::uint8_t state, std::uint32_t flags) {
        ByteWriter w;
        w.u8(state).u32le(flags).u16le(240).u16le(0x1919).u16le(0).u32le(0);
        Bytes reply = w.take();
        reply.push_back(0);
        return reply;
    }
    // The last runtime poll sent (six register ids), not a manufacture read.
    std::optional<std::size_t> lastPoll() const {
        auto payloads = sentPayloads();
        for (std::size_t i = payloads.size(); i-- > 0;)
            if ((payloads[i][0] & 0xF8) == kGet && payloads[i].size() == 14)
                return i;
        return std::nullopt;
    }
};

TEST_P(CliEffectTest, TheDrivesNextStatusConfirmsTheCommandOrTellsThatItDidNotTakeEffect) {
    const EffectCase& c = GetParam();
    Command command;
    command.kind = c.kind;
    run(command, 2.0);
    bringUp(false);
    const auto sent = lastSent(c.kind == CommandKind::start ? kStart : kAck);
    ASSERT_TRUE(sent);
    answer(*sent, {0});
    const Micros acceptedAt = loop.now();
    ASSERT_TRUE(exits.empty());
    for (const auto& poll : c.polls) {
        loop.advanceBy(acceptedAt + poll.after - loop.now());
        const auto index = lastPoll();
        ASSERT_TRUE(index);
        answer(*index, statusReply(poll.state, poll.flags));
    }
    if (c.exit) {
        EXPECT_EQ(exits, std::vector<int>{*c.exit});
    } else {
        EXPECT_TRUE(exits.empty());
    }
}

// States: 0 idle, 4 start, 6 run, 10 fault now, 11 fault over. Flags: faults now in one half,
// those that occurred in the other; 16 start-up, 64 over-current.
INSTANTIATE_TEST_SUITE_P(
    StartAndAck, CliEffectTest,
    ::testing::Values(
        EffectCase{"start seen starting", CommandKind::start, {{0, 4, 0}}, kExitOk},
        EffectCase{"start seen running", CommandKind::start, {{0, 6, 0}}, kExitOk},
        // The first answer may come before the drive acted: idle decides only after 300 ms.
        EffectCase{"start idle at first", CommandKind::start, {{0, 0, 0}}, std::nullopt},
        EffectCase{"start idle, then starting",
                   CommandKind::start,
                   {{0, 0, 0}, {300 * kMillis, 4, 0}},
                   kExitOk},
        EffectCase{"start idle with a start-up fault",
                   CommandKind::start,
                   {{0, 0, 16}, {300 * kMillis, 0, 16}},
                   kExitNoEffect},
        EffectCase{
            "start into a fault at once", CommandKind::start, {{0, 10, 64u << 16}}, kExitNoEffect},
        EffectCase{"ack seen clear", CommandKind::ack, {{0, 0, 0}}, kExitOk},
        EffectCase{"ack waiting as the fault clears",
                   CommandKind::ack,
                   {{0, 11, 64}, {300 * kMillis, 0, 0}},
                   kExitOk},
        EffectCase{"ack and the fault stays",
                   CommandKind::ack,
                   {{0, 11, 64}, {300 * kMillis, 11, 64}},
                   kExitNoEffect},
        EffectCase{"ack at rest and the fault stays",
                   CommandKind::ack,
                   {{0, 0, 16}, {300 * kMillis, 0, 16}},
                   kExitNoEffect},
        EffectCase{"ack while the fault is present",
                   CommandKind::ack,
                   {{0, 10, 64u << 16}},
                   kExitNoEffect}),
    [](const ::testing::TestParamInfo<EffectCase>& param) {
        std::string name;
        for (const char* p = param.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

TEST_F(CliRunnerTest, NoLinkWithinTheTimeoutExitsWithThree) {
    Command status;
    status.kind = CommandKind::status;
    run(status, 1.5);
    loop.advanceBy(1499 * kMillis);
    EXPECT_TRUE(exits.empty());
    loop.advanceBy(2 * kMillis);
    EXPECT_EQ(exits, std::vector<int>{kExitNoLink});
}

TEST_F(CliRunnerTest, AnAnswerThatNeverComesExitsWithOneAfterTheTimeout) {
    Command start;
    start.kind = CommandKind::start;
    run(start, 1.0);
    bringUp(false);
    ASSERT_TRUE(lastSent(kStart));
    loop.advanceBy(999 * kMillis);
    EXPECT_TRUE(exits.empty());
    loop.advanceBy(2 * kMillis);
    // The unanswered start may have started the motor: it is stopped before the program ends.
    auto stop = lastSent(kStop);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(exits.empty());
    answer(*stop, {0});
    EXPECT_EQ(exits, std::vector<int>{kExitFailed});
}

TEST_F(CliRunnerTest, ARecordingStopsTheMotorItStartedWhenItsTimeIsUp) {
    run(recordCommand(1.0));
    connectAndConfigure();
    auto start = lastSent(kStart);
    ASSERT_TRUE(start);
    answer(*start, {0});
    // Two records of IB and IA (raw 100 and -100 each).
    deliverDataLog(1, {100, 0, 156, 255, 100, 0, 156, 255});
    loop.advanceBy(999 * kMillis);
    EXPECT_FALSE(lastSent(kStop));
    loop.advanceBy(2 * kMillis);
    auto stop = lastSent(kStop);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(exits.empty());
    answer(*stop, {0});
    // Then the data log it configured is stopped: a configuration of no signals.
    EXPECT_TRUE(exits.empty());
    const Bytes last = sentPayloads().back();
    ASSERT_GE(last.size(), 9u);
    EXPECT_EQ(last[0] & 0xF8, 8);  // set data elements
    EXPECT_EQ(Bytes(last.end() - 7, last.end() - 1), (Bytes{254, 7, 7, 0, 15, 0}));
    answerLast({0});
    EXPECT_EQ(exits, std::vector<int>{kExitOk});
    const std::string text = fileText();
    // In the data logger's number form, converted with the parameters the drive gave.
    const std::string row =
        formatReal(motor->s16AToAmps(100)) + "," + formatReal(motor->s16AToAmps(-100)) + "\r\n";
    EXPECT_EQ(text, "IB,IA\r\n" + row + row);
}

TEST_F(CliRunnerTest, CtrlCWhileTheStartIsUnansweredStopsTheMotorAndRecordsNothing) {
    run(recordCommand(5.0));
    connectAndConfigure();
    auto start = lastSent(kStart);
    ASSERT_TRUE(start);
    runner->interrupt();
    auto stop = lastSent(kStop);
    ASSERT_TRUE(stop);
    // The start's late acceptance must not begin the recording the command is leaving.
    answer(*start, {0});
    deliverDataLog(1, {100, 0, 156, 255});
    EXPECT_TRUE(exits.empty());
    answer(*stop, {0});
    EXPECT_TRUE(exits.empty());
    answerLast({0});  // the data log stopped
    EXPECT_EQ(exits, std::vector<int>{kExitInterrupted});
    loop.advanceBy(10 * kSeconds);
    EXPECT_EQ(exits.size(), 1u);
    EXPECT_EQ(fileText(), "IB,IA\r\n");
}

TEST_F(CliRunnerTest, AStopTheDriveNeverConfirmsEndsTheCommandAfterTheTimeout) {
    run(recordCommand(5.0));
    connectAndConfigure();
    answer(*lastSent(kStart), {0});
    runner->interrupt();
    ASSERT_TRUE(lastSent(kStop));
    loop.advanceBy(2001 * kMillis);
    EXPECT_EQ(exits, std::vector<int>{kExitInterrupted});
}

TEST_F(CliRunnerTest, AnOutFileThatCannotBeMadeEndsTheRecordingWithTwoBeforeItSendsAnything) {
    Command record = recordCommand(1.0);
    record.file = std::filesystem::temp_directory_path().string();  // a folder
    run(record);
    loop.runUntilIdle();
    EXPECT_EQ(exits, std::vector<int>{kExitUsage});
    bringUp(false);
    answer(0, concat({defaultParameterBytes(), {0}}));
    EXPECT_FALSE(lastSent(kStart));
    loop.advanceBy(10 * kSeconds);
    EXPECT_EQ(exits.size(), 1u);
}

// flash keeps the drive's parameters: a backup read first, saved as a file, or no flash at all.
class CliFlashBackupTest : public CliRunnerTest {
protected:
    void SetUp() override {
        CliRunnerTest::SetUp();
        documents = std::filesystem::temp_directory_path() /
                    ("rovanta_cli_backup_" + std::to_string(::getpid()));
        std::filesystem::remove_all(documents);
        std::filesystem::create_directories(documents);
        desktop.documents = documents.string();
        // Sixteen bytes at the flash base: an image the update takes.
        std::ofstream(documents / "fw.hex")
            << ":10000000" << std::string(32, '0') << "F0\n:00000001FF\n";
    }
    void TearDown() override {
        CliRunnerTest::TearDown();
        std::filesystem::remove_all(documents);
    }
    void flash(bool noBackup) {
        Command c;
        c.kind = CommandKind::flash;
        c.file = (documents / "fw.hex").string();
        c.noBackup = noBackup;
        run(c, 1.0);
    }
    // The drive was asked to enter its bootloader: the update began.
    [[nodiscard]] bool updateBegan() const {
        for (const Bytes& p : sentPayloads())
            if (p.size() >= 3 && p[2] == 0xB1)
                return true;
        return false;
    }
    [[nodiscard]] std::vector<HistoryEntry> backups() const {
        return listParameterHistory(parameterHistoryFolder(documents.string()));
    }
    std::filesystem::path documents;
};

TEST_F(CliFlashBackupTest, ParametersThatCannotBeReadRefuseTheFlashBeforeTheDriveIsTouched) {
    flash(false);
    bringUp(false);
    loop.advanceBy(999 * kMillis);  // the parameter read stays unanswered
    EXPECT_TRUE(exits.empty());
    loop.advanceBy(2 * kMillis);
    EXPECT_EQ(exits, std::vector<int>{kExitFailed});
    loop.advanceBy(5 * kSeconds);
    EXPECT_FALSE(updateBegan());
    EXPECT_TRUE(backups().empty());
}

TEST_F(CliFlashBackupTest, TheDrivesParametersAreSavedAsABackupBeforeTheUpdateBegins) {
    flash(false);
    bringUp(false);
    EXPECT_FALSE(updateBegan());
    ByteWriter values;
    for (const auto& p : parameterDefaults()) {
        if (p.id == 0)
            values.u32le(14);  // PolePairNum
        else if (p.id < kFirstRealParameterId)
            values.u32le(static_cast<std::uint32_t>(std::get<std::int64_t>(p.value)));
        else
            values.f32le(static_cast<float>(std::get<double>(p.value)));
    }
    answer(0, concat({values.take(), {0}}));
    EXPECT_TRUE(updateBegan());
    const auto saved = backups();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].kind, HistoryKind::backup);
    const ParameterFileParse parse = readParameterFile(saved[0].path);
    ASSERT_TRUE(parse.ok());
    EXPECT_EQ(*parse.values->find(0), Number{std::int64_t{14}});
}

TEST_F(CliFlashBackupTest, WithoutABackupTheUpdateBeginsAtOnce) {
    flash(true);
    bringUp(false);
    EXPECT_TRUE(updateBegan());
    EXPECT_TRUE(backups().empty());
}
