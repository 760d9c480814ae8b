/*
 * Turns a row's state into a small picture and its tool tip. The outline and the colour come from
 * two functions that depend on the state alone, apart from the box to fit, and both the icon and
 * the widget fill the one with the other, so a state looks alike in either place. A plain row
 * gives an empty outline, icon and tool tip.
 */
#include "pages/params/paras_row_mark.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

#include "base/localizations.h"
#include "motor/parameter_file.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

// Design size of the mark, in px.
constexpr double kSide = 12;

// The largest square centred in `box`.
QRectF squareIn(const QRectF& box) {
    // A box of 20 by 12 at the origin gives a square of 12 that runs from x 4 to 16.
    const double side = std::min(box.width(), box.height());
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

// A stroke of width `w` from `a` to `b`, as a filled outline.
QPainterPath stroke(QPointF a, QPointF b, double w) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    // Without a length there is no direction, and the division below would be by zero.
    if (length <= 0)
        return {};
    // Perpendicular to the stroke and half its width long: from (0, 0) to (3, 4) with w 2 it is
    // (-0.8, 0.6), of length 1. The corners lie this far to either side of a and b, so the ends
    // are cut flat.
    const QPointF n(-dy / length * w / 2, dx / length * w / 2);
    QPainterPath p;
    p.moveTo(a + n);
    p.lineTo(b + n);
    p.lineTo(b - n);
    p.lineTo(a - n);
    p.closeSubpath();
    return p;
}

// A value that is absent is shown as "?", so the tool tip's sentence stays whole.
std::string valueText(int id, const std::optional<Number>& value) {
    return value ? driveValueText(id, *value) : std::string("?");
}

}  // namespace

QPainterPath rowMarkPath(RowState state, const QRectF& box) {
    const QRectF s = squareIn(box);
    const double u = s.width();
    // Places points by fractions of the square, with y growing downwards, so the shapes scale with
    // any box.
    auto at = [&](double x, double y) { return QPointF(s.left() + x * u, s.top() + y * u); };
    QPainterPath p;
    // The strokes of the tick and the cross overlap; under the default odd-even rule the overlap
    // would be left as a gap.
    p.setFillRule(Qt::WindingFill);
    switch (state) {
        case RowState::plain:
            break;
        case RowState::edited:
            p.addEllipse(at(0.5, 0.5), 0.28 * u, 0.28 * u);
            break;
        case RowState::confirmed:
            // Both strokes use the point (0.4, 0.82), which joins them into the tick's corner.
            p.addPath(stroke(at(0.12, 0.55), at(0.4, 0.82), 0.2 * u));
            p.addPath(stroke(at(0.4, 0.82), at(0.9, 0.2), 0.2 * u));
            break;
        case RowState::differs:
            p.addPath(stroke(at(0.18, 0.18), at(0.82, 0.82), 0.2 * u));
            p.addPath(stroke(at(0.82, 0.18), at(0.18, 0.82), 0.2 * u));
            break;
        case RowState::notRead: {
            QPainterPath ring;
            ring.addEllipse(at(0.5, 0.5), 0.42 * u, 0.42 * u);
            QPainterPath hole;
            hole.addEllipse(at(0.5, 0.5), 0.24 * u, 0.24 * u);
            // The inner circle has to be cut out, since winding fill would paint over two circles
            // drawn in the same direction. In a square of 12 the radii are 5.04 and 2.88, a band
            // of 2.16.
            p = ring.subtracted(hole);
            break;
        }
        case RowState::changedByDrive:
            p.moveTo(at(0.5, 0.08));
            p.lineTo(at(0.95, 0.9));
            p.lineTo(at(0.05, 0.9));
            p.closeSubpath();
            break;
    }
    return p;
}

QColor rowMarkColour(RowState state) {
    switch (state) {
        case RowState::edited:
            return QColor(0x2F, 0x90, 0xFF);  // the page's accent: yet to be sent
        case RowState::confirmed:
            return QColor(0x2E, 0xB8, 0x5C);
        case RowState::differs:
            return QColor(0xE5, 0x39, 0x35);
        case RowState::notRead:
        // These two share a colour, so only the shape, ring or triangle, tells them apart.
        case RowState::changedByDrive:
            return QColor(0xF5, 0xA6, 0x23);
        case RowState::plain:
            break;
    }
    return Qt::transparent;
}

std::string rowMarkToolTip(const CBLocalizations& texts, int id, const RowView& view) {
    switch (view.state) {
        case RowState::plain:
            return {};
        case RowState::edited:
            return filledText(texts.toLocal("已修改, 尚未写入(电机: %1)"),
                              {valueText(id, view.drive)});
        case RowState::confirmed:
            return texts.toLocal("已写入并读回确认");
        case RowState::differs:
            // The drive's value comes first here, but second for changedByDrive, where the text
            // runs from old to new. With drive 10 and other 20 the arguments are 10, 20 here and
            // 20, 10 there.
            return filledText(texts.toLocal("电机中的值为%1(写入: %2)"),
                              {valueText(id, view.drive), valueText(id, view.other)});
        case RowState::notRead:
            return filledText(texts.toLocal("未能读回(写入: %1)"), {valueText(id, view.other)});
        case RowState::changedByDrive:
            return filledText(texts.toLocal("电机自行改变了此值: %1 → %2"),
                              {valueText(id, view.other), valueText(id, view.drive)});
    }
    return {};
}

QIcon rowMarkIcon(RowState state, int side, double pixelRatio) {
    if (state == RowState::plain || side <= 0)
        return {};
    // Sized in device pixels: side 16 at ratio 2 makes 32 by 32. With the ratio set before the
    // painter opens, the drawing below stays in logical pixels.
    QPixmap picture(QSize(side, side) * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    // A new pixmap's content is undefined until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A margin, so the mark reads as small as the text beside it.
    const double m = side * 0.15;
    // The margin is taken off on both sides: side 20 gives m 3 and leaves a square of 14.
    painter.fillPath(rowMarkPath(state, QRectF(m, m, side - 2 * m, side - 2 * m)),
                     rowMarkColour(state));
    // Painting must end before the icon takes its copy of the pixmap.
    painter.end();
    return QIcon(picture);
}

RowMark::RowMark(QWidget* parent) : QWidget(parent) {
    setObjectName("rowMark");
    // The size does not depend on the state, so a change of mark does not resize the widget.
    setFixedSize(ipx(kSide), ipx(kSide));
    setAttribute(Qt::WA_TranslucentBackground);
}

// This overload hides QWidget::show(), so visibility has to be set through setVisible() or the
// base class.
void RowMark::show(RowState state, const QString& toolTip) {
    // Checked ahead of the state because the values in the text can change while the state stays
    // the same.
    if (toolTip != this->toolTip())
        setToolTip(toolTip);
    if (state == _state)
        return;
    _state = state;
    update();
}

void RowMark::paintEvent(QPaintEvent*) {
    if (_state == RowState::plain)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses the whole widget without the icon's margin.
    painter.fillPath(rowMarkPath(_state, QRectF(rect())), rowMarkColour(_state));
}

}  // namespace rovanta
