/*
 * Draws the page's icons as vector shapes and hands them out as paths or pixmaps. gridGlyph()
 * composes a shape on a fixed grid from circles, polygons and strokes; parasGlyphPath() scales and
 * centres it in the caller's box, and parasGlyphPixmap() goes through that path with a square box.
 * Lines are turned into filled outlines, so a single fill draws a whole glyph. Nothing is cached
 * here: each call builds the shape again.
 */
#include "pages/params/paras_glyphs.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <initializer_list>

#include "ui/assets.h"

namespace rovanta {

namespace {

// Glyphs are drawn on a 24 × 24 grid, then scaled into their box.
constexpr double kGrid = 24;
// In grid units, so it scales with the glyph: 2 becomes 4 px in a box of 48.
constexpr double kLine = 2;

QPainterPath circle(double cx, double cy, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    // addPolygon() leaves the outline open; closed here, callers need not repeat the first point.
    p.closeSubpath();
    return p;
}

// A line drawn `width` wide, as a filled outline.
QPainterPath stroked(const QPainterPath& line, double width = kLine) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // simplified() merges overlapping parts of the outline, which the odd-even fill would
    // otherwise leave as holes.
    return stroker.createStroke(line).simplified();
}

QPainterPath segment(QPointF a, QPointF b) {
    QPainterPath p(a);
    p.lineTo(b);
    return p;
}

// An arc of the circle around (cx, cy), from `start` degrees through `sweep` (counter-clockwise
// positive, as QPainterPath counts).
QPainterPath arc(double cx, double cy, double r, double start, double sweep) {
    QPainterPath p;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // Without this move arcTo() would first draw a line from the origin to the arc.
    p.arcMoveTo(box, start);
    p.arcTo(box, start, sweep);
    return p;
}

// Coordinates are grid units with y growing downwards, while angles start at three o'clock.
QPainterPath gridGlyph(ParasGlyph glyph) {
    switch (glyph) {
        case ParasGlyph::share: {
            QPainterPath p = circle(18, 5, 3).united(circle(6, 12, 3)).united(circle(18, 19, 3));
            p = p.united(stroked(segment({6, 12}, {18, 5}), 1.8));
            return p.united(stroked(segment({6, 12}, {18, 19}), 1.8));
        }
        case ParasGlyph::restore: {
            // Clockwise from 200 degrees, left of the centre and a little below it, over the top
            // to the lowest point, leaving a gap of 70 degrees. The arrow head sits at the start
            // of the arc.
            QPainterPath p = stroked(arc(13, 12, 8, 200, -290));
            p = p.united(polygon({{1.5, 12}, {8.5, 12}, {5, 16.5}}));
            p = p.united(stroked(segment({13, 8}, {13, 12.5})));
            return p.united(stroked(segment({13, 12.5}, {16, 14.5})));
        }
        case ParasGlyph::sync: {
            // The second arc is the first after a half turn (100 + 180 = 280), and so are the
            // heads: (x, y) becomes (24 - x, 24 - y), as (1.5, 13) becomes (22.5, 11).
            QPainterPath p = stroked(arc(12, 12, 7.5, 100, 150));
            p = p.united(stroked(arc(12, 12, 7.5, 280, 150)));
            // Arrow heads at the ends of both arcs, pointing along the turn.
            p = p.united(polygon({{1.5, 13}, {8, 13}, {4.6, 17.5}}));
            return p.united(polygon({{22.5, 11}, {16, 11}, {19.4, 6.5}}));
        }
        case ParasGlyph::electrical:
            return polygon({{13.5, 2}, {5, 13.5}, {11, 13.5}, {9.5, 22}, {19, 9.5}, {13, 9.5}});
        case ParasGlyph::hook: {
            QPainterPath line(QPointF(15, 3));
            line.lineTo(15, 14);
            // The box has its centre at (10, 14) and radius 5, so the arc starts where the shaft
            // ends, at (15, 14), passes the bottom and ends at (5, 14).
            line.arcTo(QRectF(5, 9, 10, 10), 0, -180);
            line.lineTo(5, 11);
            QPainterPath p = stroked(line, 2.2);
            p = p.united(circle(15, 3.5, 2.2));
            return p.united(polygon({{3, 12}, {7, 12}, {5, 8.5}}));
        }
        case ParasGlyph::speed: {
            // From 200 to -20 degrees over the top, which leaves the dial open evenly at the
            // bottom.
            QPainterPath p = stroked(arc(12, 15, 9, 200, -220));
            p = p.united(circle(12, 15, 2.2));
            return p.united(stroked(segment({12, 15}, {17, 9}), 2));
        }
        case ParasGlyph::donut:
            return circle(12, 12, 9.5).subtracted(circle(12, 12, 4.5));
        case ParasGlyph::timelapse: {
            QPainterPath p = circle(12, 12, 10).subtracted(circle(12, 12, 8));
            QPainterPath quarter(QPointF(12, 12));
            // Starting from the centre, arcTo() adds the line up to (12, 6); the arc then runs to
            // (18, 12), and closing gives the upper right quarter.
            quarter.arcTo(QRectF(6, 6, 12, 12), 90, -90);
            quarter.closeSubpath();
            return p.united(quarter);
        }
        case ParasGlyph::save: {
            QPainterPath body = polygon({{3, 3}, {17, 3}, {21, 7}, {21, 21}, {3, 21}});
            QPainterPath label;
            label.addRect(6, 5, 10, 5);
            body = body.subtracted(label);
            return body.subtracted(circle(12, 15.5, 2.8));
        }
        case ParasGlyph::mail: {
            QPainterPath envelope;
            envelope.addRoundedRect(QRectF(2, 5, 20, 14), 1.5, 1.5);
            QPainterPath inside;
            // Inset by 1.8 on each side, which leaves a rim as thick as the flap's line.
            inside.addRect(3.8, 6.8, 16.4, 10.4);
            envelope = envelope.subtracted(inside);
            QPainterPath flap(QPointF(3, 6.5));
            flap.lineTo(12, 13);
            flap.lineTo(21, 6.5);
            return envelope.united(stroked(flap, 1.8));
        }
        case ParasGlyph::remove: {
            QPainterPath p;
            p.addRect(4, 5, 16, 2);
            p.addRect(9, 3, 6, 2);
            QPainterPath bin = polygon({{6, 8}, {18, 8}, {17, 21}, {7, 21}});
            QPainterPath gaps;
            gaps.addRect(9.2, 10.5, 1.6, 8);
            gaps.addRect(13.2, 10.5, 1.6, 8);
            return p.united(bin.subtracted(gaps));
        }
        case ParasGlyph::document: {
            QPainterPath page = polygon({{5, 2}, {14, 2}, {20, 8}, {20, 22}, {5, 22}});
            page = page.subtracted(polygon({{7, 4}, {13, 4}, {13, 9}, {18, 9}, {18, 20}, {7, 20}}));
            // Added after the cut, since these lines lie inside the emptied area and would be cut
            // away with it.
            page.addRect(9, 12, 7, 1.6);
            page.addRect(9, 15.5, 7, 1.6);
            return page;
        }
    }
    // A value outside the enumeration gives an empty path, which draws nothing.
    return {};
}

}  // namespace

// The shorter side sets the scale, so the glyph keeps its shape: a box of 48 × 24 at the origin
// gives scale 1 and an offset of (12, 0), and the glyph spans x from 12 to 36.
QPainterPath parasGlyphPath(ParasGlyph glyph, const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    const double scale = side / kGrid;
    QTransform t;
    // QTransform applies the later call first: points are scaled, then moved. In the other order
    // the offset would be scaled too.
    t.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    t.scale(scale, scale);
    return t.map(gridGlyph(glyph));
}

QPixmap parasGlyphPixmap(ParasGlyph glyph, const QColor& colour, int side, double pixelRatio) {
    return glyphPixmap(parasGlyphPath(glyph, QRectF(0, 0, side, side)), colour, side, pixelRatio);
}

}  // namespace rovanta
