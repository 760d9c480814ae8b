#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <functional>

#include "base/localizations.h"

namespace rovanta {

class Notifier;

// Where the state's word sits on a status button `size` wide: centred in the square below an
// inset of size × 1.7 / 5 from the top, so it lies in the lower part of the round icon.
// `lineHeight` is the height of the word's one line.
[[nodiscard]] QRectF statusTextRect(double size, double lineHeight);

// The motor state as its icon with its word below the middle; a click anywhere calls `onPressed`.
// The button is always enabled: what a press means (start, stop, acknowledge a fault) is the home
// page's decision. Every change of state is reported as an info toast and an info line in the
// debug log. GUI thread; `notifier` must outlive the button.
class StatusButton : public QAbstractButton {
    Q_OBJECT
public:
    // `status`: the drive's motor state code (register 72); codes outside 0 to 18, or not
    // integers, show as "未知". `size`: width and height in logical pixels.
    StatusButton(double status, double size, std::function<void()> onPressed,
                 const CBLocalizations& texts, Notifier& notifier, QWidget* parent = nullptr);

    // Shows `newStatus` and reports the transition from the shown state. A call with the code
    // already shown is no transition: it reports nothing and leaves the button as it is.
    void updateStatus(double newStatus);

    [[nodiscard]] double status() const { return _status; }
    // The picture of the shown state, as the screens name it ("assets/ic_yunxing@1x.png").
    [[nodiscard]] QString iconName() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showStatus();

    double _status;
    double _size;
    std::function<void()> _onPressed;
    CBLocalizations _texts;
    Notifier& _notifier;
};

}  // namespace rovanta
