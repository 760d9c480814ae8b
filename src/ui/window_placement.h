#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace rovanta {

// Where the window goes on the desktop, as pure functions of the screens' available areas (the
// screen less its panels and task bars, in logical pixels of the desktop) and of what was stored
// at the last run. No screen is asked here, so every case is a table row in a test.

// The window's design size (width × height, logical pixels): minimum and start size wherever the
// screen holds it.
inline constexpr QSize kDesignWindowSize{540, 900};

// The window's minimum and start size on a screen of this available area: the design size where
// it fits; otherwise the largest size of the same shape that does, so nothing of the window lies
// off the screen on a small or strongly scaled one.
[[nodiscard]] QSize fitWindowSize(const QRect& available, QSize design = kDesignWindowSize);

// `size` centred in `available`.
[[nodiscard]] QRect centredRect(QSize size, const QRect& available);

// `rect` moved (and, where larger, shrunk) so that it lies wholly in `available`; never below
// `minimum` unless the area itself is smaller.
[[nodiscard]] QRect clampInto(const QRect& rect, const QRect& available, QSize minimum);

// The index of the screen (by available area) that shows the most of `rect`, or -1 when none
// shows any of it (the screen it was on is gone).
[[nodiscard]] int screenShowing(const QRect& rect, const std::vector<QRect>& screens);

// What the last run left: the window's normal (not maximised) geometry and whether it was
// maximised.
struct StoredWindow {
    QRect geometry;
    bool maximised = false;
};

struct WindowPlacement {
    int screen = 0;  // index into the screens given
    QSize minimum;   // the minimum size, also the size the screens are laid out for
    QRect geometry;  // the normal geometry
    bool maximised = false;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// Where the window opens: without a stored window, or when the screen it was on is gone, at the
// fitted size centred on `primary`; otherwise at the stored geometry on the screen showing most of
// it, clamped into that screen's available area and kept at least at its fitted size. A stored
// maximised state is kept either way. An empty screen list places on an 540 × 900 area at 0, 0.
[[nodiscard]] WindowPlacement placeWindow(const std::optional<StoredWindow>& stored,
                                          const std::vector<QRect>& screens, int primary);

// Where the window goes when it has come onto a screen of `available` area (moved there, or the
// screen's scale or panels changed): its minimum becomes the fitted size there; a window larger
// than the area, or smaller than the new minimum, is resized and moved into the area; any other
// keeps its geometry, as does a maximised one.
[[nodiscard]] WindowPlacement followScreen(const QRect& geometry, bool maximised,
                                           const QRect& available);

}  // namespace rovanta
