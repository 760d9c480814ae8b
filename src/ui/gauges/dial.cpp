/*
 * Paints a dial in layers so that a new value costs little. Discs and scale go into a cached
 * backdrop image, the bars onto a copy of it, and each paint draws that copy with the needles and
 * texts on top. The setters compare before they store and then ask for a repaint, of the whole
 * widget or only of the places a new value touches. Laid-out texts are cached too, per line, with
 * a few recent ones to return to.
 */
#include "ui/gauges/dial.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/gauges/dial_painter.h"

namespace rovanta {

Dial::Dial(DialKind kind, DialSize size, const DialValues& values, QWidget* parent)
    : QWidget(parent), _kind(kind), _size(size), _values(values) {
    // A size that is not a positive number draws an empty drawing area in the widget's middle.
    if (!(_values.meterSize > 0) || !std::isfinite(_values.meterSize))
        _values.meterSize = 0;
    // Rounded up, so that a fractional outer side still fits into whole pixels.
    const int side = static_cast<int>(std::ceil(dialOuterSide(size, _values.meterSize)));
    setFixedSize(side, side);
    // A small dial only displays; presses go to whatever lies below it.
    if (size == DialSize::mini)
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor Dial::color() const {
    return QColor::fromRgba(dialColour(_kind, _values.running));
}

// Centred in the widget: in one 300 wide, a meterSize of 240 starts at 30.
QRectF Dial::drawingArea() const {
    const double W = _values.meterSize;
    return QRectF((width() - W) / 2, (height() - W) / 2, W, W);
}

void Dial::setBackground(const QColor& colour) {
    if (colour == _background)
        return;
    _background = colour;
    // With an opaque background the image covers the whole widget, so Qt need not paint what lies
    // behind it first. With a translucent one it must.
    setAttribute(Qt::WA_OpaquePaintEvent, colour.alpha() == 255);
    update();
}

void Dial::setRunning(bool running) {
    if (running == _values.running)
        return;
    _values.running = running;
    // Called after the new state is stored, since BigDial's override reads running() to switch its
    // button.
    runningChanged();
    update();
}

void Dial::setMaxValue(double maxValue) {
    if (!liveValueChanged(_values.maxValue, maxValue))
        return;
    _values.maxValue = maxValue;
    update();
}

// Each setter does its own comparison, so unchanged values ask for no repaint. meterSize is not
// taken over: the size stays as constructed.
void Dial::setValues(const DialValues& values) {
    setRunning(values.running);
    setMaxValue(values.maxValue);
    setRefMeas(values.refValue, values.measValue);
}

void Dial::setMeasValue(double measValue) {
    setRefMeas(_values.refValue, measValue);
}

void Dial::setRefValue(double refValue) {
    setRefMeas(refValue, _values.measValue);
}

void Dial::setRefMeas(double refValue, double measValue) {
    const bool changed = liveValueChanged(_values.refValue, refValue) ||
                         liveValueChanged(_values.measValue, measValue);
    if (!changed)
        return;
    DialValues next = _values;
    next.refValue = refValue;
    next.measValue = measValue;
    // Needs the old values in _values and the new ones in next, so the store comes after it.
    _updateFor(next);
    _values = next;
}

void Dial::_updateFor(const DialValues& next) {
    if (!isVisible())
        return;  // shown later, it is painted whole
    if (dialBarsDiffer(_kind, _size, _values, next)) {
        update();
        return;
    }
    const QPointF origin = drawingArea().topLeft();
    QRegion region;
    // Both the old and the new needle places are needed: the first to wipe the needle away, the
    // second to draw it. toAlignedRect() rounds outwards, so edge pixels that are only partly
    // covered are repainted as well.
    for (const DialValues* v : {static_cast<const DialValues*>(&_values), &next}) {
        const QRectF needles = dialNeedleBounds(_kind, _size, *v);
        if (!needles.isEmpty())
            region += needles.translated(origin).toAlignedRect();
    }
    region += dialTextBand(_kind, _size, next, _lineHeights()).translated(origin).toAlignedRect();
    update(region);
}

std::vector<double> Dial::_lineHeights() {
    const DialTexts texts = dialTexts(_kind, _size, _values);
    std::vector<double> heights;
    for (std::size_t i = 0; i < texts.lines.size(); ++i)
        heights.push_back(_laidOut(i, texts.lines[i].text, texts.lines[i].pixelSize).height);
    return heights;
}

// Returns line `index` with `text` laid out, from the shown text, the recent ones or afresh, in
// that order. The reference holds only until a higher index makes _lines grow.
Dial::TextLine& Dial::_laidOut(std::size_t index, const QString& text, int pixelSize) {
    if (_lines.size() <= index)
        _lines.resize(index + 1);
    TextLine& line = _lines[index];
    // A layout fits one font only, so a new size or base font discards the height, the shown text
    // and the recent ones together.
    if (line.pixelSize != pixelSize || line.base != font()) {
        line.pixelSize = pixelSize;
        line.base = font();
        line.font = line.base;
        line.font.setPixelSize(pixelSize);
        line.height = QFontMetricsF(line.font).height();
        line.text.clear();
        line.laidOut = QStaticText();
        line.recent.clear();
        line.nextRecent = 0;
    }
    if (line.text == text)
        return line;
    const auto known = std::find_if(line.recent.begin(), line.recent.end(),
                                    [&text](const ShapedText& r) { return r.text == text; });
    if (known != line.recent.end()) {
        // The shown text takes the found one's place among the recent ones.
        std::swap(known->text, line.text);
        std::swap(known->laidOut, line.laidOut);
        return line;
    }
    if (!line.text.isEmpty()) {
        ShapedText shown{std::move(line.text), std::move(line.laidOut)};
        if (line.recent.size() < kRecentTexts) {
            line.recent.push_back(std::move(shown));
        } else {
            // Once full, the recent texts work as a ring: the slot at nextRecent is overwritten
            // and the index steps on, back to 0 after the last.
            line.recent[line.nextRecent] = std::move(shown);
            line.nextRecent = (line.nextRecent + 1) % kRecentTexts;
        }
    }
    line.text = text;
    line.laidOut = QStaticText(text);
    line.laidOut.setTextFormat(Qt::PlainText);
    line.laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out with the line's own font now, because paintEvent() centres the text by its size()
    // before drawing it.
    line.laidOut.prepare(QTransform(), line.font);
    return line;
}

// A side of 101 at a ratio of 1.25 is 126.25 pixels, which becomes 127 and, with the extra one,
// 128.
QSize backdropPixels(QSize logical, double ratio) {
    // At a fractional ratio (125 %, 150 %) the widget starts and ends inside a device pixel: an
    // image cut at the rounded size leaves its last row and column to be blended with nothing,
    // a dark seam along the right and bottom edges. One pixel more of background hides it.
    return {static_cast<int>(std::ceil(logical.width() * ratio)) + 1,
            static_cast<int>(std::ceil(logical.height() * ratio)) + 1};
}

bool Dial::_backdropFits(qreal ratio) const {
    const Backdrop& b = _backdrop;
    // NaN is not equal to itself; without the second test a NaN full scale would render the
    // backdrop again on every paint.
    const bool sameMax =
        b.maxValue == _values.maxValue || (std::isnan(b.maxValue) && std::isnan(_values.maxValue));
    return !b.image.isNull() && b.running == _values.running && sameMax && b.ratio == ratio &&
           b.font == font() && b.background == _background &&
           b.image.size() == backdropPixels(size(), ratio);
}

void Dial::_renderBackdrop(qreal ratio) {
    const bool opaque = _background.alpha() == 255;
    _backdrop = {QImage(backdropPixels(size(), ratio),
                        opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied),
                 _values.running,
                 _values.maxValue,
                 ratio,
                 font(),
                 _background};
    // Set before the painter opens, so that everything below is drawn in logical coordinates
    // whatever the ratio.
    _backdrop.image.setDevicePixelRatio(ratio);
    _backdrop.image.fill(_background);
    QPainter canvas(&_backdrop.image);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = drawingArea();
    DialPainter painter(canvas);
    painter.paintDiscs(area.center(), dialDiscs(_size, _values.meterSize), _values.running);
    // The discs above were placed in widget coordinates; the scale is drawn relative to the
    // drawing area's corner, so the shift comes between them.
    canvas.translate(area.topLeft());
    painter.paintScale(dialScale(_kind, _size, _values), font());
}

void Dial::_renderBars() {
    // A copy, so the backdrop stays free of bars and serves again when only they change.
    _withBars = _backdrop.image.copy();
    _withBars.setDevicePixelRatio(_backdrop.image.devicePixelRatio());
    QPainter canvas(&_withBars);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.translate(drawingArea().topLeft());
    DialPainter(canvas).paintPointers({dialBars(_kind, _size, _values), {}});
    _barsFor = _values;
    _barsValid = true;
}

void Dial::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    const qreal ratio = canvas.device()->devicePixelRatioF();
    if (!_backdropFits(ratio)) {
        _renderBackdrop(ratio);
        // The image with bars was built on the old backdrop, so it has to be made anew even if the
        // bars are the same.
        _barsValid = false;
    }
    if (!_barsValid || dialBarsDiffer(_kind, _size, _barsFor, _values))
        _renderBars();
    // Qt has clipped the painter to what was asked to be repainted.
    canvas.drawImage(QPointF(0, 0), _withBars);

    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = drawingArea();
    canvas.translate(area.topLeft());
    DialPainter(canvas).paintPointers({{}, dialNeedles(_kind, _size, _values)});

    const DialTexts texts = dialTexts(_kind, _size, _values);
    double top = texts.top;
    for (std::size_t i = 0; i < texts.lines.size(); ++i) {
        const DialText& text = texts.lines[i];
        const TextLine& line = _laidOut(i, text.text, text.pixelSize);
        canvas.setFont(line.font);
        canvas.setPen(QColor::fromRgba(text.colour));
        const double advance = line.laidOut.size().width();
        // Each line is centred by its own width, and its height gives the top of the next.
        canvas.drawStaticText(QPointF(area.width() / 2 - advance / 2, top), line.laidOut);
        top += line.height;
    }
}

}  // namespace rovanta
