/*
 * Shows short notices over a window, fades them and stacks them. MyToast and ToastNotifier pass a
 * text and a kind to a ToastHost, which makes a ToastLabel, starts its timers on the event loop
 * and places it. Opacity is computed from a toast's age at each step, and steps run only during
 * fades, on the frame pacer or on the host's own timer. The label caches its drawn face as a
 * pixmap, so a step only blends it again. When the removal timer fires, the toast goes and the
 * rest close up.
 */
#include "ui/toast.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/frame_pacer.h"

namespace rovanta {

namespace {

constexpr int kStackGap = 8;
constexpr int kSideMargin = 24;

// Not owned; the destructor of the host it points to clears it, so appHost() does not return a
// destroyed host.
ToastHost* gAppHost = nullptr;

// Paints a toast's face as it is: the label's text over black at 87 % with corners of radius 10.
// Never shown; it draws the face for its toast, whose own paint only puts the face down.
class FacePainter : public QLabel {
protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 222));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        QLabel::paintEvent(event);
    }
};

}  // namespace

ToastLabel::~ToastLabel() = default;

ToastLabel::ToastLabel(const QString& text, const ToastStyle& style, QWidget* parent)
    : QLabel(text, parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setLayoutDirection(Qt::LeftToRight);
    setContentsMargins(16, 8, 16, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(style.fontPixelSize);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, style.textColour);
    setPalette(pal);
}

// The cached face is kept here, since opacity is applied when the pixmap is put down and is no
// part of it.
void ToastLabel::setOpacity(double opacity) {
    if (opacity == _opacity)
        return;
    _opacity = opacity;
    update();
}

// Drops the cached face on changes that alter its look; the next paint draws it again. Text
// changes are not caught here but by the comparison with _faceText in paintEvent.
void ToastLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            _face = QPixmap();
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

void ToastLabel::resizeEvent(QResizeEvent* event) {
    _face = QPixmap();
    QLabel::resizeEvent(event);
}

void ToastLabel::paintEvent(QPaintEvent*) {
    if (_opacity <= 0.0)
        return;
    QPainter p(this);
    p.setOpacity(_opacity);
    const QTransform toDevice = p.deviceTransform();
    if (toDevice.type() > QTransform::TxScale) {
        // Turned or sheared: the face is painted as it is, without its pixmap.
        facePainter().render(&p, QPoint(), QRegion(), RenderFlags());
        return;
    }
    const QPointF origin = toDevice.map(QPointF(0, 0));
    // The phase is the origin's fraction of a device pixel. At a scale of 1.5 a label at x = 11
    // starts at 16.5: the phase is 0.5 and the pixmap goes to pixel 16.
    const QPointF phase(origin.x() - std::floor(origin.x()), origin.y() - std::floor(origin.y()));
    if (_face.isNull() || _faceText != text() || toDevice.m11() != _faceScale ||
        toDevice.m22() != _faceScale || phase != _facePhase) {
        renderFace(toDevice.m11(), phase);
    }
    // The face goes down pixel for pixel, where the label's own painting would have put it.
    p.setWorldTransform(toDevice.inverted() * p.worldTransform());
    p.drawPixmap(QPointF(std::floor(origin.x()), std::floor(origin.y())), _face);
}

// Made at the first use and brought up to date at each call, so the face follows the label's
// present text, font, palette, margins and size. The same size and wrapping give the same line
// breaks.
QLabel& ToastLabel::facePainter() {
    if (!_facePainter)
        _facePainter = std::make_unique<FacePainter>();
    QLabel& f = *_facePainter;
    f.setWordWrap(wordWrap());
    f.setAlignment(alignment());
    f.setLayoutDirection(layoutDirection());
    f.setContentsMargins(contentsMargins());
    f.setFont(font());
    f.setPalette(palette());
    f.setText(text());
    f.resize(size());
    return f;
}

