/*
 * Draws a bar of four equal items and turns a left press into a change of selection. A press goes
 * through navItemAt to tapItem, which notes the former item, the new one and the start time. From
 * these bubbleX works out the bubble's place by the loop's clock at each paint, so no position is
 * stored. The frame timer only asks for repaints and ends itself once the move time is over.
 * Painting and hit testing must keep dividing the width in the same way, or presses would miss the
 * drawn items.
 */
#include "ui/nav_bar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "base/localizations.h"
#include "ui/assets.h"
#include "ui/desk_keys.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

const QColor kBarColour(0xFF20232C);
// One repaint every 16 ms gives a 300 ms move about 18 frames.
constexpr Micros kFrame = 16 * kMillis;

struct NavItem {
    const char* label;
    const char* selectedIcon;
    const char* icon;
};
// The order is the item index: kRefusedItem and the key table in itemToolTip both rely on it.
constexpr NavItem kItems[MyNavBar::kItemCount] = {
    {"速度控制", "assets/ic_sudukongzhi(xuanzhong)@hdpi.png",
     "assets/ic_sudukongzhi(weixuanzhong)@hdpi.png"},
    {"力矩控制", "assets/ic_lijukongzhi(xuanzhong)@hdpi.png",
     "assets/ic_lijukongzhi(weixuanzhong)@hdpi.png"},
    {"位置控制", "assets/ic_weizhikongzhi(xuanzhong)@hdpi.png",
     "assets/ic_weizhikongzhi(weixuanzhong)@hdpi.png"},
    {"MIT模式", "assets/ic_MITmoshi(xuanzhong)@hdpi.png",
     "assets/ic_MITmoshi(weixuanzhong)@hdpi.png"},
};

// The bar is 50 px high, never more than 75 logical pixels; the bubble rises above it.
double barHeight() {
    return std::min(px(50), 75.0);
}
double riseHeight() {
    return barHeight() * 0.35;
}

}  // namespace

// A width of 480 with 4 items gives the centres 60, 180, 300 and 420.
double navItemCenterX(double width, int count, int index) {
    return width * (index + 0.5) / count;
}

int navItemAt(double width, int count, double x) {
    // The right edge is exclusive, and an empty bar has no items; tapItem ignores the -1.
    if (width <= 0 || x < 0 || x >= width)
        return -1;
    // With 480 across 4 items, x = 250 gives 2.08 and so item 2. The clamp keeps a quotient
    // rounded up to `count` in the last item.
    return std::clamp(static_cast<int>(x * count / width), 0, count - 1);
}

double navEaseOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // At half the time the bubble has covered 1 - 0.125 = 0.875 of the way.
    return 1.0 - std::pow(1.0 - t, 3.0);
}

QPainterPath navBarPath(double width, double height, double barTop, double bubbleX,
                        double dipRadius) {
    QPainterPath path;
    // The dip reaches 1.6 × dipRadius to each side of bubbleX. Each control point is level with
    // its end of the curve, so the outline runs flat at the shoulders and at the bottom, without a
    // corner.
    const double shoulder = dipRadius * 0.6;
    path.moveTo(0, barTop);
    path.lineTo(bubbleX - dipRadius - shoulder, barTop);
    // Down into the dip and up again, smoothly at both shoulders.
    path.cubicTo(bubbleX - dipRadius, barTop, bubbleX - dipRadius, barTop + dipRadius, bubbleX,
                 barTop + dipRadius);
    path.cubicTo(bubbleX + dipRadius, barTop + dipRadius, bubbleX + dipRadius, barTop,
                 bubbleX + dipRadius + shoulder, barTop);
    path.lineTo(width, barTop);
    path.lineTo(width, height);
    path.lineTo(0, height);
    path.closeSubpath();
    return path;
}

