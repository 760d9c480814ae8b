#include "ui/side_handle.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ui/size_fit.h"

namespace rovanta {

QRect sideHandleRect(int side, QSize page, QSize handle, int openSide, int panelWidth) {
    // Centred on the lower charts' plots, three quarters down: the middle of the page is where
    // their legends begin, whose first names a handle there would hide.
    const int y = page.height() * 3 / 4 - handle.height() / 2;
    const int inset = openSide == side ? std::clamp(panelWidth, 0, page.width()) : 0;
    const int x = side == 0 ? inset : page.width() - inset - handle.width();
    return {x, y, handle.width(), handle.height()};
}

QSize sideHandleSize() {
    return {std::max(18, ipx(22)), std::max(64, ipx(110))};
}

SideHandle::SideHandle(int side, std::function<void()> onClicked, QWidget* parent)
    : QAbstractButton(parent), _side(side), _onClicked(std::move(onClicked)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    resize(sideHandleSize());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onClicked)
            _onClicked();
    });
}

void SideHandle::setOpen(bool open) {
    if (_open == open)
        return;
    _open = open;
    update();
}

void SideHandle::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SideHandle::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SideHandle::paintEvent(QPaintEvent*) {
    // Drawn as paths at paint time, so it is sharp at every device-pixel ratio.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(r.width() / 2, 8.0);
    // Round on the side facing the page's middle, square against the edge it hangs on.
    const bool roundRight = _side == 0;
    QPainterPath tab;
    tab.addRoundedRect(r, radius, radius);
    QPainterPath square;
    square.addRect(roundRight ? QRectF(r.left(), r.top(), r.width() / 2, r.height())
                              : QRectF(r.center().x(), r.top(), r.width() / 2, r.height()));
    tab = tab.united(square);
    QColor fill(0x25, 0x29, 0x31, 235);
    QColor line(0x2F, 0x90, 0xFF, 150);
    if (_hovered || isDown()) {
        fill = QColor(0x2F, 0x90, 0xFF, isDown() ? 255 : 210);
        line = QColor(0x8F, 0xC4, 0xFF);
    }
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawPath(tab);

    // The chevron points the way the page moves: into the window to open, back to the edge to
    // close.
    const bool pointsRight = (_side == 0) != _open;
    const double w = std::min(r.width() * 0.32, 7.0);
    const double h = std::min(r.height() * 0.12, w * 1.6);
    const QPointF c = r.center();
    const double dir = pointsRight ? 1 : -1;
    QPen pen(QColor(255, 255, 255, _hovered ? 255 : 200), std::max(1.5, r.width() / 10));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPolygonF chevron({QPointF(c.x() - dir * w / 2, c.y() - h),
                             QPointF(c.x() + dir * w / 2, c.y()),
                             QPointF(c.x() - dir * w / 2, c.y() + h)});
    p.drawPolyline(chevron);
    // Grip dots above and below: the tab can be pulled, too.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    const double dot = std::max(1.0, r.width() / 14);
    for (double dy : {-2.6 * h, -2.0 * h, 2.0 * h, 2.6 * h})
        p.drawEllipse(QPointF(c.x(), c.y() + dy), dot, dot);
}

}  // namespace rovanta
