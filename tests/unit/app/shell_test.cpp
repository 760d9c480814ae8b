/*
 * Builds the application on a virtual event loop and checks its main window from the outside:
 * titles, size limits, scale, moves between screens, stored placement and the frame that resizes
 * it. In each test build() comes first and onWindowReady() second, and only then is the window
 * looked at. The scale is read from a static of TLSizeFit, so it belongs to the process and not to
 * one window. The tests count on a display set-up with a primary screen large enough for 540 × 900
 * and a second screen named "laptop".
 */
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "app/my_app.h"
#include "base/preferences_store.h"
#include "base/virtual_event_loop.h"
#include "ui/size_fit.h"
#include "ui/title_bar.h"

namespace rovanta {
namespace {

TEST(WindowShell, TitleBarFollowsTheFirstPreferredLanguageWhileTheWindowTitleStaysChinese) {
    struct Case {
        std::vector<std::string> preferred;
        QString title;
    };
    // Only the first entry decides: Chinese in second place still gives the Latin title, and so
    // does an empty list.
    const Case cases[] = {
        {{"en-US"}, "Rovanta"},          {{"zh-CN"}, "洛万塔"}, {{"zh-TW", "en-US"}, "洛万塔"},
        {{"en-GB", "zh-CN"}, "Rovanta"}, {{}, "Rovanta"},
    };
    for (const Case& c : cases) {
        VirtualEventLoop loop;
        MyApp app(loop, c.preferred);
        app.build();
        app.onWindowReady();
        EXPECT_EQ(app.window().titleBar()->title(), c.title) << c.preferred.size();
        EXPECT_EQ(app.window().windowTitle(), QString("洛万塔"));
    }
}

TEST(WindowShell, WindowOpensAt540By900AndCannotBeMadeSmaller) {
    VirtualEventLoop loop;
    MyApp app(loop, {"en-US"});
    app.build();
    app.onWindowReady();
    MainWindow& window = app.window();
    EXPECT_EQ(window.minimumSize(), QSize(540, 900));
    EXPECT_EQ(window.size(), QSize(540, 900));
    EXPECT_DOUBLE_EQ(TLSizeFit::scale, 1.125);
    // Both sides are asked for below the minimum, so the width and the height have to be held
    // separately.
    window.resize(300, 400);
    EXPECT_GE(window.width(), 540);
    EXPECT_GE(window.height(), 900);
    // The toast host covers the whole window, whatever its size, and lets touches through.
    window.resize(700, 1000);
    EXPECT_EQ(window.toastHost()->geometry(), window.rect());
    EXPECT_TRUE(window.toastHost()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(WindowShell, OnAScreenTooSmallTheWindowIsFittedAndItsScreensAreBuiltAnew) {
    VirtualEventLoop loop;
    MyApp app(loop, {"en-US"});
    int rebuilt = 0;
    // Registered before build(), so a call during start-up would be counted too; the count of 1
    // further down shows that the first fitting makes none.
    app.setOnRescaled([&rebuilt] { ++rebuilt; });
    app.build();
    app.onWindowReady();
    MainWindow& window = app.window();
    ASSERT_EQ(window.minimumSize(), QSize(540, 900));
    QScreen* laptop = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == "laptop")
            laptop = s;
    ASSERT_NE(laptop, nullptr);
    // Onto the 1366 × 768 laptop: 768 / 900 of the design size, wholly on it, every px smaller.
    window.move(2000, 0);
    // The screen is changed on the native window handle, and the loop then runs until idle so that
    // work queued by the change is done before the size is read.
    window.windowHandle()->setScreen(laptop);
    loop.runUntilIdle();
    // 540 × 768 / 900 is 460.8; the expected 460 shows that the fraction is dropped.
    EXPECT_EQ(window.minimumSize(), QSize(460, 768));
    EXPECT_TRUE(laptop->availableGeometry().contains(window.geometry()))
        << window.geometry().x() << "," << window.geometry().y() << " " << window.geometry().width()
        << "x" << window.geometry().height();
    // The scale shrinks in the same ratio as the window: 1.125 × 768 / 900 = 0.96.
    EXPECT_DOUBLE_EQ(TLSizeFit::scale, 0.96);
    EXPECT_EQ(rebuilt, 1);
    // And back: the design size again.
    window.windowHandle()->setScreen(QGuiApplication::primaryScreen());
    window.move(100, 100);
    loop.runUntilIdle();
    EXPECT_EQ(window.minimumSize(), QSize(540, 900));
    EXPECT_DOUBLE_EQ(TLSizeFit::scale, 1.125);
    EXPECT_EQ(rebuilt, 2);
}

TEST(WindowShell, ThePlacementIsKeptAndRestoredOnlyOnAScreenThatIsThere) {
    // The store is shared by the three applications below and outlives them, so it alone carries
    // the placement from one to the next.
    auto prefs = std::make_shared<InMemoryPreferencesStore>();
    {
        VirtualEventLoop loop;
        MyApp app(loop, {"en-US"});
        app.setPreferences(prefs);
        app.build();
        app.onWindowReady();
        app.window().setGeometry(300, 200, 700, 950);
        // Delivers Qt's pending move and resize events. The virtual loop is not run, so a save
        // delayed on it must be completed when the application is destroyed.
        QCoreApplication::processEvents();
    }  // a change just before the end is kept too
    EXPECT_EQ(prefs->getInt(MyApp::kWindowX), 300);
    EXPECT_EQ(prefs->getInt(MyApp::kWindowWidth), 700);
    {
        VirtualEventLoop loop;
        MyApp app(loop, {"en-US"});
        app.setPreferences(prefs);
        app.build();
        app.onWindowReady();
        EXPECT_EQ(app.window().geometry(), QRect(300, 200, 700, 950));
    }
    // Left on a screen that is gone: centred on the primary one at the fitted size.
    prefs->setInt(MyApp::kWindowX, 5000);
    {
        VirtualEventLoop loop;
        MyApp app(loop, {"en-US"});
        app.setPreferences(prefs);
        app.build();
        app.onWindowReady();
        // Only x was changed in the store, yet the stored 700 × 950 is given up as well. The
        // margins are equal on a 1920 × 1200 area starting at 0,0: (1920 - 540) / 2 = 690 and
        // (1200 - 900) / 2 = 150.
        EXPECT_EQ(app.window().geometry(), QRect(690, 150, 540, 900));
    }
}

TEST(WindowShell, OnlyTheFrameResizesSoAPressOnTheCloseButtonsEdgeClosesTheWindow) {
    VirtualEventLoop loop;
    MyApp app(loop, {"en-US"});
    app.build();
    app.onWindowReady();
    MainWindow& window = app.window();
    WindowButton* close = nullptr;
    for (auto* button : window.findChildren<WindowButton*>())
        if (button->kind() == WindowButtonKind::close)
            close = button;
    ASSERT_NE(close, nullptr);
    // Every widget stops short of the frame.
    const QRect onWindow(close->mapTo(&window, QPoint(0, 0)), close->size());
    EXPECT_GE(onWindow.top(), MainWindow::kResizeBorder);
    // QRect::right() is the last column inside the rectangle, so the window's own last column is
    // width - 1 and the border is counted inwards from there.
    EXPECT_LE(onWindow.right(), window.width() - 1 - MainWindow::kResizeBorder);
    EXPECT_FALSE(MainWindow::resizeEdgesAt(window.size(), onWindow.topRight()));
    // The position is in the button's own coordinates: its top right pixel, the one nearest to the
    // window's corner.
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(close->width() - 1, 0));
    EXPECT_FALSE(window.isVisible());

    struct Case {
        QPoint pos;
        Qt::Edges edges;
    };
    // The pairs sit on both sides of the limit: row 4 still resizes and row 5 does not, and on the
    // right of a 540 wide window column 539 resizes while 534 does not. A point near two sides
    // gives both edges.
    const Case cases[] = {
        {{0, 450}, Qt::LeftEdge},
        {{539, 450}, Qt::RightEdge},
        {{2, 899}, Qt::LeftEdge | Qt::BottomEdge},
        {{270, 4}, Qt::TopEdge},
        {{270, 5}, {}},
        {{534, 450}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::resizeEdgesAt(QSize(540, 900), c.pos), c.edges)
            << c.pos.x() << "," << c.pos.y();
}

}  // namespace
}  // namespace rovanta
