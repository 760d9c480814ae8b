/*
 * Tables of rectangles go through the functions that size and place a window and the handles at
 * its sides, and the results are compared exactly. fitWindowSize() scales the 540 × 900 design
 * into an available area; placeWindow() and followScreen() report that fitted size, which also
 * serves as the minimum, next to the geometry and the maximised flag. Screens are passed in as
 * plain rectangles, so the results do not depend on the display the tests run on. The one piece of
 * shared state is the static scale of TLSizeFit, which the test that changes it sets back at its
 * end.
 */
#include <gtest/gtest.h>

#include "ui/side_handle.h"
#include "ui/size_fit.h"
#include "ui/window_placement.h"

namespace rovanta {
namespace {

// Available areas in logical pixels, as Qt gives them: the screen less its panels, divided by
// the screen's scale.
TEST(WindowPlacement, TheDesignSizeWhereTheScreenHoldsItOtherwiseTheLargestOfItsShape) {
    struct Case {
        const char* screen;
        QRect available;
        QSize fitted;
    };
    // The tighter side sets the scale and the other side is rounded down: 768 / 900 × 540 is 460.8
    // and gives 460, while a width of 500 gives 900 × 500 / 540 = 833.3, so 833. Even one missing
    // pixel of height costs width, since 899 / 900 × 540 = 539.4.
    const Case cases[] = {
        {"1280 × 1024 at 100 %", {0, 0, 1280, 1024}, {540, 900}},
        {"exactly 540 × 900", {0, 0, 540, 900}, {540, 900}},
        {"1366 × 768 at 100 %", {0, 0, 1366, 768}, {460, 768}},  // 768 / 900 of each side
        {"1366 × 768 less a 40-pixel task bar", {0, 0, 1366, 728}, {436, 728}},
        {"1920 × 1080 at 125 %", {0, 0, 1536, 864}, {518, 864}},
        {"1920 × 1080 at 150 %", {0, 0, 1280, 720}, {432, 720}},
        {"2560 × 1440 at 200 %", {0, 0, 1280, 720}, {432, 720}},
        {"a portrait screen too narrow", {0, 0, 500, 1600}, {500, 833}},
        {"one pixel short in height", {0, 0, 1920, 899}, {539, 899}},
    };
    for (const Case& c : cases) {
        const QSize fitted = fitWindowSize(c.available);
        EXPECT_EQ(fitted, c.fitted) << c.screen;
        EXPECT_LE(fitted.width(), std::max(540, c.available.width())) << c.screen;
        EXPECT_LE(fitted.height(), std::max(900, c.available.height())) << c.screen;
    }
}

TEST(WindowPlacement, TheFittedSizeScalesEveryDesignSizeAlike) {
    // The size fitting takes its scale from the fitted window's longer side: a 1366 × 768 laptop
    // draws every px at 768 / 800 of a pixel, 15 % less than the design's 1.125.
    const QSize fitted = fitWindowSize({0, 0, 1366, 768});
    // The fitted window is 460 × 768, so the scale is 768 / 800 = 0.96 and 320 px become 307.2.
    TLSizeFit::initialize(fitted.width(), fitted.height(), 1);
    EXPECT_DOUBLE_EQ(TLSizeFit::scale, 0.96);
    EXPECT_DOUBLE_EQ(px(320), 307.2);
    // The scale is static and outlives this test, so it goes back to the design's 900 / 800 =
    // 1.125 for whatever runs later in the same process.
    TLSizeFit::initialize(540, 900, 1);
}

TEST(WindowPlacement, OpensWhereItWasLeftOnAScreenThatIsStillThereClampedIntoIt) {
    const QRect left{0, 0, 1920, 1040};     // a 1920 × 1080 with a 40-pixel task bar below
    const QRect right{1920, 0, 1366, 768};  // a laptop to its right
    const std::vector<QRect> both{left, right};
    struct Case {
        const char* what;
        std::optional<StoredWindow> stored;
        std::vector<QRect> screens;
        // Expected result in order: index of the chosen screen, its fitted size, the window's
        // geometry, and whether it opens maximised.
        WindowPlacement placed;
        int primary = 0;
    };
    // Centring halves the free space: (1920 - 540) / 2 = 690 and (1040 - 900) / 2 = 70, and on the
    // laptop 1920 + (1366 - 460) / 2 = 2373. A stored window goes to the screen holding most of
    // it: from 1800 with a width of 500, 380 of its columns lie on the laptop and 120 on the left
    // screen. Its size is first brought between the fitted size and the available area, then it is
    // moved inside, so a height of 900 stored at y 300 ends at 1040 - 900 = 140.
    const Case cases[] = {
        {"nothing stored: centred on the primary screen at the design size",
         std::nullopt,
         both,
         {0, {540, 900}, {690, 70, 540, 900}, false}},
        {"stored on the primary screen: as it was",
         StoredWindow{{100, 50, 700, 950}, false},
         both,
         {0, {540, 900}, {100, 50, 700, 950}, false}},
        {"stored maximised: its normal geometry, maximised again",
         StoredWindow{{100, 50, 700, 950}, true},
         both,
         {0, {540, 900}, {100, 50, 700, 950}, true}},
        {"partly below the task bar: moved up into the available area",
         StoredWindow{{100, 300, 540, 900}, false},
         both,
         {0, {540, 900}, {100, 140, 540, 900}, false}},
        {"stored on the laptop: there, at the laptop's fitted size",
         StoredWindow{{2000, 0, 540, 900}, false},
         both,
         {1, {460, 768}, {2000, 0, 540, 768}, false}},
        {"mostly on the laptop: on the laptop, moved wholly onto it",
         StoredWindow{{1800, 10, 500, 700}, false},
         both,
         {1, {460, 768}, {1920, 0, 500, 768}, false}},
        {"the laptop is gone: centred on the primary screen at the fitted size",
         StoredWindow{{2000, 0, 540, 768}, false},
         {left},
         {0, {540, 900}, {690, 70, 540, 900}, false}},
        {"the laptop is gone, maximised: maximised on the primary screen",
         StoredWindow{{2000, 0, 540, 768}, true},
         {left},
         {0, {540, 900}, {690, 70, 540, 900}, true}},
        {"a window larger than the screen: shrunk to the available area",
         StoredWindow{{-50, -50, 3000, 2000}, false},
         both,
         {0, {540, 900}, {0, 0, 1920, 1040}, false}},
        {"smaller than the minimum: grown to it",
         StoredWindow{{100, 100, 300, 400}, false},
         both,
         {0, {540, 900}, {100, 100, 540, 900}, false}},
        {"a second screen as the primary",
         std::nullopt,
         both,
         {1, {460, 768}, {2373, 0, 460, 768}, false},
         1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeWindow(c.stored, c.screens, c.primary), c.placed) << c.what;
}

TEST(WindowPlacement, FollowsAScreenOfAnotherSizeOrScale) {
    struct Case {
        const char* what;
        QRect geometry;
        bool maximised;
        QRect available;
        WindowPlacement placed;
    };
    // A window whose size already suits the screen is not moved, even when its right edge at 1700
    // + 540 = 2240 lies beyond 1920; clamping it would pull it away during a drag. When the size
    // has to shrink the window is moved in too: 900 becomes 720 and y goes from 100 to 0, while
    // the width of 540 stays, being above the minimum of 432. A maximised geometry passes through
    // untouched, with the fitted size still worked out for the new screen.
    const Case cases[] = {
        {"onto a large screen: stays",
         {100, 100, 540, 900},
         false,
         {0, 0, 1920, 1200},
         {0, {540, 900}, {100, 100, 540, 900}, false}},
        {"being dragged across, partly off: stays",
         {1700, 100, 540, 900},
         false,
         {0, 0, 1920, 1200},
         {0, {540, 900}, {1700, 100, 540, 900}, false}},
        {"the screen turns to 150 %: fitted and moved in",
         {100, 100, 540, 900},
         false,
         {0, 0, 1280, 720},
         {0, {432, 720}, {100, 0, 540, 720}, false}},
        {"from a laptop to a large screen: grown to the design size",
         {10, 10, 460, 768},
         false,
         {0, 0, 1920, 1200},
         {0, {540, 900}, {10, 10, 540, 900}, false}},
        {"maximised: the system keeps it",
         {0, 0, 1366, 768},
         true,
         {0, 0, 1280, 720},
         {0, {432, 720}, {0, 0, 1366, 768}, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(followScreen(c.geometry, c.maximised, c.available), c.placed) << c.what;
}

TEST(SideHandle, HangsAtItsEdgeAndAtTheInnerEdgeOfItsOpenPage) {
    const QSize page{1600, 900};
    const QSize handle{24, 120};
    struct Case {
        const char* what;
        int side;
        int openSide;
        int panelWidth;
        QRect rect;
    };
    // Sides are 0 for left and 1 for right, and an openSide of -1 means that no page is open. The
    // right handle starts at 1600 - 24 = 1576 and moves in by the panel's width when its own page
    // opens: 1600 - 506 - 24 = 1070. A page open on the other side leaves a handle where it was.
    // The y of 615 puts the handle's middle at 675, three quarters of the way down the page.
    const Case cases[] = {
        {"left, all closed", 0, -1, 0, {0, 615, 24, 120}},
        {"right, all closed", 1, -1, 0, {1576, 615, 24, 120}},
        {"left, its page open", 0, 0, 315, {315, 615, 24, 120}},
        {"right, its page open", 1, 1, 506, {1070, 615, 24, 120}},
        {"left, the right page open: stays", 0, 1, 506, {0, 615, 24, 120}},
        {"right, the left page open: stays", 1, 0, 315, {1576, 615, 24, 120}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sideHandleRect(c.side, page, handle, c.openSide, c.panelWidth), c.rect) << c.what;
}

}  // namespace
}  // namespace rovanta
