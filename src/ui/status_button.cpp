#include "ui/status_button.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "base/notifier.h"
#include "motor/drive_names.h"
#include "records/debug_logger.h"
#include "ui/assets.h"

namespace rovanta {

namespace {

constexpr int kTextPixelSize = 12;
const QColor kTextColour(255, 255, 255, 179);  // white at 70 %

}  // namespace

QRectF statusTextRect(double size, double lineHeight) {
    const double inset = size * 1.7 / 5;
    const double top = inset + (size - inset - lineHeight) / 2;
    return {0, top, size, lineHeight};
}

StatusButton::StatusButton(double status, double size, std::function<void()> onPressed,
                           const CBLocalizations& texts, Notifier& notifier, QWidget* parent)
    : QAbstractButton(parent),
      _status(status),
      _size(size),
      _onPressed(std::move(onPressed)),
      _texts(texts),
      _notifier(notifier) {
    QFont f = font();
    f.setPixelSize(kTextPixelSize);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    const int side = static_cast<int>(std::lround(size));
    setFixedSize(side, side);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    showStatus();
}

QString StatusButton::iconName() const {
    return QString::fromUtf8(motorStateName(_status).icon);
}

QSize StatusButton::sizeHint() const {
    const int side = static_cast<int>(std::lround(_size));
    return {side, side};
}

void StatusButton::updateStatus(double newStatus) {
    if (newStatus == _status)
        return;
    const std::string message =
        _texts.toLocal("电机状态从") + _texts.toLocal(motorStateName(_status).key) +
        _texts.toLocal("转到") + _texts.toLocal(motorStateName(newStatus).key);
    _notifier.infoToast(message);
    DebugLogger::i(message);
    _status = newStatus;
    showStatus();
}

void StatusButton::showStatus() {
    setText(QString::fromStdString(motorStateText(_texts, _status)));
    update();
}

void StatusButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // For the ratio of the screen the button is on now (a cached picture per size and ratio).
    const int side = static_cast<int>(std::lround(_size));
    const QPixmap icon = assetPixmap(iconName(), QSize(side, side), devicePixelRatioF());
    if (!icon.isNull()) {
        // The picture keeps its shape; a picture that is not square sits in the square's middle.
        const QSizeF drawn = icon.deviceIndependentSize();
        p.drawPixmap(QPointF((_size - drawn.width()) / 2, (_size - drawn.height()) / 2), icon);
    }
    p.setFont(font());
    p.setPen(kTextColour);
    const QRectF box = statusTextRect(_size, QFontMetricsF(font()).height());
    // One line, centred; a word wider than the button is cut at the button's edges.
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text());
}

}  // namespace rovanta
