// The step page against the virtual drive's plant, in process on virtual time: what RUN needs,
// the confirmation, a run and the overlay, and every way the page ends a step. With
// ROVANTA_SHOTS_DIR set, pictures of the page with three steps of the speed loop are saved there.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "fake_transport.h"
#include "link/motor_control_protocol.h"
#include "motor/motor.h"
#include "pages/step/step_page.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "virtual_drive/lib/plant.h"
#include "virtual_drive/lib/virtual_drive.h"

namespace rovanta::testing {
namespace {

namespace fs = std::filesystem;

// Runs the job inside push(), so a file is written by the time the call returns and no worker
// thread has to be waited for.
class InlineJobs final : public FileJobQueue {
public:
    void push(Job job) override { job(); }
};

using Kind = RecordingNotifier::Kind;

// Puts the real motor, bench and page on top of the virtual drive, joined by a fake socket.
// SetUp() prepares only the log and the folder; each test calls build() itself, because it chooses
// there whether the link is up and which language is used.
class StepPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Commands are counted by their log lines, so the log is opened down to debug level and
        // emptied of an earlier test's lines.
        DebugLogger::resetLevel(LogLevel::debug);
        DebugLogger::clear();
        fs::remove_all(documents);
        fs::create_directories(documents);
    }
    void TearDown() override {
        // The page was given the motor and the bench, so it goes first; the drive goes last,
        // because the socket inside the motor's link sends into it. Resetting an empty pointer
        // does nothing, so this also works before build() or after a test has destroyed the page
        // itself.
        page.reset();
        bench.reset();
        motor.reset();
        drive.reset();
        DebugLogger::resetLevel(LogLevel::info);
        fs::remove_all(documents);
    }

