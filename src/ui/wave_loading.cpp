#include "ui/wave_loading.h"

#include "ui/frame_pacer.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace rovanta {

namespace {

constexpr int kTextPixelSize = 12;
constexpr double kOutlineWidth = 3;
constexpr int kBackWaveAlpha = 88;
constexpr double kLineGap = 2;
constexpr double kMinimumLevel = 0.05;
// What the band of changing rows adds above and below the wave's swing (see waveBandRect).
constexpr double kBandMargin = 2;
// What a partial paint works on of the layer beyond the rows asked for: enough device rows for
// the painter's clip, rounded to device pixels, to find only freshly drawn rows in the layer.
constexpr double kLayerMargin = 2;
// What the bolt and the texts may reach beyond their boxes: the antialiased edge, a glyph's ink.
constexpr double kLabelMargin = 3;
const QColor kBoltColour(255, 255, 255, 97);    // white at 38 %
const QColor kText1Colour(255, 255, 255, 179);  // white at 70 %

int mixChannel(int from, int to, double ratio) {
    return static_cast<int>(std::lround(from + (to - from) * ratio));
}

// The bolt takes a quarter of the display's height, so it keeps its proportion on every size.
double boltSide(QSizeF box) {
    return box.height() / 4;
}

}  // namespace

QColor waveColor(double progress) {
    const double r = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    const QColor& a = kWaveEmptyColour;
    const QColor& b = kWaveFullColour;
    return QColor(mixChannel(a.red(), b.red(), r), mixChannel(a.green(), b.green(), r),
                  mixChannel(a.blue(), b.blue(), r), mixChannel(a.alpha(), b.alpha(), r));
}

double waveAmplitude(double progress) {
    return 1 + 4 * progress;
}

double waveLevel(double progress) {
    // Written so that a reading that is not a number also shows the band.
    return progress > kMinimumLevel ? progress : kMinimumLevel;
}

QRect waveBandRect(QSizeF box, double level, double amplitude) {
    const int width = static_cast<int>(std::ceil(box.width()));
    const int height = static_cast<int>(std::ceil(box.height()));
    const double h = box.height();
    // A quadratic half-wave whose control point lies 2a off the mean line peaks at a.
    const double mean = h + amplitude - h * level;
    const double a = std::abs(amplitude);
    const double top = std::floor(mean - a - kBandMargin);
    const double bottom = std::ceil(mean + a + kBandMargin);
    if (!std::isfinite(top) || !std::isfinite(bottom))
        return {0, 0, width, height};
    const int from = static_cast<int>(std::clamp(top, 0.0, static_cast<double>(height)));
    const int to = static_cast<int>(std::clamp(bottom, 0.0, static_cast<double>(height)));
    // Outside the oval the cut leaves nothing, so only the columns of the oval's widest row in
    // the band change: a low or a high band is narrower than the box.
    const double rx = box.width() / 2;
    const double ry = h / 2;
    const double dy =
        (std::clamp(ry, static_cast<double>(from), static_cast<double>(to)) - ry) / ry;
    const double half = rx * std::sqrt(std::max(0.0, 1 - dy * dy));
    const int left = static_cast<int>(
        std::clamp(std::floor(rx - half - kBandMargin), 0.0, static_cast<double>(width)));
    const int right = static_cast<int>(
        std::clamp(std::ceil(rx + half + kBandMargin), 0.0, static_cast<double>(width)));
    return {left, from, right - left, to - from};
}

bool waveEndInBox(double width, double t) {
    // Each wave is three box widths long and starts at its shift.
    const double pixelsWide = std::ceil(width);
    for (const double start :
         {BezierPainter::backWaveShift(width, t), BezierPainter::frontWaveShift(width, t)}) {
        for (const double end : {start, start + 3 * width}) {
            if (end > -1 && end < pixelsWide + 1)
                return true;
        }
    }
    return false;
}

void BezierPainter::setValues(const QColor& color, double t, double level, double amplitude) {
    _color = color;
    _t = t;
    _level = level;
    _amplitude = amplitude;
}

