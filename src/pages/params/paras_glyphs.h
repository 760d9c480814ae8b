#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

namespace rovanta {

// The small pictures of the parameters page that are standard symbols rather than asset files.
enum class ParasGlyph {
    share,       // three joined dots
    restore,     // a clock under a turning arrow: the firmware update
    sync,        // two chasing arrows
    electrical,  // a lightning bolt: the current loop
    hook,        // the flux weakening
    speed,       // a dial with its needle: the speed loop
    donut,       // a ring: the position loop
    timelapse,   // a clock face with a filled quarter: the durations
    save,        // a floppy disk: the storage options
    mail,        // an envelope
    remove,      // a waste bin
    document,    // a page with a folded corner: one log file
};

// The glyph as a filled outline, fitted into the largest square centred in `box`.
[[nodiscard]] QPainterPath parasGlyphPath(ParasGlyph glyph, const QRectF& box);

// The glyph painted in `colour` on a transparent square of `side` logical pixels.
[[nodiscard]] QPixmap parasGlyphPixmap(ParasGlyph glyph, const QColor& colour, int side,
                                       double pixelRatio);

}  // namespace rovanta
