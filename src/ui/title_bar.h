#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

namespace rovanta {

class CBLocalizations;

enum class WindowButtonKind { minimise, maximise, close };

// The colours of a window button in one state: its background (transparent when idle) and icon.
struct WindowButtonColours {
    QColor background;
    QColor icon;
};
[[nodiscard]] WindowButtonColours windowButtonColours(WindowButtonKind kind, bool hovered,
                                                      bool pressed);

// One of the three window buttons, with its drawn icon and its hover and pressed colours.
class WindowButton : public QAbstractButton {
    Q_OBJECT
public:
    WindowButton(WindowButtonKind kind, QWidget* parent = nullptr);
    [[nodiscard]] WindowButtonKind kind() const { return _kind; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WindowButtonKind _kind;
    bool _hovered = false;
};

// Minimise, maximise (toggling with restore) and close, in this order, acting on the window.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(QWidget* parent = nullptr);
};

// The part of the title bar that moves the window when dragged; a double click toggles maximised.
class MoveArea : public QWidget {
    Q_OBJECT
public:
    explicit MoveArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPoint _grab;  // where the window was grabbed, when the system cannot move it itself
    bool _manual = false;
};

// The window's own title bar on translucent dark grey: icon, translated title, move area, buttons.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(const CBLocalizations& localizations, QWidget* parent = nullptr);
    [[nodiscard]] QString title() const { return _title->text(); }
    // Puts `tool` (a small button) after the title, in the move area's room: nothing else moves.
    void addTool(QWidget* tool);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _title;
    int _tools = 0;
};

}  // namespace rovanta