MyNavBar::MyNavBar(const CBLocalizations& texts, EventLoop& loop,
                   std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), _texts(texts), _loop(loop), _onChanged(std::move(onChanged)) {
    // At scale 1 this is 50 + 17.5, rounded to 68. The height is fixed only here, so the scale
    // must be set before the bar is built.
    setFixedHeight(static_cast<int>(std::lround(barHeight() + riseHeight())));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

MyNavBar::~MyNavBar() {
    // The timer's callback holds `this`, and the loop outlives the bar.
    stopMoving();
}

QSize MyNavBar::sizeHint() const {
    return {ipx(480), height()};
}

double MyNavBar::bubbleX() const {
    const double to = navItemCenterX(width(), kItemCount, _selected);
    // An idle timer means the bubble rests at its target, so stopping the timer is enough to put
    // it there.
    if (!_frameTimer.active())
        return to;
    const double from = navItemCenterX(width(), kItemCount, _from);
    // A late frame can give more than 1 here; navEaseOut holds it to 1.
    const double t = static_cast<double>(_loop.now() - _moveStart) / static_cast<double>(kMoveTime);
    return from + (to - from) * navEaseOut(t);
}

void MyNavBar::tapItem(int index) {
    if (index < 0 || index >= kItemCount || index == kRefusedItem || index == _selected)
        return;
    // Taken before _selected changes, since the move starts at the former item.
    _from = _selected;
    _selected = index;
    _moveStart = _loop.now();
    // A hidden bar needs no frames and has its bubble at the target at once. A timer already
    // running is kept and follows the new _moveStart.
    if (!_frameTimer.active() && isVisible()) {
        _frameTimer.startPeriodic(_loop, kFrame, [this] {
            // Stopping comes before the repaint, so the last frame draws the bubble exactly at its
            // target.
            if (_loop.now() - _moveStart >= kMoveTime)
                stopMoving();
            update();
        });
    }
    update();
    // Called last, so a callback that reads or sets the selection finds the bar's state complete.
    if (_onChanged)
        _onChanged(index);
}

void MyNavBar::selectWithoutNotice(int index) {
    // Unlike a tap, this accepts the refused item too.
    if (index < 0 || index >= kItemCount)
        return;
    stopMoving();
    _selected = index;
    _from = index;
    update();
}

void MyNavBar::stopMoving() {
    _frameTimer.cancel();
}

void MyNavBar::hideEvent(QHideEvent* event) {
    // When the bar is shown again, the bubble stands at the selected item.
    stopMoving();
    QWidget::hideEvent(event);
}

bool MyNavBar::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // Each item names its key; the keys choose a mode as a tap does.
    auto* help = static_cast<QHelpEvent*>(event);
    const int item = navItemAt(width(), kItemCount, help->pos().x());
    if (item < 0) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), QString::fromStdString(itemToolTip(item)), this);
    return true;
}

std::string MyNavBar::itemToolTip(int index) const {
    static constexpr DeskKey kKeys[kItemCount] = {DeskKey::speedMode, DeskKey::torqueMode,
                                                  DeskKey::positionMode, DeskKey::mitMode};
    if (index < 0 || index >= kItemCount)
        return {};
    return deskKeyTip(_texts.toLocal(kItems[index].label), kKeys[index]);
}

void MyNavBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        tapItem(navItemAt(width(), kItemCount, event->position().x()));
    // Other buttons are accepted as well, so their presses do not go on to the parent.
    event->accept();
}

void MyNavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double barTop = h - barHeight();
    const double x = bubbleX();
    const double bubbleRadius = riseHeight() * 1.25;
    // The dip is 15 % wider than the bubble, which leaves a gap between them: at scale 1 the radii
    // are about 25.2 and 21.9.
    p.fillPath(navBarPath(w, h, barTop, x, bubbleRadius * 1.15), kBarColour);
    // The bubble: transparent, so only its ring of bar colour is drawn around the raised icon.
    p.setPen(QPen(kBarColour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(x, barTop + 2), bubbleRadius, bubbleRadius);

    const double icon = std::min(px(40), barHeight() * 0.55);
    QFont font = p.font();
    // Qt needs a pixel size above 0, which a very small scale could round to.
    font.setPixelSize(std::max(1, ipx(10)));
    p.setFont(font);
    const double ratio = devicePixelRatioF();
    for (int i = 0; i < kItemCount; ++i) {
        const double cx = navItemCenterX(w, kItemCount, i);
        const bool selected = i == _selected;
        // The selected icon is centred on the bubble's resting centre. It rises as soon as
        // _selected changes; only the dip and the ring travel.
        const double iconTop = selected ? barTop + 2 - icon / 2 : barTop + barHeight() * 0.1;
        const QPixmap pixmap =
            assetPixmap(selected ? kItems[i].selectedIcon : kItems[i].icon,
                        QSize(static_cast<int>(icon), static_cast<int>(icon)), ratio);
        if (!pixmap.isNull())
            p.drawPixmap(QPointF(cx - icon / 2, selected ? iconTop : iconTop), pixmap);
        p.setPen(QColor(255, 255, 255, 179));
        // Measured from the icon's unraised place for every item, so a label stays put when its
        // icon rises.
        const QRectF label(cx - w / kItemCount / 2, barTop + barHeight() * 0.1 + icon,
                           w / kItemCount, h - (barTop + barHeight() * 0.1 + icon));
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(_texts.toLocal(kItems[i].label)));
    }
}

}  // namespace rovanta
