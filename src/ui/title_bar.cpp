/*
 * Builds the window's title bar as one horizontal row: icon, title, any added tools, a stretching
 * drag area and the window buttons. The parts look up window() when an event arrives and act on it
 * directly, so none stores a pointer to the window. Button colours come from a pure function of
 * kind, hover and press, asked again at each paint. Dragging is handed to the window system first
 * and followed by hand only if that fails. addTool relies on the order in which the constructor
 * fills the row.
 */
#include "ui/title_bar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "base/localizations.h"
#include "ui/assets.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

constexpr int kTitleBarHeight = 32;
constexpr int kButtonWidth = 46;

}  // namespace

// Pressed is tested before hovered because a held button normally has the pointer over it too, and
// the hover colours would hide the press.
WindowButtonColours windowButtonColours(WindowButtonKind kind, bool hovered, bool pressed) {
    const QColor idleIcon(0x8E, 0x8E, 0x8E);
    if (kind == WindowButtonKind::close) {
        if (pressed)
            return {QColor(0xB7, 0x1C, 0x1C), Qt::white};
        if (hovered)
            return {QColor(0xD3, 0x2F, 0x2F), Qt::white};
        return {Qt::transparent, idleIcon};
    }
    if (pressed)
        return {QColor(0x80, 0x53, 0x06), QColor(0xFF, 0xD5, 0x00)};
    if (hovered)
        return {QColor(0x47, 0x47, 0x47), idleIcon};
    return {Qt::transparent, idleIcon};
}

WindowButton::WindowButton(WindowButtonKind kind, QWidget* parent)
    : QAbstractButton(parent), _kind(kind) {
    // A click on a window button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
}

QSize WindowButton::sizeHint() const {
    return {kButtonWidth, kTitleBarHeight};
}

void WindowButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WindowButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WindowButton::paintEvent(QPaintEvent*) {
    const WindowButtonColours colours = windowButtonColours(_kind, _hovered, isDown());
    QPainter p(this);
    p.fillRect(rect(), colours.background);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colours.icon, 1.2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // QRectF gives the exact middle, (23, 16) for a 46 by 32 button; the integer QRect centre
    // would be (22, 15) and shift the icon.
    const QPointF c = QRectF(rect()).center();
    const double h = 5;  // half the icon's size
    switch (_kind) {
        case WindowButtonKind::minimise:
            p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
            break;
        case WindowButtonKind::maximise: {
            if (window()->isMaximized()) {
                // The restore icon: a front square of side 8 from (18, 13) to (26, 21), then only
                // the top and right edges of the square behind it, (20, 11) to (28, 11) to (28,
                // 19), so no hidden line shows through.
                p.drawRect(QRectF(c.x() - h, c.y() - h + 2, 2 * h - 2, 2 * h - 2));
                p.drawPolyline(
                    QPolygonF({QPointF(c.x() - h + 2, c.y() - h), QPointF(c.x() + h, c.y() - h),
                               QPointF(c.x() + h, c.y() + h - 2)}));
            } else {
                p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
            }
            break;
        }
        case WindowButtonKind::close:
            p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
            p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
            break;
    }
}

WindowButtons::WindowButtons(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* minimise = new WindowButton(WindowButtonKind::minimise, this);
    auto* maximise = new WindowButton(WindowButtonKind::maximise, this);
    auto* close = new WindowButton(WindowButtonKind::close, this);
    minimise->setObjectName("minimiseButton");
    maximise->setObjectName("maximiseButton");
    close->setObjectName("closeButton");
    row->addWidget(minimise);
    row->addWidget(maximise);
    row->addWidget(close);
    connect(minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    // The maximised state is read at the click, not remembered, so the button stays right when the
    // window was maximised by a double click or by the system.
    connect(maximise, &QAbstractButton::clicked, this, [this] {
        if (window()->isMaximized()) {
            window()->showNormal();
        } else {
            window()->showMaximized();
        }
    });
    connect(close, &QAbstractButton::clicked, this, [this] { window()->close(); });
}

MoveArea::MoveArea(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MoveArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window system moves the window itself where it can (X11, Wayland, Windows); otherwise
    // the window follows the pointer from here.
    QWindow* handle = window()->windowHandle();
    _manual = !(handle && handle->startSystemMove());
    // The grab point is measured from the frame's corner because move() places the frame too. With
    // the frame at (100, 50) and a press at (300, 60) it is (200, 10); a pointer at (310, 65) then
    // moves the window to (110, 55).
    _grab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void MoveArea::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is empty, so the held button is read from buttons(). A maximised
    // window is not dragged.
    if (_manual && (event->buttons() & Qt::LeftButton) && !window()->isMaximized()) {
        window()->move(event->globalPosition().toPoint() - _grab);
        event->accept();
    }
}

// The base handler is not called: it would forward to mousePressEvent and could start another move
// on top of the toggle.
void MoveArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (window()->isMaximized()) {
        window()->showNormal();
    } else {
        window()->showMaximized();
    }
}

namespace {

// The application icon, drawn at every paint for the ratio of the screen the window is on now.
class TitleIcon : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const QPixmap icon = assetPixmap("assets/ic_launcher.png", size(), devicePixelRatioF());
        if (!icon.isNull())
            QPainter(this).drawPixmap(0, 0, icon);
    }
};

}  // namespace

TitleBar::TitleBar(const CBLocalizations& localizations, QWidget* parent) : QWidget(parent) {
    setFixedHeight(kTitleBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(5);
    auto* icon = new TitleIcon(this);
    icon->setObjectName("titleIcon");
    // 22 pixels, which leaves 5 above and below in the bar, equal to the spacing at the sides.
    const int iconSize = kTitleBarHeight - 10;
    icon->setFixedSize(iconSize, iconSize);
    row->addWidget(icon);
    row->addSpacing(5);
    _title = new QLabel(QString::fromStdString(localizations.toLocal("洛万塔")), this);
    _title->setObjectName("titleText");
    QFont font = _title->font();
    font.setFamilies({"微软雅黑", "Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
    // QFont needs a pixel size above zero, so a small scaled value is raised to 1.
    font.setPixelSize(std::max(1, ipx(12)));
    _title->setFont(font);
    QPalette pal = _title->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, 179));
    _title->setPalette(pal);
    row->addWidget(_title);
    // The only item with a stretch factor: it takes the spare width and so pushes the window
    // buttons to the right edge.
    row->addWidget(new MoveArea(this), 1);
    row->addWidget(new WindowButtons(this));
}

void TitleBar::addTool(QWidget* tool) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // After the spacing, the icon, the spacing and the title: 4 items, then the tools so far.
    const int at = 4 + 2 * _tools;
    // Each tool adds two items, a gap and itself: the first takes indexes 4 and 5, the second 6
    // and 7. Changing the items before the move area in the constructor means changing the 4 as
    // well.
    row->insertSpacing(at, 10);
    row->insertWidget(at + 1, tool, 0, Qt::AlignVCenter);
    tool->setParent(this);
    ++_tools;
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x32, 0x32, 0x32, 0x5F));
}

}  // namespace rovanta
