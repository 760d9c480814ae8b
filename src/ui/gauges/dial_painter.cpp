/*
 * Paints the shapes and texts worked out by the geometry functions onto _canvas, adding no
 * transform, so the canvas origin must already be the corner of the drawing area. The discs, the
 * scale and the pointers are separate calls, and what is painted later covers what came before.
 * Each step sets the pen and brush it needs and leaves them set afterwards.
 */
#include "ui/gauges/dial_painter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace rovanta {

// Diameters must come outermost first, since each disc covers the middle of the one before.
void DialPainter::paintDiscs(QPointF centre, const std::array<double, 4>& diameters, bool running) {
    _canvas.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < diameters.size(); ++i) {
        const double r = diameters[i] / 2;
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // Only the innermost disc lights up, with a gradient across its box from top left to
        // bottom right.
        if (i + 1 == diameters.size() && running) {
            QLinearGradient lit(box.topLeft(), box.bottomRight());
            lit.setColorAt(0, QColor::fromRgba(kLitDiscFrom));
            lit.setColorAt(1, QColor::fromRgba(kLitDiscTo));
            _canvas.setBrush(lit);
        } else {
            _canvas.setBrush(QColor::fromRgba(kDiscColours[i]));
        }
        _canvas.drawEllipse(box);
    }
}

void DialPainter::paintScale(const DialScale& scale, QFont font) {
    _drawOuterCircle(scale);
    _drawMarkers(scale);
    _drawScaleText(scale, std::move(font));
}

void DialPainter::paintPointers(const DialPointers& pointers) {
    _drawShapes(pointers.bars);
    _drawShapes(pointers.needles);
}

void DialPainter::_drawOuterCircle(const DialScale& scale) {
    // An empty DialScale has radius 0, and no rim is drawn.
    if (scale.rimRadius <= 0)
        return;
    _canvas.setPen(QPen(QColor::fromRgba(scale.rimColour), kRimWidth));
    _canvas.setBrush(Qt::NoBrush);
    _canvas.drawEllipse(scale.centre, scale.rimRadius, scale.rimRadius);
}

void DialPainter::_drawMarkers(const DialScale& scale) {
    _canvas.setPen(Qt::NoPen);
    _canvas.setBrush(QColor::fromRgba(scale.tickColour));
    for (const QPolygonF& tick : scale.ticks) _canvas.drawConvexPolygon(tick);
}

void DialPainter::_drawScaleText(const DialScale& scale, QFont font) {
    if (scale.labels.empty())
        return;
    // A tiny dial could round to 0, which is no valid pixel size; W = 320 gives 12.8, so 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(scale.labelPixelSize))));
    font.setWeight(QFont::Normal);
    _canvas.setFont(font);
    _canvas.setPen(QColor::fromRgba(scale.tickColour));
    // Measured after size and weight are set, so the centring matches the drawn font.
    const QFontMetricsF metrics(font);
    // Centred on its point as a line box: half the line's height above and below.
    const double baselineShift = (metrics.ascent() - metrics.descent()) / 2;
    for (const DialLabel& label : scale.labels) {
        const double advance = metrics.horizontalAdvance(label.text);
        _canvas.drawText(QPointF(label.centre.x() - advance / 2, label.centre.y() + baselineShift),
                         label.text);
    }
}

void DialPainter::_drawShapes(const std::vector<DialShape>& shapes) {
    _canvas.setPen(Qt::NoPen);
    for (const DialShape& shape : shapes) {
        _canvas.setBrush(QColor::fromRgba(shape.colour));
        // Needs convex outlines, which the turned bars and the needle triangles are.
        _canvas.drawConvexPolygon(shape.polygon);
    }
}

}  // namespace rovanta
