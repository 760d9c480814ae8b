#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "motor/parameters.h"

namespace rovanta {
namespace {

using R = ParameterRefusal;

// The drive receives every value in 32 bits; the reader refuses what would arrive as another number
// and takes nothing but the whole text.
TEST(ParameterText, IntegersWithin32BitsAndFiniteRealsAreTheOnlyValues) {
    struct Case {
        int id;
        const char* text;
        R refusal;
        double value;  // when taken
    };
    const Case cases[] = {
        // Integer ids: an optional sign and decimal digits, within 32 signed bits.
        {6, "24", R::none, 24},
        {6, "+24", R::none, 24},
        {6, "-7", R::none, -7},
        {6, "2147483647", R::none, 2147483647.0},
        {6, "-2147483648", R::none, -2147483648.0},
        {6, "2147483648", R::outOfRange, 0},
        {6, "-2147483649", R::outOfRange, 0},
        {6, "4294967297", R::outOfRange, 0},  // would arrive as 1
        {6, "99999999999999999999999", R::outOfRange, 0},
        {6, "", R::notANumber, 0},
        {6, "-", R::notANumber, 0},
        {6, "+", R::notANumber, 0},
        {6, "+-5", R::notANumber, 0},
        {6, "--5", R::notANumber, 0},
        {6, " 5", R::notANumber, 0},
        {6, "5 ", R::notANumber, 0},
        {6, "12.5", R::notANumber, 0},
        {6, "1e3", R::notANumber, 0},
        {6, "0x10", R::notANumber, 0},
        {6, "abc", R::notANumber, 0},
        // Real ids: an optional sign, a decimal real, finite as a 32-bit float.
        {128, "0.15", R::none, 0.15},
        {128, "0.", R::none, 0.0},
        {128, ".5", R::none, 0.5},
        {128, "-1.25", R::none, -1.25},
        {128, "+2", R::none, 2.0},
        {128, "2.4e-4", R::none, 2.4e-4},
        {128, "3.4e38", R::none, 3.4e38},
        {128, "1e39", R::outOfRange, 0},  // beyond the largest float
        {128, "1e400", R::outOfRange, 0},
        {128, "inf", R::outOfRange, 0},
        {128, "-Infinity", R::outOfRange, 0},
        {128, "nan", R::outOfRange, 0},
        {128, "", R::notANumber, 0},
        {128, ".", R::notANumber, 0},
        {128, "1e", R::notANumber, 0},
        {128, "+-1", R::notANumber, 0},
        {128, "0x1p3", R::notANumber, 0},
        {128, "1,5", R::notANumber, 0},
        {128, "nan(1)", R::notANumber, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " '" + c.text + "'");
        const ParameterParse parse = parseParameterValue(c.id, c.text);
        EXPECT_EQ(parse.refusal, c.refusal);
        EXPECT_EQ(parse.value.has_value(), c.refusal == R::none);
        EXPECT_EQ(parseParameterText(c.id, c.text), parse.value);
        if (parse.value) {
            // Integer ids give integers and real ids reals, so they print as the drive's kinds.
            EXPECT_EQ(isInteger(*parse.value), c.id < kFirstRealParameterId);
            EXPECT_DOUBLE_EQ(toDouble(*parse.value), c.value);
        }
    }
}

}  // namespace
}  // namespace rovanta
