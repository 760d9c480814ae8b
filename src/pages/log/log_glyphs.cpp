/*
 * Builds the debug log's pictures as vector paths and gives each log level its colour and picture.
 * gridGlyph() composes a picture from circles, rectangles and polygons in grid units, and
 * logGlyphPath() scales and centres the result in the caller's box. The two logLevelStyle()
 * overloads share one table, as the LogLevel one looks its style up by letter. Nothing here keeps
 * state, so a result depends on the arguments alone.
 */
#include "pages/log/log_glyphs.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>

namespace rovanta {

namespace {

// Glyphs are drawn on a 24 × 24 grid, then scaled into their box.
constexpr double kGrid = 24;

QPainterPath circle(double cx, double cy, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath rect(double x, double y, double w, double h, double radius = 0) {
    QPainterPath p;
    if (radius > 0) {
        p.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    } else {
        p.addRect(QRectF(x, y, w, h));
    }
    return p;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    p.closeSubpath();
    return p;
}

// Head and shoulders, the head centred at (cx, headY).
QPainterPath bust(double cx, double headY, double headR, double shoulderTop, double bottom,
                  double halfWidth) {
    QPainterPath p = circle(cx, headY, headR);
    QPainterPath body;
    body.moveTo(cx - halfWidth, bottom);
    // The ellipse's box is twice as tall as the shoulders, so its widest point lies exactly on
    // `bottom` and the half sweep, from the left over the top to the right, draws a dome. For the
    // person glyph the box runs from y 13.5 to 28.5 with its middle at 21, which is `bottom`.
    body.arcTo(QRectF(cx - halfWidth, shoulderTop, 2 * halfWidth, 2 * (bottom - shoulderTop)), 180,
               -180);
    body.closeSubpath();
    return p.united(body);
}

QPainterPath gridGlyph(LogGlyph glyph) {
    switch (glyph) {
        case LogGlyph::textSnippet: {
            QPainterPath page = polygon({{3, 3}, {15, 3}, {21, 9}, {21, 21}, {3, 21}});
            page = page.subtracted(polygon({{5, 5}, {14.2, 5}, {19, 9.8}, {19, 19}, {5, 19}}));
            // The bars lie wholly inside the opening just cut (x and y from 5 to 19), so they can
            // be appended without a union. Keep them in there when moving them.
            page.addRect(7, 7.5, 5, 1.8);
            page.addRect(7, 11, 10, 1.8);
            page.addRect(7, 14.5, 10, 1.8);
            return page;
        }
        case LogGlyph::portrait: {
            QPainterPath frame = rect(3, 3, 18, 18, 2).subtracted(rect(5, 5, 14, 14));
            frame.addPath(bust(12, 9.8, 2.6, 13.6, 17.5, 4.6));
            return frame;
        }
        case LogGlyph::info:
            // The dot and the stem are cut out of the disc, so the background shows through them
            // and the glyph needs one colour only.
            return circle(12, 12, 10)
                .subtracted(circle(12, 7.6, 1.4))
                .subtracted(rect(10.8, 10.4, 2.4, 7.4));
        case LogGlyph::warning:
            return polygon({{12, 2}, {23, 21}, {1, 21}})
                .subtracted(rect(10.8, 8.6, 2.4, 6.6))
                .subtracted(rect(10.8, 16.4, 2.4, 2.4));
        case LogGlyph::error:
            return circle(12, 12, 10)
                .subtracted(rect(10.8, 6, 2.4, 7.6))
                .subtracted(rect(10.8, 15.4, 2.4, 2.4));
        case LogGlyph::securityUpdate: {
            QPainterPath handset = rect(5.5, 1, 13, 22, 2.4).subtracted(rect(7.5, 4, 9, 16));
            // The screen opening spans x 7.5 to 16.5 and y 4 to 20; the exclamation mark is
            // appended as two solid pieces within it.
            handset.addRect(10.9, 6.6, 2.2, 7);
            handset.addRect(10.9, 15.2, 2.2, 2.2);
            return handset;
        }
        case LogGlyph::person:
            return bust(12, 7.5, 4.2, 13.5, 21, 8);
        case LogGlyph::arrowDown:
            // The shaft ends at y 14 and the head starts at y 12; the union melts the overlap into
            // a single outline.
            return rect(10.8, 4, 2.4, 10).united(polygon({{5, 12}, {19, 12}, {12, 20}}));
        case LogGlyph::clearAll: {
            QPainterPath lines = rect(7, 6.5, 14, 2.2);
            lines.addRect(5, 11, 14, 2.2);
            lines.addRect(3, 15.5, 14, 2.2);
            return lines;
        }
        case LogGlyph::share: {
            QPainterPath links;
            links.moveTo(17.5, 5.5);
            links.lineTo(6.5, 12);
            links.lineTo(17.5, 18.5);
            QPainterPathStroker stroker;
            stroker.setWidth(1.8);
            // The glyph is painted with a brush and no pen, and a brush would fill the open line
            // as a triangle. The stroker turns the line into a band 1.8 wide, which then merges
            // with the three discs.
            return stroker.createStroke(links)
                .united(circle(17.5, 5.5, 3))
                .united(circle(6.5, 12, 3))
                .united(circle(17.5, 18.5, 3));
        }
    }
    return {};
}

}  // namespace

QPainterPath logGlyphPath(LogGlyph glyph, const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    // An empty or inverted box gives an empty path rather than a zero or mirrored scale.
    if (side <= 0)
        return {};
    const double scale = side / kGrid;
    QTransform fit;
    // QTransform applies the call made last to the points first: they are scaled, then moved. In a
    // 40 × 30 box at the origin the side is 30, the scale 1.25 and the shift (5, 0), so the grid's
    // middle (12, 12) lands on (20, 15), the middle of the box.
    fit.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    fit.scale(scale, scale);
    return fit.map(gridGlyph(glyph));
}

// The match is on the whole text and on case, so "w" gets the fallback at the end. The three
// lowest levels are white with rising opacity (77, 138, 179 of 255); warnings and worse have
// opaque colours of their own.
LogLevelStyle logLevelStyle(std::string_view letter) {
    if (letter == "V")
        return {QColor(255, 255, 255, 77), LogGlyph::textSnippet};
    if (letter == "D")
        return {QColor(255, 255, 255, 138), LogGlyph::portrait};
    if (letter == "I")
        return {QColor(255, 255, 255, 179), LogGlyph::info};
    if (letter == "W")
        return {QColor(0xFF, 0xF1, 0x76), LogGlyph::warning};
    if (letter == "E")
        return {QColor(0xF4, 0x43, 0x36), LogGlyph::error};
    if (letter == "WTF")
        return {QColor(0xB7, 0x1C, 0x1C), LogGlyph::securityUpdate};
    return {QColor(255, 255, 255), LogGlyph::person};
}

// Going through the letters keeps one table for both callers: the level menu, which asks by
// LogLevel, and the rows, which ask by the record's letter.
LogLevelStyle logLevelStyle(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return logLevelStyle("V");
        case LogLevel::debug:
            return logLevelStyle("D");
        case LogLevel::info:
            return logLevelStyle("I");
        case LogLevel::warning:
            return logLevelStyle("W");
        case LogLevel::error:
            return logLevelStyle("E");
        case LogLevel::wtf:
            return logLevelStyle("WTF");
        case LogLevel::nothing:
            break;
    }
    return logLevelStyle("");
}

}  // namespace rovanta
