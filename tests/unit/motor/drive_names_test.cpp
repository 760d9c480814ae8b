/*
 * Checks the lookups that turn the drive's state and fault numbers into texts and icons for the
 * interface. A state code leads straight to a name, while fault flags first pass through
 * faultCode(), whose result faultText() then names. Numbers outside the tables must still give a
 * usable "unknown" entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/localizations.h"
#include "motor/drive_names.h"

namespace rovanta {
namespace {

TEST(DriveNames, StateCodesNameTheirStateAndAnythingElseIsUnknown) {
    const CBLocalizations en = CBLocalizations::load("en");
    const CBLocalizations zh = CBLocalizations::load("zh");
    struct Case {
        // A double, so codes that are no whole number can occur: 6.5 must not be cut to 6 and
        // shown as RUN, and NaN and infinity must fall to the unknown entry too.
        double code;
        const char* english;
        const char* chinese;
        const char* icon;
    };
    const Case cases[] = {
        {0, "IDLE", "空闲", "assets/ic_kongxian@1x.png"},
        {2, "ALIGN", "对齐", "assets/ic_jiaozhun@1x.png"},
        {5, "START", "开启", "assets/ic_qidong@1x.png"},
        {6, "RUN", "运行", "assets/ic_yunxing@1x.png"},
        {9, "STOP", "停止", "assets/ic_tingzhi@1x.png"},
        {11, "FAULT", "异常", "assets/ic_yichang@1x.png"},
        {12, "WAIT", "等待", "assets/ic_kongxian@1x.png"},
        {16, "CHARGE", "充电", "assets/ic_qidong@1x.png"},
        {17, "CALIB", "校准", "assets/ic_jiaozhun@1x.png"},
        {18, "CLEAR", "清除", "assets/ic_kongxian@1x.png"},
        {19, "UNKNOWN", "未知", "assets/ic_yichang@1x.png"},
        {-1, "UNKNOWN", "未知", "assets/ic_yichang@1x.png"},
        {6.5, "UNKNOWN", "未知", "assets/ic_yichang@1x.png"},
        {std::nan(""), "UNKNOWN", "未知", "assets/ic_yichang@1x.png"},
        {std::numeric_limits<double>::infinity(), "UNKNOWN", "未知", "assets/ic_yichang@1x.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(motorStateText(en, c.code), c.english) << c.code;
        EXPECT_EQ(motorStateText(zh, c.code), c.chinese) << c.code;
        EXPECT_STREQ(motorStateName(c.code).icon, c.icon) << c.code;
    }
}

TEST(DriveNames, FaultCodeTakesTheOccurredFaultsFirstAndNamesSingleBitsOnly) {
    const CBLocalizations en = CBLocalizations::load("en");
    struct Case {
        std::int64_t flags;
        std::int64_t code;
        const char* name;
    };
    // Occurred faults sit in the upper 16 bits, present ones in the lower. 0x00400000 shifted down
    // by 16 is 0x40 = 64. With 0x00000006 the upper half is empty, so the lower one counts: 6 has
    // two bits set and matches no single fault.
    const Case cases[] = {
        {0, 0, "No error"},
        {0x00400000, 64, "Over current"},
        {0x00000008, 8, "Over temperature"},
        {0x00010004, 1, "FOC frequency is too high"},  // occurred faults win over present ones
        {0x00000006, 6, "Unknown error"},              // two faults at once
        {0x00000080, 128, "Software error"},
        {0xFFFF0000, 0xFFFF, "Unknown error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(faultCode(c.flags), c.code) << c.flags;
        EXPECT_EQ(faultText(en, faultCode(c.flags)), c.name) << c.flags;
    }
}

}  // namespace
}  // namespace rovanta
