#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

class QLineEdit;
class QPushButton;

namespace rovanta {

// The whole text as a decimal integer with an optional leading "+" or "-", or nothing. Nothing
// else is allowed around the digits (no blanks, no "0x", no fraction), and the value must fit in
// 32 signed bits, the width in which the drive receives it.
[[nodiscard]] std::optional<std::int32_t> parseNumEntry(std::string_view text);

// Where the box's border is drawn in a widget of `size`: inset by half the line's width, so the
// whole line lies inside the widget.
[[nodiscard]] QRectF numChangeBorderRect(QSizeF size, double borderWidth);

// A small integer entry for values that the operator mostly changes by one: "-", the value in a
// text input, "+". Every change, by a button or by typing a valid integer, goes to onChanged at
// once. The owner shows its own value again with setValue whenever it redraws; a text that is not
// a valid integer stays in the input until then and changes nothing. GUI thread.
class NumChangeWidget : public QWidget {
    Q_OBJECT
public:
    // The box's height in logical pixels, the same at every screen size.
    static constexpr int kHeight = 23;
    static constexpr double kBorderWidth = 0.5;
    static constexpr double kCornerRadius = 5;

    NumChangeWidget(int value, std::function<void(int)> onChanged, QWidget* parent = nullptr);

    [[nodiscard]] int value() const { return _value; }
    // The owner's value, shown as it stands; onChanged is not called.
    void setValue(int value);

    // "+": one more, up to the largest 32-bit value.
    void _addNum();
    // "-": one less, except at 0, where the control stays as it is.
    void _minusNum();

    [[nodiscard]] QLineEdit* input() const { return _input; }
    // The buttons are "minusButton" and "plusButton".

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changeTo(int value);
    void showValue();
    void onTextEdited(const QString& text);

    int _value;
    std::function<void(int)> _onChanged;
    QPushButton* _minus;
    QLineEdit* _input;
    QPushButton* _plus;
};

}  // namespace rovanta