    // The drive with the plant's loops, a Motor talking to it and the page; `connect` brings the
    // link up first.
    void build(bool connect = true, bool chinese = false) {
        texts = CBLocalizations(chinese);
        vdrive::VirtualDriveOptions options;
        options.plant = vdrive::PlantOptions{};
        drive = std::make_unique<vdrive::VirtualDrive>(loop, options);
        auto socketOwned = std::make_unique<FakeTransport>(loop, false);
        auto serialOwned = std::make_unique<FakeTransport>(loop, true);
        // The link takes ownership of the socket just below; this pointer is only for driving it
        // from the test and is valid as long as the motor lives.
        socket = socketOwned.get();
        // Both directions are wired directly: what the motor sends goes to the drive's receive(),
        // and what the drive puts out comes back through deliver().
        socket->onSend = [this](const Bytes& bytes) { drive->receive(bytes); };
        drive->setOutput([this](const Bytes& chunk) { socket->deliver(chunk); });
        auto link = std::make_unique<MotorControlProtocol>(loop, texts, std::move(socketOwned),
                                                           std::move(serialOwned));
        motor = std::make_unique<Motor>(loop, texts, notifier, desktop, std::move(link));
        bench = std::make_unique<StepBench>(loop, desktop, std::make_unique<InlineJobs>());
        if (connect) {
            socket->completeConnect(true);
            loop.advanceBy(100 * kMillis);
            // A failed ASSERT leaves only this helper, before makePage(), so `page` would still be
            // null in the calling test.
            ASSERT_TRUE(motor->isConnected());
        }
        makePage();
    }
    void makePage() {
        StepPageInputs inputs;
        inputs.loop = StepLoop::speed;
        // The target before a step is fixed at 0, which is why the confirmation reads "from 0 to
        // 500 rpm".
        inputs.presentTarget = [](StepLoop) { return 0.0; };
        page = std::make_unique<StepPage>(*motor, *bench, texts, loop, notifier, inputs);
        page->resize(540, 860);
    }
    void startMotor() {
        motor->startMotor();
        loop.advanceBy(1 * kSeconds);
        // The register may have no value yet, so this is checked before the next line dereferences
        // it.
        ASSERT_TRUE(motor->getRuntimeReg(reg::kMotorState));
        ASSERT_EQ(toDouble(*motor->getRuntimeReg(reg::kMotorState)), 6);
    }
    // RUN, and the confirmation answered.
    void run(double target, int holdMs, bool confirm = true) {
        page->setLoop(StepLoop::speed);
        page->setTarget(target);
        page->setHoldMs(holdMs);
        page->requestRun();
        // requestRun() returns with the question still open, which lets the test answer it here.
        QMessageBox* box = page->confirmation();
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            if ((box->buttonRole(b) == QMessageBox::AcceptRole) == confirm) {
                // Found by role and not by its label, so the same helper serves both languages.
                // With `confirm` false it is the first button that does not accept.
                b->click();
                break;
            }
        QApplication::processEvents();
    }
    [[nodiscard]] int logged(const std::string& prefix) const {
        // rfind() from position 0 can match only at the start of the message, and the closing
        // bracket leaves out lines that carry on after the call. An empty message fails the prefix
        // test first, so back() is not reached for it as long as `prefix` is not empty.
        int n = 0;
        for (const auto& r : DebugLogger::logMsgs())
            n += r.msg.rfind(prefix, 0) == 0 && r.msg.back() == ')' ? 1 : 0;
        return n;
    }
    // Lists a step's files by ending, and nothing if the folder was not made yet. The event lists
    // also end in .csv and are left out, so that one step counts once. Directory order is
    // unspecified, so callers may not take the first file for the oldest.
    [[nodiscard]] std::vector<fs::path> saved(const std::string& suffix) const {
        std::vector<fs::path> files;
        const fs::path folder = documents / "Rovanta" / "datalog";
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().string().ends_with(suffix) &&
                    !e.path().string().ends_with(".events.csv"))
                    files.push_back(e.path());
        return files;
    }
    [[nodiscard]] QString why() const { return page->findChild<QLabel*>("stepWhy")->text(); }
    [[nodiscard]] bool runEnabled() const {
        auto* button = page->findChild<QPushButton*>("stepRun");
        // isHidden() tells whether the button itself was hidden; isVisible() would be false
        // throughout while the page is not shown.
        return button->isEnabled() && !button->isHidden();
    }

    // The folder carries the test's name, so different tests running at the same time do not
    // delete each other's files.
    const fs::path documents = fs::temp_directory_path() /
                               (std::string("rovanta-step-page-") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Members are destroyed in reverse order, so the loop, texts, notifier and desktop stand above
    // the objects that are built with them.
    VirtualEventLoop loop;
    CBLocalizations texts{false};
    RecordingNotifier notifier;
    FakeDesktopServices desktop{documents.string()};
    std::unique_ptr<vdrive::VirtualDrive> drive;
    FakeTransport* socket = nullptr;
    std::unique_ptr<Motor> motor;
    std::unique_ptr<StepBench> bench;
    std::unique_ptr<StepPage> page;
};

TEST_F(StepPageTest, RunWaitsForTheLinkAndARunningMotorAndSaysWhy) {
    build(false);
    EXPECT_FALSE(runEnabled());
    EXPECT_EQ(why().toStdString(), "A step needs the link to the drive");
    // Called directly although the button is disabled: the request checks the conditions itself
    // and gives the same sentence as a warning.
    page->requestRun();
    EXPECT_EQ(page->confirmation(), nullptr);
    EXPECT_EQ(notifier.texts(Kind::warning).back(), "A step needs the link to the drive");

    socket->completeConnect(true);
    loop.advanceBy(600 * kMillis);
    EXPECT_FALSE(runEnabled());
    EXPECT_EQ(why().toStdString(), "A step needs the motor running");

    startMotor();
    EXPECT_TRUE(runEnabled());
    EXPECT_TRUE(why().isEmpty());
    // The drive's limit is the box's range: 4500 rpm at the motor over a gear of 6.
    page->setTarget(100000);
    EXPECT_EQ(page->request().target, 750);
    // Neither the refused request nor the change of target has sent a ramp to the drive.
    EXPECT_EQ(logged("execSpeedRamp("), 0);
}

