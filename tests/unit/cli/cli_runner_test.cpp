// The command runner on virtual time, against the Motor over a fake link: the waits that end a
// command, and a recording that started the motor and must stop it however it ends.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "../motor/motor_fixture.h"
#include "cli_runner.h"

using namespace rovanta;
using namespace rovanta::cli;
using namespace rovanta::testing;

namespace {

constexpr std::uint8_t kStart = 24;
constexpr std::uint8_t kStop = 32;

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
        runner = std::make_unique<CliRunner>(loop, *motor, *console, desktop, options,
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
