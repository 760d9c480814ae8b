#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/virtual_event_loop.h"
#include "ui/wave_loading.h"

namespace rovanta {
namespace {

constexpr double kSide = 75 * 1.125;
const QSizeF kBox(kSide, kSide);

// Whether the point lies inside the oval inscribed in the box, at least `margin` from its rim.
bool insideOval(QSizeF box, QPointF point, double margin) {
    const double rx = box.width() / 2 - margin;
    const double ry = box.height() / 2 - margin;
    const double dx = (point.x() - box.width() / 2) / rx;
    const double dy = (point.y() - box.height() / 2) / ry;
    return dx * dx + dy * dy < 1;
}

QPainterPath frontWave(double t, double progress) {
    return BezierPainter::wavePath(kBox, BezierPainter::frontWaveShift(kBox.width(), t),
                                   waveLevel(progress), waveAmplitude(progress));
}

QPainterPath backWave(double t, double progress) {
    return BezierPainter::wavePath(kBox, BezierPainter::backWaveShift(kBox.width(), t),
                                   waveLevel(progress), waveAmplitude(progress));
}

TEST(WaveColour, ColourAndAmplitudeFollowThePowerLevel) {
    const QRgb empty = qRgba(255, 255, 255, 77);
    const QRgb full = qRgba(0x00, 0xE6, 0x76, 255);
    struct Case {
        double progress;
        double amplitude;
        double mix;  // how far the colour is from the empty white towards the green
    };
    const Case cases[] = {
        {0, 1, 0},   {0.5, 3, 0.5},
        {1, 5, 1},   {-0.2, 0.2, 0},  // a reading below zero keeps the empty colour
        {1.5, 7, 1},                  // and one above the rating the full green
    };
    for (const Case& c : cases) {
        const QColor colour = waveColor(c.progress);
        auto expected = [&](int from, int to) { return from + (to - from) * c.mix; };
        EXPECT_NEAR(colour.red(), expected(qRed(empty), qRed(full)), 0.5) << c.progress;
        EXPECT_NEAR(colour.green(), expected(qGreen(empty), qGreen(full)), 0.5) << c.progress;
        EXPECT_NEAR(colour.blue(), expected(qBlue(empty), qBlue(full)), 0.5) << c.progress;
        EXPECT_NEAR(colour.alpha(), expected(qAlpha(empty), qAlpha(full)), 0.5) << c.progress;
        EXPECT_DOUBLE_EQ(waveAmplitude(c.progress), c.amplitude) << c.progress;
    }
}

TEST(WaveGeometry, WaveCrestsReachTheLevelAndNoPowerStillShowsABand) {
    const double h = kBox.height();
    const double c = kBox.width() / 2;
    struct Case {
        double progress;
        double crestTop;   // the highest point of the wave, from the box's top
        double troughTop;  // below this everything under the wave is filled, whatever the phase
    };
    const Case cases[] = {
        {0, h * 0.95, h * 0.95 + 2},  // the 5 % band, lowered by the amplitude 1
        {0.03, h * 0.95, h * 0.95 + 2 * 1.12},
        {0.5, h * 0.5, h * 0.5 + 6},
        {1, 0, 10},  // a full gauge: the crests touch the top
    };
    for (const Case& k : cases) {
        for (const double t : {0.0, 0.25, 0.6}) {
            const QPainterPath wave = frontWave(t, k.progress);
            EXPECT_NEAR(wave.boundingRect().top(), k.crestTop, 1e-6) << k.progress << " " << t;
            EXPECT_FALSE(wave.contains(QPointF(c, k.crestTop - 0.5))) << k.progress;
            // Every point of the circle below the troughs lies in the water, and there are such
            // points even with no power.
            int underWater = 0;
            for (double y = k.troughTop + 0.25; y < h; y += 1.5) {
                for (double x = 0.5; x < kBox.width(); x += 1.5) {
                    if (!insideOval(kBox, {x, y}, 0))
                        continue;
                    ASSERT_TRUE(wave.contains(QPointF(x, y)))
                        << k.progress << " t " << t << " at " << x << "," << y;
                    ++underWater;
                }
            }
            EXPECT_GT(underWater, 0) << k.progress;
        }
    }
}

TEST(WaveGeometry, BothWavesLoopWithoutAJump) {
    const double progress = 0.6;
    int differsMidCycle = 0;
    for (double y = 0.3; y < kBox.height(); y += 0.7) {
        for (double x = 0.3; x < kBox.width(); x += 0.7) {
            const QPointF point(x, y);
            ASSERT_EQ(frontWave(0, progress).contains(point),
                      frontWave(1, progress).contains(point))
                << x << "," << y;
            ASSERT_EQ(backWave(0, progress).contains(point), backWave(1, progress).contains(point))
                << x << "," << y;
            differsMidCycle +=
                frontWave(0, progress).contains(point) != frontWave(0.25, progress).contains(point);
        }
    }
    // The waves do move in between.
    EXPECT_GT(differsMidCycle, 0);
}

TEST(WaveGeometry, BandHoldsTheSwingOfTheCrestsWithinTheOval) {
    struct Case {
        QSizeF box;
        double level;
        double amplitude;
        QRect band;
    };
    const Case cases[] = {
        // Rows: mean line 100 + a − 100 × level, the crests swing |a| about it, two rows of
        // margin. Columns: the oval's chord at the band's row nearest the centre, two more.
        {QSizeF(100, 100), 0.05, 1, QRect(22, 93, 56, 6)},  // no power: the thin band
        {QSizeF(100, 100), 0.5, 3, QRect(0, 48, 100, 10)},  // across the middle: all columns
        {QSizeF(100, 100), 0.05, 5, QRect(22, 93, 56, 7)},  // cut at the bottom
        {QSizeF(100, 100), 1, 5, QRect(15, 0, 70, 12)},     // full: cut at the top
        {QSizeF(100, 100), 1, 1, QRect(28, 0, 44, 4)},
        {QSizeF(100, 100), 0.4, -1, QRect(0, 56, 100, 6)},  // a reading below zero
        // A fractional box: its edges rounded outwards.
        {kBox, 0.3, 2.2, QRect(0, 57, 84, 9)},
        {kBox, 0.05, 1, QRect(17, 78, 50, 7)},
        // A reading that is not a number gives a level of 0.05 but no amplitude: the whole box.
        {kBox, 0.05, std::nan(""), QRect(0, 0, 85, 85)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waveBandRect(c.box, c.level, c.amplitude), c.band)
            << c.box.width() << " " << c.level << " " << c.amplitude;
    }
}

TEST(WaveGeometry, ColumnOfBoltAndTextsIsCentred) {
    const WaveLabelLayout layout = waveLabelLayout(QSizeF(90, 90), 20, 15, 16);
    // 20 + 5 + 15 + 2 + 16 = 58 high, centred in 90.
    EXPECT_DOUBLE_EQ(layout.icon.top(), 16);
    EXPECT_DOUBLE_EQ(layout.icon.center().x(), 45);
    EXPECT_DOUBLE_EQ(layout.text1.top(), 16 + 20 + 5);
    EXPECT_DOUBLE_EQ(layout.text2.top(), layout.text1.bottom() + 2);
    EXPECT_DOUBLE_EQ(90 - layout.text2.bottom(), 16);
    // The bolt stands the icon's full height in the middle of its square.
    const QRectF bolt = lightningBoltPath(layout.icon).boundingRect();
    EXPECT_DOUBLE_EQ(bolt.top(), layout.icon.top());
    EXPECT_DOUBLE_EQ(bolt.bottom(), layout.icon.bottom());
    EXPECT_NEAR(bolt.center().x(), layout.icon.center().x(), 1e-9);
}

// A shown power display on virtual time that counts its paints.
struct WaveLoadingTest : ::testing::Test, QObject {
    WaveLoadingTest() {
        display = std::make_unique<WaveLoading>(kSide, kSide, 0.3, "120W", "24.0V", loop);
        display->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

    // The paints that the requests made so far lead to.
    int paintsNow() {
        paints = 0;
        QCoreApplication::processEvents();
        return paints;
    }

    VirtualEventLoop loop;
    std::unique_ptr<WaveLoading> display;
    int paints = 0;
};

TEST_F(WaveLoadingTest, OnlyRealChangesRedrawTheDisplay) {
    display->show();
    paintsNow();
    struct Case {
        const char* what;
        std::function<void()> change;
        double progress;
        int paints;
    };
    const Case cases[] = {
        {"level by 0.005", [&] { display->updateProgress(0.305); }, 0.3, 0},
        {"level by 0.02", [&] { display->updateProgress(0.32); }, 0.32, 1},
        {"same texts",
         [&] {
             display->updateText1("120W");
             display->updateText2("24.0V");
         },
         0.32, 0},
        {"new power text", [&] { display->updateText1("121W"); }, 0.32, 1},
        {"new voltage text", [&] { display->updateText2("23.9V"); }, 0.32, 1},
        // A burst of readings costs one paint.
        {"burst",
         [&] {
             for (int i = 0; i < 200; ++i) display->updateProgress(0.32 + (i % 2 ? 0.05 : 0.1));
         },
         0.37, 1},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(paintsNow(), c.paints) << c.what;
        EXPECT_DOUBLE_EQ(display->progress(), c.progress) << c.what;
        EXPECT_EQ(display->color(), waveColor(c.progress)) << c.what;
        EXPECT_DOUBLE_EQ(display->amplitude(), waveAmplitude(c.progress)) << c.what;
    }
    EXPECT_EQ(display->text1(), QString("121W"));
    EXPECT_EQ(display->text2(), QString("23.9V"));
}

// The texts are shaped once and kept between frames: what is painted must still follow them.
TEST_F(WaveLoadingTest, PaintedTextsFollowEveryChangeOfText) {
    display->show();
    const QImage first = display->grab().toImage();
    display->updateText1("121W");
    const QImage power = display->grab().toImage();
    display->updateText2("23.9V");
    const QImage voltage = display->grab().toImage();
    display->updateText1("120W");
    display->updateText2("24.0V");
    EXPECT_NE(power, first);
    EXPECT_NE(voltage, power);
    EXPECT_EQ(display->grab().toImage(), first);
    QFont bigger = display->font();
    bigger.setPixelSize(20);
    display->setFont(bigger);
    EXPECT_NE(display->grab().toImage(), first);
}

// A plain page of one colour that counts its paints.
class CountingPage : public QWidget {
public:
    explicit CountingPage(QColor colour) : _colour(colour) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), _colour);
    }

private:
    QColor _colour;
};

