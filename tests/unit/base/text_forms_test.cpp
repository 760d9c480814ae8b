#include "base/text_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/number.h"

namespace rovanta {
namespace {

TEST(TextForms, RealsPrintTheShortestRoundTripText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {0.000241, "0.000241"},
        {4.0, "4.0"},
        {10.0, "10.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-1.25, "-1.25"},
        {7.125, "7.125"},
        {0.001, "0.001"},
        {static_cast<double>(0.1f), "0.10000000149011612"},  // a 32-bit real widened
        {2.0e-7, "2e-7"},
        {1.5e-7, "1.5e-7"},
        {-1.5e-7, "-1.5e-7"},
        {1e-6, "0.000001"},
        {9.99e-7, "9.99e-7"},
        {1e21, "1e+21"},
        {-2.5e22, "-2.5e+22"},
        {1e20, "100000000000000000000.0"},
        {123456789.0, "123456789.0"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatReal(c.value), c.text);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtod(c.text, nullptr), c.value) << c.text;
        }
    }
}

// The real's text as the recordings have always had it, built step by step with strings: the
// buffer-writing form must give the same bytes for every double.
std::string referenceRealText(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    // Fewest significant digits (1 to 17) that read back as the same double.
    std::string digits;
    int exponent = 0;
    for (int precision = 0; precision <= 16; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision, std::fabs(value));
        if (std::strtod(buf, nullptr) == std::fabs(value))
            break;
    }
    std::string sci = buf;
    const auto e = sci.find('e');
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits.push_back(c);
    exponent = std::stoi(sci.substr(e + 1));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = value < 0 ? "-" : "";
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-6 || magnitude >= 1e21) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        return out + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
    }
    const int pointAt = exponent + 1;
    if (pointAt <= 0)
        return out + "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
    if (static_cast<std::size_t>(pointAt) >= digits.size())
        return out + digits + std::string(pointAt - digits.size(), '0') + ".0";
    return out + digits.substr(0, static_cast<std::size_t>(pointAt)) + "." +
           digits.substr(static_cast<std::size_t>(pointAt));
}

