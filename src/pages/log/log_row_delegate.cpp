/*
 * Measures and paints the rows of the debug log. logTitleLines() breaks a message into lines;
 * their count sets the row's height in sizeHint() and the place of its parts in paint(), so both
 * must break the text at the same width, which they take from the view's viewport. The counts are
 * cached by record number, because the view asks for heights far more often than it paints.
 * paint() breaks the text again, which costs something only for the rows being painted. All the
 * cached counts go when the width changes, and the oldest go through forgetBefore().
 */
#include "pages/log/log_row_delegate.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "pages/log/log_glyphs.h"
#include "pages/log/log_list_model.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

// kMargin and kCardRadius are used as they stand, while the sizes marked px are first scaled by
// px() or ipx(). A new size has to be treated the same way in logTitleWidth(), logRowHeight() and
// logRowGeometry().
constexpr double kMargin = 1;  // around the card
constexpr double kCardRadius = 5;
constexpr double kPaddingX = 6;                    // px, inside the card
constexpr double kPaddingY = 4;                    // px
constexpr double kLetterWidth = 30;                // px, room for "WTF"
constexpr double kIconSide = 16;                   // px
constexpr double kGap = 6;                         // px, between letter, text and icon
constexpr int kLetterPixels = 12;                  // px
constexpr int kTitlePixels = 12;                   // px
constexpr int kSubtitlePixels = 10;                // px
const QColor kTimestampColour(255, 255, 255, 61);  // white at 24 %
const QColor kHoverColour(255, 255, 255, 10);

QFont pixelFont(int designPixels, bool bold) {
    QFont f;
    // Qt accepts only pixel sizes above 0, so a size that scales down to 0 becomes 1.
    f.setPixelSize(std::max(1, ipx(designPixels)));
    f.setBold(bold);
    return f;
}

}  // namespace

double logTitleWidth(double rowWidth) {
    // With px() at a scale of 1 this is 2 + 12 + 30 + 16 + 12 = 72, so a row 280 wide leaves 208
    // for the message. The sum has to match the parts placed in logRowGeometry(), otherwise the
    // text would run into the icon or stop short of it.
    const double used =
        2 * kMargin + 2 * px(kPaddingX) + px(kLetterWidth) + px(kIconSide) + 2 * px(kGap);
    return std::max(0.0, rowWidth - used);
}

// Adds up margins, padding, message lines and the time stamp's line. At a scale of 1, three lines
// of 15 and a time stamp of 12 give 2 + 8 + 45 + 12 = 67. An empty message still takes the height
// of one line.
double logRowHeight(int titleLines, double titleLineHeight, double subtitleLineHeight) {
    return 2 * kMargin + 2 * px(kPaddingY) + std::max(1, titleLines) * titleLineHeight +
           subtitleLineHeight;
}

// Works from the outside in: card, padded inner area, then the letter at the left, the icon at the
// right and the text between them.
LogRowGeometry logRowGeometry(const QRectF& row, int titleLines, double titleLineHeight,
                              double subtitleLineHeight) {
    LogRowGeometry g;
    g.card = row.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QRectF inner =
        g.card.adjusted(px(kPaddingX), px(kPaddingY), -px(kPaddingX), -px(kPaddingY));
    const double textHeight = std::max(1, titleLines) * titleLineHeight + subtitleLineHeight;
    // In a row as high as logRowHeight() asks for, the text fills the inner area and this offset
    // is 0. Extra height is split above and below; in a row that is too low the text starts at the
    // padding and runs over the bottom, not the top.
    const double textTop = inner.top() + std::max(0.0, (inner.height() - textHeight) / 2);
    g.letter = QRectF(inner.left(), inner.top(), px(kLetterWidth), inner.height());
    const double side = px(kIconSide);
    g.icon = QRectF(inner.right() - side, inner.center().y() - side / 2, side, side);
    const double titleLeft = g.letter.right() + px(kGap);
    // At a scale of 1 the title starts at 43 from the row's left edge and ends at its width less
    // 29, one gap of 6 before the icon, which starts at its width less 23.
    const double titleWidth = logTitleWidth(row.width());
    g.title = QRectF(titleLeft, textTop, titleWidth, std::max(1, titleLines) * titleLineHeight);
    g.subtitle = QRectF(titleLeft, g.title.bottom(), titleWidth, subtitleLineHeight);
    return g;
}

