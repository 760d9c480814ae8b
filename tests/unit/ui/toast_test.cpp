#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "base/virtual_event_loop.h"
#include "ui/toast.h"

namespace rovanta {
namespace {

// A window with a toast host, on virtual time.
struct ToastFixture : ::testing::Test {
    ToastFixture() {
        window.resize(540, 900);
        host = new ToastHost(&window, loop);
    }

    VirtualEventLoop loop;
    QWidget window;
    ToastHost* host;
};

// A layer over the whole window is painted again under every repaint beneath it: it is shown only
// while it holds a toast.
TEST_F(ToastFixture, TheLayerIsShownOnlyWhileItHoldsAToast) {
    window.show();
    EXPECT_FALSE(host->isVisible());
    host->showToast("电机出错", ToastKind::shortToast);
    host->showToast("电机出错", ToastKind::info);
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(host->toasts().front()->isVisible());
    loop.advanceBy(toastStyle(ToastKind::shortToast).shown);
    ASSERT_EQ(host->toasts().size(), 1u);
    EXPECT_TRUE(host->isVisible());
    loop.advanceBy(toastStyle(ToastKind::info).shown + toastStyle(ToastKind::info).animation);
    EXPECT_TRUE(host->toasts().empty());
    EXPECT_FALSE(host->isVisible());
    // Hidden, it still follows the window's size for the next toast.
    window.resize(600, 700);
    EXPECT_EQ(host->geometry(), window.rect());
}

TEST_F(ToastFixture, EachKindStaysForItsDurationAndThenVanishes) {
    struct Case {
        ToastKind kind;
        Micros shown;
        Micros animation;
        QRgb colour;
    };
    const Case cases[] = {
        {ToastKind::shortToast, 200 * kMillis, 0, 0xFFFFD740},
        {ToastKind::info, 1200 * kMillis, 300 * kMillis, 0x99FFFFFF},
        {ToastKind::success, 800 * kMillis, 300 * kMillis, 0xB3FFFFFF},
        {ToastKind::warning, 1200 * kMillis, 300 * kMillis, 0xFFFFEE58},
        {ToastKind::error, 1500 * kMillis, 300 * kMillis, 0xFFEF5350},
    };
    for (const Case& c : cases) {
        host->showToast("电机出错", c.kind);
        ASSERT_EQ(host->toasts().size(), 1u);
        QLabel* toast = host->toasts().front();
        EXPECT_EQ(toast->text(), QString("电机出错"));
        EXPECT_EQ(toast->palette().color(QPalette::WindowText).rgba(), c.colour);
        EXPECT_TRUE(toast->isVisibleTo(&window));

        loop.advanceBy(c.shown - kMillis);
        ASSERT_EQ(host->toasts().size(), 1u) << int(c.kind);
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect())) {
            EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
        }
        loop.advanceBy(c.animation + kMillis - 1);
        EXPECT_EQ(host->toasts().size(), 1u) << int(c.kind);
        loop.advanceBy(1);
        EXPECT_TRUE(host->toasts().empty()) << int(c.kind);
        // Nothing keeps ticking once the last toast has gone.
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST_F(ToastFixture, ALongTextStaysLongEnoughToBeRead) {
    struct Case {
        QString text;
        Micros reading;
    };
    const Case cases[] = {
        {"电机出错", 0},
        {QString(40, 'a'), 0},
        {QString(41, 'a'), 41 * 66 * kMillis},
        {QString(20, QChar(0x4E32)), 60 * 66 * kMillis},  // a Chinese character counts as three
        {QString(1000, 'a'), 12 * kSeconds},
    };
    for (const Case& c : cases) EXPECT_EQ(toastReadingTime(c.text), c.reading) << c.text.size();

    // A warning that explains which command to run outlives the warning's own 1.2 s.
    const QString advice =
        "Permission denied for serial port /dev/ttyUSB0: run sudo usermod -aG "
        "dialout $USER, then log out and in again.";
    host->showToast(advice, ToastKind::warning);
    loop.advanceBy(toastReadingTime(advice) - kMillis);
    EXPECT_EQ(host->toasts().size(), 1u);
    loop.advanceBy(kMillis + 300 * kMillis);
    EXPECT_TRUE(host->toasts().empty());
}

TEST_F(ToastFixture, ToastsStackBelowEachOtherAtTheTopCentreWithoutRemovingEarlierOnes) {
    host->showToast("first", ToastKind::error);
    loop.advanceBy(100 * kMillis);
    host->showToast("second", ToastKind::shortToast);
    const auto toasts = host->toasts();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0]->y(), 75);
    EXPECT_GT(toasts[1]->y(), toasts[0]->geometry().bottom());
    for (QLabel* t : toasts) {
        EXPECT_NEAR(t->geometry().center().x(), window.width() / 2, 1);
    }
    // The short one leaves first; the error toast moves back up to the top.
    loop.advanceBy(200 * kMillis);
    ASSERT_EQ(host->toasts().size(), 1u);
    EXPECT_EQ(host->toasts().front()->text(), QString("first"));
    EXPECT_EQ(host->toasts().front()->y(), 75);
}

