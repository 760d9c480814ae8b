#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "ui/gauges/big_dial.h"
#include "ui/gauges/mini_dial.h"

namespace rovanta {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* kindName(DialKind kind) {
    return kind == DialKind::speed ? "speed" : kind == DialKind::torque ? "torque" : "position";
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A large dial on virtual time, with every call it makes written down as "name value".
struct BigDialFixture : ::testing::Test {
    std::unique_ptr<BigDial> make(DialKind kind, const DialValues& values) {
        std::unique_ptr<BigDial> dial;
        switch (kind) {
            case DialKind::speed:
                dial = std::make_unique<Speedometer>(english, loop, values);
                break;
            case DialKind::torque:
                dial = std::make_unique<Torqometer>(english, loop, values);
                break;
            case DialKind::position: {
                auto pos = std::make_unique<Posometer>(english, loop, values);
                pos->onTargetDragged = [this](double v) { record("dragged", v); };
                dial = std::move(pos);
                break;
            }
        }
        dial->onTargetChanged = [this](double v) { record("changed", v); };
        dial->onStartStop = [this] { calls.push_back("startStop"); };
        return dial;
    }

    void record(const char* name, double v) {
        calls.push_back(std::string(name) + " " + QString::number(v, 'f', 2).toStdString());
    }

    // A point on the dial at `degrees` clockwise from twelve, `radius` from the centre.
    static QPointF at(const BigDial& dial, double degrees, double radius = 120) {
        // Exactly on the quarter lines: a hair right of six o'clock is the other end of the scale.
        const auto exact = [](double v) { return std::abs(v) < 1e-12 ? 0.0 : v; };
        const double a = degrees * std::numbers::pi / 180;
        const QPointF c = dial.drawingArea().center();
        return {c.x() + radius * exact(std::sin(a)), c.y() - radius * exact(std::cos(a))};
    }

    static void mouse(QWidget& w, QEvent::Type type, QPointF p) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, w.mapToGlobal(p), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }
    static void press(QWidget& w, QPointF p) { mouse(w, QEvent::MouseButtonPress, p); }
    static void move(QWidget& w, QPointF p) { mouse(w, QEvent::MouseMove, p); }
    static void release(QWidget& w, QPointF p) { mouse(w, QEvent::MouseButtonRelease, p); }

