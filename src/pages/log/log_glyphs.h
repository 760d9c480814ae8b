#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <string_view>

#include "records/debug_logger.h"

namespace rovanta {

// The small pictures of the debug log page: one per level, and those of its round buttons.
enum class LogGlyph {
    textSnippet,     // verbose: a page with lines of text, in outline
    portrait,        // debug: a framed head and shoulders
    info,            // info: an information sign
    warning,         // warning: a triangle with an exclamation mark
    error,           // error: a round sign with an exclamation mark
    securityUpdate,  // wtf: a handset with an exclamation mark
    person,          // any other level: head and shoulders
    arrowDown,       // scroll to the newest record
    clearAll,        // three stacked lines
    share,
};

// The glyph as a filled outline (holes cut out), fitted into the largest square centred in `box`.
[[nodiscard]] QPainterPath logGlyphPath(LogGlyph glyph, const QRectF& box);

// How a level shows: the colour of its letter, message and icon, and the icon.
struct LogLevelStyle {
    QColor colour;
    LogGlyph icon;
    friend bool operator==(const LogLevelStyle&, const LogLevelStyle&) = default;
};

// By a record's level letter ("V", "D", "I", "W", "E", "WTF"); any other text, the empty one
// included, shows in white with the person.
[[nodiscard]] LogLevelStyle logLevelStyle(std::string_view letter);
// By the logger's threshold; `nothing` shows as an unknown level.
[[nodiscard]] LogLevelStyle logLevelStyle(LogLevel level);

}  // namespace rovanta