void ToastLabel::renderFace(qreal scale, QPointF phase) {
    // Rounded up so that a partly covered last pixel still has room: a phase of 0.5 and a width of
    // 101 at scale 1.5 need 152 pixels.
    const QSize pixels(static_cast<int>(std::ceil(phase.x() + width() * scale)),
                       static_cast<int>(std::ceil(phase.y() + height() * scale)));
    QPixmap face(pixels);
    // A new pixmap's content is undefined; the clear also keeps the area outside the round corners
    // transparent.
    face.fill(Qt::transparent);
    {
        QPainter p(&face);
        // The phase is in device pixels, so it is applied outside the scale; in the other order it
        // would be scaled as well.
        p.translate(phase);
        p.scale(scale, scale);
        // With empty flags the window background is not drawn, which would otherwise fill the
        // corners.
        facePainter().render(&p, QPoint(), QRegion(), RenderFlags());
    }
    _face = std::move(face);
    _faceText = text();
    _faceScale = scale;
    _facePhase = phase;
}

ToastStyle toastStyle(ToastKind kind) {
    switch (kind) {
        case ToastKind::shortToast:
            // No animation: this kind appears and goes at full opacity, and showToast starts no
            // fade steps for it.
            return {200 * kMillis, 0, QColor(0xFF, 0xD7, 0x40), 15};
        case ToastKind::info:
            return {1200 * kMillis, 300 * kMillis, QColor(255, 255, 255, 153), 14};
        case ToastKind::success:
            return {800 * kMillis, 300 * kMillis, QColor(255, 255, 255, 179), 14};
        case ToastKind::warning:
            return {1200 * kMillis, 300 * kMillis, QColor(0xFF, 0xEE, 0x58), 14};
        case ToastKind::error:
            return {1500 * kMillis, 300 * kMillis, QColor(0xEF, 0x53, 0x50), 14};
    }
    return {1200 * kMillis, 300 * kMillis, Qt::white, 14};
}

Micros toastReadingTime(const QString& text) {
    constexpr Micros kPerCharacter = 66 * kMillis;
    constexpr Micros kLongest = 12 * kSeconds;
    Micros units = 0;
    for (const QChar c : text) {
        // A character outside the basic plane is a surrogate pair; its low half is skipped and its
        // high half counts as 1, so the pair counts once.
        if (c.isLowSurrogate())
            continue;
        units += c.unicode() >= 0x2E80 && !c.isHighSurrogate() ? 3 : 1;
    }
    // A few words are read within any kind's own time.
    constexpr Micros kShortText = 40;
    // 40 units give 0, while 41 already give 41 × 66 = 2706 ms. Twenty Chinese characters are 60
    // units, or 3960 ms; from 182 units on the 12 s limit holds.
    if (units <= kShortText)
        return 0;
    return std::min(units * kPerCharacter, kLongest);
}

// For an info toast (1200 ms shown, 300 ms animation) the opacity is 0.5 at 150 ms, 1 from 300 ms,
// 0.5 again at 1350 ms, and there is none from 1500 ms.
std::optional<double> toastOpacity(const ToastStyle& style, Micros age) {
    const Micros end = style.shown + style.animation;
    if (age < 0 || age >= end)
        return std::nullopt;
    // Also keeps the divisions below from dividing by zero.
    if (style.animation <= 0)
        return 1.0;
    if (age < style.animation)
        return static_cast<double>(age) / style.animation;
    if (age < style.shown)
        return 1.0;
    return static_cast<double>(end - age) / style.animation;
}

ToastHost::ToastHost(QWidget* window, EventLoop& loop) : QWidget(window), _loop(loop) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    raise();
    setVisible(false);
}

ToastHost::~ToastHost() {
    if (gAppHost == this)
        gAppHost = nullptr;
}

ToastHost* ToastHost::appHost() {
    return gAppHost;
}

void ToastHost::setAppHost(ToastHost* host) {
    gAppHost = host;
}

