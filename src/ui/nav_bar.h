#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <string>

#include "base/event_loop.h"
#include "base/lifetime.h"

namespace rovanta {

class CBLocalizations;

// The centre of item `index` of `count` equal items across `width`.
[[nodiscard]] double navItemCenterX(double width, int count, int index);
// The item under `x`, or -1 outside the bar.
[[nodiscard]] int navItemAt(double width, int count, double x);
// Fast at first, slow at the end: 1 - (1 - t)^3, with t held to [0, 1].
[[nodiscard]] double navEaseOut(double t);
// The bar's outline: a rectangle from `barTop` to `height` with a round dip of `dipRadius`
// around `bubbleX`, where the raised bubble of the selected item sits.
[[nodiscard]] QPainterPath navBarPath(double width, double height, double barTop, double bubbleX,
                                      double dipRadius);

// The curved navigation bar of the control modes: speed, torque, position and MIT, each an icon
// above its label; the selected item sits raised in a bubble that moves to a newly selected item
// in 300 ms. The MIT item refuses a tap: the bar stays and reports nothing. The bubble moves on
// the injected event loop, which must outlive the bar. GUI thread.
class MyNavBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemCount = 4;
    static constexpr int kRefusedItem = 3;
    static constexpr Micros kMoveTime = 300 * kMillis;

    MyNavBar(const CBLocalizations& texts, EventLoop& loop, std::function<void(int)> onChanged,
             QWidget* parent = nullptr);
    ~MyNavBar() override;

    [[nodiscard]] int selectedIndex() const { return _selected; }
    // Where the bubble is drawn now, in pixels from the left.
    [[nodiscard]] double bubbleX() const;
    // What a tap on item `index` does: nothing for the selected item or the refused one;
    // otherwise the item is selected, the bubble starts moving and onChanged hears the index.
    void tapItem(int index);
    // Shows `index` as selected at once, telling nobody (a bar made anew for a state whose mode
    // was chosen before).
    void selectWithoutNotice(int index);
    [[nodiscard]] QSize sizeHint() const override;
    // The tooltip of item `index`: its label and its key.
    [[nodiscard]] std::string itemToolTip(int index) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stopMoving();

    const CBLocalizations& _texts;
    EventLoop& _loop;
    std::function<void(int)> _onChanged;
    int _selected = 0;
    int _from = 0;
    Micros _moveStart = 0;
    TimerHandle _frameTimer;  // active while the bubble moves
};

}  // namespace rovanta
