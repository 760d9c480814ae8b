#include "base/json_text.h"

#include <string>

#include <gtest/gtest.h>

namespace rovanta {
namespace {

TEST(JsonText, EscapesWhatJsonRequiresAndPassesEveryOtherByte) {
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"PolePairNum", "\"PolePairNum\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\runs\\a.csv", "\"C:\\\\runs\\\\a.csv\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        // NUL inside the text, the other controls by their code, 0x1f the last of them
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x01\x07\x1b\x1f", "\"\\u0001\\u0007\\u001b\\u001f\""},
        // DEL and everything above it is no control for JSON
        {"\x7f", "\"\x7f\""},
        {"温度 °C", "\"温度 °C\""},
        // not UTF-8 (a lone continuation byte, a cut sequence): copied as it stands
        {"\x80 \xe6\xb8", "\"\x80 \xe6\xb8\""},
        {"\xff\xfe", "\"\xff\xfe\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.json;
}

}  // namespace
}  // namespace rovanta
