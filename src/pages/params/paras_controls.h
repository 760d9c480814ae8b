#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QString>

#include <functional>
#include <string>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "pages/params/paras_glyphs.h"

class QPushButton;

namespace rovanta {

// Tells a tap from a long press on a button: a press held for kLongPressTime on the loop's clock
// is a long press, and its release is then no tap. Lives as a child of the button; the loop must
// outlive it. GUI thread.
class LongPress : public QObject {
    Q_OBJECT
public:
    static constexpr Micros kLongPressTime = 500 * kMillis;

    LongPress(QAbstractButton* button, EventLoop& loop, std::function<void()> onTap,
              std::function<void()> onLongPress);

private:
    EventLoop& _loop;
    std::function<void()> _onTap;
    std::function<void()> _onLongPress;
    bool _fired = false;
    TimerHandle _timer;  // last: cancelled before the callbacks it may run go
};

// A round floating button: a glyph above a one-line label, on a filled circle.
class RoundActionButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundActionButton(ParasGlyph glyph, const QString& label, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ParasGlyph _glyph;
};

// One file of the log list: the document glyph and the file's name, on blue while selected.
class LogFileEntry : public QAbstractButton {
    Q_OBJECT
public:
    LogFileEntry(std::string path, const std::string& name, int height, QWidget* parent = nullptr);
    [[nodiscard]] const std::string& path() const { return _path; }
    [[nodiscard]] bool selected() const { return _selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string _path;
    bool _selected = false;
};

// A dropdown of the page takes the mouse wheel only while it has the keyboard focus: a wheel
// turned to scroll the page over it scrolls the page and never picks another value, which SYNC
// would then write to the drive.
class PageComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The serial port dropdown lists the ports again each time it opens, so a port plugged in while
// the page is open can be chosen.
class PortComboBox : public PageComboBox {
    Q_OBJECT
public:
    using PageComboBox::PageComboBox;
    std::function<void()> beforePopup;
    void showPopup() override;
};

// A confirmation with a title, an optional text and two buttons, shown without blocking the loop.
// `done` hears true only for the first button; the second button, Escape or closing the window
// give false. The dialog deletes itself when it closes. GUI thread.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static ConfirmDialog* ask(QWidget* parent, const QString& title, const QString& text,
                              const QString& yes, const QString& no, bool light,
                              std::function<void(bool)> done);

    [[nodiscard]] QPushButton* yesButton() const { return _yes; }
    [[nodiscard]] QPushButton* noButton() const { return _no; }

private:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                  const QString& no, bool light);
    QPushButton* _yes = nullptr;
    QPushButton* _no = nullptr;
};

}  // namespace rovanta
