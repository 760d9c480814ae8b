/*
 * Checks the navigation bar's hit-testing and easing functions directly, then clicks a shown bar.
 * The fixture collects reported indices in a vector. Bubble animation runs on virtual time, so
 * tests advance the loop to reach exact moments.
 */
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "ui/nav_bar.h"

namespace rovanta {
namespace {

TEST(NavBarGeometry, ItemsShareTheWidthAndTheBubbleEasesOut) {
    struct Case {
        double x;
        int item;
    };
    // Each item is 100 wide and owns its left edge but not its right: 100 gives item 1, while 400
    // is already outside and gives -1.
    const Case cases[] = {{-1, -1}, {0, 0}, {99.9, 0}, {100, 1}, {250, 2}, {399, 3}, {400, -1}};
    for (const Case& c : cases) EXPECT_EQ(navItemAt(400, 4, c.x), c.item) << c.x;
    EXPECT_DOUBLE_EQ(navItemCenterX(400, 4, 0), 50);
    EXPECT_DOUBLE_EQ(navItemCenterX(400, 4, 3), 350);
    EXPECT_DOUBLE_EQ(navEaseOut(0), 0);
    EXPECT_DOUBLE_EQ(navEaseOut(0.5), 0.875);  // most of the way after half the time
    EXPECT_DOUBLE_EQ(navEaseOut(2), 1);
}

class NavBarTest : public ::testing::Test {
protected:
    VirtualEventLoop loop;
    const CBLocalizations en = CBLocalizations::load("en");
    std::vector<int> changes;
    // Declared last so that the loop, strings and vector it uses are built before it and destroyed
    // after it.
    MyNavBar bar{en, loop, [this](int index) { changes.push_back(index); }};

    void SetUp() override {
        bar.resize(400, bar.height());
        bar.show();
    }
    void tapAt(int item) {
        // The width of 400 must match the resize in SetUp, or clicks land off-centre.
        QTest::mouseClick(&bar, Qt::LeftButton, {},
                          QPoint(static_cast<int>(navItemCenterX(400, 4, item)), bar.height() - 5));
    }
};

TEST_F(NavBarTest, MitAndTheSelectedItemRefuseATapAndReportNothing) {
    tapAt(3);
    tapAt(0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(bar.selectedIndex(), 0);
    EXPECT_DOUBLE_EQ(bar.bubbleX(), 50);
}

TEST_F(NavBarTest, ATappedItemIsReportedAtOnceAndTheBubbleArrivesIn300Ms) {
    tapAt(2);
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_EQ(bar.selectedIndex(), 2);
    EXPECT_DOUBLE_EQ(bar.bubbleX(), 50);
    loop.advanceBy(150 * kMillis);
    // Half of 300 ms gives 50 + 200 * 0.875 = 225.
    EXPECT_DOUBLE_EQ(bar.bubbleX(), 50 + 200 * navEaseOut(0.5));
    // Runs to 350 ms, past the end, so an overshoot would show.
    loop.advanceBy(200 * kMillis);
    EXPECT_DOUBLE_EQ(bar.bubbleX(), 250);
    // Nothing keeps ticking once the bubble has arrived.
    EXPECT_EQ(loop.pendingCount(), 0u);
}

}  // namespace
}  // namespace rovanta
