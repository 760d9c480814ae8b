/*
 * Joins a parameters page to a virtual drive, with one virtual clock driving both. Bytes the Motor
 * sends through its socket transport go straight into the drive, and the drive's output is
 * delivered back through the same transport, so a test advances the loop and then looks at the
 * result. SetUp leaves the Motor unconnected: a test calls connect() for the link and open() or
 * openAt() for the page, in either order, before it uses the widget getters. The getters search
 * the current page anew on each call, so they follow a page that is replaced.
 */
#pragma once

// The parameters page on virtual time, with its Motor talking to the in-process virtual drive,
// preferences in memory, a documents folder of the test's own, file jobs run at once and the
// machine's serial ports chosen by the test.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/localizations.h"
#include "base/preferences_store.h"
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "fake_serial_port.h"
#include "fake_transport.h"
#include "link/motor_control_protocol.h"
#include "motor/motor.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_page.h"
#include "pages/params/paras_rows.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "ui/num_change_widget.h"
#include "virtual_drive/lib/virtual_drive.h"

namespace rovanta::testing {

namespace fs = std::filesystem;

// File jobs run at once, on the test's thread; their results still come back through the loop.
class InlineJobQueue final : public FileJobQueue {
public:
    // The job has ended before push returns, so no thread has to be awaited or joined when the
    // page goes.
    void push(Job job) override { job(); }
};

class ParasPageFixture : public ::testing::Test {
public:
    // The default argument lets TEST_F build the fixture without arguments; a derived fixture
    // passes another language here, before SetUp hands the texts to the Motor.
    explicit ParasPageFixture(std::string language = "en")
        : texts(CBLocalizations::load(language)) {}

protected:
    void SetUp() override {
        // logged() counts calls by their debug lines, so the level must let them through; TearDown
        // sets it to info again because the logger is shared by the whole process.
        DebugLogger::resetLevel(LogLevel::debug);
        DebugLogger::clear();
        // Clears what a run broken off before its TearDown may have left; a folder that does not
        // exist is no error.
        fs::remove_all(documents);
        fs::create_directories(documents);
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto serialOwned = std::make_unique<FakeTransport>(loop, true);
        // Taken before ownership moves into the link: the pointer is good only as long as the
        // Motor lives.
        socket = socketOwned.get();
        // Only the socket is wired to the drive; the serial transport gets no handler here.
        socket->onSend = [this](const Bytes& bytes) { drive.receive(bytes); };
        drive.setOutput([this](const Bytes& chunk) { socket->deliver(chunk); });
        // Lines are stamped with virtual time, so a test can measure the gap between two steps of
        // the drive.
        drive.setLogSink(
            [this](vdrive::VirtualDrive::LogLevel, const std::string& text) {
                driveLog.push_back({loop.now(), text});
            },
            vdrive::VirtualDrive::LogLevel::info);
        auto link = std::make_unique<MotorControlProtocol>(loop, texts, std::move(socketOwned),
                                                           std::move(serialOwned));
        motor = std::make_unique<Motor>(loop, texts, notifier, desktop, std::move(link));
        motor->setPrefs(store);
        // Lets the work that the Motor schedules at its start run before the test's own steps.
        loop.advanceBy(100 * kMillis);
    }
    void TearDown() override {
        // The page works on the Motor by reference, so it has to go first.
        page.reset();
        motor.reset();
        DebugLogger::resetLevel(LogLevel::info);
        fs::remove_all(documents);
    }

