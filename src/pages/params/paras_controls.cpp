/*
 * Draws and wires the small controls the parameters page is built from: round buttons, file
 * entries, combo boxes and a yes/no question. The buttons paint themselves entirely in paintEvent
 * from the text, size and state they hold. A long press is told from a tap by a timer on the event
 * loop and one flag that links a button's pressed, released and clicked signals. The question
 * reports its answer through a callback, so its caller never blocks.
 */
#include "pages/params/paras_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

#include "ui/size_fit.h"

namespace rovanta {

namespace {

// QColor built from a single number ignores the top byte, so these faces are opaque; the
// translucent colours below use the four-argument form.
const QColor kRoundFace(0xFF2F90FF);
const QColor kRoundFacePressed(0xFF1E6FD0);
const QColor kEntryText(255, 255, 255, 222);
const QColor kSelected(0xFF1E88E5);
const QColor kGlyph(255, 255, 255, 200);

}  // namespace

// The button is the QObject parent and deletes this helper, so callers can drop the pointer. The
// loop is held by reference and must outlive the button.
LongPress::LongPress(QAbstractButton* button, EventLoop& loop, std::function<void()> onTap,
                     std::function<void()> onLongPress)
    : QObject(button), _loop(loop), _onTap(std::move(onTap)), _onLongPress(std::move(onLongPress)) {
    connect(button, &QAbstractButton::pressed, this, [this] {
        // Cleared on each press too: a long press released off the button brings no clicked, and
        // the leftover flag would swallow the next tap.
        _fired = false;
        _timer.start(_loop, kLongPressTime, [this] {
            // Set before the handler runs, so the click that follows the release is not also taken
            // as a tap.
            _fired = true;
            if (_onLongPress)
                _onLongPress();
        });
    });
    connect(button, &QAbstractButton::released, this, [this] { _timer.cancel(); });
    // clicked follows released only for a release over the button.
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (!_fired && _onTap)
            _onTap();
        _fired = false;
    });
}

RoundActionButton::RoundActionButton(ParasGlyph glyph, const QString& label, int side,
                                     QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph) {
    setText(label);
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void RoundActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? kRoundFacePressed : kRoundFace);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.drawEllipse(face);
    // Glyph and label are placed as shares of the face. With a side of 60 the face is 58 high: the
    // glyph is 20.88 wide and runs from 10.28 to 31.16, the label starts at 33.48, and its font is
    // 11 pixels.
    const double glyphSide = face.height() * 0.36;
    const QRectF glyphBox(face.center().x() - glyphSide / 2, face.top() + face.height() * 0.16,
                          glyphSide, glyphSide);
    p.setBrush(Qt::white);
    p.drawPath(parasGlyphPath(_glyph, glyphBox));
    QFont f = font();
    f.setPixelSize(std::max(8, static_cast<int>(face.height() * 0.19)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRectF labelBox(face.left(), glyphBox.bottom() + face.height() * 0.04, face.width(),
                          face.height() * 0.26);
    p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, text());
}

LogFileEntry::LogFileEntry(std::string path, const std::string& name, int height, QWidget* parent)
    : QAbstractButton(parent), _path(std::move(path)) {
    setText(QString::fromStdString(name));
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Read from the member, since the parameter was moved from in the initializer list.
    setToolTip(QString::fromStdString(_path));
}

void LogFileEntry::setSelected(bool selected) {
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

void LogFileEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_selected)
        p.fillRect(rect(), kSelected);
    // At a height of 40 the glyph is 20 wide and spans 10 to 30, so the text starts at 40 and
    // stops 4 pixels short of the right edge.
    const int side = height() * 5 / 10;
    const QRectF glyphBox(side / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawPath(parasGlyphPath(ParasGlyph::document, glyphBox));
    p.setPen(kEntryText);
    const QRect textBox = rect().adjusted(static_cast<int>(glyphBox.right()) + side / 2, 0, -4, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideMiddle, textBox.width()));
}

void PageComboBox::wheelEvent(QWheelEvent* event) {
    // Without focus the wheel must not step the selection, or scrolling past the row would change
    // its value.
    if (!hasFocus()) {
        // Ignored, the wheel goes on to the scroll area around the row.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void PortComboBox::showPopup() {
    // Runs before the list is shown, so entries the hook changes already appear in this popup.
    if (beforePopup)
        beforePopup();
    QComboBox::showPopup();
}

// The dialog deletes itself once closed, so the returned pointer is good only while it is open.
// `done` gets true only for the yes button; no, Escape and closing the window all give false.
ConfirmDialog* ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& text,
                                  const QString& yes, const QString& no, bool light,
                                  std::function<void(bool)> done) {
    auto* dialog = new ConfirmDialog(parent, title, text, yes, no, light);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted);
    });
    // open(), not exec(): the dialog is window-modal and the event loop goes on.
    dialog->open();
    return dialog;
}

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& text,
                             const QString& yes, const QString& no, bool light)
    : QDialog(parent) {
    setObjectName("confirmDialog");
    setWindowTitle(title);
    setModal(true);
    const QString face =
        light ? "background: #F5F5F5; color: #202020;" : "background: #2B2D38; color: #FFFFFF;";
    setStyleSheet("QDialog {" + face + "} QLabel { background: transparent; }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ipx(24), ipx(20), ipx(24), ipx(12));
    column->setSpacing(ipx(16));
    auto* heading = new QLabel(title, this);
    heading->setObjectName("dialogTitle");
    QFont f = heading->font();
    f.setPixelSize(ipx(18));
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);
    // An empty text adds no label, so no blank row and spacing are left between heading and
    // buttons.
    if (!text.isEmpty()) {
        auto* body = new QLabel(text, this);
        body->setObjectName("dialogText");
        body->setWordWrap(true);
        column->addWidget(body);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    _no = new QPushButton(no, this);
    _yes = new QPushButton(yes, this);
    for (QPushButton* b : {_no, _yes}) {
        b->setFlat(true);
        // Push buttons in a QDialog are auto-default otherwise, and Enter could then press one of
        // them unintended.
        b->setAutoDefault(false);
        b->setStyleSheet("QPushButton { color: #2F90FF; font-weight: bold; padding: 6px 12px; }");
        row->addWidget(b);
    }
    column->addLayout(row);
    connect(_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(_no, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace rovanta
