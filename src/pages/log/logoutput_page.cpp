/*
 * Shows the debug logger's records in a side panel, with a level menu, an optional link panel and
 * round buttons to jump to the end, clear and share. While the page is visible a periodic
 * refresh() pulls new records into the model and picks up a changed level. _atBottom decides what
 * the list does then: it glides to the newest record, or it holds the row being read in place. The
 * page moves the scroll bar through setScrollQuietly(), so onScrolled() can take the other moves
 * as the operator's. New rows have to be laid out before the scroll range is read.
 */
#include "pages/log/logoutput_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "pages/log/log_glyphs.h"
#include "pages/log/log_list_model.h"
#include "pages/log/log_row_delegate.h"
#include "ui/assets.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

const QColor kPageColour(0xFF16191E);
const QColor kShadowColour(0xFF2B2D38);
const QColor kButtonColour(0xFF2B2D38);
const QColor kButtonHoverColour(0xFF3A3D4B);
const QColor kGlyphColour(255, 255, 255, 179);  // white at 70 %
constexpr double kPanelWidth = 280;             // px
constexpr double kTitleBarHeight = 50;          // px
constexpr int kTitlePixels = 16;                // px
constexpr double kLevelIconSide = 24;           // px
constexpr int kBodyMargin = 5;
constexpr double kBoxRadius = 5;
constexpr int kShadowBlur = 2;
constexpr double kRoundButtonSide = 32;  // px
constexpr double kButtonGap = 8;         // px
constexpr double kButtonInset = 10;      // px, from the box's bottom right corner

struct LevelChoice {
    const char* name;
    LogLevel level;
};
// The menu shows these in this order, with the names untranslated and read as Latin-1.
// LogLevel::nothing has no entry, so it cannot be chosen here.
constexpr std::array<LevelChoice, 6> kLevelChoices{{
    {"Verbose", LogLevel::verbose},
    {"Debug", LogLevel::debug},
    {"Info", LogLevel::info},
    {"Warning", LogLevel::warning},
    {"Error", LogLevel::error},
    {"Wtf", LogLevel::wtf},
}};

QIcon glyphIcon(LogGlyph glyph, const QColor& colour, int side, double pixelRatio) {
    return QIcon(
        glyphPixmap(logGlyphPath(glyph, QRectF(0, 0, side, side)), colour, side, pixelRatio));
}

// A small round button showing one glyph.
class RoundGlyphButton : public QAbstractButton {
public:
    RoundGlyphButton(LogGlyph glyph, QWidget* parent) : QAbstractButton(parent), _glyph(glyph) {
        const int side = ipx(kRoundButtonSide);
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() takes the
        // hover colour from underMouse().
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() || isDown() ? kButtonHoverColour : kButtonColour);
        // Half a pixel of room keeps the smoothed edge of the disc inside the widget.
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawEllipse(face);
        p.setBrush(kGlyphColour);
        // A quarter off each side leaves the middle half for the glyph: a button of 32 has a face
        // of 31, an inset of 7.75 and a glyph 15.5 wide.
        const double inset = face.width() * 0.25;
        p.drawPath(logGlyphPath(_glyph, face.adjusted(inset, inset, -inset, -inset)));
    }

private:
    LogGlyph _glyph;
};

// The list leaves a strip free at its bottom for the round buttons, so the newest record is never
// hidden under them.
class LogListView : public QListView {
public:
    LogListView(int bottomStrip, QWidget* parent) : QListView(parent) {
        // setViewportMargins() is protected in Qt's scroll area, hence the subclass.
        setViewportMargins(0, 0, 0, bottomStrip);
    }
};

}  // namespace

// The box around the list: rounded corners and a faint shadow, with the round buttons floating
// over its bottom right corner.
class LogBox : public QWidget {
public:
    explicit LogBox(QWidget* parent) : QWidget(parent) {
        // Keeps the layout's content off the outer ring in which paintEvent() draws the shadow;
        // the layout itself has margins of 0.
        setContentsMargins(kShadowBlur, kShadowBlur, kShadowBlur, kShadowBlur);
    }

