#pragma once

#include <QAbstractButton>
#include <QRect>
#include <QSize>

#include <functional>

namespace rovanta {

// Where the handle of side page `side` (0 left, 1 right) lies on a page of `page` size: at that
// edge, centred three quarters down (on the lower charts' plots, clear of their legends), while no
// page is open; at the open page's inner edge while its own page (`panelWidth` wide) is open, so a
// click on it closes the page again. Another side's page being open does not move it.
[[nodiscard]] QRect sideHandleRect(int side, QSize page, QSize handle, int openSide,
                                   int panelWidth);

// The handle's size for the size fitting's `px`: a slim tab, never too thin to hit.
[[nodiscard]] QSize sideHandleSize();

// A slim tab at a window edge that opens (and closes) the side page of that edge with one click:
// a drawn chevron pointing the way the page will move, lighter while the pointer is over it.
// The owner sets the tooltip and places it. GUI thread.
class SideHandle : public QAbstractButton {
    Q_OBJECT
public:
    SideHandle(int side, std::function<void()> onClicked, QWidget* parent = nullptr);

    [[nodiscard]] int side() const { return _side; }
    // Whether the page of this handle is open; the chevron then points back to the edge.
    void setOpen(bool open);
    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] bool isHovered() const { return _hovered; }
    [[nodiscard]] QSize sizeHint() const override { return sideHandleSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int _side;
    bool _open = false;
    bool _hovered = false;
    std::function<void()> _onClicked;
};

}  // namespace rovanta
