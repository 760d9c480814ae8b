/*
 * Checks the free functions that turn a dial's kind, size and values into ticks, labels, bars,
 * needles and texts, and a touch back into a value. Angles are in turns from twelve o'clock,
 * clockwise positive; the speed and torque scales end at ±0.4 turn, while the position dial goes
 * all the way round and talks in degrees. The tests need no widget and no set-up order: each runs
 * a table of cases through the functions and compares plain numbers, colours and strings. The last
 * tests cover what decides a repaint: whether a value moved, whether the bars differ, and which
 * area the needles and texts take up.
 */
#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "ui/gauges/dial_geometry.h"

namespace rovanta {
namespace {

// NaN compares unequal even to itself, so the tables use it only as an input; the expected outcome
// is a count, a fallback size, a flag or an empty optional.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Names the kind for trace messages. Without a default label, compilers that check switches over
// enums can warn when a kind is added; the return after the switch serves a value outside the
// enumerators.
const char* kindName(DialKind kind) {
    switch (kind) {
        case DialKind::speed:
            return "speed";
        case DialKind::torque:
            return "torque";
        case DialKind::position:
            return "position";
    }
    return "?";
}

// Measures how far x ÷ step lies from the nearest whole number, so the tolerance is a millionth of
// a step, not of a turn. With a step of 0.05, −0.35 gives −7 and passes, while 0.01 gives 0.2 and
// does not. The slack is needed because tick positions carry rounding errors.
bool nearMultiple(double x, double step) {
    return std::abs(x / step - std::round(x / step)) < 1e-6;
}

// The counts include both ends of an open scale: 0.8 turn in steps of 0.01 gives 80 + 1 ticks, and
// in steps of 0.05 gives 16 + 1 majors. The position dial closes on itself, so its 60 ticks of 6°
// stop at 354°; one at 360° would cover the one at 0°.
TEST(DialScale, TicksCountAndMajorsFallOnTheirSteps) {
    struct Case {
        DialKind kind;
        DialSize size;
        std::size_t ticks;
        std::size_t majors;
        double first, last;  // turns
        double majorEvery;   // turns
    };
    const Case cases[] = {
        // The accumulated steps overshoot 0.4 by a hair, which the 0.401 bound still admits.
        {DialKind::speed, DialSize::large, 81, 17, -0.4, 0.4, 0.05},
        {DialKind::torque, DialSize::large, 81, 17, -0.4, 0.4, 0.05},
        {DialKind::speed, DialSize::mini, 41, 9, -0.4, 0.4, 0.1},
        {DialKind::torque, DialSize::mini, 41, 9, -0.4, 0.4, 0.1},
        {DialKind::position, DialSize::large, 60, 12, 0, 354.0 / 360, 30.0 / 360},
        {DialKind::position, DialSize::mini, 60, 12, 0, 354.0 / 360, 30.0 / 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + (c.size == DialSize::mini ? " mini" : ""));
        const std::vector<DialTick> ticks = dialTicks(c.kind, c.size);
        // Must stop the test on a wrong count, since front() and back() are undefined on an empty
        // vector.
        ASSERT_EQ(ticks.size(), c.ticks);
        EXPECT_NEAR(ticks.front().turns, c.first, 1e-9);
        EXPECT_NEAR(ticks.back().turns, c.last, 1e-9);
        std::size_t majors = 0;
        for (const DialTick& t : ticks) {
            // The flag adds 0 or 1.
            majors += t.major;
            // Comparing the two flags catches both errors: a major tick off its step and a tick on
            // the step that is not marked major.
            EXPECT_EQ(t.major, nearMultiple(t.turns, c.majorEvery)) << t.turns;
        }
        EXPECT_EQ(majors, c.majors);
    }
}

// A speed or torque label reads turns ÷ 0.4 × maxValue. Label 13 stands at 0.25 turn, so 0.625 ×
// 750 = 468.75 reads "469"; label 1 of a 1.5 torque dial stands at −0.35 turn and reads −1.3125 to
// one decimal. A zero or negative maximum keeps all 17 labels, but one that is not finite leaves
// none.
TEST(DialScale, LabelsReadTheScaleUprightAboveTheirMajorTicks) {
    constexpr double W = 360;
    struct Case {
        DialKind kind;
        double maxValue;
        std::size_t count;
        // index of a label, its text and where its text is centred
        std::size_t index;
        // Null where no labels are expected, which ends the case before a label is indexed.
        const char* text;
        // A default point, (0, 0), means the place is not checked; no label tested here is centred
        // there.
        QPointF centre;
    };
    // The labels sit 7W/18 from the centre: 140 at W = 360.
    const double r = 140;
    // 144° is 0.4 turn, the end of the scale. As y grows downward and zero is at twelve, a point
    // at angle a lies at centre + r·sin a across and centre − r·cos a down.
    const double a144 = 144 * std::numbers::pi / 180;
    const Case cases[] = {
        {DialKind::speed, 750, 17, 0, "-750", {180 - r * std::sin(a144), 180 - r * std::cos(a144)}},
        {DialKind::speed, 750, 17, 8, "0", {180, 40}},
        {DialKind::speed, 750, 17, 16, "750", {180 + r * std::sin(a144), 180 - r * std::cos(a144)}},
        {DialKind::speed,
         750,
         17,
         13,
         "469",
         {180 + r * std::sin(0.25 * 2 * std::numbers::pi),
          180 - r * std::cos(0.25 * 2 * std::numbers::pi)}},
        {DialKind::torque,
         1.5,
         17,
         0,
         "-1.5",
         {180 - r * std::sin(a144), 180 - r * std::cos(a144)}},
        {DialKind::torque, 1.5, 17, 1, "-1.3", {}},  // -1.3125
        {DialKind::torque, 1.5, 17, 8, "0.0", {180, 40}},
        {DialKind::position, 0, 12, 0, "0", {180, 40}},
        {DialKind::position, 0, 12, 3, "90", {320, 180}},
        {DialKind::position, 0, 12, 11, "330", {180 - r / 2, 180 - r * std::sqrt(3) / 2}},
        // No full scale yet: the scale reads zero everywhere, never "-0".
        {DialKind::speed, 0, 17, 0, "0", {}},
        {DialKind::speed, -750, 17, 8, "0", {}},
        {DialKind::speed, kNaN, 0, 0, nullptr, {}},
        {DialKind::torque, kInf, 0, 0, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " max " + std::to_string(c.maxValue) + " #" +
                     std::to_string(c.index));
        const std::vector<DialLabel> labels = dialLabels(c.kind, c.maxValue, W);
        ASSERT_EQ(labels.size(), c.count);
        // Has to come before the lookup: these cases expect an empty list, where even index 0 is
        // out of range.
        if (!c.text)
            continue;
        EXPECT_EQ(labels[c.index].text, QString(c.text));
        if (!c.centre.isNull()) {
            EXPECT_NEAR(labels[c.index].centre.x(), c.centre.x(), 1e-6);
            EXPECT_NEAR(labels[c.index].centre.y(), c.centre.y(), 1e-6);
        }
    }
}

// The touch is read by its direction from the centre of the area, not by its distance. Speed and
// torque dials give turns held to ±0.4, the position dial gives degrees from 0 up: (80, 80) is as
// far left of the centre as above it, hence 315°. The centre itself has no direction and gives no
// value.
TEST(DialTouch, Pos2MarkerTurnsATouchIntoADialPosition) {
    const QSizeF area(360, 360);
    // 150° is about 0.417 turn, just past the end of the scale, so touches there must come back as
    // exactly ±0.4.
    const double a150 = 150 * std::numbers::pi / 180;
    struct Case {
        const char* where;
        DialKind kind;
        QPointF point;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"twelve", DialKind::speed, {180, 0}, 0.0},
        {"three", DialKind::speed, {360, 180}, 0.25},
        {"nine", DialKind::torque, {0, 180}, -0.25},
        // Straight down, the arctangent lands on -half a turn, held to the scale's end.
        {"six", DialKind::speed, {180, 360}, -0.4},
        {"150° right",
         DialKind::speed,
         {180 + 100 * std::sin(a150), 180 - 100 * std::cos(a150)},
         0.4},
        {"150° left",
         DialKind::torque,
         {180 - 100 * std::sin(a150), 180 - 100 * std::cos(a150)},
         -0.4},
        {"centre", DialKind::speed, {180, 180}, std::nullopt},
        {"twelve", DialKind::position, {180, 0}, 0.0},
        {"three", DialKind::position, {360, 180}, 90.0},
        {"six", DialKind::position, {180, 360}, 180.0},
        {"nine", DialKind::position, {0, 180}, 270.0},
        {"half past ten", DialKind::position, {80, 80}, 315.0},
        {"centre", DialKind::position, {180, 180}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " at " + c.where);
        const std::optional<double> got = pos2Marker(c.kind, c.point, area);
        // Once both sides agree on having a value, a result in hand means the expected one can be
        // read too.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

// The touch lies about 2.2e-16 left of the centre line and 1 above the centre. Doubles near 2π are
// about 8.9e-16 apart, so a whole turn plus that tiny negative angle rounds back to 2π, which
// would read as 360°.
TEST(DialTouch, TouchAHairLeftOfTwelveIsZeroDegreesNotAWholeTurn) {
    // dx / r is so small that adding a whole turn rounds to exactly 2π.
    const std::optional<double> d =
        pos2Marker(DialKind::position, QPointF(1 - 2.220446049250313e-16, 0), QSizeF(2, 2));
    ASSERT_TRUE(d);
    // The range is half open, since 360° is the same place as 0°.
    EXPECT_GE(*d, 0.0);
    EXPECT_LT(*d, 360.0);
}

// Scales the touched position by maxValue: nine o'clock on a torque dial of 2 is −0.25 ÷ 0.4 × 2 =
// −1.25. A touch in the gap below the scale picks an end, so six o'clock gives the full negative
// value. The position dial returns its degrees unscaled, which is why it answers with a maximum of
// 0.
TEST(DialTouch, TargetIsTheTouchedPositionInTheDialsUnits) {
    const QSizeF area(360, 360);
    struct Case {
        DialKind kind;
        double maxValue;
        QPointF point;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {DialKind::speed, 750, {360, 180}, 468.75},  // 0.625 × max
        {DialKind::speed, 750, {180, 360}, -750.0},
        {DialKind::torque, 2, {0, 180}, -1.25},
        {DialKind::position, 0, {180, 360}, 180.0},
        // No scale to pick on: the touch is ignored rather than sending 0, NaN or a mirror image.
        {DialKind::speed, 0, {360, 180}, std::nullopt},
        {DialKind::speed, -750, {360, 180}, std::nullopt},
        {DialKind::torque, kNaN, {360, 180}, std::nullopt},
        {DialKind::torque, kInf, {360, 180}, std::nullopt},
        {DialKind::speed, 750, {180, 180}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " max " + std::to_string(c.maxValue));
        const std::optional<double> got = touchTarget(c.kind, c.maxValue, c.point, area);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

// The number of bars is the whole steps up to the reference plus the one at twelve: −375 of 750 is
// −0.2 turn, 20 steps and 21 bars. On the position dial 359° is 0.997 turn, so the last bar stands
// at 0.99; 720° is held to one turn, and a negative angle leaves just the bar at twelve.
TEST(DialIndicator, BarsRunFromTwelveTowardTheReferenceAndStayOnTheScale) {
    // At W = 400 a bar stands every 0.01 turn.
    constexpr double W = 400;
    struct Case {
        const char* what;
        DialKind kind;
        double maxValue;
        double refValue;
        std::size_t bars;
        double last;
    };
    const Case cases[] = {
        {"full scale", DialKind::speed, 750, 750, 41, 0.4},
        {"half scale back", DialKind::speed, 750, -375, 21, -0.2},
        {"zero", DialKind::torque, 2, 0, 1, 0},
        {"ten times the scale", DialKind::speed, 750, 7500, 41, 0.4},
        {"ten times the scale back", DialKind::torque, 2, -20, 41, -0.4},
        {"no scale", DialKind::speed, 0, 100, 0, 0},
        {"negative scale", DialKind::speed, -750, 100, 0, 0},
        {"NaN scale", DialKind::torque, kNaN, 1, 0, 0},
        {"infinite scale", DialKind::torque, kInf, 1, 0, 0},
        {"NaN reference", DialKind::speed, 750, kNaN, 0, 0},
        {"position 0°", DialKind::position, 0, 0, 1, 0},
        {"position 90°", DialKind::position, 0, 90, 26, 0.25},
        {"position 359°", DialKind::position, 0, 359, 100, 0.99},
        {"position 720°", DialKind::position, 0, 720, 101, 1.0},
        {"position -30°", DialKind::position, 0, -30, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> steps = indicatorSteps(c.kind, c.maxValue, c.refValue, W);
        ASSERT_EQ(steps.size(), c.bars);
        // Cases without bars are done here; front() and back() need at least one.
        if (steps.empty())
            continue;
        // Compared exactly because the first step is zero itself, with no rounding behind it.
        EXPECT_EQ(steps.front(), 0.0);
        EXPECT_NEAR(steps.back(), c.last, 1e-9);
        for (std::size_t i = 1; i < steps.size(); ++i) {
            // The distance is taken without its sign since the bars may run to either side of
            // twelve.
            EXPECT_NEAR(std::abs(steps[i] - steps[i - 1]), 0.01, 1e-12);
        }
    }
    // The spacing is 4 ÷ W turn, which is no usable step for a width of 0 or NaN, so no bars come
    // back.
    EXPECT_TRUE(indicatorSteps(DialKind::speed, 750, 750, 0).empty());
    EXPECT_TRUE(indicatorSteps(DialKind::speed, 750, 750, kNaN).empty());
}

// Each channel runs in a straight line from −0.4 to 0.3 turn and on beyond, then is held to
// 0..255. Halfway, green is (235 + 82) ÷ 2 = 158.5, cut to 158 = 0x9E. At 1.0, two whole ramps
// along, green would be 235 − 306 = −71 and is held at 0, while blue reaches 59 + 46 = 105 = 0x69.
TEST(DialIndicator, BarColourRampsFromYellowToRedAndHoldsPastTheEnds) {
    const std::pair<double, QRgb> cases[] = {
        {-0.4, 0xFFFFEB3B},   // yellow 500
        {-0.05, 0xFFFF9E46},  // halfway, each channel truncated
        {0.3, 0xFFFF5252},    // red A200
        {0.4, 0xFFFF3C55},    // past red, still in range
        {1.0, 0xFFFF0069},    // position dial: green would go below 0
        {-0.6, 0xFFFFFF34},   // green would pass 255
    };
    for (const auto& [turns, colour] : cases) {
        EXPECT_EQ(indicatorColour(turns), colour) << turns;
    }
}

TEST(DialShapes, NeedlesTicksAndBarsAreTurnedAboutTheCentre) {
    constexpr double W = 360;
    struct Case {
        double turns;
        QPointF tip;
    };
    // The needle is W / 2.5 = 144 long.
    const Case cases[] = {
        {0, {180, 36}}, {0.25, {324, 180}}, {-0.25, {36, 180}}, {0.5, {180, 324}}};
    for (const Case& c : cases) {
        // The last argument is half the width of the base. Points 0 and 1 of the polygon are the
        // base and point 2 is the tip.
        const QPolygonF n = needle(W, c.turns, 3);
        ASSERT_EQ(n.size(), 3);
        EXPECT_NEAR(n[2].x(), c.tip.x(), 1e-9) << c.turns;
        EXPECT_NEAR(n[2].y(), c.tip.y(), 1e-9) << c.turns;
        // The base straddles the centre, 2h wide, across the needle.
        EXPECT_NEAR(QLineF(n[0], n[1]).length(), 6, 1e-9);
        EXPECT_NEAR((n[0].x() + n[1].x()) / 2, 180, 1e-9);
    }
    // A major tick at three o'clock reaches from W / 2.32 to W / 2.2 right of the centre.
    const QRectF turned = rotatedAbout(tickRect(W, true), QPointF(180, 180), 0.25).boundingRect();
    // A quarter turn swaps the sides of the upright tick: its distance from the centre now shows
    // in x and its thickness, 2 × 360 ÷ 300 = 2.4, in the height.
    EXPECT_NEAR(turned.left(), 180 + W / 2.32, 1e-9);
    EXPECT_NEAR(turned.right(), 180 + W / 2.2, 1e-9);
    EXPECT_NEAR(turned.height(), 2 * W / 300, 1e-9);
    // Not turned, so the height is the tick's length: about 4.3 for a minor tick against 8.5 for a
    // major one, both ending at W / 2.2.
    EXPECT_NEAR(tickRect(W, false).height(), W / 2.2 - W / 2.26, 1e-9);
    // Before it is turned, a bar stands at twelve, touching the top edge and centred on the middle
    // of the dial.
    EXPECT_EQ(indicatorRect(W), QRectF(180 - 4.5, 0, 9, 12));
}

// At 360 the rim needs 369.2 + 2.5 = 371.7; at 160 it would need only 166.6, so the fixed 216
// wins. A NaN width also falls back to 216 instead of passing NaN on to the layout.
TEST(DialShapes, TheDialsSquareHoldsTheRimOrTheOuterDiscWhicheverIsWider) {
    struct Case {
        DialSize size;
        double W;
        double side;
    };
    const Case cases[] = {
        {DialSize::large, 360, 2 * 360 / 1.95 + 2.5},  // the rim reaches past W
        {DialSize::large, 160, 216},                   // the fixed discs are wider
        {DialSize::mini, 81, 89},                      // the outer disc, W + 8
        {DialSize::large, kNaN, 216},
        {DialSize::mini, 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(dialOuterSide(c.size, c.W), c.side) << c.W;
    }
}

TEST(DialPictures, StateDecidesColoursNeedlesAndWhatIsDrawn) {
    struct Case {
        const char* what;
        DialKind kind;
        DialSize size;
        // In order: whether the drive runs, the full scale, the measured value, the reference and
        // the meter size.
        DialValues values;
        QRgb rim;
        QRgb ticks;
        // The bars follow the reference and stay when the dial is stopped, whereas the needles go.
        // A reference of 375 out of 750 is 0.2 turn, so 21 bars; a NaN measured value costs only
        // its own needle. Mini dials have neither labels nor bars, and their rim keeps its colour
        // when stopped.
        std::size_t tickCount, labels, bars, needles;
    };
    const Case cases[] = {
        {"speed running",
         DialKind::speed,
         DialSize::large,
         {true, 750, 300, 375, 400},
         0xFF2F91FF,
         0xFF2F91FF,
         81,
         17,
         21,
         2},
        {"speed stopped",
         DialKind::speed,
         DialSize::large,
         {false, 750, 300, 375, 400},
         0x4DFFFFFF,
         0x4DFFFFFF,
         81,
         17,
         21,
         0},
        {"torque running",
         DialKind::torque,
         DialSize::large,
         {true, 2, 0.5, -0.5, 400},
         0xFF2DEDBB,
         0xFF2DEDBB,
         81,
         17,
         11,
         2},
        {"position running",
         DialKind::position,
         DialSize::large,
         {true, 0, 10, 90, 400},
         0xFF34C6E1,
         0xFF34C6E1,
         60,
         12,
         26,
         2},
        {"no scale running",
         DialKind::speed,
         DialSize::large,
         {true, 0, 300, 375, 400},
         0xFF2F91FF,
         0xFF2F91FF,
         81,
         17,
         0,
         0},
        {"NaN scale running",
         DialKind::torque,
         DialSize::large,
         {true, kNaN, 1, 1, 400},
         0xFF2DEDBB,
         0xFF2DEDBB,
         81,
         0,
         0,
         0},
        {"NaN measured",
         DialKind::speed,
         DialSize::large,
         {true, 750, kNaN, 0, 400},
         0xFF2F91FF,
         0xFF2F91FF,
         81,
         17,
         1,
         1},
        {"mini speed running",
         DialKind::speed,
         DialSize::mini,
         {true, 750, 300, 375, 81},
         0xFF3B3B4F,
         0xFF2F91FF,
         41,
         0,
         0,
         2},
        {"mini torque stopped",
         DialKind::torque,
         DialSize::mini,
         {false, 2, 1, 1, 81},
         0xFF3B3B4F,
         0x4DFFFFFF,
         41,
         0,
         0,
         0},
        {"mini position running",
         DialKind::position,
         DialSize::mini,
         {true, 0, 10, 90, 81},
         0xFF3B3B4F,
         0xFF34C6E1,
         60,
         0,
         0,
         2},
        {"no drawing area",
         DialKind::speed,
         DialSize::large,
         {true, 750, 1, 1, 0},
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DialScale scale = dialScale(c.kind, c.size, c.values);
        const DialPointers p = dialPointers(c.kind, c.size, c.values);
        EXPECT_EQ(scale.rimColour, c.rim);
        EXPECT_EQ(scale.tickColour, c.ticks);
        EXPECT_EQ(scale.ticks.size(), c.tickCount);
        EXPECT_EQ(scale.labels.size(), c.labels);
        EXPECT_EQ(p.bars.size(), c.bars);
        // Guards the lookups of needles 0 and 1 below.
        ASSERT_EQ(p.needles.size(), c.needles);
        if (c.needles == 2) {
            // Measured needle thin and white at 54 %, the reference wider in the dial's colour.
            EXPECT_EQ(p.needles[0].colour, 0x8AFFFFFFu);
            // Each case with two needles is running, so the tick colour is the dial's own and not
            // the dimmed white.
            EXPECT_EQ(p.needles[1].colour, c.ticks);
            EXPECT_LT(QLineF(p.needles[0].polygon[0], p.needles[0].polygon[1]).length(),
                      QLineF(p.needles[1].polygon[0], p.needles[1].polygon[1]).length());
        }
        // For a size of 400 the radius is 205.1, a little more than half the size. A dial with no
        // rim is passed over.
        if (scale.rimRadius > 0) {
            EXPECT_DOUBLE_EQ(scale.rimRadius, c.values.meterSize / 1.95);
        }
    }
}

// A large dial shows the measured value above the reference, a mini dial the measured value alone.
// Torque has two decimals, the others one, and −0.04 must read "0.0" without a minus sign.
// Stopping dims the line in the dial's colour but leaves the white measured line of a large dial
// as it is.
TEST(DialTexts, ValueTextsSitBelowTheButtonInTheirUnits) {
    struct Case {
        DialKind kind;
        DialSize size;
        DialValues values;
        double top;
        std::vector<DialText> lines;
    };
    const Case cases[] = {
        {DialKind::speed,
         DialSize::large,
         {true, 750, 300, -0.04, 400},
         400 * 6.7 / 8,
         {{"300.0RPM", 0x8AFFFFFF, 16}, {"0.0RPM", 0xFF2F91FF, 20}}},
        {DialKind::torque,
         DialSize::large,
         {false, 2, 0.8, 1.234, 400},
         400 * 6.7 / 8,
         {{"0.80N.m", 0x8AFFFFFF, 16}, {"1.23N.m", 0x4DFFFFFF, 20}}},
        {DialKind::position,
         DialSize::large,
         {true, 0, 90, 300, 400},
         400 * 5.9 / 8,
         {{"90.0°", 0x8AFFFFFF, 16}, {"300.0°", 0xFF34C6E1, 20}}},
        {DialKind::torque,
         DialSize::mini,
         {true, 2, -0.5, 1, 80},
         64,
         {{"-0.50N.m", 0xFF2DEDBB, 10}}},
        {DialKind::position,
         DialSize::mini,
         {false, 0, 45.24, 1, 80},
         64,
         {{"45.2°", 0x4DFFFFFF, 10}}},
    };
    for (const Case& c : cases) {
        const DialTexts t = dialTexts(c.kind, c.size, c.values);
        EXPECT_DOUBLE_EQ(t.top, c.top);
        // Both lists are indexed together below, so their lengths must agree first.
        ASSERT_EQ(t.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < t.lines.size(); ++i) {
            EXPECT_EQ(t.lines[i].text, c.lines[i].text);
            EXPECT_EQ(t.lines[i].colour, c.lines[i].colour) << t.lines[i].text.toStdString();
            EXPECT_EQ(t.lines[i].pixelSize, c.lines[i].pixelSize);
        }
    }
}

// The limit is 1e-8, and the cases take one move on each side of it, 1e-9 and 1e-7.
TEST(DialValuesChange, OnlyAMoveOfMoreThanTenNanoUnitsCounts) {
    struct Case {
        double from, to;
        bool changed;
    };
    // A bare |to − from| > limit is false whenever the difference is NaN. That suits NaN to NaN
    // and infinity to the same infinity, but it would miss a change between NaN and a number,
    // which has to count.
    const Case cases[] = {
        {1, 1, false},       {1, 1 + 1e-9, false}, {1, 1 + 1e-7, true},
        {kNaN, 1, true},     {1, kNaN, true},      {kNaN, kNaN, false},
        {kInf, kInf, false}, {kInf, 1, true},      {-kInf, kInf, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(liveValueChanged(c.from, c.to), c.changed) << c.from << " -> " << c.to;
    }
}

// What a change of values repaints: the bars only when the reference crosses a step (each step is
// 4 ÷ W turn, here 4 ÷ 400 = 0.01 turn = 0.025 × maxValue of 1000 → 25 rpm), the needles where
// they stand.
TEST(DialRepaint, BarsChangeOnlyWhenTheReferenceCrossesAStep) {
    struct Case {
        const char* name;
        DialKind kind;
        DialSize size;
        double refFrom, refTo;
        bool differ;
    };
    // 110 and 120 are 4.4 and 4.8 steps, both 4 whole ones, while 140 is 5.6. 30 and −30 have
    // equally many bars, so the side must count as well. 499.999 falls a hair short of step 20 and
    // 500.001 just past it, yet they must match: rounding down without some slack would repaint on
    // noise.
    const Case cases[] = {
        {"same step", DialKind::speed, DialSize::large, 110, 120, false},
        {"next step", DialKind::speed, DialSize::large, 110, 140, true},
        {"other side", DialKind::speed, DialSize::large, 30, -30, true},
        {"noise about a value", DialKind::torque, DialSize::large, 500.001, 499.999, false},
        {"small dials have none", DialKind::speed, DialSize::mini, 0, 900, false},
        {"position: 3.6° a step", DialKind::position, DialSize::large, 11, 12, false},
        {"position: across one", DialKind::position, DialSize::large, 11, 15, true},
    };
    for (const Case& c : cases) {
        // The two sets differ in the reference alone, so nothing else can account for the answer.
        const DialValues a{true, 1000, 0, c.refFrom, 400};
        const DialValues b{true, 1000, 0, c.refTo, 400};
        EXPECT_EQ(dialBarsDiffer(c.kind, c.size, a, b), c.differ) << c.name;
    }
}

TEST(DialRepaint, NeedleBoundsHoldBothNeedlesAndNothingWhenStopped) {
    const double W = 400;
    for (DialKind kind : {DialKind::speed, DialKind::torque, DialKind::position}) {
        for (DialSize size : {DialSize::large, DialSize::mini}) {
            // On the speed and torque dials the values stand at 0.1 and 0.04 turn. The position
            // dial reads the same numbers as 250° and 100°, one needle to each side, which makes
            // its bounds wide but low.
            const DialValues v{true, 1000, 250, 100, W};
            const QRectF bounds = dialNeedleBounds(kind, size, v);
            const std::vector<DialShape> needles = dialNeedles(kind, size, v);
            ASSERT_EQ(needles.size(), 2u) << kindName(kind);
            // QRectF::contains also accepts points on the edge, so bounds that fit the needles
            // exactly pass.
            for (const DialShape& n : needles)
                for (QPointF p : n.polygon) EXPECT_TRUE(bounds.contains(p)) << kindName(kind);
            // A needle pointing up-right covers far less than the dial.
            EXPECT_LT(bounds.width() * bounds.height(), W * W / 2) << kindName(kind);
            EXPECT_TRUE(dialNeedleBounds(kind, size, {false, 1000, 250, 100, W}).isEmpty());
        }
    }
    // The text band runs from the texts' top over the lines' heights.
    const DialValues v{true, 1000, 250, 100, W};
    // The caller passes the height of each text line. The band adds 1 px above and 1 px below,
    // here 334 to 379, and spans the full width, so it does not depend on how wide the texts are.
    const QRectF band = dialTextBand(DialKind::speed, DialSize::large, v, {19, 24});
    EXPECT_DOUBLE_EQ(band.top(), dialTexts(DialKind::speed, DialSize::large, v).top - 1);
    EXPECT_DOUBLE_EQ(band.height(), 19 + 24 + 2);
    EXPECT_LE(band.left(), 0);
    EXPECT_GE(band.right(), W);
}

}  // namespace
}  // namespace rovanta