// The wave repaints the display every frame: with the page's colour as its background it paints
// its corners itself, looks exactly as it does over the page, and the page under it is left alone.
TEST_F(WaveLoadingTest, AnOpaqueBackgroundLooksTheSameAndSparesThePageUnderIt) {
    const QColor pageColour(0xFF16191E);
    CountingPage page(pageColour);
    page.resize(200, 200);
    display->setParent(&page);
    display->move(40, 30);
    page.show();
    QCoreApplication::processEvents();
    const QImage overPage = page.grab(display->geometry()).toImage();

    struct Case {
        QColor background;
        bool pageRepainted;
    };
    for (const Case c : {Case{Qt::transparent, true}, Case{pageColour, false}}) {
        display->setBackground(c.background);
        QCoreApplication::processEvents();
        page.paints = 0;
        display->update();
        QCoreApplication::processEvents();
        EXPECT_EQ(page.paints > 0, c.pageRepainted)
            << c.background.name(QColor::HexArgb).toStdString();
    }
    EXPECT_TRUE(display->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(display->grab().toImage().convertToFormat(overPage.format()), overPage);
    display->setParent(nullptr);
}

// What the window's backing store holds, as the paints so far left it.
QImage shownPixels(QWidget& window) {
    QPaintDevice* device = window.backingStore()->paintDevice();
    EXPECT_EQ(device->devType(), QInternal::Image);
    return static_cast<QImage*>(device)->copy();
}

// Where two pictures of one size differ: the bounding box of the differing pixels, in device
// pixels; empty when they are the same.
QRect differingPixels(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Records the rectangle of every paint of a widget.
struct PaintRects : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
    std::vector<QRect> rects;
};

// A power display on a page of its own window, with its paints recorded.
struct ShownDisplay {
    ShownDisplay(EventLoop& loop, double progress, QColor pageColour, QColor background)
        : page(pageColour), display(kSide, kSide, progress, "120W", "24.0V", loop, &page) {
        page.resize(150, 140);
        display.setBackground(background);
        display.move(33, 27);  // off the device pixel grid at 1.25 and 1.5
        display.installEventFilter(&paints);
        page.show();
        QCoreApplication::processEvents();
    }
    CountingPage page;
    WaveLoading display;
    PaintRects paints;
};

// A frame of the wave repaints the band of its crests only (the whole box when an end of a wave
// passes the rim), and after any run of such frames the window holds what a paint of the whole
// display gives. Run at the pixel ratios of scaled desks too (ctest runs this with
// QT_SCALE_FACTOR 1.25 and 1.5), where logical rows fall between device pixels.
TEST(WaveBandRepaint, FramesRepaintTheBandAndLeaveThePixelsOfAWholePaint) {
    SCOPED_TRACE(testing::Message()
                 << "pixel ratio " << QGuiApplication::primaryScreen()->devicePixelRatio());
    const QColor pageColour(0xFF16191E);
    for (const QColor background : {pageColour, QColor(Qt::transparent)}) {
        for (const double progress : {0.0, 0.3, 0.65, 1.0}) {
            SCOPED_TRACE(testing::Message() << background.name(QColor::HexArgb).toStdString()
                                            << " progress " << progress);
            VirtualEventLoop loop;
            ShownDisplay shown(loop, progress, pageColour, background);
            // Painted whole on every frame, to compare with.
            ShownDisplay whole(loop, progress, pageColour, background);
            const QRect band = waveBandRect(kBox, waveLevel(progress), waveAmplitude(progress));
            ASSERT_LT(band.height(), shown.display.height());

            int bandFrames = 0;
            // Three frames and a bit each time: across the turn of the cycle at the 12th, and
            // off the frames' grid, so the wave moves by fractions of a pixel too.
            constexpr int kFrames = 16;
            for (int frame = 1; frame <= kFrames; ++frame) {
                loop.advanceBy(3 * WaveLoading::kFrame + 5 * kMillis);
                shown.paints.rects.clear();
                whole.display.update();
                QCoreApplication::processEvents();
                ASSERT_EQ(shown.paints.rects.size(), 1u) << "frame " << frame;
                const QRect painted = shown.paints.rects[0];
                ASSERT_TRUE(painted == band || painted == shown.display.rect())
                    << "frame " << frame;
                bandFrames += painted == band;
                ASSERT_EQ(whole.paints.rects.back(), whole.display.rect());
                const QImage framePixels = shownPixels(shown.page);
                const QImage wholePixels = shownPixels(whole.page);
                ASSERT_EQ(framePixels.size(), wholePixels.size());
                ASSERT_EQ(differingPixels(framePixels, wholePixels), QRect())
                    << "frame " << frame << " t " << shown.display.animationValue();
            }
            // Whole: the first frame, off the start of the cycle, and those at its turn.
            EXPECT_GE(bandFrames, kFrames - 3);
            EXPECT_LT(bandFrames, kFrames - 1);

            // A change of level repaints the whole display.
            shown.paints.rects.clear();
            shown.display.updateProgress(progress > 0.5 ? 0.2 : 0.8);
            QCoreApplication::processEvents();
            EXPECT_EQ(shown.paints.rects, std::vector<QRect>{shown.display.rect()});
        }
    }
    // Where the ends of the waves lie: three box widths from their shifts.
    EXPECT_TRUE(waveEndInBox(kSide, 0));      // both end at the right rim
    EXPECT_TRUE(waveEndInBox(kSide, 0.01));   // the back one within the rim's pixel
    EXPECT_FALSE(waveEndInBox(kSide, 0.02));  // both clear of it
    EXPECT_FALSE(waveEndInBox(kSide, 0.5));
    EXPECT_TRUE(waveEndInBox(kSide, 0.999));  // the front one starts at the left rim
}

TEST_F(WaveLoadingTest, WaveMovesWithTimeOnlyWhileShown) {
    // Made but not yet shown: nothing runs.
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advanceBy(500 * kMillis);
    EXPECT_EQ(display->animationValue(), 0);

    display->show();
    EXPECT_TRUE(display->isAnimating());
    loop.advanceBy(480 * kMillis);  // 480 ms of a 1200 ms cycle, a whole number of frames
    EXPECT_DOUBLE_EQ(display->animationValue(), 0.4);
    EXPECT_GT(paintsNow(), 0);
    loop.advanceBy(960 * kMillis);  // 1440 ms: into the second cycle
    EXPECT_DOUBLE_EQ(display->animationValue(), 0.2);

    display->hide();
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advanceBy(3 * kSeconds);
    EXPECT_DOUBLE_EQ(display->animationValue(), 0.2);
    EXPECT_EQ(paintsNow(), 0);

    // Shown again, the wave goes on from where it stopped.
    display->show();
    loop.advanceBy(8 * WaveLoading::kFrame);
    EXPECT_NEAR(display->animationValue(),
                0.2 + static_cast<double>(8 * WaveLoading::kFrame) / WaveLoading::kCycle, 1e-12);

    display.reset();
    EXPECT_EQ(loop.pendingCount(), 0u);
}

}  // namespace
}  // namespace rovanta
