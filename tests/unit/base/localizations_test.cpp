#include "base/localizations.h"

#include <gtest/gtest.h>

namespace rovanta {
namespace {

TEST(Localizations, FilledTextPutsEachArgumentInItsPlaceOnce) {
    struct Case {
        const char* pattern;
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {"串口%1被占用: ", {"/dev/ttyUSB0"}, "串口/dev/ttyUSB0被占用: "},
        {"%2 then %1, %1", {"a", "b"}, "b then a, a"},
        {"%1", {"%2"}, "%2"},  // what is put in is not searched again
        {"100%, %3 and %", {"x"}, "100%, %3 and %"},
    };
    for (const Case& c : cases) EXPECT_EQ(filledText(c.pattern, c.args), c.text) << c.pattern;
}

TEST(Localizations, TableHoldsEveryRowOnceWithItsExactValue) {
    const auto& table = CBLocalizations::localStrings();
    // 164 written rows, twelve more texts the system passes, two of the workbench's own and 26
    // of the parameters file's load, 25 of the serial port's explanations, two of the parameters
    // file's JSON form, six of the ramps refused for their fields, 13 of what a parameter's
    // meaning forbids, 8 of the status button's tooltip, 21 of the step runs and 21 of the
    // parameters confirmed by reading back, kept across an update and kept in the history
    EXPECT_EQ(table.size(), 350u);
    struct Row {
        const char* zh;
        const char* en;
    } rows[] = {
        {"洛万塔", "Rovanta"},
        {"电机失去连接!", "Connection lost!"},
        {"文件位于下述位置：", "Refer to the file(s) at: "},
        {"设零", "ZERO "},
        {"零点", "ZERO"},
        {"电机状态从", "Motor state transition from "},
        {"转到", " to "},
        {"尝试连接电机...", "Trying connecting to motor..."},
        {"解析收到的指标LOG数据出错", "Error encounterd while parsing LOG data received"},
        {"获取电机参数出错, 请重启APP再试一次!",
         "Error encountered while retrieving parameters, please restart APP and try again!"},
        {"从设备CAN ID", "Slave CAN ID"},
        {"启动", "START"},
        {"开启", "START"},
        {"启动电机", "START"},
        {"自动识别", "AUTO IDENTIFY"},
        {"串口传输出错!", "Serial send failed!"},
        {"无法识别的指令!", "Command not recognized!"},
        {"是", "YES"},
    };
    const CBLocalizations english(false);
    for (const auto& row : rows) EXPECT_EQ(english.toLocal(row.zh), row.en) << row.zh;
}

TEST(Localizations, EnglishLooksUpTheWholeTextExactly) {
    const CBLocalizations english(false);
    EXPECT_EQ(english.toLocal("电机失去连接！"), "");  // full-width "!" is another text
    EXPECT_EQ(english.toLocal("电机失去连接! "), "");
    EXPECT_EQ(english.toLocal("尝试连接电机"), "");
    EXPECT_EQ(english.toLocal("not in the table"), "");
    EXPECT_EQ(english.toLocal(""), "");
}

TEST(Localizations, ChineseReturnsEveryTextUnchanged) {
    const CBLocalizations chinese(true);
    EXPECT_EQ(chinese.toLocal("电机失去连接!"), "电机失去连接!");
    EXPECT_EQ(chinese.toLocal("表外的文字"), "表外的文字");
}

TEST(Localizations, SentencesJoinedFromPiecesReadInBothLanguages) {
    auto join = [](const CBLocalizations& l) {
        return l.toLocal("电机状态从") + l.toLocal("运行") + l.toLocal("转到") + l.toLocal("停止");
    };
    EXPECT_EQ(join(CBLocalizations(false)), "Motor state transition from RUN to STOP");
    EXPECT_EQ(join(CBLocalizations(true)), "电机状态从运行转到停止");
}

TEST(Localizations, OnlyTheFirstPreferredLanguageChoosesChinese) {
    struct Case {
        std::vector<std::string> preferred;
        bool chinese;
    } cases[] = {
        {{"zh-CN"}, true},
        {{"zh-TW"}, true},
        {{"zh_HK"}, true},
        {{"zh-Hant-TW", "en-US"}, true},
        {{"ZH"}, true},
        {{"en-US"}, false},
        {{"de-DE"}, false},
        {{"ja"}, false},
        {{"fr-FR", "zh-CN"}, false},
        {{"en", "zh"}, false},
        {{}, false},
        {{"zho"}, false},
    };
    for (const auto& c : cases) {
        std::string locale = CBLocalizations::localeListener(c.preferred);
        EXPECT_EQ(locale, c.chinese ? "zh_CN" : "en_US")
            << (c.preferred.empty() ? "(none)" : c.preferred.front());
        EXPECT_TRUE(CBLocalizations::isSupported(locale));
        EXPECT_EQ(CBLocalizations::load(locale).isChinese(), c.chinese);
    }
    EXPECT_FALSE(CBLocalizations::isSupported("de_DE"));
}

}  // namespace
}  // namespace rovanta