TEST_F(StepPageTest, TheConfirmationNamesTheStepAndItsCancelSendsNothing) {
    build();
    startMotor();
    // Taken as a baseline, so the comparison at the end sees only ramps sent after this point.
    const int ramps = logged("execSpeedRamp(");
    page->setTarget(500);
    page->setHoldMs(400);
    page->requestRun();
    ASSERT_NE(page->confirmation(), nullptr);
    EXPECT_EQ(page->confirmation()->text().toStdString(),
              "Speed step from 0 to 500 rpm, held 400 ms");
    EXPECT_FALSE(runEnabled());  // one question at a time
    QMessageBox* box = page->confirmation();
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::RejectRole) {
            b->click();
            break;
        }
    QApplication::processEvents();
    // Gives a ramp that was sent late the time to appear in the log.
    loop.advanceBy(1 * kSeconds);
    EXPECT_EQ(page->confirmation(), nullptr);
    EXPECT_FALSE(page->running());
    EXPECT_EQ(logged("execSpeedRamp("), ramps);
    EXPECT_TRUE(runEnabled());
}

TEST_F(StepPageTest, CompletedStepsJoinTheOverlayUpToFiveAndAreSaved) {
    build();
    startMotor();
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        // The targets run from 100 to 600 rpm, all under the limit of 750, so none is clamped and
        // each identifies its step.
        run(100.0 * k, 200);
        EXPECT_TRUE(page->running());
        // isVisibleTo() asks whether the button would be seen if the page were shown, which it is
        // not here.
        EXPECT_TRUE(page->findChild<QPushButton*>("stepCancel")->isVisibleTo(page.get()));
        loop.advanceBy(1500 * kMillis);
        ASSERT_FALSE(page->running());
    }
    const auto& runs = bench->overlay.runs(StepLoop::speed);
    ASSERT_EQ(runs.size(), 5u);
    // Newest first; the first step dropped.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // For example, index 0 is step 6 at 600 rpm and index 4 is step 2 at 200 rpm.
        EXPECT_EQ(runs[i].number, 6 - static_cast<int>(i));
        EXPECT_NEAR(runs[i].target, 100.0 * (6 - static_cast<double>(i)), 1);
        EXPECT_TRUE(runs[i].metrics.settled()) << i;
    }
    EXPECT_TRUE(bench->overlay.runs(StepLoop::torque).empty());
    // Every step kept, with its numbers beside it, and the page says where.
    EXPECT_EQ(saved(".csv").size(), 6u);
    // Six files against five overlaid runs: dropping a step from the overlay leaves its files in
    // place. ASSERT is needed because front() is taken next.
    ASSERT_EQ(saved(".step.json").size(), 6u);
    std::ifstream json(saved(".step.json").front());
    std::stringstream text;
    text << json.rdbuf();
    // Matches only a number from 0 up to but not including 1, so a missing or null value fails.
    EXPECT_NE(text.str().find("\"at10S\": 0."), std::string::npos);
    EXPECT_NE(page->statusText().toStdString().find("Step saved: " + documents.string()),
              std::string::npos)
        << page->statusText().toStdString();
    const auto successes = notifier.texts(Kind::success);
    EXPECT_EQ(std::count(successes.begin(), successes.end(), "settled"), 6);
}

