// The step page shown in the window's body in place of the home page, and closed again, on the
// home page's state with its Motor talking to the in-process virtual drive.

#include "app/step_page_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QToolButton>

#include <memory>

#include "../pages/home/home_fixture.h"
#include "app/my_app.h"
#include "pages/step/step_page.h"

namespace rovanta::testing {
namespace {

// Puts a StepPageHost on a real main window, while the motor state, texts, notifier and virtual
// loop come from the base fixture. The application, the bench and the host all run on that one
// loop, so advancing it moves them together.
class StepHostTest : public HomePageStateTest {
protected:
    void SetUp() override {
        HomePageStateTest::SetUp();
        app = std::make_unique<MyApp>(loop, std::vector<std::string>{"en-US"});
        app->build();
        app->onWindowReady();
        // An empty widget is enough, since the tests only ask whether it is visible.
        home = new QWidget;
        app->window().setHomePage(home);
        bench = std::make_unique<StepBench>(loop, desktop, std::make_unique<InlineJobQueue>());
        host = std::make_unique<StepPageHost>(app->window(), *state, *bench, texts, loop, notifier);
    }
    void TearDown() override {
        // The host was built on references to the window, the state and the bench, so it goes
        // first. Sending the deferred deletes then destroys pages left by deleteLater() while
        // those objects still exist; the base fixture is torn down last because it holds the state
        // and the loop.
        host.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app->window().setHomePage(nullptr);
        app.reset();
        bench.reset();
        HomePageStateTest::TearDown();
    }

    std::unique_ptr<MyApp> app;
    QWidget* home = nullptr;
    std::unique_ptr<StepBench> bench;
    std::unique_ptr<StepPageHost> host;
};

TEST_F(StepHostTest, ThePageTakesTheHomePagesPlaceAtTheControlModesLoopAndBackReturns) {
    // The MIT mode has no loop of its own name here and opens the page on the speed loop.
    const std::vector<std::pair<int, StepLoop>> modes = {{kPositionMode, StepLoop::position},
                                                         {kTorqueMode, StepLoop::torque},
                                                         {kMitMode, StepLoop::speed}};
    for (const auto& [mode, loopOfMode] : modes) {
        state->controlMode = mode;
        host->open();
        StepPage* page = host->page();
        ASSERT_NE(page, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(page->loop(), loopOfMode) << mode;
        EXPECT_TRUE(page->isVisible());
        EXPECT_FALSE(home->isVisible());
        EXPECT_EQ(page->parentWidget(), app->window().body());
        // The button is found by its object name; if that is renamed, findChild() returns null and
        // this line crashes instead of failing.
        page->findChild<QToolButton*>("stepBack")->click();
        EXPECT_EQ(host->page(), nullptr);
        EXPECT_TRUE(home->isVisible());
    }
}

TEST_F(StepHostTest, ClosingThePageDuringAStepRampsBackAtOnce) {
    connect();
    state->m1->startMotor();
    loop.advanceBy(1 * kSeconds);
    host->open();
    StepPage* page = host->page();
    ASSERT_NE(page, nullptr);
    page->setTarget(300);
    page->setHoldMs(2000);
    page->requestRun();
    ASSERT_NE(page->confirmation(), nullptr);
    // requestRun() only opens a confirmation, and the step waits for its accept button. The button
    // is picked by role, so the test does not depend on its caption.
    QMessageBox* box = page->confirmation();
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::AcceptRole) {
            b->click();
            break;
        }
    QApplication::processEvents();
    // 400 ms lies well within the 2000 ms hold, so the step is still under way when the page is
    // closed.
    loop.advanceBy(400 * kMillis);
    ASSERT_TRUE(page->running());
    // Drops the log of the start and the step, so the counts below cover only what closing causes.
    DebugLogger::clear();
    host->close();
    // The ramp back left with the close, before the page is deleted.
    EXPECT_EQ(logged("execSpeedRamp(speedInRpm: 0.0, durationInMs: 200)"), 1);
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::warning).back(),
              "Step cancelled: back to the previous target");
    EXPECT_TRUE(home->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The extra second gives a late command time to appear: closing ramps the speed back but must
    // not stop the motor, even once the page is deleted.
    loop.advanceBy(1 * kSeconds);
    EXPECT_EQ(logged("stopMotor()"), 0);
}

}  // namespace
}  // namespace rovanta::testing