TEST_F(ToastFixture, ToastFadesInAndOutOverItsAnimation) {
    const ToastStyle info = toastStyle(ToastKind::info);
    EXPECT_EQ(toastOpacity(info, 0), 0.0);
    EXPECT_DOUBLE_EQ(*toastOpacity(info, 150 * kMillis), 0.5);
    EXPECT_EQ(toastOpacity(info, 300 * kMillis), 1.0);
    EXPECT_DOUBLE_EQ(*toastOpacity(info, 1350 * kMillis), 0.5);
    EXPECT_FALSE(toastOpacity(info, 1500 * kMillis).has_value());
    EXPECT_EQ(toastOpacity(toastStyle(ToastKind::shortToast), 0), 1.0);
}

TEST_F(ToastFixture, NotifierShowsTheCoresNoticesOnItsHost) {
    ToastNotifier notifier(*host);
    notifier.successToast("Successfully connected! Trying to retrieve parameters...");
    notifier.warningToast("Connection lost!");
    ASSERT_EQ(host->toasts().size(), 2u);
    EXPECT_EQ(host->toasts()[0]->text(),
              QString("Successfully connected! Trying to retrieve parameters..."));
    EXPECT_EQ(host->toasts()[1]->palette().color(QPalette::WindowText).rgba(), 0xFFFFEE58u);
    // A centred info notice sits at the window's middle, not in the top column.
    notifier.centredInfoToast("Speed Control Mode");
    ASSERT_EQ(host->toasts().size(), 3u);
    const QRect centred = host->toasts()[2]->geometry();
    EXPECT_LE(std::abs(centred.center().y() - window.height() / 2), 1);
    EXPECT_LE(std::abs(centred.center().x() - window.width() / 2), 1);
    EXPECT_EQ(host->toasts()[2]->palette().color(QPalette::WindowText),
              toastStyle(ToastKind::info).textColour);
}

}  // namespace
}  // namespace rovanta

namespace rovanta {
namespace {

TEST_F(ToastFixture, ToastsWithoutAPageUseTheApplicationsHostAndPagesUseTheirWindows) {
    VirtualEventLoop otherLoop;
    QWidget appWindow;
    auto* appHost = new ToastHost(&appWindow, otherLoop);
    ToastHost::setAppHost(appHost);
    auto* page = new QWidget(&window);

    MyToast::warningToast("no page");
    MyToast::shortToast("short");
    MyToast::errorToast("on the page", page);
    MyToast::infoToast("placed", page, ToastPlacement{Qt::AlignBottom | Qt::AlignHCenter, {0, 40}});

    ASSERT_EQ(appHost->toasts().size(), 2u);
    ASSERT_EQ(host->toasts().size(), 2u);
    EXPECT_EQ(host->toasts()[0]->text(), QString("on the page"));
    QLabel* placed = host->toasts()[1];
    EXPECT_EQ(placed->geometry().bottom() + 1, window.height() - 40);
    ToastHost::setAppHost(nullptr);
}

}  // namespace
}  // namespace rovanta
