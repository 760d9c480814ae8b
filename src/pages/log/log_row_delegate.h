#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <cstdint>
#include <map>

class QAbstractItemView;

namespace rovanta {

// Where the parts of one dense row of the debug log sit inside the row's rectangle: the rounded
// card 1 pixel inside, the level letter at the start, the message lines and the time stamp
// below them in the middle, and the level's icon at the end, centred on the card's height.
struct LogRowGeometry {
    QRectF card;
    QRectF letter;
    QRectF title;     // all the message's lines
    QRectF subtitle;  // the time stamp's one line
    QRectF icon;
};

// `titleLineHeight` and `subtitleLineHeight` are the line heights of the two fonts. A row too
// narrow for its parts gets an empty title rather than one of negative width.
[[nodiscard]] LogRowGeometry logRowGeometry(const QRectF& row, int titleLines,
                                            double titleLineHeight, double subtitleLineHeight);
// The height of a row with `titleLines` lines of message.
[[nodiscard]] double logRowHeight(int titleLines, double titleLineHeight,
                                  double subtitleLineHeight);
// The width left for the message in a row `rowWidth` wide.
[[nodiscard]] double logTitleWidth(double rowWidth);

// The message broken into at most `maxLines` lines of `width` pixels, at word boundaries where it
// can and anywhere where it must; what does not fit ends the last line with an ellipsis. An empty
// message is one empty line.
[[nodiscard]] QStringList logTitleLines(const QString& text, const QFont& font, double width,
                                        int maxLines);

// Paints the rows of LogListModel. Rows differ in height by their count of message lines, which
// is measured once per record and width: a list of thousands lays out on each refresh, so its
// row heights must cost a lookup. GUI thread.
class LogRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxTitleLines = 3;

    explicit LogRowDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;

    // Forgets the measured heights of records numbered below `oldest` (trimmed or cleared).
    void forgetBefore(std::uint64_t oldest);
    [[nodiscard]] const QFont& titleFont() const { return _titleFont; }

private:
    [[nodiscard]] double rowWidth() const;
    [[nodiscard]] int titleLineCount(const QModelIndex& index) const;

    QAbstractItemView* _view;
    QFont _letterFont;
    QFont _titleFont;
    QFont _subtitleFont;
    mutable std::map<std::uint64_t, int> _lineCounts;  // by record number
    mutable double _measuredWidth = -1;                // the row width _lineCounts hold for
};

}  // namespace rovanta
