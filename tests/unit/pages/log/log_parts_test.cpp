#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "pages/log/log_glyphs.h"
#include "pages/log/log_row_delegate.h"
#include "pages/log/logoutput_page.h"

namespace rovanta {
namespace {

TEST(LogLevelStyleTest, EachLetterAndLevelHasItsColourAndIcon) {
    struct Case {
        const char* letter;
        std::optional<LogLevel> level;
        QRgb colour;
        LogGlyph icon;
    };
    const Case cases[] = {
        {"V", LogLevel::verbose, 0x4DFFFFFF, LogGlyph::textSnippet},
        {"D", LogLevel::debug, 0x8AFFFFFF, LogGlyph::portrait},
        {"I", LogLevel::info, 0xB3FFFFFF, LogGlyph::info},
        {"W", LogLevel::warning, 0xFFFFF176, LogGlyph::warning},
        {"E", LogLevel::error, 0xFFF44336, LogGlyph::error},
        {"WTF", LogLevel::wtf, 0xFFB71C1C, LogGlyph::securityUpdate},
        // Anything else is an unknown level: white with the person.
        {"", LogLevel::nothing, 0xFFFFFFFF, LogGlyph::person},
        {"w", std::nullopt, 0xFFFFFFFF, LogGlyph::person},
        {"WT", std::nullopt, 0xFFFFFFFF, LogGlyph::person},
        {"[E]", std::nullopt, 0xFFFFFFFF, LogGlyph::person},
    };
    for (const Case& c : cases) {
        const LogLevelStyle byLetter = logLevelStyle(std::string_view(c.letter));
        EXPECT_EQ(byLetter.colour.rgba(), c.colour) << c.letter;
        EXPECT_EQ(byLetter.icon, c.icon) << c.letter;
        if (c.level) {
            EXPECT_EQ(logLevelStyle(*c.level), byLetter) << c.letter;
        }
    }
}

// Points on the 24-unit grid the glyphs are drawn on: one inside the ink, one in a hole or beside
// it, so a hole that fills in or a part that goes missing shows.
TEST(LogGlyphTest, GlyphsFitTheirBoxAndKeepTheirHoles) {
    struct Case {
        LogGlyph glyph;
        QPointF ink;
        QPointF clear;
    };
    const Case cases[] = {
        {LogGlyph::textSnippet, {4, 12}, {12, 17.8}},    // the page's side; between the lines
        {LogGlyph::portrait, {12, 10}, {12, 6}},         // the head; above it in the frame
        {LogGlyph::info, {12, 4}, {12, 14}},             // the disc; the cut-out stem
        {LogGlyph::warning, {6, 19}, {12, 12}},          // a corner; the exclamation mark
        {LogGlyph::error, {6, 12}, {12, 10}},            // the disc; the exclamation mark
        {LogGlyph::securityUpdate, {6.5, 12}, {9, 10}},  // the handset's side; its screen
        {LogGlyph::person, {12, 7.5}, {12, 12.6}},       // the head; the neck's gap
        {LogGlyph::arrowDown, {12, 17}, {6, 6}},         // the arrow head; beside the shaft
        {LogGlyph::clearAll, {10, 12}, {10, 10}},        // a line; between two lines
        {LogGlyph::share, {17.5, 5.5}, {17.5, 12}},      // a node; between the two right nodes
    };
    // A square box and a wide one: the glyph is a square centred in it.
    const QRectF boxes[] = {{10, 20, 48, 48}, {0, 0, 96, 24}};
    for (const QRectF& box : boxes) {
        const double side = std::min(box.width(), box.height());
        const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
        auto at = [&](QPointF grid) { return origin + grid * (side / 24); };
        for (const Case& c : cases) {
            const QPainterPath path = logGlyphPath(c.glyph, box);
            const int id = static_cast<int>(c.glyph);
            EXPECT_FALSE(path.isEmpty()) << id;
            EXPECT_TRUE(box.adjusted(-0.01, -0.01, 0.01, 0.01).contains(path.boundingRect())) << id;
            EXPECT_TRUE(path.contains(at(c.ink))) << id;
            EXPECT_FALSE(path.contains(at(c.clear))) << id;
        }
    }
    EXPECT_TRUE(logGlyphPath(LogGlyph::info, QRectF(0, 0, 0, 10)).isEmpty());
}

TEST(LogRowGeometryTest, PartsSitSideBySideInsideTheCard) {
    struct Case {
        double width;
        int lines;
    };
    const Case cases[] = {{305, 1}, {305, 3}, {120, 2}, {20, 1}};
    const double titleLine = 15;
    const double subtitleLine = 12;
    for (const Case& c : cases) {
        const double height = logRowHeight(c.lines, titleLine, subtitleLine);
        const QRectF row(0, 40, c.width, height);
        const LogRowGeometry g = logRowGeometry(row, c.lines, titleLine, subtitleLine);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(g.card, row.adjusted(1, 1, -1, -1));
        EXPECT_GE(g.title.width(), 0);
        EXPECT_DOUBLE_EQ(g.title.width(), logTitleWidth(c.width));
        EXPECT_DOUBLE_EQ(g.title.height(), c.lines * titleLine);
        EXPECT_DOUBLE_EQ(g.subtitle.top(), g.title.bottom());
        EXPECT_DOUBLE_EQ(g.subtitle.height(), subtitleLine);
        EXPECT_DOUBLE_EQ(g.icon.center().y(), row.center().y());
        EXPECT_LE(g.letter.right(), g.title.left());
        if (c.width > 100) {
            // Letter, text and icon in a row, all within the card, the text filling the height.
            EXPECT_LE(g.title.right(), g.icon.left());
            EXPECT_TRUE(g.card.contains(g.letter));
            EXPECT_TRUE(g.card.contains(g.icon));
            EXPECT_TRUE(g.card.contains(g.title.united(g.subtitle)));
            EXPECT_GE(g.title.top(), g.card.top());
        }
    }
    EXPECT_DOUBLE_EQ(logRowHeight(3, titleLine, subtitleLine) - logRowHeight(1, titleLine, 12),
                     2 * titleLine);
    EXPECT_DOUBLE_EQ(logRowHeight(0, titleLine, 12), logRowHeight(1, titleLine, 12));
}

TEST(LogTitleLinesTest, MessagesWrapToThreeLinesAndTheRestIsElided) {
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const QString word = "connected";
    const double width = metrics.horizontalAdvance(word + " " + word) + 1;  // two words a line
    auto words = [&](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i) list << word;
        return list.join(' ');
    };
    struct Case {
        QString text;
        int lines;
        bool elided;
    };
    const Case cases[] = {
        {"", 1, false},
        {word, 1, false},
        {words(2), 1, false},
        {words(3), 2, false},
        {words(6), 3, false},
        {words(7), 3, true},
        // A byte list without blanks breaks anywhere.
        {QString(60, 'F'), 3, true},
    };
    for (const Case& c : cases) {
        const QStringList lines = logTitleLines(c.text, font, width, 3);
        ASSERT_EQ(lines.size(), c.lines) << c.text.toStdString();
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
        }
        EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), c.elided) << c.text.toStdString();
        if (!c.elided) {
            // Nothing is lost: the lines are the words of the message.
            EXPECT_EQ(lines.join(' ').simplified(), c.text) << c.text.toStdString();
        }
    }
}

TEST(LogScrollOffsetTest, ScrollEasesOutAndEndsAtTheTarget) {
    struct Case {
        Micros elapsed;
        Micros duration;
        double offset;
    };
    const Case cases[] = {
        {-5, 100, 100},   // not yet started
        {0, 100, 100},    // starts where it was
        {50, 100, 275},   // 1 - 0.5³ of the way: faster than linear
        {100, 100, 300},  // there at the end
        {900, 100, 300},  // and stays there
        {0, 0, 300},      // no duration: at once
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(logScrollOffset(100, 300, c.elapsed, c.duration), c.offset)
            << c.elapsed << "/" << c.duration;
    }
}

}  // namespace
}  // namespace rovanta