    // The overlay has to be a child of this box, since it is placed in the box's coordinates. No
    // layout manages it, so placeOverlay() has to run again whenever the box or the overlay
    // changes size.
    void setOverlay(QWidget* overlay) {
        _overlay = overlay;
        placeOverlay();
    }
    void placeOverlay() {
        if (!_overlay)
            return;
        // The size comes first because the place is counted from the right edge: with the arrow
        // button hidden the row is narrower and has to move right. The inset counts from the
        // painted face, so the shadow's width is added, giving 10 + 2 = 12 from the widget's edge
        // at a scale of 1. raise() keeps the buttons above the list.
        _overlay->adjustSize();
        const int inset = ipx(kButtonInset) + kShadowBlur;
        _overlay->move(width() - _overlay->width() - inset, height() - _overlay->height() - inset);
        _overlay->raise();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeOverlay();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF face =
            QRectF(rect()).adjusted(kShadowBlur, kShadowBlur, -kShadowBlur, -kShadowBlur);
        // The shadow fades out over its blur: rings of falling opacity around the face.
        for (int ring = kShadowBlur; ring >= 1; --ring) {
            QColor c = kShadowColour;
            // Ring 2 gets an opacity of 1/3 and ring 1 gets 1/2. The wider ring is drawn first and
            // also lies under the narrower one, so together they reach 2/3 next to the face and
            // 1/3 at the rim.
            c.setAlphaF(1.0 / (ring + 1));
            p.setBrush(c);
            p.drawRoundedRect(face.adjusted(-ring, -ring, ring, ring), kBoxRadius + ring,
                              kBoxRadius + ring);
        }
        p.setBrush(kShadowColour);
        p.drawRoundedRect(face, kBoxRadius, kBoxRadius);
        // Painted half a pixel inside the previous fill, which leaves a thin border in the
        // shadow's colour.
        p.setBrush(kPageColour);
        p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
    }

private:
    QWidget* _overlay = nullptr;
};

// Eases out: fast at first, slow towards the end. Going from 0 to 100, half the time gives 1 -
// 0.5³ = 0.875, so 87.5. A duration of 0 or less jumps straight to `to` before anything is divided
// by it, and a negative `elapsed` counts as 0.
double logScrollOffset(double from, double to, Micros elapsed, Micros duration) {
    if (duration <= 0 || elapsed >= duration)
        return to;
    const double t = std::max(0.0, static_cast<double>(elapsed) / static_cast<double>(duration));
    const double eased = 1.0 - std::pow(1.0 - t, 3.0);
    return from + (to - from) * eased;
}

