// The home screen's layout on the home page's state, offscreen, on virtual time.

#include <qcustomplot.h>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "home_fixture.h"
#include "pages/home/home_page.h"
#include "ui/bottom_buttons.h"
#include "ui/charts/time_line_chart.h"
#include "ui/gauges/big_dial.h"
#include "ui/nav_bar.h"
#include "ui/side_handle.h"
#include "ui/size_fit.h"

namespace rovanta::testing {
namespace {

class HomePageTest : public HomePageStateTest {
protected:
    void SetUp() override {
        TLSizeFit::initialize(540, 900, 1);
        HomePageStateTest::SetUp();
        page = std::make_unique<HomePage>(*state, texts, loop, notifier);
        page->setSidePageFactories(
            [](QWidget*) {
                auto* w = new QWidget;
                w->setObjectName("parasPage");
                w->setMinimumWidth(300);
                return w;
            },
            [](QWidget*) {
                auto* w = new QWidget;
                w->setObjectName("logPage");
                w->setMinimumWidth(280);
                return w;
            });
        page->resize(540, 900 - 40);
        page->show();
    }
    void TearDown() override {
        page.reset();
        HomePageStateTest::TearDown();
    }
    [[nodiscard]] QWidget* gauge(const char* className) const {
        for (auto* w : page->findChildren<QWidget*>())
            if (w->isVisible() &&
                QString(w->metaObject()->className()) == QString("rovanta::") + className)
                return w;
        return nullptr;
    }

