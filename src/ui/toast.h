#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/notifier.h"
#include "base/signal.h"

namespace rovanta {

class FramePacer;

enum class ToastKind { shortToast, info, success, warning, error };

// How long a kind of toast stays, how it fades and how its text looks.
struct ToastStyle {
    Micros shown;      // from appearing until it starts to leave
    Micros animation;  // fade in at the start and fade out after `shown`; 0 for none
    QColor textColour;
    int fontPixelSize;
};

[[nodiscard]] ToastStyle toastStyle(ToastKind kind);
// How long a text takes to read: a toast whose text needs longer than its kind's time stays that
// long (a warning that says which command to run is no use gone after a second). 0 for a text of
// a few words; otherwise about 15 characters a second, a Chinese character counting as three, at
// most 12 s.
[[nodiscard]] Micros toastReadingTime(const QString& text);

// A toast's opacity `age` after it appeared: rising over the first `animation`, full until
// `shown`, falling over the next `animation`. Nothing once it has gone (age ≥ shown + animation).
[[nodiscard]] std::optional<double> toastOpacity(const ToastStyle& style, Micros age);

// Where a toast sits on its host: an alignment and an offset from that edge, in logical pixels.
struct ToastPlacement {
    Qt::Alignment alignment = Qt::AlignTop | Qt::AlignHCenter;
    QPoint offset{0, 75};
    friend bool operator==(const ToastPlacement&, const ToastPlacement&) = default;
};
// The middle of the host.
inline const ToastPlacement kCentredToast{Qt::AlignCenter, {0, 0}};

// A toast's face: its text on black at 87 % with corners of radius 10. The face is drawn once into
// a pixmap (again only when the label's size, text, font, palette or the screen's pixel ratio
// change) and each paint puts that pixmap down at the toast's opacity: a fade step costs one
// blended copy, not a text layout.
class ToastLabel : public QLabel {
public:
    ToastLabel(const QString& text, const ToastStyle& style, QWidget* parent);
    ~ToastLabel() override;

    [[nodiscard]] double opacity() const { return _opacity; }
    // Repaints only when the opacity changes.
    void setOpacity(double opacity);
    // Identifies the face's pixmap; it stays while only the opacity changes. 0 before the first
    // paint.
    [[nodiscard]] qint64 faceKey() const { return _face.cacheKey(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Draws the face `scale` device pixels to the label's pixel, its origin `phase` into the
    // pixmap's first pixel.
    void renderFace(qreal scale, QPointF phase);
    // A hidden label like this one that paints the face itself: a widget cannot render itself
    // from within its own paint.
    QLabel& facePainter();

    double _opacity = 1.0;
    // The face in device pixels, and the placement on the device it was drawn for: the scale and
    // where the label's origin falls within a device pixel, so that the copy lands where a direct
    // paint would have drawn.
    QPixmap _face;
    QString _faceText;
    qreal _faceScale = 0;
    QPointF _facePhase;
    std::unique_ptr<QLabel> _facePainter;
};

// The transparent layer over a whole window on which toasts appear. It follows the window's size,
// stays above the window's other children and lets every touch through to them. A new toast never
// removes one already shown: toasts with the same placement stack downwards in the order they
// came. The layer is shown only while it holds a toast: over the whole window, a shown one would be
// painted again under every repaint of anything beneath it. Their time comes from the event loop,
// so tests run them on virtual time. The fades step at the ends of the window's frames when the
// host has the window's frame pacer (so a step is painted with the frame, not on its own), on a
// timer of a frame's period otherwise; while no toast fades, nothing steps. GUI thread.
class ToastHost : public QWidget {
    Q_OBJECT
public:
    ToastHost(QWidget* window, EventLoop& loop);
    ~ToastHost() override;

    // Shows `text` (already translated) at once.
    void showToast(const QString& text, ToastKind kind, const ToastPlacement& placement = {});

    // The window's frames, on which the fades step from now on; none for a timer of their own.
    void setFramePacer(std::shared_ptr<FramePacer> pacer);

    // The toasts on screen, oldest first.
    [[nodiscard]] std::vector<ToastLabel*> toasts() const;

    // The host the application root installed; toasts without a page appear there.
    [[nodiscard]] static ToastHost* appHost();
    static void setAppHost(ToastHost* host);
    // The host of the window that holds `page`, or the application's host.
    [[nodiscard]] static ToastHost* forPage(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Toast {
        QPointer<ToastLabel> label;
        ToastKind kind;
        ToastStyle style;  // the kind's, kept longer for a long text
        ToastPlacement placement;
        Micros shownAt;
        // Handles stay where their timers point.
        std::unique_ptr<TimerHandle> removal;
        std::unique_ptr<TimerHandle> fadeOut;  // when the fade out begins
    };

    void remove(QLabel* label);
    // Steps begin with a fade and end at the first step that finds none.
    void startSteps();
    void stopSteps();
    void step();
    void layoutToasts();

    EventLoop& _loop;
    std::vector<Toast> _toasts;
    std::shared_ptr<FramePacer> _pacer;
    Signal<>::Connection _onFrame;
    TimerHandle _stepTimer;  // without a pacer
};

// The five kinds of toast over the window of `page` (or the application's host without one).
// Texts arrive already translated. Each shows its text at once and returns.
class MyToast {
public:
    static void shortToast(const QString& text);
    static void infoToast(const QString& text, QWidget* page,
                          std::optional<ToastPlacement> position = std::nullopt);
    static void successToast(const QString& text, QWidget* page);
    static void warningToast(const QString& text, QWidget* page = nullptr);
    static void errorToast(const QString& text, QWidget* page);
};

// The core's notices as toasts on one host.
class ToastNotifier final : public Notifier {
public:
    explicit ToastNotifier(ToastHost& host) : _host(&host) {}

    void shortToast(const std::string& text) override;
    void infoToast(const std::string& text) override;
    void successToast(const std::string& text) override;
    void warningToast(const std::string& text) override;
    void errorToast(const std::string& text) override;
    // At the window's centre.
    void centredInfoToast(const std::string& text) override;

private:
    void show(const std::string& text, ToastKind kind, const ToastPlacement& placement = {});
    QPointer<ToastHost> _host;
};

}  // namespace rovanta
