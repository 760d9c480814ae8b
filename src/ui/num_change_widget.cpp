/*
 * Keeps one integer in step with two buttons, a text input and the owner's callback. The buttons
 * and valid typing both go through changeTo, which stores and reports the value, while showValue
 * only writes the text. Since setValue avoids changeTo, the owner may call it from inside the
 * callback without starting a loop.
 */
#include "ui/num_change_widget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <charconv>
#include <limits>
#include <utility>

#include "ui/size_fit.h"

namespace rovanta {

namespace {

const QColor kBorderColour(0x9E, 0x9E, 0x9E);
constexpr double kButtonWidth = 31;
constexpr double kInputWidth = 43;
constexpr double kSignFontSize = 14;

QPushButton* signButton(const QString& sign, QWidget* parent) {
    auto* button = new QPushButton(sign, parent);
    button->setFlat(true);
    // A click leaves the keyboard focus where it was, for instance in the input.
    button->setFocusPolicy(Qt::NoFocus);
    // Only the width follows the screen scale.
    button->setFixedSize(ipx(kButtonWidth), NumChangeWidget::kHeight);
    QFont font = button->font();
    font.setPixelSize(ipx(kSignFontSize));
    button->setFont(font);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Button, Qt::transparent);
    button->setPalette(pal);
    return button;
}

}  // namespace

std::optional<std::int32_t> parseNumEntry(std::string_view text) {
    // from_chars takes a "-" but no "+"; a "+" is only allowed directly before a digit.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its "+" and pass as -5.
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // An empty text, a lone "-" or a value such as 2147483648 sets ec; "12a" leaves ptr at the
    // "a", short of the end.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

QRectF numChangeBorderRect(QSizeF size, double borderWidth) {
    // A pen paints half its width to each side of the path: with a 0.5 line, a box 105 wide gets
    // its border from 0.25 to 104.75.
    const double inset = borderWidth / 2;
    return QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
}

NumChangeWidget::NumChangeWidget(int value, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent),
      _value(value),
      _onChanged(std::move(onChanged)),
      _minus(signButton(QStringLiteral("-"), this)),
      _input(new QLineEdit(this)),
      _plus(signButton(QStringLiteral("+"), this)) {
    _minus->setObjectName("minusButton");
    _plus->setObjectName("plusButton");
    _input->setFrame(false);
    _input->setAlignment(Qt::AlignCenter);
    _input->setPlaceholderText(QString());
    _input->setInputMethodHints(Qt::ImhDigitsOnly);
    _input->setFixedSize(ipx(kInputWidth), kHeight);
    // The box draws the only outline; the input shows the box's background through it.
    QPalette pal = _input->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    // The entry stands on the workbench's dark pages.
    pal.setColor(QPalette::Text, Qt::white);
    _input->setPalette(pal);
    showValue();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_minus);
    row->addWidget(_input);
    row->addWidget(_plus);
    // Adds the rounded widths of the parts, so the row fits exactly: at scale 1.125 this is 35 +
    // 48 + 35 = 118.
    setFixedSize(2 * ipx(kButtonWidth) + ipx(kInputWidth), kHeight);

    connect(_minus, &QPushButton::clicked, this, [this] { _minusNum(); });
    connect(_plus, &QPushButton::clicked, this, [this] { _addNum(); });
    // textEdited, not textChanged: only the operator's typing is a change, not showing a value.
    connect(_input, &QLineEdit::textEdited, this, &NumChangeWidget::onTextEdited);
}

void NumChangeWidget::setValue(int value) {
    _value = value;
    showValue();
}

void NumChangeWidget::_addNum() {
    // One more would overflow the int, so the press does nothing and reports nothing.
    if (_value == std::numeric_limits<std::int32_t>::max())
        return;
    // The callback may call setValue, so the text is written afterwards from whatever value then
    // stands. This also replaces an invalid typed text.
    changeTo(_value + 1);
    showValue();
}

void NumChangeWidget::_minusNum() {
    // Counting down stops at 0, but a typed negative value can still go lower, as from -3 to -4.
    if (_value == 0 || _value == std::numeric_limits<std::int32_t>::min())
        return;
    changeTo(_value - 1);
    showValue();
}

void NumChangeWidget::changeTo(int value) {
    _value = value;
    if (_onChanged)
        _onChanged(_value);
}

void NumChangeWidget::showValue() {
    const QString text = QString::number(_value);
    // setText moves the cursor to the end and drops the selection, so an equal text is left alone.
    if (_input->text() != text)
        _input->setText(text);
}

void NumChangeWidget::onTextEdited(const QString& text) {
    // The input keeps the text as typed ("+4" stays "+4"), so typing is never disturbed.
    if (const std::optional<std::int32_t> parsed = parseNumEntry(text.toStdString()))
        changeTo(*parsed);
}

void NumChangeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBorderColour, kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(numChangeBorderRect(size(), kBorderWidth), kCornerRadius, kCornerRadius);
}

}  // namespace rovanta