LogoutputPage::LogoutputPage(EventLoop& loop, const CBLocalizations& texts,
                             DesktopServices& desktop, QWidget* parent)
    : QWidget(parent), _loop(loop), _texts(texts), _desktop(desktop) {
    setFixedWidth(ipx(kPanelWidth));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: the title and the level menu.
    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(ipx(kTitleBarHeight));
    // Kept in a field because setLinkHealth() may add its button to this row later.
    auto* titleRow = _titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(ipx(16), 0, ipx(8), 0);
    _title = new QLabel(QString::fromStdString(_texts.toLocal("LOG输出")), titleBar);
    _title->setObjectName("logTitle");
    QFont titleFont = _title->font();
    titleFont.setPixelSize(std::max(1, ipx(kTitlePixels)));
    titleFont.setBold(true);
    _title->setFont(titleFont);
    titleRow->addWidget(_title);
    titleRow->addStretch(1);
    _levelButton = new QToolButton(titleBar);
    _levelButton->setObjectName("logLevelButton");
    _levelButton->setAutoRaise(true);
    // A press opens the menu directly; the button has no action of its own.
    _levelButton->setPopupMode(QToolButton::InstantPopup);
    _levelButton->setIconSize(QSize(ipx(kLevelIconSide), ipx(kLevelIconSide)));
    _levelButton->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    _levelButton->setCursor(Qt::PointingHandCursor);
    _levelMenu = new QMenu(_levelButton);
    _levelMenu->setObjectName("logLevelMenu");
    _levelMenu->setStyleSheet(
        "QMenu { background: #2B2D38; color: white; }"
        "QMenu::item { padding: 6px 24px 6px 12px; }"
        "QMenu::item:selected { background: #2F90FF; }");
    for (const LevelChoice& choice : kLevelChoices) {
        const LogLevelStyle style = logLevelStyle(choice.level);
        QAction* action =
            _levelMenu->addAction(glyphIcon(style.icon, style.colour, ipx(16), devicePixelRatioF()),
                                  QString::fromLatin1(choice.name));
        const LogLevel level = choice.level;
        connect(action, &QAction::triggered, this, [this, level] {
            // Shows the new icon at once. A level changed elsewhere is picked up by the next
            // refresh().
            DebugLogger::resetLevel(level);
            showLevel();
        });
    }
    _levelButton->setMenu(_levelMenu);
    titleRow->addWidget(_levelButton);
    column->addWidget(titleBar);
    _linkPanel = new QLabel(this);
    _linkPanel->setObjectName("linkPanel");
    // Built in any case but kept hidden, so without a call to setLinkHealth() it takes no room and
    // has no button to open it.
    _linkPanel->setVisible(false);
    _linkPanel->setWordWrap(true);
    _linkPanel->setContentsMargins(ipx(16), ipx(4), ipx(8), ipx(8));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(std::max(1, ipx(11)));
    _linkPanel->setFont(mono);
    _linkPanel->setStyleSheet("QLabel { background: #23262E; color: #CFD8DC; }");
    column->addWidget(_linkPanel);

    // Body: the list in its box, the round buttons over its corner.
    auto* body = new QVBoxLayout();
    body->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    _box = new LogBox(this);
    const double boxHeight = TLSizeFit::longSide - px(100);
    // Without a positive height the box is left to the size its layout gives it.
    if (boxHeight > 0)
        _box->setFixedHeight(static_cast<int>(std::lround(boxHeight)));
    auto* boxLayout = new QVBoxLayout(_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // The free strip is as high as a button plus its inset, 32 + 10 = 42 at a scale of 1.
    _list = new LogListView(ipx(kRoundButtonSide) + ipx(kButtonInset), _box);
    _list->setObjectName("logList");
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    // The glide and the held row are both computed in pixels; in the per-item mode the bar would
    // count rows instead.
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are laid out anew when the width changes: their heights depend on it.
    _list->setResizeMode(QListView::Adjust);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so the rows' width (and with it their measured heights) never flips.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _list->setMouseTracking(true);
    // The list paints no background of its own, so the face drawn by LogBox shows through.
    _list->setAttribute(Qt::WA_TranslucentBackground);
    _list->viewport()->setAutoFillBackground(false);
    _list->setStyleSheet(
        "QListView { background: transparent; border: none; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 4px 0 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 50); border-radius: 3px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    _model = new LogListModel(this);
    _list->setModel(_model);
    _delegate = new LogRowDelegate(_list);
    _list->setItemDelegate(_delegate);
    boxLayout->addWidget(_list);

    // A child of the box but not of its layout: it floats over the list and LogBox places it.
    auto* buttons = new QWidget(_box);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(ipx(kButtonGap));
    _arrowButton = new RoundGlyphButton(LogGlyph::arrowDown, buttons);
    _clearButton = new RoundGlyphButton(LogGlyph::clearAll, buttons);
    _shareButton = new RoundGlyphButton(LogGlyph::share, buttons);
    _arrowButton->setObjectName("logArrowButton");
    _clearButton->setObjectName("logClearButton");
    _shareButton->setObjectName("logShareButton");
    buttonRow->addWidget(_arrowButton);
    buttonRow->addWidget(_clearButton);
    buttonRow->addWidget(_shareButton);
    // Agrees with the setAtBottom(true) below, and hiding it before setOverlay() lets the row be
    // measured without it.
    _arrowButton->setVisible(false);
    _box->setOverlay(buttons);
    body->addWidget(_box);
    body->addStretch(1);
    column->addLayout(body, 1);

    connect(_arrowButton, &QAbstractButton::clicked, this, [this] { scrollToEnd(kArrowTime); });
    // Clears the logger only. The rows leave the list at the next refresh(), when the model sees
    // that the logger's oldest number has moved on.
    connect(_clearButton, &QAbstractButton::clicked, this, [] { DebugLogger::clear(); });
    connect(_shareButton, &QAbstractButton::clicked, this,
            [this] { DebugLogger::share(_desktop); });
    // Connected after the buttons and the overlay exist, because onScrolled() leads to
    // setAtBottom(), which uses both.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });

    // Every opening starts at the newest record.
    setAtBottom(true);
    showLevel();
    takeInRecords();
}

// The first call with a function adds the button; a later one with another function just replaces
// it, and an open panel uses the new one at its next fill.
void LogoutputPage::setLinkHealth(std::function<std::string()> text) {
    _linkHealth = std::move(text);
    if (_linkButton || !_linkHealth)
        return;
    _linkButton = new QToolButton(this);
    _linkButton->setObjectName("linkButton");
    _linkButton->setText(QString::fromStdString(_texts.toLocal("链路")));
    _linkButton->setCheckable(true);
    _linkButton->setAutoRaise(true);
    _linkButton->setCursor(Qt::PointingHandCursor);
    _linkButton->setStyleSheet(
        "QToolButton { color: white; padding: 2px 8px; }"
        "QToolButton:checked { background: #2F90FF; border-radius: 4px; }");
    // The row holds the title, the stretch and the level button, so count - 1 puts this one just
    // left of the level button, at the right end.
    _titleRow->insertWidget(_titleRow->count() - 1, _linkButton);
    connect(_linkButton, &QToolButton::toggled, this, [this](bool open) { showLinkPanel(open); });
}

void LogoutputPage::showLinkPanel(bool open) {
    // Cancelled before anything else: closing the panel ends its updates, and opening it starts
    // from a stopped timer.
    _linkTimer.cancel();
    _linkPanel->setVisible(open);
    if (!open || !_linkHealth)
        return;
    // The timer keeps a copy of this lambda, so it captures the page and reads _linkHealth anew at
    // each fill.
    auto fill = [this] {
        QString text = QString::fromStdString(_linkHealth());
        // A closing line break would show as an empty last line in the label.
        if (text.endsWith('\n'))
            text.chop(1);
        _linkPanel->setText(text);
    };
    // Filled before the timer starts, so the panel does not open empty or with the text of its
    // last opening.
    fill();
    _linkTimer.startPeriodic(_loop, kLinkRefreshPeriod, fill);
}

LogoutputPage::~LogoutputPage() {
    // The list outlives this part of the page by a moment; its scrolling must not reach it.
    disconnect(_list->verticalScrollBar(), nullptr, this, nullptr);
}

void LogoutputPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only between show and hide; the check keeps another show event from
    // restarting it. Records stored while the page was hidden are taken in just below, without
    // waiting for a tick.
    if (!_refreshTimer.active())
        _refreshTimer.startPeriodic(_loop, kRefreshPeriod, [this] { refresh(); });
    takeInRecords();
    // The list opens at its newest record, at once.
    if (_atBottom)
        setScrollQuietly(_list->verticalScrollBar()->maximum());
}

void LogoutputPage::hideEvent(QHideEvent* event) {
    _refreshTimer.cancel();
    // A glide to the newest record may stop halfway here. _atBottom stays true in that case, so
    // the next showEvent() jumps to the end.
    stopScrolling();
    QWidget::hideEvent(event);
}

void LogoutputPage::takeInRecords() {
    QScrollBar* bar = _list->verticalScrollBar();
    // While the operator reads further up, the row at the top stays where it is when older rows
    // are trimmed above it.
    std::optional<std::uint64_t> anchor;
    int anchorTop = 0;
    if (!_atBottom) {
        const QModelIndex top = _list->indexAt(QPoint(1, 1));
        if (top.isValid()) {
            // The row is remembered by record number, since its index changes when rows above it
            // are removed. Its top is kept too, because the row is usually scrolled partly out of
            // view.
            anchor = top.data(LogListModel::numberRole).toULongLong();
            anchorTop = _list->visualRect(top).top();
        }
    }
    if (!_model->refresh())
        return;
    // Follows the model's refresh, as firstNumber() moves forward only there.
    _delegate->forgetBefore(_model->firstNumber());
    // Lay out now, not on a later turn, so the scroll range already covers the new rows.
    _list->doItemsLayout();
    // If the row itself was trimmed there is nothing to hold on to, and the bar stays where the
    // layout left it.
    if (anchor && *anchor >= _model->firstNumber()) {
        const auto row = static_cast<int>(*anchor - _model->firstNumber());
        // Example: record 120 had its top at -4, and ten rows of 30 pixels were trimmed above it,
        // so firstNumber() is now 110. The record is found at row 10 with its top at -304; the
        // shift is -300, and lowering the bar by 300 brings the row back to -4.
        const int shift = _list->visualRect(_model->index(row)).top() - anchorTop;
        if (shift != 0)
            setScrollQuietly(bar->value() + shift);
    }
}

void LogoutputPage::refresh() {
    takeInRecords();
    showLevel();
    QScrollBar* bar = _list->verticalScrollBar();
    // Starts a glide only when the list follows the end and something lies below. A glide already
    // under way needs no restart, since scrollStep() reads the bar's maximum anew at each step.
    if (_atBottom && !_scrollTimer.active() && bar->value() < bar->maximum())
        scrollToEnd(kFollowTime);
}

void LogoutputPage::onScrolled() {
    if (_scrollingQuietly)
        return;
    // The operator (or the range shrinking under the list) moved it: that ends our own scroll.
    stopScrolling();
    const QScrollBar* bar = _list->verticalScrollBar();
    // Scrolling back down to the end by hand turns following on again; any higher position turns
    // it off and brings up the arrow button.
    setAtBottom(bar->value() >= bar->maximum());
}

void LogoutputPage::setAtBottom(bool atBottom) {
    _atBottom = atBottom;
    // Told on each call, before the early return below, so the logger's flag stays in step with
    // _atBottom even when the button does not change.
    DebugLogger::setLogAtBottom(atBottom);
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false while
    // the page is not on screen, and the comparison would go wrong then.
    if (_arrowButton->isHidden() == atBottom)
        return;
    _arrowButton->setVisible(!atBottom);
    // The row of buttons has just changed its width, so its place has to be worked out again.
    _box->placeOverlay();
}

// Starts a glide from the present position. If one is already running, only its start, time and
// duration are replaced and the pending step carries on with them, so there are never two chains
// of steps.
void LogoutputPage::scrollToEnd(Micros duration) {
    _scrollFrom = _list->verticalScrollBar()->value();
    _scrollStart = _loop.now();
    _scrollTime = duration;
    if (!_scrollTimer.active())
        scheduleScrollStep();
}

void LogoutputPage::scheduleScrollStep() {
    // The last frame falls on the end of the scroll, not up to a frame after it.
    const Micros left = _scrollStart + _scrollTime - _loop.now();
    // One shot per step, and scrollStep() asks for the next. With 5 ms left and a longer kFrame it
    // waits 5 ms; when the time is already up it waits 0.
    _scrollTimer.start(_loop, std::clamp(left, Micros{0}, kFrame), [this] { scrollStep(); });
}

void LogoutputPage::scrollStep() {
    QScrollBar* bar = _list->verticalScrollBar();
    // Read once for both the offset and the test for the end. When the time is up,
    // logScrollOffset() returns exactly the maximum, so the last step lands on the end and
    // setAtBottom() below sees the bar there.
    const Micros elapsed = _loop.now() - _scrollStart;
    // The target is read at each step, so rows that arrive during the glide are included.
    const double offset = logScrollOffset(_scrollFrom, bar->maximum(), elapsed, _scrollTime);
    setScrollQuietly(static_cast<int>(std::lround(offset)));
    if (elapsed >= _scrollTime) {
        setAtBottom(bar->value() >= bar->maximum());
    } else {
        scheduleScrollStep();
    }
}

// Leaves the list where it is and _atBottom as it was; a caller that needs the flag anew sets it
// itself.
void LogoutputPage::stopScrolling() {
    _scrollTimer.cancel();
}

void LogoutputPage::setScrollQuietly(int value) {
    // setValue() emits valueChanged before it returns, so the flag covers exactly the call of
    // onScrolled() that this move causes. Without it each step of a glide would be taken for the
    // operator's and would end the glide.
    _scrollingQuietly = true;
    _list->verticalScrollBar()->setValue(value);
    _scrollingQuietly = false;
}

void LogoutputPage::showLevel() {
    const LogLevel level = DebugLogger::logLevel();
    // refresh() calls this at each tick, so the icon is drawn again only when the level differs
    // from the one shown.
    if (_shownLevel == level)
        return;
    _shownLevel = level;
    const LogLevelStyle style = logLevelStyle(level);
    _levelButton->setIcon(
        glyphIcon(style.icon, style.colour, ipx(kLevelIconSide), devicePixelRatioF()));
}

}  // namespace rovanta
