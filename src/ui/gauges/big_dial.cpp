/*
 * Adds a round start/stop button and target picking by mouse to the plain dial. A press only notes
 * its point and starts a timer; whether the release or the timer comes first decides between a tap
 * and a long press. Both ways lead through one function that turns the point into a target, shows
 * it as the reference value and then reports it. The position dial overrides just that last step,
 * to send drags elsewhere.
 */
#include "ui/gauges/big_dial.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "base/localizations.h"
#include "ui/assets.h"

namespace rovanta {

namespace {

constexpr int kPictureSide = 22;
constexpr int kLabelPixelSize = 11;
constexpr QRgb kStoppedFace = 0xFFFFFFFF;
constexpr QRgb kStoppedForeground = 0xFF000000;
constexpr QRgb kRunningFace = 0xFF424242;  // Material grey 800
constexpr QRgb kRunningForeground = 0xFFFFFFFF;

}  // namespace

StartStopButton::StartStopButton(const CBLocalizations& localizations, bool running,
                                 QWidget* parent)
    : QAbstractButton(parent), _localizations(localizations), _running(running) {
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(kLabelPixelSize);
    setFont(f);
    setText(QString::fromStdString(_localizations.toLocal(running ? "停止电机" : "启动电机")));
}

void StartStopButton::setRunning(bool running) {
    if (running == _running)
        return;
    _running = running;
    setText(QString::fromStdString(_localizations.toLocal(running ? "停止电机" : "启动电机")));
    update();
}

// Limits clicks to the disc. The radius is 41, so the squared distance may reach 82 * 82 / 4 =
// 1681; a corner of the square gives 41 * 41 * 2 = 3362 and misses.
bool StartStopButton::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= kSide * kSide / 4.0;
}

void StartStopButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor face = QColor::fromRgba(_running ? kRunningFace : kStoppedFace);
    // White has no room to get lighter, so a press darkens the stopped face and lightens the dark
    // running one.
    if (isDown())
        face = _running ? face.lighter(130) : face.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawEllipse(QRectF(rect()));

    // The picture above the label, the pair centred.
    const QFontMetricsF metrics(font());
    const double top = (height() - kPictureSide - metrics.height()) / 2;
    // For the ratio of the screen the dial is on now (a cached picture per ratio).
    const QPixmap picture = assetPixmap("assets/ic_kaiguan@xxxhdpi.png",
                                        QSize(kPictureSide, kPictureSide), devicePixelRatioF());
    if (!picture.isNull()) {
        p.drawPixmap(QRectF((width() - kPictureSide) / 2.0, top, kPictureSide, kPictureSide),
                     picture, QRectF(picture.rect()));
    }
    p.setPen(QColor::fromRgba(_running ? kRunningForeground : kStoppedForeground));
    p.setFont(font());
    const double advance = metrics.horizontalAdvance(text());
    // drawText() takes the baseline, not the top of the text, hence the ascent.
    p.drawText(QPointF((width() - advance) / 2, top + kPictureSide + metrics.ascent()), text());
}

// The button is a child widget, so Qt deletes it together with the dial.
BigDial::BigDial(DialKind kind, const CBLocalizations& localizations, EventLoop& loop,
                 const DialValues& values, QWidget* parent)
    : Dial(kind, DialSize::large, values, parent),
      _loop(loop),
      _button(new StartStopButton(localizations, values.running, this)) {
    const QPointF centre = drawingArea().center();
    _button->move(qRound(centre.x() - StartStopButton::kSide / 2.0),
                  qRound(centre.y() - StartStopButton::kSide / 2.0));
    connect(_button, &QAbstractButton::clicked, this, [this] {
        if (onStartStop)
            onStartStop();
    });
}

BigDial::~BigDial() = default;

void BigDial::runningChanged() {
    _button->setRunning(running());
}

void BigDial::targetPicked(double target, bool) {
    if (onTargetChanged)
        onTargetChanged(target);
}

void BigDial::mousePressEvent(QMouseEvent* event) {
    // Only the drawing area takes touches; the button takes its own.
    if (event->button() != Qt::LeftButton || !drawingArea().contains(event->position())) {
        // An ignored press is offered to the parent widget, and _pressed stays false, so the moves
        // and the release after it do nothing here.
        event->ignore();
        return;
    }
    _pressed = true;
    _longPress = false;
    _lastPoint = event->position();
    _longPressTimer.start(_loop, kLongPressDelay, [this] { _longPressStart(); });
}

void BigDial::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed)
        return;
    // Followed even before the long press begins, so that it starts where the pointer is by then
    // and not where it went down.
    _lastPoint = event->position();
    if (_longPress)
        _touch(_lastPoint, true);
}

// Stops the timer, so an early release stays a tap. The long-press flag is copied and all gesture
// state reset before _touch(), because the handler it ends in may rebuild the dial.
void BigDial::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    _longPressTimer.cancel();
    const bool endsLongPress = _longPress;
    _longPress = false;
    _touch(event->position(), endsLongPress);
}

// The start of a long press is reported like a tap, with dragging false; only the moves and the
// release after it count as dragging.
void BigDial::_longPressStart() {
    if (!_pressed)
        return;
    _longPress = true;
    _touch(_lastPoint, false);
}

// With the motor stopped, or at a point that gives no target, neither the shown reference nor a
// callback is touched.
void BigDial::_touch(QPointF widgetPoint, bool dragging) {
    if (!running())
        return;
    const QRectF area = drawingArea();
    const std::optional<double> target =
        touchTarget(kind(), maxValue(), widgetPoint - area.topLeft(), area.size());
    if (!target)
        return;
    setRefValue(*target);
    // Last: the home page may rebuild the dial from its handler.
    targetPicked(*target, dragging);
}

// A drag without an onTargetDragged handler is dropped; it does not fall back to onTargetChanged.
void Posometer::targetPicked(double target, bool dragging) {
    if (!dragging) {
        BigDial::targetPicked(target, dragging);
    } else if (onTargetDragged) {
        onTargetDragged(target);
    }
}

}  // namespace rovanta