    std::unique_ptr<HomePage> page;
};

TEST_F(HomePageTest, PortraitShowsTheChartGridTheControlAreaAndTheBottomButtons) {
    ASSERT_TRUE(page->isPortrait());
    // 900 − 615 × 1.125 rows of charts, the short side wide.
    EXPECT_EQ(page->chartGrid()->size(), QSize(540, 208));
    ASSERT_NE(page->controlArea(), nullptr);
    EXPECT_EQ(page->controlArea()->height(), 450);
    EXPECT_TRUE(page->bottomButtons()->isVisible());
    EXPECT_EQ(page->statusButton()->width(), 84);
    EXPECT_EQ(page->waveLoading()->width(), 85);
    ASSERT_NE(page->gaugeGroup(), nullptr);
    auto* big = gauge("Speedometer");
    ASSERT_NE(big, nullptr);
    EXPECT_DOUBLE_EQ(static_cast<Dial*>(big)->meterSize(), 360);
    // Every widget of the page fits inside it.
    for (QWidget* w :
         {page->chartGrid(), page->controlArea(), static_cast<QWidget*>(page->bottomButtons())}) {
        const QRect r(w->mapTo(page.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(page->rect().contains(r)) << w->objectName().toStdString();
    }
    // The legends name the series.
    EXPECT_EQ(page->chart(HomeChart::currents)->state().series().size(), 3u);
    EXPECT_EQ(page->chart(HomeChart::currents)->state().series()[2].name, "IC");
}

TEST_F(HomePageTest, LandscapeShowsOnlyTheChartsAndTheGaugesInTheRightSidePage) {
    page->resize(1600, 1000);
    ASSERT_FALSE(page->isPortrait());
    EXPECT_FALSE(page->bottomButtons()->isVisible());
    EXPECT_EQ(page->statusButton(), nullptr);
    EXPECT_EQ(page->waveLoading(), nullptr);
    EXPECT_EQ(page->chartGrid()->width(), 1600);
    EXPECT_EQ(page->chartGrid()->height(), 1000 - 34 - 90);  // the window's height less 30 + 80 px
    page->openSidePage(1);
    ASSERT_NE(page->sidePanel(), nullptr);
    EXPECT_EQ(page->sidePanel()->width(), 506);  // 450 px
    EXPECT_EQ(page->sidePanel()->geometry().right(), 1599);
    auto* big = gauge("Speedometer");
    ASSERT_NE(big, nullptr);
    EXPECT_DOUBLE_EQ(static_cast<Dial*>(big)->meterSize(), 450);
    // Back in portrait the control area returns.
    page->resize(540, 860);
    EXPECT_TRUE(page->isPortrait());
    EXPECT_TRUE(page->bottomButtons()->isVisible());
    EXPECT_NE(page->statusButton(), nullptr);
}

TEST_F(HomePageTest, AModeChangeSlidesTheNewGaugesInOver500Ms) {
    QTest::mouseClick(page->navBar(), Qt::LeftButton, {},
                      QPoint(page->navBar()->width() * 3 / 8, page->navBar()->height() - 5));
    EXPECT_EQ(state->controlMode, kTorqueMode);
    EXPECT_TRUE(page->gaugeSwitch()->isAnimating());
    EXPECT_EQ(page->gaugeGroup()->objectName(), "gaugeGroup1");
    // The slide runs on Qt's animation clock; a loaded machine may take longer than 500 ms.
    for (int i = 0; i < 200 && page->gaugeSwitch()->isAnimating(); ++i) QTest::qWait(25);
    EXPECT_FALSE(page->gaugeSwitch()->isAnimating());
    EXPECT_NE(gauge("Torqometer"), nullptr);
    EXPECT_EQ(gauge("Speedometer"), nullptr);
    // MIT is refused by the bar.
    QTest::mouseClick(page->navBar(), Qt::LeftButton, {},
                      QPoint(page->navBar()->width() * 7 / 8, page->navBar()->height() - 5));
    EXPECT_EQ(state->controlMode, kTorqueMode);
}

TEST_F(HomePageTest, BottomButtonsOpenTheParametersPageAtTheirTabOrTheLogPage) {
    struct Case {
        int button;
        const char* page;
        int tab;
    };
    for (const Case c : {Case{0, "parasPage", 0}, Case{1, "parasPage", 1}, Case{2, "parasPage", 2},
                         Case{3, "logPage", 2}}) {
        auto* button = page->bottomButtons()->findChild<MyBottomButton*>(
            QString("bottomButton%1").arg(c.button));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_NE(page->sidePanel(), nullptr) << c.button;
        EXPECT_EQ(page->sidePanel()->findChild<QWidget*>(c.page) != nullptr ||
                      page->sidePanel()->objectName() ==
                          (c.button == 3 ? "rightSidePage" : "leftSidePage"),
                  true);
        EXPECT_EQ(page->openSide(), c.button == 3 ? 1 : 0);
        EXPECT_EQ(state->parasTab, c.tab);
        page->closeSidePage();
        EXPECT_EQ(page->sidePanel(), nullptr);
    }
}

TEST_F(HomePageTest, SwipesFromTheEdgesOpenTheSidePagesAndTheChartKeepsItsWindow) {
    struct Case {
        int fromX, toX;
        int side;
    };
    const Case cases[] = {{10, 120, 0}, {530, 400, 1}, {200, 400, -1}, {10, 30, -1}};
    for (const Case& c : cases) {
        TimeLineChart* chart = page->chart(HomeChart::currents);
        QWidget* target = chart->plot();
        const QPoint from = target->mapFrom(page.get(), QPoint(c.fromX, 60));
        const QPoint to = target->mapFrom(page.get(), QPoint(c.toX, 62));
        const auto before = chart->plot()->xAxis->range();
        QTest::mousePress(target, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QTest::mouseRelease(target, Qt::LeftButton, {}, to);
        EXPECT_EQ(page->openSide(), c.side) << c.fromX << "->" << c.toX;
        if (c.side >= 0) {
            EXPECT_EQ(chart->plot()->xAxis->range().lower, before.lower);
        }
        page->closeSidePage();
    }
}

TEST_F(HomePageTest, InLandscapeAClickOnAnEdgeHandleOpensItsPageAndAClickOnItOrBesideClosesIt) {
    // Portrait has its bottom buttons: no handles.
    EXPECT_FALSE(page->sideHandle(0)->isVisible());
    EXPECT_FALSE(page->sideHandle(1)->isVisible());
    page->resize(1600, 1000);
    ASSERT_FALSE(page->isPortrait());
    struct Case {
        int side;
        const char* tip;     // its tooltip names the page and its key
        bool closeOnHandle;  // else a click beside the page closes it
    };
    for (const Case c :
         {Case{0, "PARAMETERS (Ctrl+P)", true}, Case{1, "START / STOP (Ctrl+D)", true},
          Case{0, "PARAMETERS (Ctrl+P)", false}, Case{1, "START / STOP (Ctrl+D)", false}}) {
        SideHandle* handle = page->sideHandle(c.side);
        ASSERT_TRUE(handle->isVisible()) << c.side;
        EXPECT_EQ(handle->toolTip(), c.tip);
        // At its edge, over the charts.
        EXPECT_EQ(c.side == 0 ? handle->x() : handle->geometry().right(), c.side == 0 ? 0 : 1599);
        EXPECT_EQ(page->childAt(handle->geometry().center()), handle);
        QTest::mouseClick(handle, Qt::LeftButton);
        ASSERT_EQ(page->openSide(), c.side);
        ASSERT_NE(page->sidePanel(), nullptr);
        // The handle now hangs at the open page's inner edge, on top, and says it closes.
        EXPECT_TRUE(handle->isOpen());
        EXPECT_EQ(c.side == 0 ? handle->x() : handle->geometry().right() + 1,
                  c.side == 0 ? page->sidePanel()->geometry().right() + 1 : page->sidePanel()->x());
        EXPECT_EQ(page->childAt(handle->geometry().center()), handle);
        EXPECT_EQ(handle->toolTip(), "BACK (Ctrl+W)");
        if (c.side == 1) {
            EXPECT_NE(gauge("Speedometer"), nullptr);
        }
        if (c.closeOnHandle) {
            QTest::mouseClick(handle, Qt::LeftButton);
        } else {
            const QPoint beside(800, 100);
            QWidget* under = page->childAt(beside);
            ASSERT_NE(under, nullptr);
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(page.get(), beside));
        }
        EXPECT_EQ(page->openSide(), -1) << c.side << c.closeOnHandle;
        EXPECT_FALSE(handle->isOpen());
    }
    // A swipe from the edge still opens the page.
    TimeLineChart* chart = page->chart(HomeChart::currents);
    QWidget* target = chart->plot();
    const QPoint from = target->mapFrom(page.get(), QPoint(40, 100));
    const QPoint to = target->mapFrom(page.get(), QPoint(200, 102));
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(target, &move);
    QTest::mouseRelease(target, Qt::LeftButton, {}, to);
    EXPECT_EQ(page->openSide(), 0);
}

TEST_F(HomePageTest, InLandscapeStateChangesAreKeptButNotAnnounced) {
    page->resize(1600, 1000);
    ASSERT_FALSE(page->isPortrait());
    notifier.clear();
    setReg(72, std::int64_t{6});
    state->onRuntimeStatus();
    EXPECT_EQ(state->motorState, 6);
    EXPECT_TRUE(state->isRunning);
    EXPECT_TRUE(notifier.texts(RecordingNotifier::Kind::info).empty());
    // Back in portrait the status button shows the state it missed, announcing the change once.
    page->resize(540, 860);
    ASSERT_NE(page->statusButton(), nullptr);
    EXPECT_EQ(page->statusButton()->status(), 6);
}

}  // namespace
}  // namespace rovanta::testing

namespace rovanta::testing {
namespace {

TEST_F(HomePageTest, EscStopsTheMotorAtOnceFromAnyScreenAndIsRefusedWithoutALink) {
    // No link yet: refused with a warning, nothing sent.
    QTest::keyClick(page->navBar(), Qt::Key_Escape);
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::warning),
              std::vector<std::string>{"No link to the motor: emergency stop not sent!"});
    EXPECT_EQ(logged("stopMotor()"), 0);

    connect();
    state->isRunning = true;
    state->speedRef = 300;
    // With a side panel open, the key pressed on a widget inside it.
    page->openSidePage(0);
    auto* input = new QLineEdit(page->sidePanel());
    input->show();
    input->setFocus();
    DebugLogger::clear();
    QTest::keyClick(input, Qt::Key_Escape);
    // The stop command at once, not the 800 ms ramp of the stop button.
    EXPECT_EQ(logged("stopMotor()"), 1);
    EXPECT_EQ(logged("execSpeedRamp("), 0);
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::error),
              std::vector<std::string>{"Emergency stop"});
    // A dialog of the workbench does not swallow it either.
    QDialog dialog(page.get());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(logged("stopMotor()"), 2);
    EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace rovanta::testing