    void connect() {
        socket->completeConnect(true);
        loop.advanceBy(300 * kMillis);
        // A failed ASSERT leaves only this helper; the test itself goes on.
        ASSERT_TRUE(motor->isConnected());
    }
    ParasPage& open(ParasPageInputs inputs = {}) {
        // On a second call the new page is built before the assignment destroys the old one;
        // widget pointers taken from the old page are then dangling.
        page = std::make_unique<ParasPage>(
            *motor, ParasPageServices{loop, texts, notifier, desktop, ports, store},
            std::move(inputs), nullptr, std::make_unique<InlineJobQueue>());
        page->resize(page->minimumWidth(), 900);
        page->show();
        loop.runUntilIdle();
        return *page;
    }
    ParasPage& openAt(int tab) {
        ParasPageInputs inputs;
        inputs.initialTabIndex = tab;
        return open(std::move(inputs));
    }
    // Shows the page in an active window, so its inputs can hold the focus.
    void showActive() {
        QApplication::setActiveWindow(page.get());
        // Waits in real time for the window system; the virtual clock stands still meanwhile.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }
    // Types into an input that has the focus, key by key.
    void typeInto(QLineEdit* edit, const QString& text) {
        edit->setFocus(Qt::OtherFocusReason);
        // Holds only after showActive(), since an inactive window gives no input the focus.
        ASSERT_TRUE(edit->hasFocus());
        // The first key then replaces the old text instead of adding to it.
        edit->selectAll();
        // Every key is an edit of its own: "255" passes through 2 and 25. Editing has not ended
        // afterwards; that takes Return or a change of focus.
        QTest::keyClicks(edit, text);
    }
    // Picks a dropdown entry as the operator does (the activated signal, not a program's change).
    static void choose(QComboBox* box, int index) {
        // Setting the index does not emit activated, so the signal follows by hand, once the box
        // already shows the new entry.
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    // The value of a parameter as the page shows it: the drive's, or the operator's edit of it.
    [[nodiscard]] std::int64_t parameter(int id) const {
        // For integer parameters only: std::get throws if the entry holds a real number.
        return std::get<std::int64_t>(*motor->editedParameters().find(id));
    }

public:
    // The page's widgets, found by their object names.
    template <typename W>
    [[nodiscard]] W* named(const QString& name) const {
        // The type counts as well as the name: a widget of another class is not found. A miss
        // fails the test with the name and returns null, but does not stop it.
        W* widget = page ? page->findChild<W*>(name) : nullptr;
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    [[nodiscard]] QTabBar* tabBar() const { return named<QTabBar>("tabs"); }
    [[nodiscard]] QLabel* titleLabel() const { return named<QLabel>("title"); }
    [[nodiscard]] QLabel* deviceLabel() const { return named<QLabel>("device"); }
    [[nodiscard]] QLineEdit* input(const TextRow& row) const {
        return named<QLineEdit>(QString::fromStdString(rowObjectName(row)));
    }
    [[nodiscard]] NumChangeWidget* polePairs() const { return named<NumChangeWidget>("polePairs"); }
    [[nodiscard]] NumChangeWidget* gearRatio() const { return named<NumChangeWidget>("gearRatio"); }
    [[nodiscard]] QComboBox* phaseOrderBox() const { return named<QComboBox>("phaseOrder"); }
    [[nodiscard]] QComboBox* busBox() const { return named<QComboBox>("bus"); }
    [[nodiscard]] QComboBox* canProtocolBox() const { return named<QComboBox>("canProtocol"); }
    [[nodiscard]] QComboBox* positionLoopBox() const { return named<QComboBox>("positionLoop"); }
    [[nodiscard]] QComboBox* trajectoryBox() const { return named<QComboBox>("trajectory"); }
    [[nodiscard]] QComboBox* serialPortBox() const { return named<QComboBox>("serialPort"); }
    [[nodiscard]] QLabel* firstEncoderLabel() const { return named<QLabel>("firstEncoderStatus"); }
    [[nodiscard]] QLabel* secondEncoderLabel() const {
        return named<QLabel>("secondEncoderStatus");
    }
    [[nodiscard]] QLabel* zeroLabel() const { return named<QLabel>("zeroValue"); }
    [[nodiscard]] QLabel* positionLabel() const { return named<QLabel>("positionValue"); }
    [[nodiscard]] QPushButton* autoIdentifyButton() const {
        return named<QPushButton>("autoIdentify");
    }
    [[nodiscard]] QPushButton* calibrateButton() const { return named<QPushButton>("calibrate"); }
    [[nodiscard]] QPushButton* secondEncoderResetButton() const {
        return named<QPushButton>("secondEncoderReset");
    }
    [[nodiscard]] QPushButton* zeroButton() const { return named<QPushButton>("setZero"); }
    [[nodiscard]] RoundActionButton* shareButton() const {
        return named<RoundActionButton>("shareButton");
    }
    [[nodiscard]] RoundActionButton* loadButton() const {
        return named<RoundActionButton>("loadButton");
    }
    [[nodiscard]] RoundActionButton* updateButton() const {
        return named<RoundActionButton>("updateButton");
    }
    [[nodiscard]] RoundActionButton* syncButton() const {
        return named<RoundActionButton>("syncButton");
    }
    [[nodiscard]] QCheckBox* logSwitch() const { return named<QCheckBox>("logSwitch"); }
    [[nodiscard]] QLabel* noLogFilesLabel() const { return named<QLabel>("noLogFiles"); }
    [[nodiscard]] QWidget* logCard() const { return named<QWidget>("logCard"); }
    [[nodiscard]] QToolButton* openButton() const { return named<QToolButton>("openButton"); }
    [[nodiscard]] QToolButton* mailButton() const { return named<QToolButton>("mailButton"); }
    [[nodiscard]] QToolButton* shareFilesButton() const {
        return named<QToolButton>("shareFilesButton");
    }
    [[nodiscard]] QToolButton* deleteButton() const { return named<QToolButton>("deleteButton"); }
    // The entries of the log file list, top to bottom (entries on their way out left aside).
    [[nodiscard]] std::vector<LogFileEntry*> logEntries() const {
        std::vector<LogFileEntry*> entries;
        auto* list = named<QScrollArea>("logList");
        QLayout* layout = list && list->widget() ? list->widget()->layout() : nullptr;
        // Spacers have no widget; the cast turns them into null and they are skipped.
        for (int i = 0; layout && i < layout->count(); ++i)
            if (auto* entry = qobject_cast<LogFileEntry*>(layout->itemAt(i)->widget()))
                entries.push_back(entry);
        return entries;
    }

protected:
    // The drive's own log lines since `from`, with their times.
    [[nodiscard]] std::vector<std::pair<Micros, std::string>> driveLines(
        std::size_t from = 0) const {
        // `from` is a size of driveLog noted earlier, so it cannot lie past the end. The copy
        // stays valid while the log grows.
        return {driveLog.begin() + static_cast<std::ptrdiff_t>(from), driveLog.end()};
    }
    // The debug-log lines that are exactly `line` (the calls, such as "setZero()").
    [[nodiscard]] std::vector<std::string> logged(const std::string& line) const {
        std::vector<std::string> lines;
        for (const auto& r : DebugLogger::logMsgs())
            if (r.msg == line)
                lines.push_back(r.msg);
        return lines;
    }

    const fs::path documents = fs::temp_directory_path() /
                               (std::string("rovanta-params-test-") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Declared ahead of the members that take it by reference, since members are destroyed in
    // reverse order.
    VirtualEventLoop loop;
    CBLocalizations texts;
    RecordingNotifier notifier;
    FakeDesktopServices desktop{documents.string(), &loop};
    std::shared_ptr<InMemoryPreferencesStore> store =
        std::make_shared<InMemoryPreferencesStore>(&loop);
    // A test sets bus->ports to decide which serial ports the page finds.
    std::shared_ptr<FakeSerialBus> bus = std::make_shared<FakeSerialBus>(loop);
    FakeSerialPortApi ports{bus};
    vdrive::VirtualDrive drive{loop};
    FakeTransport* socket = nullptr;
    std::unique_ptr<Motor> motor;
    std::unique_ptr<ParasPage> page;
    std::vector<std::pair<Micros, std::string>> driveLog;
};

}  // namespace rovanta::testing
