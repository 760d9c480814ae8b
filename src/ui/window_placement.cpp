/*
 * Works out where a window goes and how large it may be, using plain rectangles and no calls to a
 * live window or screen. At start, placeWindow picks a screen by its overlap with the stored
 * geometry, then clamps that geometry into the screen's area or centres a fitted size there.
 * Later, followScreen applies the same minimum and clamping to a given area. Nothing is kept
 * between calls.
 */
#include "ui/window_placement.h"

#include <algorithm>
#include <cmath>

namespace rovanta {

QSize fitWindowSize(const QRect& available, QSize design) {
    if (available.width() >= design.width() && available.height() >= design.height())
        return design;
    // Without this exit, a design side of zero would be a divisor below.
    if (available.width() <= 0 || available.height() <= 0 || design.isEmpty())
        return design;
    // The same shape: one factor for both sides, taken from the tighter side. Rounded down, so
    // the size never exceeds the area by a rounding pixel.
    const double k = std::min(static_cast<double>(available.width()) / design.width(),
                              static_cast<double>(available.height()) / design.height());
    // The 1e-9 stops a product that lands just under a whole number from losing a pixel. A 1000 x
    // 500 design in an 800 x 600 area gives k = 0.8 and so 800 x 400.
    return {std::max(1, static_cast<int>(std::floor(design.width() * k + 1e-9))),
            std::max(1, static_cast<int>(std::floor(design.height() * k + 1e-9)))};
}

QRect centredRect(QSize size, const QRect& available) {
    QRect r(QPoint(0, 0), size);
    r.moveTopLeft(QPoint(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 2));
    return r;
}

QRect clampInto(const QRect& rect, const QRect& available, QSize minimum) {
    // Size comes before position, since the limits for x and y depend on it. Capping the minimum
    // at the area's size keeps std::clamp's lower bound from exceeding its upper one.
    const int w =
        std::clamp(rect.width(), std::min(minimum.width(), available.width()), available.width());
    const int h = std::clamp(rect.height(), std::min(minimum.height(), available.height()),
                             available.height());
    const int x = std::clamp(rect.x(), available.x(), available.x() + available.width() - w);
    const int y = std::clamp(rect.y(), available.y(), available.y() + available.height() - h);
    return {x, y, w, h};
}

int screenShowing(const QRect& rect, const std::vector<QRect>& screens) {
    int best = -1;
    long long bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const QRect shown = rect.intersected(screens[i]);
        const long long area = shown.isEmpty() ? 0 : 1LL * shown.width() * shown.height();
        // Strictly greater, so equal overlaps go to the lower index and no overlap at all leaves
        // -1.
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int>(i);
        }
    }
    return best;
}

WindowPlacement placeWindow(const std::optional<StoredWindow>& stored,
                            const std::vector<QRect>& screens, int primary) {
    const std::vector<QRect> areas =
        screens.empty() ? std::vector<QRect>{QRect(QPoint(0, 0), kDesignWindowSize)} : screens;
    // The list of areas is never empty here, so index 0 is a valid fallback for an out-of-range
    // primary.
    const int first = primary >= 0 && primary < static_cast<int>(areas.size()) ? primary : 0;
    WindowPlacement placement;
    const int shown =
        stored && stored->geometry.isValid() ? screenShowing(stored->geometry, areas) : -1;
    placement.screen = shown >= 0 ? shown : first;
    const QRect& available = areas[static_cast<std::size_t>(placement.screen)];
    placement.minimum = fitWindowSize(available);
    // Kept even when the stored geometry is rejected and the window is centred instead.
    placement.maximised = stored && stored->maximised;
    if (shown >= 0)
        placement.geometry = clampInto(stored->geometry, available, placement.minimum);
    else
        placement.geometry = centredRect(placement.minimum, available);
    return placement;
}

WindowPlacement followScreen(const QRect& geometry, bool maximised, const QRect& available) {
    WindowPlacement placement;
    placement.minimum = fitWindowSize(available);
    placement.maximised = maximised;
    // A window that fits stays where the operator put it, even partly off the screen while it is
    // being dragged across; one that does not fit is shrunk and moved in.
    const bool fits = geometry.width() <= available.width() &&
                      geometry.height() <= available.height() &&
                      geometry.width() >= placement.minimum.width() &&
                      geometry.height() >= placement.minimum.height();
    // Clamping also enlarges a window smaller than the minimum.
    placement.geometry =
        maximised || fits ? geometry : clampInto(geometry, available, placement.minimum);
    return placement;
}

}  // namespace rovanta
