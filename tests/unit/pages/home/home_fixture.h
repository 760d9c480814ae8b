#pragma once

// The home page's state on virtual time, with its Motor talking to the in-process virtual drive,
// preferences in memory, a documents folder of the test's own and file jobs run at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "base/preferences_store.h"
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "fake_transport.h"
#include "link/motor_control_protocol.h"
#include "motor/runtime_status.h"
#include "motor_test_access.h"
#include "pages/home/home_page_state.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "virtual_drive/lib/virtual_drive.h"

namespace rovanta::testing {

namespace fs = std::filesystem;

// File jobs run at once, on the test's thread.
class InlineJobQueue final : public FileJobQueue {
public:
    void push(Job job) override { job(); }
};

class HomePageStateTest : public ::testing::Test {
public:
    explicit HomePageStateTest(std::string language = "en")
        : texts(CBLocalizations::load(language)) {}

protected:
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::debug);
        DebugLogger::clear();
        fs::remove_all(documents);
        fs::create_directories(documents);
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto serialOwned = std::make_unique<FakeTransport>(loop, true);
        socket = socketOwned.get();
        socket->onSend = [this](const Bytes& bytes) { drive.receive(bytes); };
        drive.setOutput([this](const Bytes& chunk) { socket->deliver(chunk); });
        auto link = std::make_unique<MotorControlProtocol>(loop, texts, std::move(socketOwned),
                                                           std::move(serialOwned));
        state = std::make_unique<HomePageState>(loop, texts, notifier, desktop, std::move(link),
                                                store, std::make_unique<InlineJobQueue>());
        motorStates = state->view.motorState.connect([this](int s) { shownStates.push_back(s); });
        levels = state->view.powerLevel.connect([this](double l) { shownLevels.push_back(l); });
        torques = state->view.torqueRefMeas.connect([this](double ref, double meas) {
            shownTorques.push_back({ref, meas});
        });
        charts = state->view.chartData.connect(
            [this](const HomeChartBatch& b) { batches.push_back(b); });
        loop.advanceBy(300 * kMillis);  // the preferences step and the chart series
    }
    void TearDown() override {
        state.reset();
        DebugLogger::resetLevel(LogLevel::info);
        fs::remove_all(documents);
    }

    void connect() {
        socket->completeConnect(true);
        loop.advanceBy(200 * kMillis);
        ASSERT_TRUE(state->motor().isConnected());
    }
    // Sets a polled register as the last poll left it (id with the motor bits clear).
    void setReg(int id, Number value) {
        for (auto& [key, v] : MotorTestAccess::runtimeRegs(*state->m1))
            if ((key & ~7) == id) {
                v = value;
                return;
            }
        MotorTestAccess::runtimeRegs(*state->m1).push_back({id | 1, value});
    }
    // The motor runs, as a poll would report it.
    void setRunning() {
        RuntimeStatus running;
        running.motorState = motor_state::kRun;
        state->session().onStatus(running);
    }
    // Log lines that begin with `prefix` and end with ")": the calls, not their answers.
    [[nodiscard]] int logged(const std::string& prefix) const {
        int n = 0;
        for (const auto& r : DebugLogger::logMsgs())
            n += r.msg.rfind(prefix, 0) == 0 && r.msg.back() == ')' ? 1 : 0;
        return n;
    }
    // The recordings, without their events files.
    [[nodiscard]] std::vector<std::string> csvFiles() const {
        std::vector<std::string> files;
        if (fs::exists(documents / "Rovanta" / "datalog"))
            for (const auto& e : fs::directory_iterator(documents / "Rovanta" / "datalog"))
                if (!e.path().string().ends_with(".events.csv"))
                    files.push_back(e.path().string());
        return files;
    }

    const fs::path documents = fs::temp_directory_path() /
                               (std::string("rovanta-home-test-") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    VirtualEventLoop loop;
    CBLocalizations texts;
    RecordingNotifier notifier;
    FakeDesktopServices desktop{documents.string()};
    std::shared_ptr<InMemoryPreferencesStore> store =
        std::make_shared<InMemoryPreferencesStore>(&loop);
    vdrive::VirtualDrive drive{loop};
    FakeTransport* socket = nullptr;
    std::unique_ptr<HomePageState> state;
    Signal<int>::Connection motorStates;
    Signal<double>::Connection levels;
    Signal<double, double>::Connection torques;
    Signal<const HomeChartBatch&>::Connection charts;
    std::vector<int> shownStates;
    std::vector<double> shownLevels;
    std::vector<std::pair<double, double>> shownTorques;
    std::vector<HomeChartBatch> batches;
};

}  // namespace rovanta::testing