// Doubles of every kind: the special values, the edges of the text forms, what the drive's data
// log decodes and random bit patterns.
std::vector<double> everyKindOfDouble() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  0.1,
                                  0.5,
                                  1.0,
                                  9.5,
                                  0.05,
                                  0.15,
                                  0.25,
                                  1.005,
                                  2.675};
    // Around the edges of the fixed form and every power of ten: the last double below, the
    // power itself and the first double above, both signs.
    for (int p = -30; p <= 30; ++p) {
        const double power = std::pow(10.0, p);
        for (double v : {std::nextafter(power, 0.0), power, std::nextafter(power, 1e300)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (double v : {1e-6, 1e21, 9.999999999999999e20, 1.0000000000000001e-6}) {
        values.push_back(std::nextafter(v, 0.0));
        values.push_back(std::nextafter(v, 1e300));
    }
    // Integral values up to and past 2^53, and every digit count of fractions.
    for (double v = 1; v < 1e19; v = v * 7 + 3) {
        values.push_back(v);
        values.push_back(v + 0.5);
        values.push_back(1.0 / v);
    }
    // What the drive's data log decodes: 16-bit counts scaled, 32-bit reals widened.
    for (int raw = -32768; raw < 32768; raw += 97) {
        values.push_back(raw * (33.0 / 32768.0));
        values.push_back(raw * 3.0517578125e-05 * 6.283185307179586);
        values.push_back(static_cast<double>(static_cast<float>(raw) / 1000.0f));
    }
    // Random bit patterns cover every exponent and digit count.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int n = 0; n < 20000; ++n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double v;
        std::memcpy(&v, &state, sizeof v);
        values.push_back(v);
    }
    return values;
}

TEST(TextForms, RealsWrittenIntoABufferMatchTheTextFormForEveryKindOfDouble) {
    const std::vector<double> values = everyKindOfDouble();
    for (double v : values) {
        const std::string expected = referenceRealText(v);
        ASSERT_EQ(formatReal(v), expected);
        char buffer[kRealTextMost];
        ASSERT_EQ(std::string(buffer, writeReal(buffer, v)), expected);
        std::string appended = "x";
        appendReal(appended, v);
        ASSERT_EQ(appended, "x" + expected);
    }
}

TEST(TextForms, ACacheOfRealTextsWritesExactlyWhatWriteRealWrites) {
    RealTextCache cache;
    std::uint64_t storable = 0;
    const auto check = [&cache, &storable](double v) {
        char fresh[kRealTextMost], cached[kRealTextMost];
        const std::string expected(fresh, writeReal(fresh, v));
        // Bytes past the text must not matter: the buffer starts out full of junk.
        std::memset(cached, '#', sizeof cached);
        ASSERT_EQ(std::string(cached, cache.write(cached, v)), expected)
            << "bits " << RealTextCache::keyOf(v);
        storable += expected.size() <= 23;
    };
    // Each value twice running: written and stored, then found. Only texts too long for a slot
    // are written afresh the second time.
    const std::vector<double> values = everyKindOfDouble();
    for (double v : values) {
        check(v);
        const std::uint64_t hitsBefore = cache.hits();
        storable = 0;
        check(v);
        ASSERT_EQ(cache.hits() - hitsBefore, storable) << "bits " << RealTextCache::keyOf(v);
    }

    // Values that share a slot, alternating, each one taking the slot from the one before: none
    // may answer with another's text. Zero's slot is among them (a fresh cache holds zero's text
    // everywhere), and so are the other zero, and NaNs of other bit patterns.
    std::map<std::size_t, std::vector<double>> bySlot;
    for (int raw = -32768; raw < 32768; ++raw) {
        const double v = raw * (33.0 / 32768.0);
        bySlot[RealTextCache::slotOf(RealTextCache::keyOf(v))].push_back(v);
    }
    const auto& sharing = *std::max_element(bySlot.begin(), bySlot.end(), [](auto& a, auto& b) {
        return a.second.size() < b.second.size();
    });
    ASSERT_GE(sharing.second.size(), 3u);
    std::vector<double> zeroSlot = bySlot[RealTextCache::slotOf(RealTextCache::keyOf(0.0))];
    zeroSlot.push_back(0.0);
    std::uint64_t nanBits = RealTextCache::keyOf(std::numeric_limits<double>::quiet_NaN()) | 1;
    double otherNaN;
    std::memcpy(&otherNaN, &nanBits, sizeof otherNaN);
    for (const auto& group :
         {sharing.second, zeroSlot, std::vector<double>{-0.0, 0.0, -0.0, otherNaN, -otherNaN}}) {
        cache = RealTextCache();
        for (int round = 0; round < 3; ++round)
            for (double v : group) check(v);
    }
}

TEST(TextForms, NumbersListsAndMapsPrintAsTheFilesWriteThem) {
    EXPECT_EQ(formatNumber(Number{std::int64_t{21}}), "21");
    EXPECT_EQ(formatNumber(Number{21.0}), "21.0");
    EXPECT_EQ(formatInt(-4500), "-4500");
    EXPECT_EQ(formatBytes(Bytes{}), "[]");
    EXPECT_EQ(formatBytes(Bytes{0x29, 0, 255}), "[41, 0, 255]");
    EXPECT_EQ(formatList({"0.5", "-1.25"}), "[0.5, -1.25]");
    EXPECT_EQ(formatMap({{"0", "21"}, {"133", "10.0"}}), "{0: 21, 133: 10.0}");
    EXPECT_EQ(formatMap({}), "{}");
}

TEST(TextForms, DurationsPrintHoursMinutesSecondsAndMicros) {
    struct Case {
        Micros duration;
        const char* text;
    } cases[] = {
        {2 * kSeconds, "0:00:02.000000"},
        {0, "0:00:00.000000"},
        {1, "0:00:00.000001"},
        {3723 * kSeconds + 42, "1:02:03.000042"},
        {100 * 3600 * kSeconds, "100:00:00.000000"},
        {-1500 * kMillis, "-0:00:01.500000"},
        {std::numeric_limits<Micros>::min(), "-2562047788:00:54.775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.duration), c.text);
}

// Time stamps are local; each case runs in a fixed zone and the zone is restored afterwards.
class LocalTimeStamps : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            _saved = tz;
    }
    void TearDown() override {
        if (_saved) {
            setenv("TZ", _saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> _saved;
};

constexpr Micros kMarch5 = 1'709'629'622'041'337;  // 2024-03-05T09:07:02.041337Z

TEST_F(LocalTimeStamps, MillisecondsAlwaysAndMicrosecondsUnlessZero) {
    zone("UTC0");
    struct Case {
        Micros wall;
        const char* text;
    } cases[] = {
        {kMarch5, "2024-03-05T09:07:02.041337"},
        {kMarch5 - 337, "2024-03-05T09:07:02.041"},
        {kMarch5 - 41'337, "2024-03-05T09:07:02.000"},
        {kMarch5 - 41'000, "2024-03-05T09:07:02.000337"},
        {0, "1970-01-01T00:00:00.000"},
        {-1, "1969-12-31T23:59:59.999999"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTimestamp(c.wall), c.text);
}

TEST_F(LocalTimeStamps, StampsFollowTheLocalZoneWithoutASuffix) {
    zone("<+0530>-5:30");
    EXPECT_EQ(formatTimestamp(kMarch5), "2024-03-05T14:37:02.041337");
    zone("<-03>3");
    EXPECT_EQ(formatTimestamp(kMarch5), "2024-03-05T06:07:02.041337");
}

TEST_F(LocalTimeStamps, FileNamesUnderBackslashPathsHaveNoColon) {
    zone("UTC0");
    EXPECT_EQ(timestampForFileName(R"(C:\Users\op\Documents)", kMarch5),
              "2024-03-05T09.07.02.041337");
    EXPECT_EQ(timestampForFileName("/home/op/Documents", kMarch5), "2024-03-05T09:07:02.041337");
}

TEST(TextForms, ProductFolderTakesTheSeparatorOfTheDocumentsPath) {
    EXPECT_EQ(productFolder(R"(C:\Users\op\Documents)"), R"(C:\Users\op\Documents\Rovanta)");
    EXPECT_EQ(productFolder("/home/op/Documents"), "/home/op/Documents/Rovanta");
    // One backslash anywhere is enough, even in a path written with slashes.
    EXPECT_EQ(productFolder(R"(/mnt/odd\name)"), R"(/mnt/odd\name\Rovanta)");
    EXPECT_EQ(joinPath(R"(D:\Docs)", {"Rovanta", "datalog"}), R"(D:\Docs\Rovanta\datalog)");
    EXPECT_EQ(joinPath("/d", {"Rovanta", "parameters.json"}), "/d/Rovanta/parameters.json");
}

// A file's text quoted in a message shows every byte a terminal or a label would act on as \xNN,
// and is cut short on a character boundary.
TEST(TextForms, QuotedFileTextEscapesWhatATerminalWouldActOnAndCutsLongText) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t most;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "IA,IB", 32, "IA,IB"},
        {"escape sequence", "\x1b[2J\x1b]0;owned\x07", 32, "\\x1b[2J\\x1b]0;owned\\x07"},
        {"line ends and tab", "a\r\nb\tc", 32, "a\\x0d\\x0ab\\x09c"},
        {"delete and NUL", std::string("x\x7f\0y", 4), 32, "x\\x7f\\x00y"},
        {"backslash", R"(C:\x1b)", 32, R"(C:\\x1b)"},
        {"UTF-8 text", "电机 °C", 32, "电机 °C"},
        {"C1 control (CSI)",
         "a\xc2\x9b"
         "31mb",
         32, "a\\xc2\\x9b31mb"},
        {"lone continuation byte", "a\x80z", 32, "a\\x80z"},
        {"cut sequence at the end", "a\xe7\x94", 32, "a\\xe7\\x94"},
        {"overlong slash", "\xc0\xaf", 32, "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", 32, "\\xed\\xa0\\x80"},
        {"long", std::string(40, 'a'), 24, std::string(24, 'a') + "..."},
        {"exactly the limit", std::string(24, 'a'), 24, std::string(24, 'a')},
        {"cut before a character that does not fit", "abc电", 5, "abc..."},
        {"cut counts the bytes read, not shown", std::string(10, '\x01'), 2, "\\x01\\x01..."},
        {"empty", "", 24, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(quotedFileText(c.text, c.most), c.quoted) << c.name;
}

}  // namespace
}  // namespace rovanta