// How the page ends a step early: what reaches the drive, what is said.
TEST_F(StepPageTest, EscStopsTheMotorClosingGoesBackAndAFaultEndsTheStep) {
    enum class How { esc, close, fault };
    struct Case {
        How how;
        const char* said;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {How::esc, "Emergency stop: the motor stops", Kind::error},
        {How::close, "Step cancelled: back to the previous target", Kind::warning},
        {How::fault, "Fault: the step ended", Kind::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        // Each case gets its own drive, page, log and folder by calling the fixture's steps by
        // hand, so the counts below start from nothing. The loop and the notifier are not rebuilt
        // and carry over from case to case.
        TearDown();
        SetUp();
        build();
        startMotor();
        const int stops = logged("stopMotor()");
        run(500, 1000);
        loop.advanceBy(300 * kMillis);  // holding the step
        ASSERT_TRUE(page->running());
        // 500 rpm over the gear of 6 is 3000 rpm at the motor, so a reference above 1000 shows
        // that the step has really reached the drive.
        ASSERT_GT(drive->motor().speedRefRpm(), 1000);  // at the motor, over the gear
        // Clears the notices of the start and of earlier cases, so that front() below is the first
        // thing said about the ending.
        notifier.notices.clear();
        switch (c.how) {
            case How::esc:
                QTest::keyClick(page.get(), Qt::Key_Escape);
                break;
            case How::close:
                // Destroying the page is what closing means here. The motor, the bench and the
                // loop live on, so the ramp back and the saving can still finish while time
                // advances.
                page.reset();
                break;
            case How::fault:
                drive->motor().injectFault(0x0002, 1.0);
                break;
        }
        loop.advanceBy(1500 * kMillis);
        // In the closing case there is no page left to ask.
        if (page) {
            EXPECT_FALSE(page->running());
        }
        ASSERT_FALSE(notifier.texts(c.kind).empty());
        EXPECT_EQ(notifier.texts(c.kind).front(), c.said);
        // Only Esc sends a stop command; closing ramps the target back instead, and after a fault
        // the page sends no stop.
        EXPECT_EQ(logged("stopMotor()") - stops, c.how == How::esc ? 1 : 0);
        if (c.how == How::close) {
            EXPECT_NEAR(drive->motor().speedRefRpm(), 0, 1);  // ramped back
        }
        // Nothing joins the overlay; what was captured is kept.
        EXPECT_TRUE(bench->overlay.runs(StepLoop::speed).empty());
        EXPECT_EQ(saved(".csv").size(), 1u);
    }
}

// Pictures of the page with three steps of the speed loop, the plant's damping changed between
// them, in both languages, upright and lying.
TEST_F(StepPageTest, ThreeOverlaidStepsAreDrawnInBothLanguages) {
    const char* dir = std::getenv("ROVANTA_SHOTS_DIR");
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese);
        TearDown();
        SetUp();
        build(true, chinese);
        startMotor();
        for (const double damping : {0.35, 0.6, 0.9}) {
            // Starts from default options each time, so the damping is the only thing that differs
            // between the three curves.
            vdrive::PlantOptions plant;
            plant.speed.damping = damping;
            drive->motor().setPlant(plant);
            // Lets the drive run on under the new plant for a moment before the next step begins.
            loop.advanceBy(300 * kMillis);
            run(500, 300);
            loop.advanceBy(1500 * kMillis);
            ASSERT_FALSE(page->running());
        }
        // Three runs are below the overlay's limit of five, so none has been dropped from the
        // picture.
        ASSERT_EQ(bench->overlay.runs(StepLoop::speed).size(), 3u);
        for (const QSize size : {QSize(540, 900), QSize(1366, 768)}) {
            page->resize(size);
            page->show();
            // Lets the resize and its layout be handled before the picture is taken.
            QApplication::processEvents();
            const QImage shot = page->grab().toImage();
            ASSERT_FALSE(shot.isNull());
            // Without the folder the page is still drawn and checked in both sizes; only the
            // saving is skipped.
            if (dir) {
                QDir().mkpath(dir);
                const std::string name = std::string(dir) + "/step_" + (chinese ? "zh" : "en") +
                                         "_" + std::to_string(size.width()) + "x" +
                                         std::to_string(size.height()) + ".png";
                EXPECT_TRUE(shot.save(QString::fromStdString(name))) << name;
            }
        }
        page->hide();
    }
}

}  // namespace
}  // namespace rovanta::testing
