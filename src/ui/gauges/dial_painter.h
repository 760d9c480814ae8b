#pragma once

#include <QFont>
#include <QPointF>

#include <array>

#include "ui/gauges/dial_geometry.h"

class QPainter;

namespace rovanta {

// The colours of the decorative discs under a dial, outermost first; the innermost one is lit with
// kLitDiscFrom → kLitDiscTo while the motor runs.
inline constexpr std::array<QRgb, 4> kDiscColours = {0xFF1B1E25, 0xFF20232B, 0xFF252933,
                                                     0xFF2F3341};
inline constexpr QRgb kLitDiscFrom = 0xFF2F91FF;
inline constexpr QRgb kLitDiscTo = 0xFF2DEDBB;

// Draws dials onto a canvas from their layers (dial_geometry.h); it decides nothing itself. For
// the scale and the pointers the canvas's origin must be the top-left corner of the dial's drawing
// area. GUI thread.
class DialPainter {
public:
    explicit DialPainter(QPainter& canvas) : _canvas(canvas) {}

    // The four discs, outermost first, centred on `centre`.
    void paintDiscs(QPointF centre, const std::array<double, 4>& diameters, bool running);
    // Rim, ticks and labels (in `font` at the scale's label size).
    void paintScale(const DialScale& scale, QFont font);
    // Bars, then needles.
    void paintPointers(const DialPointers& pointers);

private:
    void _drawOuterCircle(const DialScale& scale);
    void _drawMarkers(const DialScale& scale);
    void _drawScaleText(const DialScale& scale, QFont font);
    void _drawShapes(const std::vector<DialShape>& shapes);

    QPainter& _canvas;
};

}  // namespace rovanta
