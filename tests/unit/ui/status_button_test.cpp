/*
 * Tests the square button that shows the motor's state as a word and a picture. The fixture builds
 * buttons that share one recording notifier and one press counter, so a test can follow a call of
 * updateStatus to its toast, its log line and the new face. The debug log outlives a single test,
 * so it is cleared before and after each one. The placing of the word is checked apart, without a
 * widget.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "base/localizations.h"
#include "log_lines.h"
#include "recording_notifier.h"
#include "records/debug_logger.h"
#include "ui/status_button.h"

namespace rovanta {
namespace {

using Notice = RecordingNotifier::Notice;
using Kind = RecordingNotifier::Kind;

// This is 84.375, while the widget's side is a whole number of pixels: the click test expects 84.
constexpr double kSize = 75 * 1.125;

struct StatusButtonTest : ::testing::Test, protected LogLineChecks {
    StatusButtonTest() {
        // The transition message is looked for at level "I", so a stricter level left by another
        // test would hide it.
        DebugLogger::resetLevel(LogLevel::info);
        DebugLogger::clear();
    }
    ~StatusButtonTest() override { DebugLogger::clear(); }

    // The press callback captures the fixture, so a button must not outlive it.
    std::unique_ptr<StatusButton> button(double status, const char* locale = "en") {
        return std::make_unique<StatusButton>(
            status, kSize, [this] { ++presses; }, CBLocalizations::load(locale), notifier);
    }

    RecordingNotifier notifier;
    int presses = 0;
};

TEST_F(StatusButtonTest, EveryStateCodeShowsItsWordAndPictureInBothLanguages) {
    const char* idle = "assets/ic_kongxian@1x.png";
    const char* align = "assets/ic_jiaozhun@1x.png";
    const char* start = "assets/ic_qidong@1x.png";
    const char* run = "assets/ic_yunxing@1x.png";
    const char* stop = "assets/ic_tingzhi@1x.png";
    const char* fault = "assets/ic_yichang@1x.png";
    struct Case {
        double code;
        const char* chinese;
        const char* english;
        const char* icon;
    };
    // Codes 0 to 18 are known. Any other value here is UNKNOWN with the fault picture, and a
    // fraction is not rounded: 6.5 is neither RUN nor STOP. Word and picture are chosen
    // separately: 12 says WAIT but shares the idle picture, and 5 differs from 3 only in Chinese.
    const Case cases[] = {
        {0, "空闲", "IDLE", idle},      {1, "对齐", "ALIGN", align},
        {2, "对齐", "ALIGN", align},    {3, "启动", "START", start},
        {4, "启动", "START", start},    {5, "开启", "START", start},
        {6, "运行", "RUN", run},        {7, "停止", "STOP", stop},
        {8, "停止", "STOP", stop},      {9, "停止", "STOP", stop},
        {10, "异常", "FAULT", fault},   {11, "异常", "FAULT", fault},
        {12, "等待", "WAIT", idle},     {13, "充电", "CHARGE", start},
        {14, "校准", "CALIB", align},   {15, "对齐", "ALIGN", align},
        {16, "充电", "CHARGE", start},  {17, "校准", "CALIB", align},
        {18, "清除", "CLEAR", idle},    {-1, "未知", "UNKNOWN", fault},
        {19, "未知", "UNKNOWN", fault}, {6.5, "未知", "UNKNOWN", fault},
    };
    for (const Case& c : cases) {
        auto english = button(c.code, "en");
        auto chinese = button(c.code, "zh");
        EXPECT_EQ(english->text(), QString::fromUtf8(c.english)) << c.code;
        EXPECT_EQ(chinese->text(), QString::fromUtf8(c.chinese)) << c.code;
        EXPECT_EQ(english->iconName(), QString::fromUtf8(c.icon)) << c.code;
        EXPECT_EQ(chinese->iconName(), QString::fromUtf8(c.icon)) << c.code;
    }
}

TEST_F(StatusButtonTest, StateChangeIsToastedAndLoggedAndThenShown) {
    struct Case {
        const char* locale;
        double from, to;
        const char* message;
        const char* shown;
        const char* icon;
    };
    const Case cases[] = {
        {"en", 0, 6, "Motor state transition from IDLE to RUN", "RUN", "assets/ic_yunxing@1x.png"},
        {"zh", 10, 0, "电机状态从异常转到空闲", "空闲", "assets/ic_kongxian@1x.png"},
        {"en", 19, 3, "Motor state transition from UNKNOWN to START", "START",
         "assets/ic_qidong@1x.png"},
    };
    for (const Case& c : cases) {
        // The notifier and the log serve all cases, and the check below wants exactly one notice,
        // so both are emptied first.
        notifier.clear();
        DebugLogger::clear();
        auto b = button(c.from, c.locale);
        b->updateStatus(c.to);
        EXPECT_EQ(notifier.notices, (std::vector<Notice>{{Kind::info, c.message}})) << c.message;
        EXPECT_TRUE(logged("I", c.message)) << c.message;
        EXPECT_EQ(b->status(), c.to);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(b->iconName(), QString::fromUtf8(c.icon));
    }
}

TEST_F(StatusButtonTest, TheStateAlreadyShownIsNoTransition) {
    auto b = button(6);
    b->updateStatus(6);
    EXPECT_TRUE(notifier.notices.empty());
    // The log is checked as well as the toasts, since a transition goes to both.
    EXPECT_EQ(loggedCount("Motor state transition from RUN to RUN"), 0);
    EXPECT_EQ(b->text(), QString("RUN"));
}

TEST_F(StatusButtonTest, AClickAnywhereOnTheSquareCallsOnPressedInEveryState) {
    auto b = button(10);
    const int side = b->width();
    EXPECT_EQ(side, 84);
    EXPECT_EQ(b->height(), side);
    // Points near two opposite corners and the middle: an area that took clicks on the word or
    // picture alone would miss the corners.
    for (const QPoint at : {QPoint(1, 1), QPoint(side / 2, side / 2), QPoint(side - 2, side - 2)}) {
        QTest::mouseClick(b.get(), Qt::LeftButton, {}, at);
    }
    // A change of state must leave the callback in place: three presses before it and one after,
    // in a third corner, make four.
    b->updateStatus(0);
    QTest::mouseClick(b.get(), Qt::LeftButton, {}, QPoint(side - 2, 1));
    EXPECT_EQ(presses, 4);
}

TEST(StatusButtonGeometry, WordIsCentredBelowTheTopInset) {
    struct Case {
        double size, lineHeight;
        double top;
    };
    // The inset is size × 1.7 / 5; the word is centred in what is left below it.
    const Case cases[] = {
        {75, 15, 25.5 + (75 - 25.5 - 15) / 2},
        {100, 20, 34 + (100 - 34 - 20) / 2},
    };
    for (const Case& c : cases) {
        // For size 75 the inset is 25.5, leaving 49.5. The 15 high word leaves 34.5 over, half of
        // it above the word, so the top is 25.5 + 17.25 = 42.75. For size 100 it is 34 + 23 = 57.
        const QRectF box = statusTextRect(c.size, c.lineHeight);
        EXPECT_DOUBLE_EQ(box.top(), c.top);
        EXPECT_DOUBLE_EQ(box.height(), c.lineHeight);
        // The box spans the button's full width, whatever the length of the word.
        EXPECT_DOUBLE_EQ(box.left(), 0);
        EXPECT_DOUBLE_EQ(box.width(), c.size);
    }
}

}  // namespace
}  // namespace rovanta