// Looks only among the window's direct children, where a host built on that window sits. The
// result is null when neither that window nor the application has a host, so callers must check
// it.
ToastHost* ToastHost::forPage(QWidget* page) {
    if (page) {
        QWidget* window = page->window();
        if (auto* host = window->findChild<ToastHost*>(QString(), Qt::FindDirectChildrenOnly)) {
            return host;
        }
    }
    return gAppHost;
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            layoutToasts();
        } else if (event->type() == QEvent::ChildAdded) {
            // A child added later would lie above the host and cover its toasts, so the host goes
            // back to the top.
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToastHost::showToast(const QString& text, ToastKind kind, const ToastPlacement& placement) {
    ToastStyle style = toastStyle(kind);
    style.shown = std::max(style.shown, toastReadingTime(text));
    auto* label = new ToastLabel(text, style, this);
    Toast toast{label,
                kind,
                style,
                placement,
                _loop.now(),
                std::make_unique<TimerHandle>(),
                std::make_unique<TimerHandle>()};
    // Removal has its own timer and does not depend on the fade steps, so a toast without
    // animation leaves the same way.
    toast.removal->start(_loop, style.shown + style.animation, [this, label] { remove(label); });
    if (style.animation > 0) {
        // Starts invisible so that the first paint does not flash at full opacity before the fade
        // in.
        label->setOpacity(0.0);
        // Steps stop once the fade in is done, so this timer wakes them for the fade out. An info
        // toast with a short text steps from 0 to about 300 ms and again from 1200 ms until its
        // removal at 1500 ms.
        toast.fadeOut->start(_loop, style.shown, [this] { startSteps(); });
    }
    _toasts.push_back(std::move(toast));
    label->show();
    show();
    raise();
    layoutToasts();
    if (style.animation > 0)
        startSteps();
}

void ToastHost::setFramePacer(std::shared_ptr<FramePacer> pacer) {
    const bool stepping = _onFrame.connected() || _stepTimer.active();
    // The old source must stop before the new one starts, because startSteps returns at once while
    // either is active.
    stopSteps();
    _pacer = std::move(pacer);
    if (stepping)
        startSteps();
}

std::vector<ToastLabel*> ToastHost::toasts() const {
    std::vector<ToastLabel*> out;
    for (const Toast& t : _toasts) {
        if (t.label)
            out.push_back(t.label);
    }
    return out;
}

void ToastHost::remove(QLabel* label) {
    auto it = std::find_if(_toasts.begin(), _toasts.end(),
                           [label](const Toast& t) { return t.label == label; });
    if (it == _toasts.end())
        return;
    // This runs from the toast's own removal timer, and the erase destroys that timer's handle.
    // The label pointer is a parameter held by value, so it stays usable below.
    _toasts.erase(it);
    // Hidden at once so the toast is gone from the screen this very moment.
    label->hide();
    label->deleteLater();
    if (_toasts.empty()) {
        hide();
        stopSteps();
    }
    // The remaining toasts move up into the gap that the removed one left in its column.
    layoutToasts();
}

void ToastHost::startSteps() {
    // Overlapping fades share one source of steps; a second start changes nothing.
    if (_onFrame.connected() || _stepTimer.active())
        return;
    if (_pacer)
        _onFrame = _pacer->everyFrame([this] { step(); });
    else
        _stepTimer.startPeriodic(_loop, FramePacer::kFrame, [this] { step(); });
}

void ToastHost::stopSteps() {
    _onFrame.disconnect();
    _stepTimer.cancel();
}

void ToastHost::step() {
    const Micros now = _loop.now();
    bool fading = false;
    for (const Toast& t : _toasts) {
        if (!t.label || t.style.animation <= 0)
            continue;
        const Micros age = now - t.shownAt;
        // Computed from the age instead of added up, so late or dropped frames cause no drift. A
        // toast past its end but not yet removed gets 0.
        t.label->setOpacity(toastOpacity(t.style, age).value_or(0.0));
        fading = fading || age < t.style.animation || age >= t.style.shown;
    }
    // The opacities are set before this test, so the step that ends a fade in leaves the toast at
    // exactly 1.
    if (!fading)
        stopSteps();
}

void ToastHost::layoutToasts() {
    // Each placement keeps its own column; the oldest toast sits at the placement itself.
    std::vector<std::pair<ToastPlacement, int>> used;
    for (const Toast& t : _toasts) {
        if (!t.label)
            continue;
        QLabel* label = t.label;
        // One line when it fits, wrapped to the host's width otherwise.
        const int maxWidth = std::max(80, width() - 2 * kSideMargin);
        const QMargins m = label->contentsMargins();
        const int natural =
            label->fontMetrics().horizontalAdvance(label->text()) + m.left() + m.right() + 2;
        // On a host 800 wide the limit is 752: a shorter text keeps its natural width, a longer
        // one wraps at 752.
        const int w = std::min(natural, maxWidth);
        // Set before the resize, as a maximum left from a narrower host would clamp the new width.
        label->setMaximumWidth(maxWidth);
        label->resize(w, label->heightForWidth(w));
        const QSize size = label->size();
        auto column = std::find_if(used.begin(), used.end(),
                                   [&](const auto& u) { return u.first == t.placement; });
        int advance = 0;
        if (column == used.end()) {
            used.emplace_back(t.placement, 0);
            // emplace_back may move the elements, so the iterator is taken afresh.
            column = used.end() - 1;
        }
        advance = column->second;
        // Centred unless an edge flag says otherwise. Right and bottom offsets count inwards from
        // their edge, and a bottom column grows upwards while the others grow downwards.
        const Qt::Alignment a = t.placement.alignment;
        int x = (width() - size.width()) / 2 + t.placement.offset.x();
        if (a & Qt::AlignLeft)
            x = t.placement.offset.x();
        if (a & Qt::AlignRight)
            x = width() - size.width() - t.placement.offset.x();
        int y;
        if (a & Qt::AlignTop) {
            y = t.placement.offset.y() + advance;
        } else if (a & Qt::AlignBottom) {
            y = height() - size.height() - t.placement.offset.y() - advance;
        } else {
            y = (height() - size.height()) / 2 + t.placement.offset.y() + advance;
        }
        label->move(x, y);
        // With the default offset of 75 and a first toast 34 high, the second one starts at 75 +
        // 34 + 8 = 117.
        column->second += size.height() + kStackGap;
    }
}

// Takes no page, so it goes to the application's host; without one the text is dropped silently.
void MyToast::shortToast(const QString& text) {
    if (ToastHost* host = ToastHost::appHost())
        host->showToast(text, ToastKind::shortToast);
}

void MyToast::infoToast(const QString& text, QWidget* page,
                        std::optional<ToastPlacement> position) {
    if (ToastHost* host = ToastHost::forPage(page)) {
        host->showToast(text, ToastKind::info, position.value_or(ToastPlacement{}));
    }
}

void MyToast::successToast(const QString& text, QWidget* page) {
    if (ToastHost* host = ToastHost::forPage(page))
        host->showToast(text, ToastKind::success);
}

void MyToast::warningToast(const QString& text, QWidget* page) {
    if (ToastHost* host = ToastHost::forPage(page))
        host->showToast(text, ToastKind::warning);
}

void MyToast::errorToast(const QString& text, QWidget* page) {
    if (ToastHost* host = ToastHost::forPage(page))
        host->showToast(text, ToastKind::error);
}

void ToastNotifier::show(const std::string& text, ToastKind kind, const ToastPlacement& placement) {
    // The QPointer turns null when the host is destroyed, so later notices are dropped and the
    // notifier may outlive its host.
    if (_host)
        _host->showToast(QString::fromStdString(text), kind, placement);
}

void ToastNotifier::shortToast(const std::string& text) {
    show(text, ToastKind::shortToast);
}
void ToastNotifier::infoToast(const std::string& text) {
    show(text, ToastKind::info);
}
void ToastNotifier::successToast(const std::string& text) {
    show(text, ToastKind::success);
}
void ToastNotifier::warningToast(const std::string& text) {
    show(text, ToastKind::warning);
}
void ToastNotifier::errorToast(const std::string& text) {
    show(text, ToastKind::error);
}
void ToastNotifier::centredInfoToast(const std::string& text) {
    show(text, ToastKind::info, kCentredToast);
}

}  // namespace rovanta