double BezierPainter::backWaveShift(double width, double t) {
    const double c = width / 2;
    return -4 * c + 2 * c * t;
}

double BezierPainter::frontWaveShift(double width, double t) {
    const double c = width / 2;
    return -4 * c + 4 * c * t;
}

void BezierPainter::appendWave(QPainterPath& path, QSizeF box, double shift, double level,
                               double amplitude, const QRectF& within) {
    const double h = box.height();
    const double c = box.width() / 2;
    const double base = h + amplitude;
    const double mean = base - h * level;
    auto halfWaves = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            const double x = shift + i * c;
            // A quadratic's control point twice as far out as the crest it makes.
            const double control = i % 2 == 0 ? mean - 2 * amplitude : mean + 2 * amplitude;
            path.quadTo(x + c / 2, control, x + c, mean);
        }
    };
    if (within.isNull()) {
        path.moveTo(shift, base);
        path.lineTo(shift, mean);
        halfWaves(0, 5);
        path.lineTo(shift + 6 * c, mean + h);
        path.lineTo(shift, mean + h);
        path.closeSubpath();
        return;
    }
    // A pixel's coverage comes from the edges that cross its row at or left of it, so what lies
    // more than a pixel beside the area or below it changes nothing in it: the ends of the kept
    // half-waves are either the wave's own ends or a pixel clear of the area, and the body still
    // reaches below every row of the area and below the troughs.
    int first = 0;
    while (first < 5 && shift + (first + 1) * c < within.left() - 1) ++first;
    int last = 5;
    while (last > first && shift + last * c > within.right() + 1) --last;
    const double bottom =
        std::min(mean + h, std::max(within.bottom() + 2, mean + std::abs(amplitude) + 1));
    path.moveTo(shift + first * c, bottom);
    path.lineTo(shift + first * c, mean);
    halfWaves(first, last);
    path.lineTo(shift + (last + 1) * c, bottom);
    path.closeSubpath();
}

QPainterPath BezierPainter::wavePath(QSizeF box, double shift, double level, double amplitude) {
    QPainterPath path;
    appendWave(path, box, shift, level, amplitude);
    return path;
}

