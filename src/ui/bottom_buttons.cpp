/*
 * Builds a row of picture buttons from a fixed table and reports presses by table position. The
 * row translates each entry's label, creates a button that it owns as parent, and gives it a
 * callback carrying the entry's index. A click runs from Qt's clicked signal through the button's
 * own callback to the row's, and either may be empty. Each button paints itself, fetching its
 * picture through assetPixmap.
 */
#include "ui/bottom_buttons.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "base/localizations.h"
#include "ui/assets.h"
#include "ui/desk_keys.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

constexpr int kGap = 2;
constexpr int kLabelSize = 12;

struct ButtonEntry {
    const char* label;
    const char* image;
    DeskKey key;
};

// The order here sets both the place on screen and the index handed to onButton, so moving an
// entry changes what its callers receive. The label is also the text passed to toLocal.
constexpr ButtonEntry kButtons[] = {
    {"电机参数", "assets/ic_dianjicanshu@hdpi.png", DeskKey::motorTab},
    {"驱动参数", "assets/ic_qvdongcanshu@hdpi.png", DeskKey::driveTab},
    {"数据存储", "assets/ic_shujuchucun@hdpi.png", DeskKey::dataTab},
    {"调试日志", "assets/ic_tiaoshirizhi@hdpi.png", DeskKey::rightPage},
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
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    // With a fixed size the buttons never grow, and spare width goes to the row's stretches.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MyBottomButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The wider of picture and label decides the width. The height adds up the same parts, top to
    // bottom, that paintEvent lays out, so the two must change together.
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
    // Fetched at every paint (from the cache) for the present screen's pixel ratio, so a move to
    // a screen of another scale never shows a stretched picture.
    const QPixmap image = assetPixmap(_imagePath, imageBox.size(), devicePixelRatioF());
    // Without a picture its box stays empty and the label keeps its place, since labelBox is
    // worked out from imageBox.
    if (!image.isNull())
        p.drawPixmap(imageBox.topLeft(), image);
    p.setPen(QColor(255, 255, 255, 179));
    p.setFont(font());
    // QRect::bottom() is the last row inside the box, hence the + 1: a box at y 10, 45 high, has
    // bottom 54, so the label starts at 57.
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
        // The index is captured by value, because the counter has moved on by the time a button is
        // pressed.
        auto* button = new MyBottomButton(
            QString::fromStdString(localizations.toLocal(entry.label)),
            QString::fromUtf8(entry.image),
            [this, index] {
                if (_onButton)
                    _onButton(index);
            },
            this);
        button->setObjectName(QString("bottomButton%1").arg(index));
        button->setToolTip(
            QString::fromStdString(deskKeyTip(localizations.toLocal(entry.label), entry.key)));
        row->addWidget(button);
        row->addStretch(1);
        ++index;
    }
}

}  // namespace rovanta
