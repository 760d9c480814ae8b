#pragma once

#include <cmath>

class QWidget;

namespace rovanta {

// Screen-size fitting: design sizes (written "n px") are multiplied by `scale`, which comes from
// the window's longer side when the application root is built (a 900-pixel long side gives 1.125).
// The values describe the window as it was then; later resizing does not change them. GUI thread.
class TLSizeFit {
public:
    static inline double physicalShortSide = 0;  // shorter side of the drawing area, physical px
    static inline double physicalLongSide = 0;   // longer side, physical px
    static inline double pixelRatio = 1;         // physical pixels per logical pixel
    static inline double shortSide = 0;          // logical px
    static inline double longSide = 0;           // logical px
    static inline double scale = 1;              // longSide / 1600 × 2

    // From the window's current drawing area and its screen's device-pixel ratio.
    static void initialize(const QWidget& window);
    // From a drawing area given in physical pixels and the device-pixel ratio.
    static void initialize(double physicalWidth, double physicalHeight, double ratio);
};

// A design size in logical pixels: n px = n × scale.
inline double px(double n) {
    return n * TLSizeFit::scale;
}
// The same, rounded for Qt's integer geometry.
inline int ipx(double n) {
    return static_cast<int>(std::lround(px(n)));
}

}  // namespace rovanta
