#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <memory>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/signal.h"

class QPainter;

namespace rovanta {

// The power display's colours: the empty gauge is white at 30 %, the full one the bright green
// accent (Material green A400); the voltage is written in the yellow accent (Material yellow A400).
inline const QColor kWaveEmptyColour(255, 255, 255, 77);
inline const QColor kWaveFullColour(0x00, 0xE6, 0x76);
inline const QColor kWaveVoltageColour(0xFF, 0xEA, 0x00);

// The fill colour at power level `progress`: the empty colour mixed towards the full one, every
// channel (alpha too) at the ratio `progress` clamped to 0..1.
[[nodiscard]] QColor waveColor(double progress);
// The wave's height in pixels: 1 + 4 × progress.
[[nodiscard]] double waveAmplitude(double progress);
// The level the wave is drawn at: never below 0.05, so an idle motor still shows a thin band.
[[nodiscard]] double waveLevel(double progress);

// The part of a `box` that a frame of the wave can change, in the box's own coordinates
// (logical pixels, rounded outwards, within the box). Both waves share the mean line h × level
// above a base `amplitude` below the box's bottom and swing `amplitude` about it; every pixel
// above and below that swing is the same in every frame, and so is every pixel outside the oval.
// So: the rows of the swing, as wide as the oval's widest row among them. Each side has two
// pixels more: one for the antialiased edge, one for the rounding of logical to device pixels at
// a fractional pixel ratio.
[[nodiscard]] QRect waveBandRect(QSizeF box, double level, double amplitude);
// Whether a straight end of either wave lies within a pixel of a box `width` wide at the
// animation's value `t`. Once a cycle the ends sweep past the rim, and a pixel the rim cuts there
// is covered by the wave in part only: the frame then changes pixels of the rim outside the band.
[[nodiscard]] bool waveEndInBox(double width, double t);

// The wave gauge's background: a circle (the oval inscribed in the box) outlined in the colour and
// filled to `level` with two waves, a translucent one behind moving one period per animation cycle
// and an opaque one in front moving two periods, so both loop without a jump. Keeps its pen, path
// and drawing layer between frames. GUI thread.
class BezierPainter {
public:
    // `t`: the animation's value, 0 to 1; `level`: fill as a fraction of the height; `amplitude`:
    // the height of the wave's crests above its mean line, in pixels.
    void setValues(const QColor& color, double t, double level, double amplitude);
    // Paints the box at the painter's origin. With `dirty` (box coordinates) only that part is
    // drawn, and only that part of the layer is worked on: the pixels are those a whole paint
    // gives there. A null `dirty` paints the whole box.
    void paint(QPainter& p, QSizeF box, const QRectF& dirty = QRectF());

