#include "ui/bottom_buttons.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "base/localizations.h"
#include "ui/assets.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

constexpr int kGap = 2;
constexpr int kLabelSize = 12;

struct ButtonEntry {
    const char* label;
    const char* image;
};

constexpr ButtonEntry kButtons[] = {
    {"电机参数", "assets/ic_dianjicanshu@hdpi.png"},
    {"驱动参数", "assets/ic_qvdongcanshu@hdpi.png"},
    {"数据存储", "assets/ic_shujuchucun@hdpi.png"},
    {"调试日志", "assets/ic_tiaoshirizhi@hdpi.png"},
};

QFont labelFont(QFont f) {
    f.setPixelSize(kLabelSize);
    return f;
}

}  // namespace

MyBottomButton::MyBottomButton(const QString& label, const QString& imagePath,
                               std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), _imagePath(imagePath), _onPressed(std::move(onPressed)) {
    setText(label);
    setFont(labelFont(font()));
    setCursor(Qt::PointingHandCursor);
    const int side = ipx(45);
    _image = assetPixmap(imagePath, QSize(side, side), devicePixelRatioF());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MyBottomButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int content = std::max(ipx(45), metrics.horizontalAdvance(text()));
    return {ipx(20) + content + ipx(20), ipx(10) + ipx(45) + kGap + metrics.height() + ipx(10)};
}

void MyBottomButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor card(0x25, 0x29, 0x31);
    if (isDown())
        card = card.lighter(140);
    p.setBrush(card);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    const int side = ipx(45);
    const QRect imageBox((width() - side) / 2, ipx(10), side, side);
    if (!_image.isNull())
        p.drawPixmap(imageBox, _image);
    p.setPen(QColor(255, 255, 255, 179));
    p.setFont(font());
    const QRect labelBox(0, imageBox.bottom() + 1 + kGap, width(), QFontMetrics(font()).height());
    p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, text());
}

MyBottomButtonRow::MyBottomButtonRow(const CBLocalizations& localizations,
                                     std::function<void(int)> onButton, QWidget* parent)
    : QWidget(parent), _onButton(std::move(onButton)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Evenly spaced: equal room before, between and after the buttons.
    row->addStretch(1);
    int index = 0;
    for (const ButtonEntry& entry : kButtons) {
        auto* button = new MyBottomButton(
            QString::fromStdString(localizations.toLocal(entry.label)),
            QString::fromUtf8(entry.image),
            [this, index] {
                if (_onButton)
                    _onButton(index);
            },
            this);
        button->setObjectName(QString("bottomButton%1").arg(index));
        row->addWidget(button);
        row->addStretch(1);
        ++index;
    }
}

}  // namespace rovanta
