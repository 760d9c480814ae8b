#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "base/virtual_event_loop.h"
#include "ui/frame_pacer.h"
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
        ToastLabel* toast = host->toasts().front();
        EXPECT_EQ(toast->text(), QString("电机出错"));
        EXPECT_EQ(toast->palette().color(QPalette::WindowText).rgba(), c.colour);
        EXPECT_TRUE(toast->isVisibleTo(&window));

        loop.advanceBy(c.shown - kMillis);
        ASSERT_EQ(host->toasts().size(), 1u) << int(c.kind);
        EXPECT_DOUBLE_EQ(toast->opacity(), 1.0);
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

// Counts a widget's paint events.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The window paints what was asked to be repainted, as on the backing store's update request.
void paintRequested(QWidget& window) {
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}

// The fade steps at the end of the window's frames, each step at the curve's value for that
// instant: the fades are painted together with the frame.
TEST_F(ToastFixture, AFadeStepsOnTheWindowsFramesAlongTheCurve) {
    auto pacer = std::make_shared<FramePacer>(loop);
    host->setFramePacer(pacer);
    host->showToast("Connection lost!", ToastKind::warning);
    ToastLabel* toast = host->toasts().front();
    const ToastStyle style = toastStyle(ToastKind::warning);
    const Micros shownAt = loop.now();
    // Looks once the frame has ended, whichever of its listeners came first.
    int checked = 0, between = 0;
    auto watch = pacer->everyFrame([&] {
        loop.post([&, age = loop.now() - shownAt] {
            if (host->toasts().empty())
                return;
            EXPECT_DOUBLE_EQ(toast->opacity(), toastOpacity(style, age).value_or(0.0)) << age;
            ++checked;
            between += toast->opacity() > 0.0 && toast->opacity() < 1.0;
        });
    });
    loop.advanceBy(style.shown + style.animation);
    EXPECT_TRUE(host->toasts().empty());
    // About nine frames in each fade.
    EXPECT_GE(between, 16);
    EXPECT_GT(checked, between);
}

// While every toast is fully shown nothing runs for them: no frame, no timer, no repaint; each
// fade step is one repaint of the same face. With the window's frames or a timer of their own.
TEST_F(ToastFixture, NothingStepsWhileEveryToastIsFullyShownAndAStepReusesTheFace) {
    for (const bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced" : "own timer");
        auto pacer = std::make_shared<FramePacer>(loop);
        host->setFramePacer(paced ? pacer : nullptr);
        window.show();
        QCoreApplication::processEvents();
        host->showToast("Speed Control Mode", ToastKind::info);
        const Micros shownAt = loop.now();
        ToastLabel* toast = host->toasts().front();
        paintRequested(window);
        PaintCounter counter;
        toast->installEventFilter(&counter);
        const ToastStyle style = toastStyle(ToastKind::info);

        int changes = 0;
        double last = toast->opacity();
        qint64 face = 0;
        while (loop.now() < shownAt + style.animation + FramePacer::kFrame) {
            loop.advanceBy(kMillis);
            paintRequested(window);
            changes += toast->opacity() != last;
            last = toast->opacity();
            if (face == 0)
                face = toast->faceKey();
            EXPECT_EQ(toast->faceKey(), face);
        }
        EXPECT_EQ(toast->opacity(), 1.0);
        EXPECT_GE(changes, 8);
        EXPECT_EQ(counter.paints, changes);
        EXPECT_NE(face, 0);

        // Fully shown: only its removal and the start of its fade out wait.
        EXPECT_EQ(loop.pendingCount(), 2u);
        counter.paints = 0;
        while (loop.now() < shownAt + style.shown - kMillis) {
            loop.advanceBy(kMillis);
            paintRequested(window);
        }
        EXPECT_EQ(counter.paints, 0);
        loop.advanceBy(style.animation + kMillis);
        EXPECT_TRUE(host->toasts().empty());
        // A frame already begun runs to its end.
        loop.advanceBy(FramePacer::kFrame);
        EXPECT_EQ(loop.pendingCount(), 0u);
        window.hide();
    }
}

// The toast's face as it has always been painted: straight onto the window, black at 87 % with
// corners of radius 10 under the label's text.
class PaintedFace : public QLabel {
public:
    PaintedFace(const QString& text, const ToastStyle& style, QWidget* parent)
        : QLabel(text, parent) {
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(16, 8, 16, 8);
        QFont f = font();
        f.setPixelSize(style.fontPixelSize);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, style.textColour);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 222));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        QLabel::paintEvent(event);
    }
};

// A background that shows any shift or blending fault of the face.
class GradientWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x17, 0x19, 0x1E));
        g.setColorAt(1, QColor(200, 120, 60));
        p.fillRect(rect(), g);
    }
};

// Fully shown, a toast looks as its face painted straight onto the window: put down from its
// pixmap it is blended in two steps rather than one, which may round a channel differently by
// one level, never more.
TEST(ToastFace, AFullyShownToastLooksAsItsFacePaintedStraightOntoTheWindow) {
    struct Case {
        ToastKind kind;
        QString text;
    };
    const Case cases[] = {
        {ToastKind::error, "Overcurrent: the drive stopped the motor and waits for a fault reset."},
        {ToastKind::info, "Speed Control Mode"},  // a text colour with alpha
        {ToastKind::shortToast, "电机出错"},
    };
    for (const Case& c : cases) {
        VirtualEventLoop loop;
        GradientWindow withToast, painted;
        withToast.resize(540, 900);
        painted.resize(540, 900);
        auto* host = new ToastHost(&withToast, loop);
        host->showToast(c.text, c.kind);
        loop.advanceBy(toastStyle(c.kind).animation + FramePacer::kFrame);
        ToastLabel* toast = host->toasts().front();
        ASSERT_EQ(toast->opacity(), 1.0);
        auto* face = new PaintedFace(c.text, toastStyle(c.kind), &painted);
        face->setGeometry(toast->geometry());

        // On screens of whole and of fractional pixel ratios, where the face's origin falls
        // within a device pixel.
        for (const qreal ratio : {1.0, 1.25, 1.5}) {
            // 3 px around it: the face's origin then lies within a device pixel at 1.25 and 1.5.
            const QRect around = toast->geometry().adjusted(-3, -3, 3, 3);
            const auto look = [&](QWidget& window) {
                QImage image(around.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                window.render(&image, QPoint(), QRegion(around));
                return image.convertToFormat(QImage::Format_ARGB32);
            };
            const QImage a = look(withToast), b = look(painted);
            int worst = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    worst =
                        std::max({worst, std::abs(qRed(p) - qRed(q)),
                                  std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                }
            }
            EXPECT_LE(worst, 1) << c.text.toStdString() << " at " << ratio;
        }
    }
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
