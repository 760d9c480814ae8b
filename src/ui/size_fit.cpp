/*
 * Sorts a drawing area's sides by length and derives from them the logical sizes and the scale
 * that px and ipx use.
 */
#include "ui/size_fit.h"

#include <QWidget>

namespace rovanta {

void TLSizeFit::initialize(const QWidget& window) {
    double ratio = window.devicePixelRatioF();
    initialize(window.width() * ratio, window.height() * ratio, ratio);
}

void TLSizeFit::initialize(double physicalWidth, double physicalHeight, double ratio) {
    if (physicalWidth < physicalHeight) {
        physicalShortSide = physicalWidth;
        physicalLongSide = physicalHeight;
    } else {
        physicalShortSide = physicalHeight;
        physicalLongSide = physicalWidth;
    }
    // The divisions below need a positive ratio, so 1 replaces anything else.
    pixelRatio = ratio > 0 ? ratio : 1;
    shortSide = physicalShortSide / pixelRatio;
    longSide = physicalLongSide / pixelRatio;
    scale = longSide / 1600 * 2;
}

}  // namespace rovanta
