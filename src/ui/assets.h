#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace rovanta {

// The full path of a picture named as the screens name it ("assets/ic_launcher.png"): beside the
// program.
[[nodiscard]] QString assetPath(const QString& name);

// The picture scaled smoothly to `size` logical pixels for a display of `pixelRatio`; a null
// pixmap when the file is missing (the screens then show an empty space; the first miss of a name
// is logged). Each size is read and scaled once, then served from the pixmap cache. GUI thread.
[[nodiscard]] QPixmap assetPixmap(const QString& name, QSize size, double pixelRatio);

// A drawn glyph: `path` (laid out in a square of `side` logical pixels) filled with `colour` on a
// transparent pixmap for a display of `pixelRatio`.
[[nodiscard]] QPixmap glyphPixmap(const QPainterPath& path, const QColor& colour, int side,
                                  double pixelRatio);

// A chevron pointing left, for the BACK buttons of the pages that take the home page's place:
// `side` logical pixels square, white at 70 % opacity, for a display of `pixelRatio`.
[[nodiscard]] QPixmap backChevronPixmap(int side, double pixelRatio);

}  // namespace rovanta