QStringList logTitleLines(const QString& text, const QFont& font, double width, int maxLines) {
    if (text.isEmpty() || maxLines < 1)
        return {QString()};
    const QFontMetricsF metrics(font);
    // Too narrow to lay anything out: breaking at this width could give a line per character, so
    // the message becomes one elided line.
    if (width < 1)
        return {metrics.elidedText(text, Qt::ElideRight, 0)};
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // This test stands before the line gets its width, because the last allowed line needs
        // only its start: the rest of the message is elided from there. With `maxLines` 3 it holds
        // at the third line, with 1 at the first, so no wrapping is done at all.
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest, cut with an ellipsis when it does not fit.
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // textLength() is known only once the line has its width, so the width comes first.
        // Trimming drops the space at which the line was wrapped.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Callers count the lines to get a height, so there has to be at least one.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The view is also the QObject parent and so deletes the delegate. The fonts are made once and
// stay as they are, which is why the cached line counts need no font in their key.
LogRowDelegate::LogRowDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view),
      _view(view),
      _letterFont(pixelFont(kLetterPixels, true)),
      _titleFont(pixelFont(kTitlePixels, false)),
      _subtitleFont(pixelFont(kSubtitlePixels, false)) {}

double LogRowDelegate::rowWidth() const {
    return _view ? _view->viewport()->width() : 0;
}

// Looks the line count up by record number, not by row, because rows shift when old records are
// trimmed: record 120 moves from row 20 to row 10 when ten rows go, and its count still holds.
// _measuredWidth starts at -1, so the first call always takes over the real width.
int LogRowDelegate::titleLineCount(const QModelIndex& index) const {
    const double width = rowWidth();
    if (width != _measuredWidth) {
        _lineCounts.clear();
        _measuredWidth = width;
    }
    const auto number = index.data(LogListModel::numberRole).toULongLong();
    auto it = _lineCounts.find(number);
    if (it == _lineCounts.end()) {
        const auto lines = logTitleLines(index.data(Qt::DisplayRole).toString(), _titleFont,
                                         logTitleWidth(width), kMaxTitleLines);
        it = _lineCounts.emplace(number, static_cast<int>(lines.size())).first;
    }
    return it->second;
}

// The map is ordered by number, so the forgotten records form its front: with `oldest` 110, record
// 109 goes and 110 stays.
void LogRowDelegate::forgetBefore(std::uint64_t oldest) {
    _lineCounts.erase(_lineCounts.begin(), _lineCounts.lower_bound(oldest));
}

QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Line spacings can be fractions; rounding the sum up keeps the last line from being cut off.
    const double height =
        logRowHeight(titleLineCount(index), QFontMetricsF(_titleFont).lineSpacing(),
                     QFontMetricsF(_subtitleFont).lineSpacing());
    return {static_cast<int>(rowWidth()), static_cast<int>(std::ceil(height))};
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const QString level = index.data(LogListModel::levelRole).toString();
    const LogLevelStyle style = logLevelStyle(level.toStdString());
    const QFontMetricsF titleMetrics(_titleFont);
    const QFontMetricsF subtitleMetrics(_subtitleFont);
    // Broken at the width the row's height was measured for, so the lines fill the row.
    const QStringList lines = logTitleLines(index.data(Qt::DisplayRole).toString(), _titleFont,
                                            logTitleWidth(rowWidth()), kMaxTitleLines);
    const LogRowGeometry g =
        logRowGeometry(QRectF(option.rect), static_cast<int>(lines.size()),
                       titleMetrics.lineSpacing(), subtitleMetrics.lineSpacing());
    // The view paints its other rows with the same painter, so pen, brush, font and render hint
    // are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(kHoverColour);
        painter->drawRoundedRect(g.card, kCardRadius, kCardRadius);
    }
    painter->setPen(style.colour);
    painter->setFont(_letterFont);
    painter->drawText(g.letter, Qt::AlignLeft | Qt::AlignVCenter, level);
    painter->setFont(_titleFont);
    QRectF line = g.title;
    // g.title spans all the lines, so a rectangle one line high steps down through it. It uses the
    // spacing given to logRowGeometry(), so the last line ends where the time stamp begins.
    // Qt::TextSingleLine keeps a line break inside the text from adding a line that was not
    // measured.
    line.setHeight(titleMetrics.lineSpacing());
    for (const QString& text : lines) {
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        line.translate(0, titleMetrics.lineSpacing());
    }
    painter->setPen(kTimestampColour);
    painter->setFont(_subtitleFont);
    painter->drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      subtitleMetrics.elidedText(index.data(LogListModel::timestampRole).toString(),
                                                 Qt::ElideRight, g.subtitle.width()));
    // The glyph is a filled outline; a pen would thicken it and narrow its holes.
    painter->setPen(Qt::NoPen);
    painter->setBrush(style.colour);
    painter->drawPath(logGlyphPath(style.icon, g.icon));
    painter->restore();
}

}  // namespace rovanta