    VirtualEventLoop loop;
    CBLocalizations english{false};
    CBLocalizations chinese{true};
    std::vector<std::string> calls;
};

TEST_F(BigDialFixture, ATapWhileRunningPicksTheTargetUnderTheFingerAndShowsIt) {
    struct Case {
        DialKind kind;
        DialValues values;
        double degrees;
        const char* call;
        double ref;
    };
    const Case cases[] = {
        {DialKind::speed, {true, 750, 0, 0, 360}, 90, "changed 468.75", 468.75},
        {DialKind::torque, {true, 2, 0, 0, 360}, 180, "changed -2.00", -2},
        {DialKind::position, {true, 0, 0, 0, 360}, 180, "changed 180.00", 180},
        // A drawing area smaller than the discs sits in the middle of the widget; the touch is
        // taken about its centre.
        {DialKind::speed, {true, 750, 0, 0, 160}, 90, "changed 468.75", 468.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        calls.clear();
        auto dial = make(c.kind, c.values);
        press(*dial, at(*dial, c.degrees, c.values.meterSize / 3));
        release(*dial, at(*dial, c.degrees, c.values.meterSize / 3));
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_DOUBLE_EQ(dial->refValue(), c.ref);
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST_F(BigDialFixture, ALongPressDragSendsTargetsAsItGoes) {
    struct Case {
        DialKind kind;
        double maxValue;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // press at three o'clock, held; drag to six; let go at nine
        {DialKind::speed, 750, {"changed 468.75", "changed -750.00", "changed -468.75"}},
        {DialKind::position, 0, {"changed 90.00", "dragged 180.00", "dragged 270.00"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        auto dial = make(c.kind, {true, c.maxValue, 0, 0, 360});
        press(*dial, at(*dial, 90));
        loop.advanceBy(BigDial::kLongPressDelay - 1);
        EXPECT_TRUE(calls.empty());
        loop.advanceBy(1);
        move(*dial, at(*dial, 180));
        release(*dial, at(*dial, 270));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST_F(BigDialFixture, WithoutARunningMotorOrAScaleTouchesChangeNothing) {
    struct Case {
        const char* what;
        DialKind kind;
        DialValues values;
    };
    const Case cases[] = {
        {"stopped", DialKind::speed, {false, 750, 10, 20, 360}},
        {"stopped position", DialKind::position, {false, 0, 10, 20, 360}},
        {"no scale", DialKind::speed, {true, 0, 10, 20, 360}},
        {"NaN scale", DialKind::torque, {true, kNaN, 1, 2, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        auto dial = make(c.kind, c.values);
        press(*dial, at(*dial, 90));
        release(*dial, at(*dial, 90));
        press(*dial, at(*dial, 90));
        loop.advanceBy(BigDial::kLongPressDelay);
        move(*dial, at(*dial, 200));
        release(*dial, at(*dial, 200));
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(dial->refValue(), c.values.refValue);
    }
}

TEST_F(BigDialFixture, TheButtonStartsAndStopsAndNamesWhatItWillDo) {
    struct Case {
        const CBLocalizations* localizations;
        bool running;
        const char* label;
    };
    const Case cases[] = {
        {&english, false, "START"},
        {&english, true, "STOP"},
        {&chinese, false, "启动电机"},
        {&chinese, true, "停止电机"},
    };
    for (const Case& c : cases) {
        calls.clear();
        Speedometer dial(*c.localizations, loop, {!c.running, 750, 0, 0, 360});
        dial.onStartStop = [this] { calls.push_back("startStop"); };
        dial.onTargetChanged = [this](double v) { record("changed", v); };
        dial.setRunning(c.running);
        StartStopButton* button = dial.startStopButton();
        EXPECT_EQ(button->text(), QString(c.label));
        EXPECT_EQ(QRectF(button->geometry()).center(), dial.drawingArea().center());
        // A press on the button is the button's, not a touch on the dial under it.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(41, 41));
        EXPECT_EQ(calls, std::vector<std::string>{"startStop"}) << c.label;
    }
}

TEST_F(BigDialFixture, ABurstOfUpdatesBetweenFramesCostsOnePaint) {
    Torqometer dial(english, loop, {true, 2, 0, 0, 360});
    dial.show();
    QCoreApplication::processEvents();
    PaintCounter counter(&dial);
    for (int i = 1; i <= 200; ++i) dial.updateTorqueRefMeas(i * 0.01, i * 0.005);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_DOUBLE_EQ(dial.refValue(), 2.0);
    EXPECT_DOUBLE_EQ(dial.measValue(), 1.0);
    // The same values again are no change and no paint.
    dial.updateTorqueRefMeas(2.0, 1.0 + 1e-10);
    dial.setRunning(true);
    dial.setMaxValue(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

// Records the region of every paint event a widget receives.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* w) { w->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A new measured value repaints the needles' old and new places and the texts, not the dial; what
// that repaint leaves on screen is what a whole paint of the new values shows.
TEST_F(BigDialFixture, ANewValueRepaintsOnlyWhatMovedAndLeavesTheWholePicture) {
    for (DialKind kind : {DialKind::speed, DialKind::torque, DialKind::position}) {
        auto dial = make(kind, {true, 1000, 100, 200, 360});
        dial->setBackground(QColor(0x16, 0x19, 0x1E));
        dial->show();
        QCoreApplication::processEvents();
        QImage onScreen = dial->grab().toImage();
        PaintRegions painted(dial.get());
        dial->setValues({true, 1000, 130, 201, 360});
        QCoreApplication::processEvents();
        ASSERT_EQ(painted.regions.size(), 1u) << kindName(kind);
        const QRegion region = painted.regions[0];
        const QRect whole = dial->rect();
        int area = 0;
        for (const QRect& r : region) area += r.width() * r.height();
        EXPECT_LT(area, whole.width() * whole.height() / 2) << kindName(kind);
        // Paint just that region of the new picture over the old one.
        {
            QPainter p(&onScreen);
            p.setClipRegion(region);
            p.drawImage(0, 0, dial->grab().toImage());
        }
        EXPECT_EQ(onScreen, dial->grab().toImage()) << kindName(kind);

        // A reference that crosses a bar step repaints the whole dial.
        painted.regions.clear();  // grab() paints too
        dial->setValues({true, 1000, 130, 400, 360});
        QCoreApplication::processEvents();
        ASSERT_EQ(painted.regions.size(), 1u) << kindName(kind);
        EXPECT_EQ(painted.regions[0].boundingRect(), whole) << kindName(kind);
    }
}

TEST_F(BigDialFixture, AReadingThatComesBackShowsItsOwnTextAfterAnyOtherReadings) {
    // Texts shown lately are kept shaped; whichever comes back must be drawn as if it were new,
    // also after more other readings than are kept.
    for (DialKind kind : {DialKind::speed, DialKind::torque}) {
        for (int between : {1, 3, 40}) {
            auto dial = make(kind, {true, 1000, 100, 200, 360});
            dial->show();
            for (int i = 0; i < between; ++i) {
                dial->setValues({true, 1000, 101.0 + i, 200, 360});
                QCoreApplication::processEvents();
                (void)dial->grab();  // paints, and with it shapes the text
            }
            dial->setValues({true, 1000, 100, 200, 360});
            QCoreApplication::processEvents();
            auto fresh = make(kind, {true, 1000, 100, 200, 360});
            fresh->show();
            QCoreApplication::processEvents();
            EXPECT_EQ(dial->grab().toImage(), fresh->grab().toImage())
                << kindName(kind) << " after " << between;
        }
    }
}

// The widget drawn on nothing, so what it draws keeps its own alpha.
QImage snapshot(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(BigDialFixture, TheScaleIsDrawnAnewWhenTheStateChanges) {
    // Stopped with no reference: the full scale shows only in the labels.
    Speedometer dial(english, loop, {false, 750, 0, 0, 360});
    const QPointF rimTop = dial.drawingArea().center() - QPointF(0, 360 / 1.95);
    const QImage stopped = snapshot(dial);
    // White at 30 %.
    const QColor idleRim = stopped.pixelColor(rimTop.toPoint());
    EXPECT_NEAR(idleRim.alpha(), 77, 4);
    EXPECT_GT(idleRim.red(), 230);

    dial.setMaxValue(1500);
    const QImage rescaled = snapshot(dial);
    EXPECT_NE(rescaled, stopped);

    dial.setRunning(true);
    const QColor rim = snapshot(dial).pixelColor(rimTop.toPoint());
    EXPECT_NEAR(rim.alpha(), 255, 4);
    EXPECT_NEAR(rim.red(), 0x2F, 4);
    EXPECT_NEAR(rim.blue(), 0xFF, 4);
}

TEST_F(BigDialFixture, DialsWithoutAScalePaintAndReturn) {
    const double scales[] = {0, -750, kNaN, std::numeric_limits<double>::infinity(), 1e-300};
    for (double max : scales) {
        for (DialKind kind : {DialKind::speed, DialKind::torque}) {
            auto big = make(kind, {true, max, 1e9, -1e9, 360});
            EXPECT_FALSE(big->grab().isNull()) << max;
        }
        MiniSpeedometer mini({true, max, 1e9, -1e9, 81});
        EXPECT_FALSE(mini.grab().isNull()) << max;
    }
    // A position reference far past a turn, and a dial with no drawing area.
    auto pos = make(DialKind::position, {true, 0, 1e12, -1e12, 360});
    EXPECT_FALSE(pos->grab().isNull());
    MiniPosometer empty({true, 0, 10, 20, 0});
    EXPECT_FALSE(empty.grab().isNull());
    auto noSize = make(DialKind::speed, {true, 750, 10, 20, kNaN});
    EXPECT_FALSE(noSize->grab().isNull());
}

TEST(MiniDial, TouchesPassThroughToWhatLiesBelow) {
    for (bool running : {false, true}) {
        struct Below : QWidget {
            int presses = 0;
            void mousePressEvent(QMouseEvent*) override { ++presses; }
        } below;
        below.resize(200, 200);
        auto* mini = new MiniTorqometer({running, 2, 0.5, 1, 81}, &below);
        mini->move(50, 50);
        below.show();
        QCoreApplication::processEvents();
        QTest::mouseClick(&below, Qt::LeftButton, {}, QPoint(90, 60));
        EXPECT_EQ(below.presses, 1) << running;
        EXPECT_EQ(mini->refValue(), 1.0);
    }
}

TEST(MiniDial, PositionUpdatesMoveOnlyTheMeasuredValue) {
    MiniPosometer dial({true, 0, 10, 300, 81});
    dial.updatePosMeas(45);
    EXPECT_EQ(dial.measValue(), 45.0);
    EXPECT_EQ(dial.refValue(), 300.0);
    EXPECT_EQ(dial.size(), QSize(89, 89));  // the outer disc, W + 8
}

}  // namespace
}  // namespace rovanta
