// The desk keys on the home page, on virtual time against the in-process virtual drive.

#include <QApplication>
#include <QShortcut>
#include <QTest>

#include "../pages/home/home_fixture.h"
#include "app/app_options.h"
#include "app/desk_shortcuts.h"
#include "pages/home/home_page.h"
#include "ui/nav_bar.h"
#include "ui/size_fit.h"

namespace rovanta::testing {
namespace {

class DeskKeysTest : public HomePageStateTest {
protected:
    // The window owns the page through Qt's parent link, so the fixture keeps only a raw pointer
    // to it. The key handler builds its targets anew at each press and so reads the page and state
    // as they are then.
    void SetUp() override {
        TLSizeFit::initialize(540, 900, 1);
        HomePageStateTest::SetUp();
        window = std::make_unique<QWidget>();
        page = new HomePage(*state, texts, loop, notifier, window.get());
        page->setSidePageFactories([](QWidget*) { return new QWidget; },
                                   [](QWidget*) { return new QWidget; });
        page->resize(540, 860);
        window->resize(540, 860);
        installDeskShortcuts(*window, [this](DeskKey key) {
            DeskKeyTargets targets;
            targets.page = page;
            targets.state = state.get();
            targets.openRecording = [this] { ++recordingsAsked; };
            runDeskKey(key, targets);
        });
        window->show();
        QApplication::setActiveWindow(window.get());
        // Qt fires window shortcuts only in the active window, so without this wait the simulated
        // keys could go unheard. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // The page holds references to the state, loop and notifier, so it goes with its window
        // before the base fixture takes its own things down.
        window.reset();
        HomePageStateTest::TearDown();
    }
    void press(const char* sequence) {
        QTest::keySequence(window.get(), QKeySequence(QString::fromUtf8(sequence)));
    }

    std::unique_ptr<QWidget> window;
    HomePage* page = nullptr;
    int recordingsAsked = 0;
};

TEST_F(DeskKeysTest, KeysOpenTheSidePagesAtTheirTabsAndCloseThem) {
    struct Case {
        const char* keys;
        int openSide;
        int parasTab;
    };
    // The rows run in order on one page, each starting from where the last one ended; openSide is
    // -1 when no side page is open. Closing leaves the tab alone: after Ctrl+3 the first Ctrl+W
    // gives -1 with the tab still 2. The last row closes when nothing is open and must change
    // nothing.
    const Case cases[] = {
        {"Ctrl+2", 0, 1},  {"Ctrl+3", 0, 2},                     // the open page turns to the tab
        {"Ctrl+W", -1, 2}, {"Ctrl+1", 0, 0},  {"Ctrl+D", 1, 0},  // the right page replaces it
        {"Ctrl+P", 0, 0},  {"Ctrl+W", -1, 0}, {"Ctrl+W", -1, 0},
    };
    for (const Case& c : cases) {
        press(c.keys);
        EXPECT_EQ(page->openSide(), c.openSide) << c.keys;
        EXPECT_EQ(state->parasTab, c.parasTab) << c.keys;
    }
    press("Ctrl+O");
    EXPECT_EQ(recordingsAsked, 1);
}

TEST_F(DeskKeysTest, ModeKeysChangeTheModeOnlyWhileTheMotorIsStoppedAndMitIsRefused) {
    EXPECT_EQ(page->navBar()->itemToolTip(0), "SPEED (Alt+1)");
    EXPECT_EQ(page->navBar()->itemToolTip(3), "MIT (Alt+4)");
    connect();
    press("Alt+2");
    EXPECT_EQ(state->controlMode, 1);
    EXPECT_EQ(page->navBar()->selectedIndex(), 1);
    // Alt+4 stands for MIT, which is refused even with the motor stopped, so the mode set by Alt+2
    // stays.
    press("Alt+4");
    EXPECT_EQ(state->controlMode, 1);
    // Running, a mode change would ramp the motor down: the keys leave it alone.
    setRunning();
    state->torqueRef = 0.5;
    // Emptied here so that the counts below cover only what the keys cause while running, not what
    // connecting or starting logged.
    DebugLogger::clear();
    for (const char* keys : {"Alt+1", "Alt+3", "Ctrl+1", "Ctrl+D", "Ctrl+W", "Ctrl+P", "Ctrl+O"})
        press(keys);
    // One virtual second lets work that the keys may have queued or delayed run and reach the log
    // before its absence is checked.
    loop.advanceBy(1000 * kMillis);
    EXPECT_EQ(state->controlMode, 1);
    EXPECT_EQ(page->navBar()->selectedIndex(), 1);
    for (const char* command :
         {"execTorqueRamp(", "execSpeedRamp(", "execPositionRamp(", "stopMotor()", "startMotor()"})
        EXPECT_EQ(logged(command), 0) << command;
}

TEST(DeskKeys, HelpAndTooltipsNameEveryKeyAndEscStaysTheEmergencyStop) {
    const std::string help = appHelp();
    for (const DeskKeyEntry& e : kDeskKeys) {
        // The spaces on both sides make the match a whole entry, so a sequence that is only part
        // of a longer one does not pass.
        EXPECT_NE(help.find("  " + std::string(e.sequence) + " "), std::string::npos) << e.sequence;
        // data() is read up to a terminating null, so every sequence in the table must end in one.
        EXPECT_NE(QKeySequence(QString::fromUtf8(e.sequence.data())), QKeySequence(Qt::Key_Escape));
        EXPECT_FALSE(QKeySequence(QString::fromUtf8(e.sequence.data())).isEmpty()) << e.sequence;
    }
    EXPECT_NE(help.find("Esc                  emergency stop"), std::string::npos);
    const CBLocalizations en = CBLocalizations::load("en");
    EXPECT_EQ(deskKeyTip(en.toLocal("电机参数"), DeskKey::motorTab), "PARAMETERS (Ctrl+1)");
}

}  // namespace
}  // namespace rovanta::testing
