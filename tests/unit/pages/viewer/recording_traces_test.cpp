/*
 * Checks the viewer's arithmetic without a window: the range of values in a stretch of rows, the
 * thinning of rows to drawable points, the lines each chart gets, the events near a pointer and
 * the limits of the visible window. A RangePyramid is built over a vector once, and the same
 * vector goes with it into range and tracePoints. The lines are tested from CSV text through
 * parseRecording to RecordingTraces, so column names and line names are checked as one path. A
 * missing value is NaN throughout, and a missing event is -1.
 */
#include "pages/viewer/recording_traces.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motor/data_log.h"

namespace rovanta {
namespace {

using ::testing::ElementsAre;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The plain answer the pyramid is held against. The end is exclusive and clipped to the vector, so
// a stretch past the last row, or one whose end lies before its start, gives an empty range.
ValueRange bruteRange(const std::vector<double>& v, std::size_t first, std::size_t last) {
    ValueRange r;
    for (std::size_t i = first; i < last && i < v.size(); ++i) r.add(v[i]);
    return r;
}

TEST(RangePyramid, AnyStretchHasTheRangeOfItsRowsWhereverItStartsAndEnds) {
    // Sizes around the block sizes (16, 256, 4096), NaN and infinities sprinkled in.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-100, 100);
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 255u, 256u, 4097u, 70000u}) {
        std::vector<double> v(size);
        for (std::size_t i = 0; i < size; ++i)
            v[i] = i % 97 == 5 ? kNaN : i % 211 == 9 ? kInf : value(random);
        const RangePyramid pyramid(v);
        // At the small sizes several of these run past the end, and at size 0 the third is 1..0.
        // The pyramid must clip them or find them empty, as the plain loop does.
        std::vector<std::pair<std::size_t, std::size_t>> stretches = {
            {0, size}, {0, 1}, {1, size}, {16, 32}, {15, 33}, {255, 4097}, {size, size + 5}};
        std::uniform_int_distribution<std::size_t> at(0, size);
        for (int k = 0; k < 200; ++k) {
            std::size_t a = at(random), b = at(random);
            stretches.push_back({std::min(a, b), std::max(a, b)});
        }
        for (const auto& [first, last] : stretches) {
            const ValueRange got = pyramid.range(v, first, last);
            const ValueRange want = bruteRange(v, first, last);
            ASSERT_EQ(got.empty(), want.empty()) << size << " " << first << ".." << last;
            if (!want.empty()) {
                EXPECT_EQ(got.lowest, want.lowest) << size << " " << first << ".." << last;
                EXPECT_EQ(got.highest, want.highest) << size << " " << first << ".." << last;
            }
        }
    }
}

TEST(TracePoints, AFewRowsPerPixelAreDrawnRowByRowOneBeyondEachEnd) {
    std::vector<double> v = {0, 1, 2, kInf, 4, 5, kNaN, 7, 8, 9};
    const RangePyramid pyramid(v);
    // Both window ends are inclusive here, unlike in range: rows 2 to 5 and one neighbour on each
    // side are rows 1 to 6, six points. The neighbours carry the line out to the chart's edges.
    const std::vector<TracePoint> points = tracePoints(v, pyramid, 2, 5, 100);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points.front(), (TracePoint{1, 1}));
    EXPECT_EQ(points[1], (TracePoint{2, 2}));
    EXPECT_TRUE(std::isnan(points[2].y));  // an infinity breaks the line like NaN
    EXPECT_EQ(points.back().x, 6);
    EXPECT_TRUE(std::isnan(points.back().y));
    // Nothing beyond the recording, and nothing for a window beside it.
    EXPECT_EQ(tracePoints(v, pyramid, 7, 12, 100).back().x, 9);
    EXPECT_TRUE(tracePoints(v, pyramid, 20, 30, 100).empty());
    EXPECT_TRUE(tracePoints({}, RangePyramid(), 0, 30, 100).empty());
}