void BezierPainter::paint(QPainter& p, QSizeF box, const QRectF& dirty) {
    // Qt clips without antialiasing, and cutting the waves out of the oval as paths costs about a
    // millisecond a frame. So the frame is drawn uncut into a layer, and an antialiased oval mask,
    // made once per size, cuts the layer: a smooth rim for some ten microseconds.
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    bool freshLayer = false;
    if (box != _maskBox || ratio != _layer.devicePixelRatio()) {
        freshLayer = true;
        const QSize pixels(static_cast<int>(std::ceil(box.width() * ratio)),
                           static_cast<int>(std::ceil(box.height() * ratio)));
        _layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _layer.setDevicePixelRatio(ratio);
        _mask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _mask.setDevicePixelRatio(ratio);
        _mask.fill(Qt::transparent);
        QPainter mp(&_mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::black);
        mp.drawEllipse(QRectF(QPointF(0, 0), box));
        _maskBox = box;
        _ringColour = QColor();
    }
    if (_color != _ringColour) {
        // The outline straddles the rim; the cut leaves its inner half.
        _ring = QImage(_layer.size(), QImage::Format_ARGB32_Premultiplied);
        _ring.setDevicePixelRatio(ratio);
        _ring.fill(Qt::transparent);
        QPainter rp(&_ring);
        rp.setRenderHint(QPainter::Antialiasing);
        _mainPaint.setColor(_color);
        _mainPaint.setWidthF(kOutlineWidth);
        rp.setPen(_mainPaint);
        rp.setBrush(Qt::NoBrush);
        rp.drawEllipse(QRectF(QPointF(0, 0), box));
        _ringColour = _color;
    }
    // A partial paint redraws the layer only around the part asked for, with the same drawing
    // clipped: a clip changes which pixels are written, never what is written to them. A layer
    // just made holds nothing of the last frame and is drawn whole.
    const QRectF whole(QPointF(0, 0), QSizeF(_layer.size()) / ratio);
    const QRectF work =
        dirty.isNull() || freshLayer
            ? whole
            : dirty.adjusted(-kLayerMargin, -kLayerMargin, kLayerMargin, kLayerMargin)
                  .intersected(whole);
    if (work.isEmpty())
        return;
    const bool partial = !work.contains(whole);
    if (!partial)
        _layer.fill(Qt::transparent);
    QPainter lp(&_layer);
    if (partial) {
        lp.setClipRect(work);
        lp.setCompositionMode(QPainter::CompositionMode_Source);
        lp.fillRect(whole, Qt::transparent);
        lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    lp.setRenderHint(QPainter::Antialiasing);
    lp.drawImage(QPointF(0, 0), _ring);

    QColor back = _color;
    back.setAlpha(kBackWaveAlpha);
    const QRectF within = partial ? work : QRectF();
    _mainPath.clear();
    appendWave(_mainPath, box, backWaveShift(box.width(), _t), _level, _amplitude, within);
    lp.fillPath(_mainPath, back);

    _mainPath.clear();
    appendWave(_mainPath, box, frontWaveShift(box.width(), _t), _level, _amplitude, within);
    lp.fillPath(_mainPath, _color);

    lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    lp.drawImage(QPointF(0, 0), _mask);
    lp.end();
    if (!dirty.isNull()) {
        // The layer outside the work holds older frames.
        p.save();
        p.setClipRect(dirty, Qt::IntersectClip);
        p.drawImage(QPointF(0, 0), _layer);
        p.restore();
    } else {
        p.drawImage(QPointF(0, 0), _layer);
    }
}

QPainterPath lightningBoltPath(const QRectF& box) {
    // Drawn on a unit square: a slanted upper blade, a step to the right, a lower blade to the tip.
    static const QPointF kPoints[] = {
        {0.42, 0.0},  {0.20, 0.56}, {0.46, 0.56}, {0.36, 1.0},
        {0.80, 0.40}, {0.55, 0.40}, {0.72, 0.0},
    };
    QPainterPath path;
    bool first = true;
    for (const QPointF& unit : kPoints) {
        const QPointF point(box.left() + unit.x() * box.width(),
                            box.top() + unit.y() * box.height());
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    path.closeSubpath();
    return path;
}

WaveLabelLayout waveLabelLayout(QSizeF box, double iconSide, double line1Height,
                                double line2Height) {
    const double gap = box.height() / 18;
    const double column = iconSide + gap + line1Height + kLineGap + line2Height;
    double y = (box.height() - column) / 2;
    WaveLabelLayout layout;
    layout.icon = QRectF((box.width() - iconSide) / 2, y, iconSide, iconSide);
    y += iconSide + gap;
    layout.text1 = QRectF(0, y, box.width(), line1Height);
    y += line1Height + kLineGap;
    layout.text2 = QRectF(0, y, box.width(), line2Height);
    return layout;
}

WaveLoading::WaveLoading(double width, double height, double progress, const QString& text1,
                         const QString& text2, EventLoop& loop, QWidget* parent)
    : QWidget(parent),
      _box(width, height),
      _progress(progress),
      _color(waveColor(progress)),
      _amplitude(waveAmplitude(progress)),
      _text1(text1),
      _text2(text2),
      _loop(loop) {
    QFont f = font();
    f.setPixelSize(kTextPixelSize);
    f.setWeight(QFont::Normal);
    setFont(f);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

WaveLoading::~WaveLoading() {
    stopAnimation();
}

QSize WaveLoading::sizeHint() const {
    // Rounded up, so the rim of a box of a fractional size is never cut off.
    return {static_cast<int>(std::ceil(_box.width())), static_cast<int>(std::ceil(_box.height()))};
}

void WaveLoading::updateProgress(double level) {
    if (!(std::abs(level - _progress) > 0.01))
        return;
    _progress = level;
    _color = waveColor(level);
    _amplitude = waveAmplitude(level);
    update();
}

void WaveLoading::setBackground(const QColor& colour) {
    if (colour == _background)
        return;
    _background = colour;
    const bool opaque = colour.alpha() == 255;
    setAttribute(Qt::WA_TranslucentBackground, !opaque);
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    update();
}

void WaveLoading::updateText1(const QString& text) {
    if (text == _text1)
        return;
    _text1 = text;
    update();
}

void WaveLoading::updateText2(const QString& text) {
    if (text == _text2)
        return;
    _text2 = text;
    update();
}

void WaveLoading::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (isAnimating())
        return;
    // Resume where the wave stopped, so showing the display again does not make it jump.
    _cycleStart = _loop.now() - static_cast<Micros>(std::llround(_t * kCycle));
    if (_pacer)
        _onFrame = _pacer->everyFrame([this] { tick(); });
    else
        _ticker.startPeriodic(_loop, kFrame, [this] { tick(); });
}

void WaveLoading::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopAnimation();
}

void WaveLoading::stopAnimation() {
    _ticker.cancel();
    _onFrame.disconnect();
}

void WaveLoading::tick() {
    const Micros elapsed = _loop.now() - _cycleStart;
    _lastT = _t;
    _t = static_cast<double>(elapsed % kCycle) / kCycle;
    // Only the crests move: the rows above and below them stay as they are, and so the frame
    // paints and the window flushes a band of the box rather than all of it. Only at the turn of
    // the cycle, while an end of a wave passes the rim (and the frame after), is the whole box
    // painted.
    if (waveEndInBox(_box.width(), _t) || waveEndInBox(_box.width(), _lastT))
        update();
    else
        update(waveBandRect(_box, waveLevel(_progress), _amplitude));
}

void WaveLoading::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect dirty = event->rect();
    if (_background.alpha() > 0)
        p.fillRect(dirty, _background);
    p.setRenderHint(QPainter::Antialiasing);
    _bezier.setValues(_color, _t, waveLevel(_progress), _amplitude);
    _bezier.paint(p, _box, dirty.contains(rect()) ? QRectF() : QRectF(dirty));

    // The column is laid out and the texts shaped only when a text or the font changes: the wave
    // repaints the display thirty times a second, the texts change a few times.
    if (!_labelsLaidOut || font() != _labelFont || _text1 != _label1.text() ||
        _text2 != _label2.text()) {
        _labelsLaidOut = true;
        _labelFont = font();
        const double lineHeight = QFontMetricsF(_labelFont).height();
        const WaveLabelLayout layout =
            waveLabelLayout(_box, boltSide(_box), lineHeight, lineHeight);
        _bolt = lightningBoltPath(layout.icon);
        for (auto [label, text, rect] : {std::tuple{&_label1, &_text1, layout.text1},
                                         std::tuple{&_label2, &_text2, layout.text2}}) {
            label->setText(*text);
            label->prepare(QTransform(), _labelFont);
            const QSizeF size = label->size();
            *(label == &_label1 ? &_label1At : &_label2At) = QPointF(
                rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2);
        }
    }
    // What lies wholly outside the part repainted is left alone; what crosses it is drawn whole
    // and clipped by the painter.
    auto crosses = [&](const QRectF& box) {
        return dirty.intersects(
            box.adjusted(-kLabelMargin, -kLabelMargin, kLabelMargin, kLabelMargin).toAlignedRect());
    };
    if (crosses(_bolt.boundingRect()))
        p.fillPath(_bolt, kBoltColour);
    p.setFont(_labelFont);
    if (crosses(QRectF(_label1At, _label1.size()))) {
        p.setPen(kText1Colour);
        p.drawStaticText(_label1At, _label1);
    }
    if (crosses(QRectF(_label2At, _label2.size()))) {
        p.setPen(kWaveVoltageColour);
        p.drawStaticText(_label2At, _label2);
    }
}

}  // namespace rovanta
