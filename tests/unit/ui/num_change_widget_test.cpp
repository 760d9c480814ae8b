/*
 * Tests a number entry with minus and plus buttons, from the parsing of its text to its size on
 * screen. The parser is called directly with single strings, while the widget tests drive real
 * clicks and key presses through an Entry. Its recorded onChanged calls are compared with the
 * value and the text, since the three can differ: a redraw by the owner changes the value without
 * a report, and unusable text changes only what is displayed.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "named_child.h"
#include "ui/num_change_widget.h"
#include "ui/size_fit.h"

namespace rovanta {
namespace {

TEST(NumChangeWidget, TextIsTakenOnlyAsAWholeSignedDecimalThatFitsThirtyTwoBits) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // The last accepted numbers are the two ends of the 32-bit range, and one step past either
    // gives nullopt rather than a clamped value. Leading zeros do not switch to octal, so "007" is
    // 7.
    const Case cases[] = {
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"12", 12},
        {"-3", -3},
        {"+4", 4},
        {"007", 7},
        {"1.5", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"0x10", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseNumEntry(c.text), c.value) << '"' << c.text << '"';
    }
}

// An entry whose onChanged calls are recorded.
struct Entry {
    explicit Entry(int value) : widget(value, [this](int v) { changes.push_back(v); }) {}

    // Declared before widget so that it is built first and destroyed last: the widget's callback
    // writes into it.
    std::vector<int> changes;
    NumChangeWidget widget;
};

TEST(NumChangeWidget, ButtonsStepByOneButMinusStopsAtZeroAndPlusAtTheLargestValue) {
    struct Case {
        int value;
        bool plus;
        int after;
        std::vector<int> changes;
    };
    // Minus is held at exactly 0, not below it: from -3 it goes on to -4. At INT32_MAX and
    // INT32_MIN a further step would overflow. A held button also reports nothing, hence the empty
    // lists.
    const Case cases[] = {
        {0, false, 0, {}},
        {0, true, 1, {1}},
        {7, false, 6, {6}},
        {-3, false, -4, {-4}},
        {INT32_MAX, true, INT32_MAX, {}},
        {INT32_MIN, false, INT32_MIN, {}},
    };
    for (const Case& c : cases) {
        Entry entry(c.value);
        QTest::mouseClick(c.plus ? namedChild<QPushButton>(entry.widget, "plusButton")
                                 : namedChild<QPushButton>(entry.widget, "minusButton"),
                          Qt::LeftButton);
        EXPECT_EQ(entry.widget.value(), c.after) << c.value << (c.plus ? " +" : " -");
        EXPECT_EQ(entry.changes, c.changes) << c.value << (c.plus ? " +" : " -");
        EXPECT_EQ(entry.widget.input()->text(), QString::number(c.after));
    }
}

TEST(NumChangeWidget, TypingAValidIntegerChangesTheValueAndKeepsTheTextAsTyped) {
    Entry entry(5);
    QLineEdit* input = entry.widget.input();
    input->selectAll();
    QTest::keyClicks(input, "12");
    // Each keystroke that leaves a valid number is reported: the 1 replaces the selected 5, then
    // the 2 makes it 12.
    EXPECT_EQ(entry.changes, (std::vector<int>{1, 12}));
    EXPECT_EQ(entry.widget.value(), 12);

    // Clearing or typing what is no integer changes nothing and leaves the text for the next
    // redraw.
    entry.changes.clear();
    input->selectAll();
    QTest::keyClick(input, Qt::Key_Backspace);
    EXPECT_EQ(input->text(), QString());
    QTest::keyClicks(input, "-");
    EXPECT_TRUE(entry.changes.empty());
    EXPECT_EQ(input->text(), QString("-"));
    EXPECT_EQ(entry.widget.value(), 12);

    // Backspace removes the lone minus. The "+" parses to nothing, so only "+4" is reported, and
    // the text is not rewritten as "4".
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, "+4");
    EXPECT_EQ(entry.changes, (std::vector<int>{4}));
    EXPECT_EQ(input->text(), QString("+4"));
}

TEST(NumChangeWidget, OwnersRedrawShowsItsValueWithoutReportingAChange) {
    Entry entry(3);
    QLineEdit* input = entry.widget.input();
    input->selectAll();
    QTest::keyClicks(input, "abc");
    ASSERT_EQ(input->text(), QString("abc"));

    // The value is already 3, yet the text must still be replaced: skipping equal values here
    // would leave "abc" on display.
    entry.widget.setValue(3);
    EXPECT_EQ(input->text(), QString("3"));
    entry.widget.setValue(14);
    EXPECT_EQ(input->text(), QString("14"));
    EXPECT_EQ(entry.widget.value(), 14);
    EXPECT_TRUE(entry.changes.empty());
    // The step starts from the 14 set by the owner, and unlike setValue it reports.
    entry.widget._addNum();
    EXPECT_EQ(entry.changes, (std::vector<int>{15}));
}

TEST(NumChangeWidget, BoxKeepsItsHeightWhileTheRowScalesWithTheScreen) {
    // The scale is shared static state, so it is put back at once for other tests. The sizes
    // checked below must therefore have been fixed while the entry was constructed.
    const double scale = TLSizeFit::scale;
    TLSizeFit::scale = 1.125;  // a 540 × 900 window
    Entry entry(0);
    TLSizeFit::scale = scale;

    EXPECT_EQ(entry.widget.height(), 23);
    EXPECT_EQ(namedChild<QPushButton>(entry.widget, "minusButton")->size(), QSize(35, 23));
    EXPECT_EQ(namedChild<QPushButton>(entry.widget, "plusButton")->size(), QSize(35, 23));
    EXPECT_EQ(entry.widget.input()->width(), 48);
    EXPECT_EQ(entry.widget.width(), 35 + 48 + 35);
    for (QPushButton* b : {namedChild<QPushButton>(entry.widget, "minusButton"),
                           namedChild<QPushButton>(entry.widget, "plusButton")}) {
        EXPECT_EQ(b->font().pixelSize(), 16);
        EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }
    EXPECT_EQ(namedChild<QPushButton>(entry.widget, "minusButton")->text(), QString("-"));
    EXPECT_EQ(namedChild<QPushButton>(entry.widget, "plusButton")->text(), QString("+"));
    EXPECT_FALSE(entry.widget.input()->hasFrame());
    EXPECT_EQ(entry.widget.input()->alignment(), Qt::AlignCenter);

    // The rectangle is inset by half the 0.5 line width, 0.25 on each side, so a line drawn along
    // it stays inside the box: 118 - 0.5 = 117.5 and 23 - 0.5 = 22.5.
    EXPECT_EQ(numChangeBorderRect(QSizeF(118, 23), 0.5), QRectF(0.25, 0.25, 117.5, 22.5));
}

}  // namespace
}  // namespace rovanta