    // Shifts of the two waves to the right, in pixels, for a box `width` wide.
    [[nodiscard]] static double backWaveShift(double width, double t);
    [[nodiscard]] static double frontWaveShift(double width, double t);
    // One wave in box coordinates (y downwards), shifted `shift` pixels to the right: its mean
    // line h × level above a base line `amplitude` below the box's bottom, six half-waves each half
    // the box wide (the first one a crest), and its body reaching h further down. Six half-waves
    // are three box widths, enough to cover the box for every shift between −2w and 0.
    //
    // With `within` (box coordinates), only as much of the wave as fills that area: the
    // half-waves wholly beside it are left out and the body ends a few pixels below it. Filled,
    // it gives the same pixels in that area as the whole wave, for less work.
    static void appendWave(QPainterPath& path, QSizeF box, double shift, double level,
                           double amplitude, const QRectF& within = QRectF());
    [[nodiscard]] static QPainterPath wavePath(QSizeF box, double shift, double level,
                                               double amplitude);

private:
    QColor _color;
    double _t = 0;
    double _level = 0;
    double _amplitude = 0;
    QPen _mainPaint;
    QPainterPath _mainPath;
    QImage _layer;  // the frame before the cut, kept to spare an allocation per frame
    QImage _mask;   // the oval, opaque inside, antialiased at its rim
    QSizeF _maskBox;
    // The outline, stroked once per size and colour: stroking an antialiased oval every frame
    // cost more than the waves themselves.
    QImage _ring;
    QColor _ringColour;
};

// A lightning bolt filling the height of `box`, for the power display's icon.
[[nodiscard]] QPainterPath lightningBoltPath(const QRectF& box);

// Where the power display's column sits in a box: the bolt, a gap of height / 18, the first line,
// 2 pixels, the second line, the whole column centred.
struct WaveLabelLayout {
    QRectF icon;
    QRectF text1;
    QRectF text2;
};
[[nodiscard]] WaveLabelLayout waveLabelLayout(QSizeF box, double iconSide, double line1Height,
                                              double line2Height);

// The power display: a round gauge filling with an animated wave in proportion to the motor's
// power, with a bolt, the power (`text1`) and the bus voltage (`text2`) over it.
//
// The wave runs through a 1200 ms cycle on the injected event loop, about thirty frames a second
// (the window's frames, or a timer of kFrame), and only while the display is shown: hiding it (or
// its page) cancels the timer, so a hidden display costs nothing. GUI thread; `loop` must outlive
// the display.
class FramePacer;

class WaveLoading : public QWidget {
    Q_OBJECT
public:
    static constexpr Micros kCycle = 1200 * kMillis;
    // About thirty frames a second: the wave moves two pixels a frame, and it runs all the time.
    static constexpr Micros kFrame = 32 * kMillis;

    // `width`, `height`: the box in logical pixels; `progress`: the power level, nominally 0 to 1.
    WaveLoading(double width, double height, double progress, const QString& text1,
                const QString& text2, EventLoop& loop, QWidget* parent = nullptr);
    ~WaveLoading() override;

    // Takes the new level only when it differs from the shown one by more than 0.01, so the noise
    // of the power reading does not redraw the display.
    void updateProgress(double level);
    void updateText1(const QString& text);
    void updateText2(const QString& text);

    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] QColor color() const { return _color; }
    [[nodiscard]] double amplitude() const { return _amplitude; }
    [[nodiscard]] const QString& text1() const { return _text1; }
    [[nodiscard]] const QString& text2() const { return _text2; }
    // The colour painted around the circle. An opaque one makes the display paint every pixel
    // of its box itself, so the widgets under it are not painted again on each frame of the
    // wave; transparent (the default) lets them show through.
    void setBackground(const QColor& colour);
    [[nodiscard]] QColor background() const { return _background; }
    // The animation's value, 0 to 1 within the cycle.
    [[nodiscard]] double animationValue() const { return _t; }
    [[nodiscard]] bool isAnimating() const { return _ticker.active() || _onFrame.connected(); }
    // Runs the wave on the frames of the window's pacer instead of a timer of its own, so it is
    // painted together with the window's live values. Before the display is shown.
    void setFramePacer(std::shared_ptr<FramePacer> pacer) { _pacer = std::move(pacer); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void stopAnimation();

    QSizeF _box;
    double _progress;
    QColor _color;
    QColor _background = Qt::transparent;
    double _amplitude;
    QString _text1;
    QString _text2;
    EventLoop& _loop;
    TimerHandle _ticker;
    std::shared_ptr<FramePacer> _pacer;
    Signal<>::Connection _onFrame;
    Micros _cycleStart = 0;  // loop time at which the present cycle began
    double _t = 0;
    double _lastT = 0;  // the value of the tick before, whose frame may still be on the screen
    BezierPainter _bezier;
    // The bolt and the two texts as last laid out, with the font they were shaped in.
    bool _labelsLaidOut = false;
    QFont _labelFont;
    QPainterPath _bolt;
    QStaticText _label1;
    QStaticText _label2;
    QPointF _label1At;
    QPointF _label2At;
};

}  // namespace rovanta