TEST(TracePoints, AMillionRowsInFiveHundredColumnsKeepEveryPeakInAThousandPoints) {
    std::vector<double> v(1'000'000, 0.0);
    v[123'457] = 5.0;   // a spike of one row
    v[987'654] = -3.0;  // and a dip
    const RangePyramid pyramid(v);
    // A column covers about 2000 rows and gives at most two points, its lowest and highest, which
    // bounds the total at 1000 and still keeps a spike of one row.
    const std::vector<TracePoint> points = tracePoints(v, pyramid, 0, 999'999, 500);
    EXPECT_LE(points.size(), 1000u);
    double high = 0, low = 0;
    for (const TracePoint& p : points) {
        high = std::max(high, p.y);
        low = std::min(low, p.y);
    }
    EXPECT_EQ(high, 5.0);
    EXPECT_EQ(low, -3.0);
    // The spike's column is drawn at its first row, which lies at or before the spike.
    const auto spike =
        std::find_if(points.begin(), points.end(), [](const TracePoint& p) { return p.y == 5.0; });
    EXPECT_LE(spike->x, 123'457);
    EXPECT_GT(spike->x, 123'457 - 2001);
}

TEST(TracePoints, EachColumnDrawsTheEndNearerTheLineFirstAndAGapWhereThereIsNoValue) {
    // A rising ramp: every column goes low to high, so the line never turns back.
    std::vector<double> ramp(10'000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
    // About 100 rows fall to a column, say 0 to 99 and then 100 to 199. Low before high keeps the
    // line rising; the other order would draw a sawtooth.
    const std::vector<TracePoint> rising = tracePoints(ramp, RangePyramid(ramp), 0, 9999, 100);
    for (std::size_t k = 1; k < rising.size(); ++k) EXPECT_GE(rising[k].y, rising[k - 1].y) << k;

    // A falling ramp: high first.
    std::vector<double> falling(ramp.rbegin(), ramp.rend());
    const std::vector<TracePoint> down = tracePoints(falling, RangePyramid(falling), 0, 9999, 100);
    // The first pair is left out: before the first column there is no line yet, so neither end is
    // the nearer one.
    for (std::size_t k = 2; k < down.size(); ++k) EXPECT_LE(down[k].y, down[k - 1].y) << k;

    // Rows with NaN only give one NaN point per column: the line breaks there.
    std::vector<double> gap(10'000, 1.0);
    std::fill(gap.begin() + 4000, gap.begin() + 6000, kNaN);
    const std::vector<TracePoint> broken = tracePoints(gap, RangePyramid(gap), 0, 9999, 100);
    const auto nans = std::count_if(broken.begin(), broken.end(),
                                    [](const TracePoint& p) { return std::isnan(p.y); });
    // 2000 rows without a value at about 100 a column make 20 columns; one either way allows for
    // columns that lie across an edge of the gap.
    EXPECT_GE(nans, 19);
    EXPECT_LE(nans, 21);
}

// Writes each row only as long as its vector, so a row shorter than the header has no value for
// the last signals. The text goes through parseRecording, so the tests work on what the reader
// really yields.
Recording recording(std::string header, std::vector<std::vector<double>> rows) {
    std::string text = header + "\r\n";
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            text += (i ? "," : "") + std::to_string(row[i]);
        text += "\r\n";
    }
    RecordingRead read = parseRecording(text);
    EXPECT_TRUE(read.ok()) << read.error;
    return std::move(*read.recording);
}

std::vector<std::string> names(const std::vector<Trace>& lines) {
    std::vector<std::string> out;
    for (const Trace& t : lines) out.push_back(t.id.name);
    return out;
}

TEST(RecordingTraces, TheHomeScreensRecordingGivesItsLinesWithTheThirdPhaseAndTheHeldPosition) {
    // IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed and on some rows Position.
    const RecordingTraces traces(recording("IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position",
                                           {{1, 2, 3, 4, 5, 6, 7, 8},
                                            {1.5, -0.5, 3, 4, 5, 6, 7, 8, 7.0},
                                            {2, 2, 3, 4, 5, 6, 7, 8},
                                            {3, 1, 3, 4, 5, 6, 7, 8, -1.0}}));
    EXPECT_THAT(names(traces.chart(0)), ElementsAre("IA", "IB", "IC"));
    EXPECT_THAT(names(traces.chart(1)), ElementsAre("IQ", "ID", "IQref", "IDref"));
    EXPECT_THAT(names(traces.chart(2)), ElementsAre("SPD"));  // no SpeedRef recorded
    EXPECT_THAT(names(traces.chart(3)), ElementsAre("EA", "MA"));

    auto values = [](const Trace& t) {
        return std::vector<double>(t.values.begin(), t.values.end());
    };
    // IC is not in the file: it is -(IA + IB), so 1 and 2 give -3, and 1.5 and -0.5 give -1.
    EXPECT_THAT(values(traces.chart(0)[2]), ElementsAre(-3, -1, -4, -4));
    EXPECT_THAT(values(traces.chart(1)[2]), ElementsAre(4, 4, 4, 4));  // IQref from IQRef
    EXPECT_THAT(values(traces.chart(1)[1]), ElementsAre(5, 5, 5, 5));  // ID from ID
    EXPECT_THAT(values(traces.chart(2)[0]), ElementsAre(8, 8, 8, 8));  // SPD from ESpeed
    const std::vector<double> ma = values(traces.chart(3)[1]);
    ASSERT_EQ(ma.size(), 4u);
    EXPECT_TRUE(std::isnan(ma[0]));  // no position yet
    EXPECT_DOUBLE_EQ(ma[1], std::fmod(7.0, 2 * std::numbers::pi));
    EXPECT_DOUBLE_EQ(ma[2], ma[1]);  // held until the next position
    EXPECT_DOUBLE_EQ(ma[3], -1.0);   // fmod keeps the sign, as the home screen draws it
}

TEST(RecordingTraces, LinesOfSignalsNotRecordedAreLeftOutAndTheOthersKeepTheirColourPlace) {
    const RecordingTraces traces(recording("IA,ESpeed,SpeedRef", {{1, 2}, {1, 2, 300}}));
    EXPECT_THAT(names(traces.chart(0)), ElementsAre("IA"));  // no IB, so no IC either
    EXPECT_TRUE(traces.chart(1).empty());
    ASSERT_THAT(names(traces.chart(2)), ElementsAre("SPD", "SPDref"));
    EXPECT_EQ(traces.chart(2)[1].id.place, 1);
    // The first row is too short to hold a SpeedRef, so its value is NaN and not 0.
    EXPECT_TRUE(std::isnan(traces.chart(2)[1].values[0]));
    EXPECT_EQ(traces.chart(2)[1].values[1], 300);
    EXPECT_TRUE(traces.chart(3).empty());

    const RecordingTraces dq(recording("IQRef,IDRef", {{1, 2}}));
    ASSERT_THAT(names(dq.chart(1)), ElementsAre("IQref", "IDref"));
    // IQ and ID are absent, yet IQref keeps place 2, its slot in the full set, although its index
    // in this chart is 0.
    EXPECT_EQ(dq.chart(1)[0].id.place, 2);
    EXPECT_EQ(dq.chart(1)[1].id.place, 3);
}

TEST(RecordingTraces, TheReaderKnowsTheDataLogSignalsAndTheirWidthsAsTheDecoderDoes) {
    int known = 0;
    // Tries ids across the 16-bit range and skips those without a name. The count afterwards
    // matters: without it the test would pass even if no name were found.
    for (int id = 0; id < 65536; id += 8) {
        const std::string name = regId2String(id);
        if (name.empty())
            continue;
        ++known;
        EXPECT_TRUE(isRecordingSignal(name)) << name;
        EXPECT_EQ(isWideRecordingSignal(name), registerType(id) == 3) << name;
    }
    EXPECT_EQ(known, 21);
    EXPECT_FALSE(isRecordingSignal("Voltage"));
}

TEST(ViewerGeometry, EventsNearThePointerAndTheirTip) {
    const std::vector<std::int64_t> samples = {10, 10, 50, 200};
    struct Case {
        double x;
        double tolerance;
        std::int64_t found;
    };
    // -1 means no event within the tolerance. From 31 the events at 50 and 10 are 19 and 21 away,
    // so both are in reach and 50 wins; from 29 it is the other way round. A distance equal to the
    // tolerance still counts, as from 0 to 10.
    const Case cases[] = {
        {10, 0.5, 10}, {12, 3, 10}, {12, 1, -1},   {31, 25, 50},   {29, 25, 10},
        {0, 5, -1},    {0, 10, 10}, {199, 2, 200}, {500, 100, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestEventSample(samples, c.x, c.tolerance), c.found) << c.x;
    EXPECT_EQ(nearestEventSample({}, 3, 100), -1);

    const std::vector<RecordingEvent> events = {
        {10, "09:07:02.041Z", "start", "motor started"},
        {50, "09:07:03.000Z", "fault", "Over current"},
        {10, "09:07:02.042Z", "ramp", "speed ramp to 300.0 rpm"},
    };
    EXPECT_EQ(eventsTip(events, 10),
              "start: motor started (09:07:02.041Z)\nramp: speed ramp to 300.0 rpm "
              "(09:07:02.042Z)");
    // The tip wants the exact row, with no tolerance, so a pointer's position has to go through
    // nearestEventSample first.
    EXPECT_EQ(eventsTip(events, 11), "");
}

TEST(ViewerGeometry, TheWindowStaysWithinTheRecordingAndNeverNarrowerThanItsLeast) {
    struct Case {
        double lower, upper;
        std::int64_t rows;
        double lowerOut, upperOut;
    };
    const Case cases[] = {
        {100, 200, 1000, 100, 200},      // inside: as asked
        {-50, 50, 1000, 0, 100},         // before the start: moved, not shrunk
        {950, 1050, 1000, 899, 999},     // beyond the end
        {-10, 5000, 1000, 0, 999},       // wider than the file: all of it
        {500, 505, 1000, 492.5, 512.5},  // narrower than 20 rows: widened around its centre
        {0, 3, 1000, 0, 20},
        {0, 100, 5, 0, 4},   // a short recording shows whole
        {0, 1000, 0, 0, 1},  // no rows
    };
    for (const Case& c : cases) {
        // A window that fits keeps its width and is only moved: 950..1050 becomes 899..999, since
        // the last row is 999. 0..3 widens around 1.5 to -8.5..11.5 and is then pushed to 0..20.
        // The least width gives way when the recording has fewer rows, and an empty recording
        // still gets a range of width 1.
        const auto [lower, upper] = clampedWindow(c.lower, c.upper, c.rows, 20);
        EXPECT_DOUBLE_EQ(lower, c.lowerOut) << c.lower << ".." << c.upper;
        EXPECT_DOUBLE_EQ(upper, c.upperOut) << c.lower << ".." << c.upper;
    }
}

// Each pair is row, then column: upright, chart i stands at (i, 0); lying, at (i / 2, i % 2).
TEST(ViewerGeometry, ChartsStandInAColumnUprightAndTwoByTwoLying) {
    EXPECT_THAT((std::vector{viewerChartCell(0, true), viewerChartCell(1, true),
                             viewerChartCell(2, true), viewerChartCell(3, true)}),
                ElementsAre(std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 0}));
    EXPECT_THAT((std::vector{viewerChartCell(0, false), viewerChartCell(1, false),
                             viewerChartCell(2, false), viewerChartCell(3, false)}),
                ElementsAre(std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}));
}

}  // namespace
}  // namespace rovanta
