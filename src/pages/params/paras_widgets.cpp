#include "pages/params/paras_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/assets.h"
#include "ui/size_fit.h"

namespace rovanta::paras {

namespace {

const QColor kHeaderGlyph(0xFF2F90FF);

// Inputs, action buttons and log buttons are styled by a property, so that each keeps an object
// name of its own.
const char* const kStyle = R"(
rovanta--ParasPage { background: #16191E; }
QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }
QScrollBar::handle:vertical { background: #3A3D4B; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QLabel { color: #E0E0E0; background: transparent; }
QLabel#cardTitle { color: #FFFFFF; font-weight: bold; }
QLabel#title, QLabel#device { color: #FFFFFF; }
QLabel#noLogFiles { color: #EF5350; }
QFrame#card, QFrame#logCard { background: #22252D; border-radius: 6px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QLineEdit[rowInput="true"] {
    background: #0F1115; color: #FFFFFF; border: 1px solid #3A3D4B; border-radius: 4px;
    padding: 1px 4px; selection-background-color: #2F90FF;
}
QLineEdit[rowInput="true"]:focus { border-color: #2F90FF; }
QLineEdit[rowInput="true"][refused="true"] { color: #EF5350; border-color: #EF5350; }
QComboBox {
    background: #0F1115; color: #FFFFFF; border: 1px solid #3A3D4B; border-radius: 4px;
    padding: 1px 6px;
}
QComboBox QAbstractItemView {
    background: #2B2D38; color: #FFFFFF; selection-background-color: #2F90FF;
}
QPushButton[action="true"] {
    background: #2F90FF; color: #FFFFFF; border: none; border-radius: 4px; padding: 3px 8px;
}
QPushButton[action="true"]:pressed { background: #1E6FD0; }
QTabBar::tab {
    background: transparent; color: #9E9E9E; padding: 8px 4px; border: none;
    border-bottom: 2px solid transparent;
}
QTabBar::tab:selected { color: #FFFFFF; border-bottom: 2px solid #2F90FF; }
QToolButton[logButton="true"] { color: #FFFFFF; background: transparent; border: none; }
QToolButton[logButton="true"]:disabled { color: #5A5A5A; }
QCheckBox { color: #E0E0E0; }
rovanta--NumChangeWidget QLineEdit {
    background: transparent; color: #FFFFFF; border: none; selection-background-color: #2F90FF;
}
rovanta--NumChangeWidget QPushButton { background: transparent; color: #FFFFFF; border: none; }
)";

}  // namespace

const char* pageStyle() {
    return kStyle;
}

QLabel* textLabel(const QString& text, QWidget* parent, const char* name) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    return label;
}

Card card(const QPixmap& picture, const QString& title, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName("card");
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(ipx(10), ipx(8), ipx(10), ipx(10));
    column->setSpacing(ipx(6));
    auto* header = new QHBoxLayout;
    header->setSpacing(ipx(6));
    auto* icon = new QLabel(frame);
    icon->setFixedSize(ipx(kHeaderPicture), ipx(kHeaderPicture));
    icon->setPixmap(picture);
    header->addWidget(icon);
    header->addWidget(textLabel(title, frame, "cardTitle"), 1);
    column->addLayout(header);
    return {frame, column};
}

QPixmap assetPicture(const char* name, double ratio) {
    const int side = ipx(kHeaderPicture);
    return assetPixmap(QString::fromUtf8(name), QSize(side, side), ratio);
}

QPixmap glyphPicture(ParasGlyph glyph, double ratio) {
    return parasGlyphPixmap(glyph, kHeaderGlyph, ipx(kHeaderPicture), ratio);
}

QHBoxLayout* row(QVBoxLayout* rows, const QString& label, QWidget* parent) {
    auto* line = new QHBoxLayout;
    line->setSpacing(ipx(6));
    auto* name = textLabel(label, parent, "rowLabel");
    name->setFixedWidth(ipx(kLabelWidth));
    name->setWordWrap(true);
    line->addWidget(name);
    rows->addLayout(line);
    return line;
}

void addUnit(QHBoxLayout* line, const QString& unit, QWidget* parent) {
    auto* label = textLabel(unit, parent, "rowUnit");
    label->setFixedWidth(ipx(kUnitWidth));
    line->addWidget(label);
}

QPushButton* actionButton(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("action", true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

QVBoxLayout* tabColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ipx(8), ipx(8), ipx(8), ipx(8));
    column->setSpacing(ipx(8));
    return column;
}

void endTab(QVBoxLayout* column) {
    column->addSpacing(ipx(kRoundButton + 24));
    column->addStretch(1);
}

void narrow(QComboBox* box) {
    box->setMinimumHeight(ipx(kRowHeight));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(4);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void setComboIndex(QComboBox* box, int index) {
    if (box && box->currentIndex() != index)
        box->setCurrentIndex(index);
}

void setLabelText(QLabel* label, const QString& text) {
    if (label && label->text() != text)
        label->setText(text);
}

void markRefused(QLineEdit* edit, bool refused) {
    if (edit->property("refused").toBool() == refused)
        return;
    edit->setProperty("refused", refused);
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
}

}  // namespace rovanta::paras
