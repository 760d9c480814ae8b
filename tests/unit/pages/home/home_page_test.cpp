// The home screen's layout on the home page's state, offscreen, on virtual time.

#include <qcustomplot.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <cmath>

#include "home_fixture.h"
#include "named_child.h"
#include "pages/home/home_page.h"
#include "ui/bottom_buttons.h"
#include "ui/charts/time_line_chart.h"
#include "ui/gauges/big_dial.h"
#include "ui/gauges/dial_geometry.h"
#include "ui/nav_bar.h"
#include "ui/side_handle.h"
#include "ui/size_fit.h"
#include "ui/slide_transition_x.h"
#include "ui/status_button.h"
#include "ui/wave_loading.h"

namespace rovanta::testing {
namespace {

// The page's parts, found by their object names.
QWidget* chartGrid(const HomePage& page) {
    return namedChild<QWidget>(page, "chartGrid");
}
QWidget* controlArea(const HomePage& page) {
    return namedChild<QWidget>(page, "controlArea");
}
MyBottomButtonRow* bottomButtons(const HomePage& page) {
    return namedChild<MyBottomButtonRow>(page, "bottomButtons");
}
StatusButton* statusButton(const HomePage& page) {
    return namedChild<StatusButton>(page, "statusButton");
}
WaveLoading* waveLoading(const HomePage& page) {
    return namedChild<WaveLoading>(page, "waveLoading");
}
SlideTransitionX* gaugeSwitch(const HomePage& page) {
    return namedChild<SlideTransitionX>(page, "gaugeSwitch");
}
SideHandle* sideHandle(const HomePage& page, int side) {
    return namedChild<SideHandle>(page, side == 0 ? "leftHandle" : "rightHandle");
}
TimeLineChart* homeChart(const HomePage& page, HomeChart which) {
    return namedChild<TimeLineChart>(page, QString("homeChart%1").arg(static_cast<int>(which)));
}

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

// In a window with its resize border the page is a little narrower than the window's short side:
// the charts take the page's width, so the right one's end (its legend's last name) stays in sight.
TEST_F(HomePageTest, PortraitChartsNeverReachBeyondThePage) {
    for (const int border : {0, 5}) {
        SCOPED_TRACE(border);
        page->resize(540 - 2 * border, 900 - 40 - 2 * border);
        EXPECT_EQ(chartGrid(*page)->width(), 540 - 2 * border);
    }
}

TEST_F(HomePageTest, PortraitShowsTheChartGridTheControlAreaAndTheBottomButtons) {
    ASSERT_TRUE(page->isPortrait());
    // 900 − 615 × 1.125 rows of charts, the short side wide.
    EXPECT_EQ(chartGrid(*page)->size(), QSize(540, 208));
    ASSERT_NE(controlArea(*page), nullptr);
    EXPECT_EQ(controlArea(*page)->height(), 450);
    EXPECT_TRUE(bottomButtons(*page)->isVisible());
    EXPECT_EQ(statusButton(*page)->width(), 84);
    EXPECT_EQ(waveLoading(*page)->width(), 85);
    ASSERT_NE(page->gaugeGroup(), nullptr);
    auto* big = gauge("Speedometer");
    ASSERT_NE(big, nullptr);
    EXPECT_DOUBLE_EQ(static_cast<Dial*>(big)->meterSize(), 360);
    // Every widget of the page fits inside it.
    for (QWidget* w :
         {chartGrid(*page), controlArea(*page), static_cast<QWidget*>(bottomButtons(*page))}) {
        const QRect r(w->mapTo(page.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(page->rect().contains(r)) << w->objectName().toStdString();
    }
    // The legends name the series.
    EXPECT_EQ(homeChart(*page, HomeChart::currents)->state().series().size(), 3u);
    EXPECT_EQ(homeChart(*page, HomeChart::currents)->state().series()[2].name, "IC");
}

TEST(TemperatureLift, RisesOnlyAsFarAsTheValueTextsBelowAskAndNeverSinks) {
    struct Case {
        double labelBottom, textsTop, margin;
        int lift;
    };
    for (const Case c : {Case{100, 120, 2, 0}, Case{118, 120, 2, 0}, Case{118.5, 120, 2, 1},
                         Case{130, 120, 2, 12}, Case{130, 120, 0, 10}})
        EXPECT_EQ(temperatureLift(c.labelBottom, c.textsTop, c.margin), c.lift)
            << c.labelBottom << " over " << c.textsTop;
}

// The temperature between the small dials stands above the big dial's value texts, on the
// portrait page and on the larger dial of the landscape side page, where it once covered them.
TEST_F(HomePageTest, TheTemperatureStandsAboveTheBigDialsValueTexts) {
    const auto check = [this](const char* where) {
        auto* big = static_cast<Dial*>(gauge("Speedometer"));
        ASSERT_NE(big, nullptr) << where;
        QLabel* temperature = nullptr;
        for (auto* l : page->findChildren<QLabel*>("temperature"))
            if (l->isVisible() && l->parentWidget()->parentWidget() == big->parentWidget())
                temperature = l;
        ASSERT_NE(temperature, nullptr) << where;
        const double textsTop = big->mapTo(page.get(), QPoint(0, 0)).y() +
                                big->drawingArea().top() +
                                big->meterSize() * dialStyle(DialKind::speed).textGap;
        const int labelBottom =
            temperature->mapTo(page.get(), QPoint(0, temperature->height())).y();
        EXPECT_LE(labelBottom, textsTop) << where;
    };
    check("portrait");
    page->resize(1600, 1000);
    ASSERT_FALSE(page->isPortrait());
    QTest::mouseClick(sideHandle(*page, 1), Qt::LeftButton);
    ASSERT_EQ(page->openSide(), 1);
    check("landscape");
}

TEST(ControlRowPlaces, ThePairIsCentredAtTheTopAndTheGapGivesWayToANarrowArea) {
    struct Case {
        const char* what;
        int areaWidth;
        QSize button, wave;
        int gap;
        QRect statusButton, powerDisplay;
    } cases[] = {
        // 540 px wide at 1.125: 84 and 85 px, shortSide − 250 px = 259 apart.
        {"fitted", 540, {84, 84}, {85, 85}, 259, {QRect(56, 0, 84, 84)}, {QRect(399, 0, 85, 85)}},
        {"design size",
         480,
         {75, 75},
         {75, 75},
         230,
         {QRect(50, 0, 75, 75)},
         {QRect(355, 0, 75, 75)}},
        {"lower one centred",
         300,
         {60, 60},
         {80, 80},
         100,
         {QRect(30, 10, 60, 60)},
         {QRect(190, 0, 80, 80)}},
        {"too narrow",
         200,
         {75, 75},
         {75, 75},
         230,
         {QRect(0, 0, 75, 75)},
         {QRect(125, 0, 75, 75)}},
        {"no room at all",
         100,
         {75, 75},
         {75, 75},
         230,
         {QRect(-25, 0, 75, 75)},
         {QRect(50, 0, 75, 75)}},
    };
    for (const Case& c : cases) {
        const ControlRowPlaces places = controlRowPlaces(c.areaWidth, c.button, c.wave, c.gap);
        EXPECT_EQ(places.statusButton, c.statusButton) << c.what;
        EXPECT_EQ(places.powerDisplay, c.powerDisplay) << c.what;
    }
}

// The status button and the power display lie over the top of the big dial: a tap on the dial's
// upper band between them reaches the dial, through the window as the operator's would.
TEST_F(HomePageTest, TapsOnTheUpperBandOfTheRunningSpeedDialEachSendARamp) {
    connect();
    state->_onButtonStartStop();
    loop.advanceBy(1 * kSeconds);
    ASSERT_TRUE(state->session().running());
    auto* big = static_cast<Dial*>(gauge("Speedometer"));
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(big->running());
    const QPointF centre = big->drawingArea().center();
    const double radius = 0.45 * big->meterSize();  // on the scale, inside the rim
    for (int degrees : {-40, -30, -20, -10, 0, 10, 20, 30, 40}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * 3.141592653589793 / 180;
        const QPointF onDial = centre + QPointF(radius * std::sin(a), -radius * std::cos(a));
        const QPoint at = big->mapTo(page.get(), onDial.toPoint());
        QWidget* hit = page->childAt(at);
        EXPECT_TRUE(hit == big || big->isAncestorOf(hit))
            << (hit ? hit->metaObject()->className() : "nothing");
        loop.advanceBy(200 * kMillis);  // one ramp per ramp duration
        DebugLogger::clear();
        QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(logged("execSpeedRamp("), 1);
    }
    // The two controls still take their own presses.
    for (QWidget* control :
         {static_cast<QWidget*>(statusButton(*page)), static_cast<QWidget*>(waveLoading(*page))}) {
        const QPoint middle = control->mapTo(page.get(), control->rect().center());
        EXPECT_EQ(page->childAt(middle), control);
    }
}

// The tooltip says what a press does in the state shown, then in every state; a press does what
// the tooltip said.
TEST_F(HomePageTest, StatusButtonsTooltipSaysWhatAPressDoesInTheStateShown) {
    connect();
    const std::string everyState =
        "IDLE: starts the motor\nRUN: stops it\nFAULT: acknowledges the fault\nOther states: "
        "nothing";
    struct Case {
        int state;
        const char* now;
        const char* call;  // what a press sends, or nothing
    } cases[] = {
        {0, "Press to start the motor", "startMotor()"},
        {6, "Press to stop the motor", "stopMotor()"},
        {10, "Press to acknowledge the fault", "ackFaultOver()"},
        {11, "Press to acknowledge the fault", "ackFaultOver()"},
        {3, "A press does nothing in this state", nullptr},
        {8, "A press does nothing in this state", nullptr},
        {19, "A press does nothing in this state", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        setReg(72, std::int64_t{c.state});
        state->onRuntimeStatus();
        ASSERT_NE(statusButton(*page), nullptr);
        EXPECT_EQ(statusButton(*page)->toolTip().toStdString(), c.now + ("\n" + everyState));
        DebugLogger::clear();
        QTest::mouseClick(statusButton(*page), Qt::LeftButton);
        for (const char* call : {"startMotor()", "stopMotor()", "ackFaultOver()"})
            EXPECT_EQ(logged(call), c.call && std::string(c.call) == call ? 1 : 0) << call;
    }
    // In Chinese, as written.
    EXPECT_EQ(HomePageState::statusButtonHint(CBLocalizations(true), 6),
              "点击停止电机\n空闲: 启动电机\n运行: 停止电机\n异常: 清除故障\n其他状态: 无操作");
}

TEST_F(HomePageTest, LandscapeShowsOnlyTheChartsAndTheGaugesInTheRightSidePage) {
    page->resize(1600, 1000);
    ASSERT_FALSE(page->isPortrait());
    EXPECT_FALSE(bottomButtons(*page)->isVisible());
    EXPECT_EQ(statusButton(*page), nullptr);
    EXPECT_EQ(waveLoading(*page), nullptr);
    EXPECT_EQ(chartGrid(*page)->width(), 1600);
    EXPECT_EQ(chartGrid(*page)->height(), 1000 - 34 - 90);  // the window's height less 30 + 80 px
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
    EXPECT_TRUE(bottomButtons(*page)->isVisible());
    EXPECT_NE(statusButton(*page), nullptr);
}

TEST_F(HomePageTest, AModeChangeSlidesTheNewGaugesInOver500Ms) {
    QTest::mouseClick(page->navBar(), Qt::LeftButton, {},
                      QPoint(page->navBar()->width() * 3 / 8, page->navBar()->height() - 5));
    EXPECT_EQ(state->controlMode, kTorqueMode);
    EXPECT_TRUE(gaugeSwitch(*page)->isAnimating());
    EXPECT_EQ(page->gaugeGroup()->objectName(), "gaugeGroup1");
    // The slide runs on Qt's animation clock; a loaded machine may take longer than 500 ms.
    for (int i = 0; i < 200 && gaugeSwitch(*page)->isAnimating(); ++i) QTest::qWait(25);
    EXPECT_FALSE(gaugeSwitch(*page)->isAnimating());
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
        auto* button = bottomButtons(*page)->findChild<MyBottomButton*>(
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
        TimeLineChart* chart = homeChart(*page, HomeChart::currents);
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
    EXPECT_FALSE(sideHandle(*page, 0)->isVisible());
    EXPECT_FALSE(sideHandle(*page, 1)->isVisible());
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
        SideHandle* handle = sideHandle(*page, c.side);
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
    TimeLineChart* chart = homeChart(*page, HomeChart::currents);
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
    EXPECT_EQ(state->session().motorState(), 6);
    EXPECT_TRUE(state->session().running());
    EXPECT_TRUE(notifier.texts(RecordingNotifier::Kind::info).empty());
    // Back in portrait the status button shows the state it missed, announcing the change once.
    page->resize(540, 860);
    ASSERT_NE(statusButton(*page), nullptr);
    EXPECT_EQ(statusButton(*page)->status(), 6);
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
    setRunning();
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
