/*
 * Tests the parts around the window's content: the screen scale, the colour shades, the sliding of
 * pages, the bottom buttons and the title bar. The first three are checked as plain calculations
 * against worked values, the last two on real widgets with English texts. The scale is static
 * state, so what the SizeFit test sets last stays in force for tests that run later in the same
 * process.
 */
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include "base/localizations.h"
#include "ui/bottom_buttons.h"
#include "ui/size_fit.h"
#include "ui/slide_transition_x.h"
#include "ui/theme.h"
#include "ui/title_bar.h"

namespace rovanta {
namespace {

TEST(SizeFit, ScaleComesFromTheLongerSideInLogicalPixels) {
    struct Case {
        double width, height, ratio;
        double shortSide, longSide, scale;
    };
    // The sides are divided by the pixel ratio first, then the longer one by 800: 1800 / 2 = 900
    // and 900 / 800 = 1.125.
    const Case cases[] = {
        {540, 900, 1, 540, 900, 1.125},
        {1800, 1080, 2, 540, 900, 1.125},  // wider than tall: the width is the long side
        {600, 800, 1, 600, 800, 1.0},
        {800, 800, 1, 800, 800, 1.0},
    };
    for (const Case& c : cases) {
        TLSizeFit::initialize(c.width, c.height, c.ratio);
        EXPECT_DOUBLE_EQ(TLSizeFit::shortSide, c.shortSide);
        EXPECT_DOUBLE_EQ(TLSizeFit::longSide, c.longSide);
        EXPECT_DOUBLE_EQ(TLSizeFit::scale, c.scale);
        // The physical side is not divided by the ratio: in the second case it stays 1800 while
        // longSide is 900.
        EXPECT_DOUBLE_EQ(TLSizeFit::physicalLongSide, std::max(c.width, c.height));
    }
    // The last case left the scale at 1.0, so it is set again before px is checked.
    TLSizeFit::initialize(540, 900, 1);
    EXPECT_DOUBLE_EQ(px(40), 45.0);
    EXPECT_EQ(ipx(40), 45);
}

TEST(Theme, SwatchRunsFromLightToDarkAroundThePrimaryColour) {
    const MaterialColor swatch = createMaterialColor();
    EXPECT_EQ(swatch.primary.rgba(), 0xFF2F90FFu);
    // Shade 500 is the primary colour itself. Lower keys mix it towards white, higher ones darken
    // it: 900 is 0.6 of each channel, so 47, 144, 255 become 28, 86, 153, which is 0xFF1C5699.
    const std::pair<int, QRgb> expected[] = {
        {50, 0xFF8DC2FF},  {100, 0xFF82BCFF}, {200, 0xFF6DB1FF}, {300, 0xFF59A6FF},
        {400, 0xFF449BFF}, {500, 0xFF2F90FF}, {600, 0xFF2A82E5}, {700, 0xFF2673CC},
        {800, 0xFF2165B2}, {900, 0xFF1C5699},
    };
    ASSERT_EQ(swatch.shades.size(), std::size(expected));
    for (const auto& [key, rgba] : expected) {
        EXPECT_EQ(swatch.shade(key).rgba(), rgba) << key;
    }
}

TEST(SlideTransition, EnteringChildComesFromTheRightAndLeavingChildGoesLeft) {
    EXPECT_DOUBLE_EQ(slideOffsetX(400, 0.0, false), 400);
    EXPECT_DOUBLE_EQ(slideOffsetX(400, 0.25, false), 300);
    EXPECT_DOUBLE_EQ(slideOffsetX(400, 1.0, false), 0);
    // The leaving child rests at 1.0 and moves left as its value falls towards 0.
    EXPECT_DOUBLE_EQ(slideOffsetX(400, 0.25, true), -300);
    EXPECT_DOUBLE_EQ(slideOffsetX(400, 1.0, true), 0);
}

TEST(BottomButtons, ShowTranslatedLabelsAndReportTheirIndex) {
    const CBLocalizations en = CBLocalizations::load("en");
    std::vector<int> pressed;
    MyBottomButtonRow row(en, [&](int index) { pressed.push_back(index); });
    const QString labels[] = {"PARAMETERS", "DRIVE", "DATA", "DEBUG"};
    for (int i = 0; i < 4; ++i) {
        auto* button = row.findChild<MyBottomButton*>(QString("bottomButton%1").arg(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), labels[i]);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(pressed, (std::vector<int>{0, 1, 2, 3}));
}

TEST(TitleBar, AToolTakesTheMoveAreasRoomAndMovesNothingElse) {
    const CBLocalizations en = CBLocalizations::load("en");
    TitleBar plain(en), tooled(en);
    auto* tool = new QToolButton;
    tool->setText("Step");
    // The bar becomes the tool's parent and so deletes it with itself; no delete is needed here.
    tooled.addTool(tool);
    for (TitleBar* bar : {&plain, &tooled}) {
        bar->resize(540, 30);
        bar->show();
        QApplication::processEvents();
    }
    // A name that is not found gives an empty rectangle. The assertion on the title below keeps
    // two missing titles from comparing as equal.
    auto place = [](const TitleBar& bar, const char* name) {
        const QWidget* w = bar.findChild<QWidget*>(name);
        return w ? w->geometry() : QRect();
    };
    ASSERT_FALSE(place(plain, "titleText").isEmpty());
    EXPECT_EQ(place(tooled, "titleText"), place(plain, "titleText"));
    EXPECT_EQ(place(tooled, "titleIcon"), place(plain, "titleIcon"));
    // After the title, clear of it, and the window buttons where they were.
    EXPECT_EQ(tool->parentWidget(), &tooled);
    EXPECT_GT(tool->geometry().left(), place(plain, "titleText").right());
    std::vector<QRect> plainButtons, tooledButtons;
    // A button's geometry is relative to its parent. Adding the parent's position also reveals a
    // shift of the whole group within the bar.
    for (auto* b : plain.findChildren<WindowButton*>())
        plainButtons.push_back(b->geometry().translated(b->parentWidget()->pos()));
    for (auto* b : tooled.findChildren<WindowButton*>())
        tooledButtons.push_back(b->geometry().translated(b->parentWidget()->pos()));
    ASSERT_EQ(plainButtons.size(), 3u);
    EXPECT_EQ(tooledButtons, plainButtons);
}

}  // namespace
}  // namespace rovanta
