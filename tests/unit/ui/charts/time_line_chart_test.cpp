#include <qcustomplot.h>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "ui/charts/time_line_chart.h"

namespace rovanta {
namespace {

using SampleLists = std::vector<std::vector<TimeSamples>>;

// Line i of row r holds r × 10 + i, so every sample tells which row and line it came from.
double valueOf(std::int64_t row, std::size_t line) {
    return static_cast<double>(row * 10) + static_cast<double>(line);
}

// Rows first..first+count−1 for `lines` lines.
SampleLists rows(std::int64_t first, std::int64_t count, std::size_t lines) {
    SampleLists lists(lines);
    for (std::size_t i = 0; i < lines; ++i) {
        for (std::int64_t r = first; r < first + count; ++r) lists[i].push_back({r, valueOf(r, i)});
    }
    return lists;
}

// Rows 0..count−1 in batches of `batch`, as the data log delivers them; how many batches asked
// for a redraw.
template <typename Chart>
int appendRows(Chart& chart, std::int64_t count, std::int64_t batch, std::size_t lines) {
    int redraws = 0;
    for (std::int64_t r = 0; r < count; r += batch) {
        const int before = static_cast<int>(chart.state().redrawnAt());
        chart.appendSeriesData(rows(r, std::min(batch, count - r), lines));
        redraws += static_cast<int>(chart.state().redrawnAt()) != before;
    }
    return redraws;
}

// Lets appendRows drive the bare state as it drives the widget, and holds the state to its word:
// it reports a redraw exactly when it made one.
struct StateDriver {
    TimeLineChartState s;
    const TimeLineChartState& state() const { return s; }
    void appendSeriesData(const SampleLists& lists) {
        const std::int64_t before = s.redrawnAt();
        const bool due = s.appendSeriesData(lists);
        EXPECT_EQ(due, s.redrawnAt() != before);
    }
};

TEST(TimeLineChartState, StartsWithOneUnnamedEmptyLineAndTheFirstPageWindow) {
    TimeLineChartState state;
    ASSERT_EQ(state.series().size(), 1u);
    EXPECT_EQ(state.series()[0].name, "");
    EXPECT_TRUE(state.series()[0].samples.empty());
    EXPECT_EQ(state.totalSamples(), 0);
    EXPECT_EQ(state.windowStart(), 0);
    EXPECT_EQ(state.windowEnd(), 1000);
}

TEST(TimeLineChartState, RedrawsOnceMoreThanAThousandRowsHaveComeInAndKeepsTheNewestThousand) {
    // After the rows 0..rowCount−1 every line holds rows firstStored..rowCount−1: the newest 1000
    // at the last redraw plus whatever came after it.
    struct Case {
        const char* what;
        std::int64_t rowCount;
        std::int64_t batch;
        int redraws;
        std::int64_t firstStored;
        std::int64_t windowStart;
        std::int64_t windowEnd;
    };
    const Case cases[] = {
        {"the 1000th row leaves the first page", 1000, 1, 0, 0, 0, 1000},
        {"the 1001st row redraws and drops row 0", 1001, 1, 1, 1, 1, 1000},
        {"one batch of 1500 redraws once", 1500, 1500, 1, 500, 500, 1499},
        {"batches of 16 redraw after the batch that passes 1000", 1024, 16, 1, 8, 8, 1007},
        {"rows after a redraw are stored untrimmed", 2001, 1, 1, 1, 1, 1000},
        {"until more than 1000 further rows have come", 2002, 1, 2, 1002, 1002, 2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateDriver chart;
        chart.s.updateSeries({"SPD", "SPDref"});
        EXPECT_EQ(appendRows(chart, c.rowCount, c.batch, 2), c.redraws);
        EXPECT_EQ(chart.s.totalSamples(), c.rowCount);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::vector<TimeSamples>& samples = chart.s.series()[i].samples;
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.rowCount - c.firstStored));
            EXPECT_EQ(samples.front(), (TimeSamples{c.firstStored, valueOf(c.firstStored, i)}));
            EXPECT_EQ(samples.back(), (TimeSamples{c.rowCount - 1, valueOf(c.rowCount - 1, i)}));
        }
        EXPECT_EQ(chart.s.windowStart(), c.windowStart);
        EXPECT_EQ(chart.s.windowEnd(), c.windowEnd);
    }
}

TEST(TimeLineChartState, WindowRunsFromTheFirstLinesOldestToTheSecondLinesNewestSample) {
    // The lines need not share their rows: the window's ends come from different lines.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        SampleLists batch;
        std::int64_t windowStart;
        std::int64_t windowEnd;
    };
    auto span = [](std::int64_t first, std::int64_t last) {
        std::vector<TimeSamples> samples;
        for (std::int64_t t = first; t <= last; ++t) samples.push_back({t, 0.0});
        return samples;
    };
    const Case cases[] = {
        {"two lines", {"EA", "MA"}, {span(100, 1100), span(0, 1050)}, 101, 1050},
        {"a third line does not count",
         {"IA", "IB", "IC"},
         {span(0, 1000), span(0, 900), span(0, 5000)},
         1,
         900},
        {"one line ends the window itself", {"SPD"}, {span(0, 1200)}, 201, 1200},
        {"a missing second list falls back to the first line",
         {"EA", "MA"},
         {span(0, 1200)},
         201,
         1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeLineChartState state;
        state.updateSeries(c.names);
        EXPECT_TRUE(state.appendSeriesData(c.batch));
        EXPECT_EQ(state.windowStart(), c.windowStart);
        EXPECT_EQ(state.windowEnd(), c.windowEnd);
        for (const TimeSeries& s : state.series()) EXPECT_LE(s.samples.size(), 1000u);
    }
}

TEST(TimeLineChartState, BatchesThatDoNotMatchTheLinesNeitherCrashNorCountWrongly) {
    TimeLineChartState state;
    state.updateSeries({"IQ", "ID", "IQref", "IDref"});
    // Too few lists: the lines without one stay as they are; too many: the extra is dropped.
    EXPECT_FALSE(state.appendSeriesData(rows(0, 10, 2)));
    EXPECT_FALSE(state.appendSeriesData(rows(10, 10, 6)));
    EXPECT_FALSE(state.appendSeriesData({}));
    EXPECT_EQ(state.totalSamples(), 20);
    EXPECT_EQ(state.series()[1].samples.size(), 20u);
    EXPECT_EQ(state.series()[3].samples.size(), 10u);

    // Without any line nothing is appended, so nothing is counted.
    state.updateSeries({});
    EXPECT_FALSE(state.appendSeriesData(rows(0, 2000, 1)));
    EXPECT_EQ(state.totalSamples(), 20);
}

TEST(TimeLineChartState, NewLinesStartEmptyAndFillAtTheNextRedrawCountedFromTheLastOne) {
    TimeLineChartState state;
    state.updateSeries({"SPD", "SPDref"});
    ASSERT_TRUE(state.appendSeriesData(rows(0, 1200, 2)));
    ASSERT_FALSE(state.appendSeriesData(rows(1200, 300, 2)));

    state.updateSeries({"IA", "IB", "IC"});
    ASSERT_EQ(state.series().size(), 3u);
    for (const TimeSeries& s : state.series()) EXPECT_TRUE(s.samples.empty());
    // The counters and the window survive the change of lines.
    EXPECT_EQ(state.totalSamples(), 1500);
    EXPECT_EQ(state.redrawnAt(), 1200);
    EXPECT_EQ(state.windowStart(), 200);
    EXPECT_EQ(state.windowEnd(), 1199);

    // 1200 + 1000 = 2200 is not yet more than 1000 past the last redraw; 2201 is.
    EXPECT_FALSE(state.appendSeriesData(rows(1500, 700, 3)));
    EXPECT_TRUE(state.appendSeriesData(rows(2200, 1, 3)));
    EXPECT_EQ(state.series()[0].samples.size(), 701u);
    EXPECT_EQ(state.windowStart(), 1500);
    EXPECT_EQ(state.windowEnd(), 2200);
}

// A chart at about the size the home page gives it, laid out so pixels map onto data.
struct ChartFixture : ::testing::Test {
    ChartFixture() {
        chart.resize(250, 280);
        chart.show();
        chart.plot()->replot(QCustomPlot::rpImmediateRefresh);
    }

    // (x, y) of every sample the plot holds for line i.
    std::vector<std::pair<double, double>> plotted(int i) const {
        std::vector<std::pair<double, double>> out;
        const auto data = chart.plot()->graph(i)->data();
        for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
            out.emplace_back(it->key, it->value);
        }
        return out;
    }

    TimeLineChart chart;
};

TEST_F(ChartFixture, PlotGetsTheKeptSamplesAtARedrawAndNothingBetweenRedraws) {
    chart.updateSeries({"IA", "IB", "IC"});
    appendRows(chart, 1000, 50, 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(plotted(i).empty()) << i;
    EXPECT_EQ(chart.plot()->xAxis->range(), QCPRange(0, 1000));

    appendRows(chart, 1001, 1001, 3);  // rows 0..1000 again: the batch passes the page
    for (int i = 0; i < 3; ++i) {
        const auto samples = plotted(i);
        ASSERT_EQ(samples.size(), 1000u) << i;
        EXPECT_EQ(samples.front(), (std::pair{1.0, valueOf(1, i)}));
        EXPECT_EQ(samples.back(), (std::pair{1000.0, valueOf(1000, i)}));
    }
    EXPECT_EQ(chart.plot()->xAxis->range(), QCPRange(1, 1000));
    // The y axis is fitted to the data it got.
    EXPECT_LE(chart.plot()->yAxis->range().lower, valueOf(1, 0));
    EXPECT_GE(chart.plot()->yAxis->range().upper, valueOf(1000, 2));

    // Further rows are only stored until a redraw for another reason shows them.
    chart.appendSeriesData(rows(1001, 10, 3));
    EXPECT_EQ(plotted(0).size(), 1000u);
    chart.redraw();
    EXPECT_EQ(plotted(0).size(), 1010u);
    EXPECT_EQ(chart.plot()->xAxis->range(), QCPRange(1, 1000));
}

// A page of new rows redraws the lines alone, over the background, axes and legend kept from the
// last whole drawing; a chart that is not on screen draws nothing until it is shown again.
TEST_F(ChartFixture, ANewPageDrawsTheLinesAloneAndAHiddenChartDrawsWhenShown) {
    int wholeDrawings = 0;
    QObject::connect(chart.plot(), &QCustomPlot::afterReplot, [&] { ++wholeDrawings; });
    chart.updateSeries({"IA", "IB"});
    QCoreApplication::processEvents();
    const int whole = wholeDrawings;
    EXPECT_GE(whole, 1);
    const QImage empty = chart.plot()->grab().toImage();

    appendRows(chart, 1001, 1001, 2);
    QCoreApplication::processEvents();
    const QImage firstPage = chart.plot()->grab().toImage();
    EXPECT_NE(firstPage, empty);  // the lines are there
    EXPECT_EQ(wholeDrawings, whole);

    chart.hide();
    SampleLists zigzag = rows(1001, 1001, 2);
    for (auto& list : zigzag)
        for (TimeSamples& sample : list) sample.value = sample.time % 2 ? 1 : -1;
    chart.appendSeriesData(zigzag);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart.plot()->grab().toImage(), firstPage);
    chart.show();
    QCoreApplication::processEvents();
    EXPECT_NE(chart.plot()->grab().toImage(), firstPage);
    EXPECT_EQ(chart.state().windowStart(), 1002);
}

TEST_F(ChartFixture, LegendNamesTheNewLinesInTheirOwnDistinctColoursAndTheyStartEmpty) {
    chart.updateSeries({"SPD", "SPDref"});
    appendRows(chart, 1001, 1001, 2);
    ASSERT_FALSE(plotted(0).empty());

    chart.updateSeries({"IA", "IB", "IC"});
    QCPLegend* legend = chart.plot()->legend;
    ASSERT_EQ(legend->itemCount(), 3);
    std::set<QRgb> colours;
    for (int i = 0; i < 3; ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->plottable()->name(), QStringList({"IA", "IB", "IC"})[i]);
        EXPECT_EQ(item->plottable()->pen().width(), 1);
        EXPECT_FALSE(item->plottable()->antialiased());
        colours.insert(item->plottable()->pen().color().rgba());
        EXPECT_TRUE(plotted(i).empty());
    }
    EXPECT_EQ(colours.size(), 3u);
    EXPECT_TRUE(legend->visible());
}

TEST_F(ChartFixture, AxesShowTheirLineButNoTicksLabelsOrGrid) {
    for (QCPAxis* axis : {chart.plot()->xAxis, chart.plot()->yAxis}) {
        EXPECT_TRUE(axis->visible());
        EXPECT_NE(axis->basePen().style(), Qt::NoPen);
        EXPECT_FALSE(axis->ticks());
        EXPECT_FALSE(axis->tickLabels());
        EXPECT_FALSE(axis->subTicks());
        EXPECT_FALSE(axis->grid()->visible());
    }
}

// Sends a left-button press at `from` and a release at `to`, moving between them.
void dragOrClick(QWidget* target, QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    if (from != to) {
        QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

TEST_F(ChartFixture, ClickCentresTheWindowOnThePointAndDragPansAlongXOnly) {
    QCustomPlot* plot = chart.plot();
    chart.updateSeries({"EA", "MA"});
    appendRows(chart, 1001, 1001, 2);
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange yBefore = plot->yAxis->range();
    const int y = plot->axisRect()->center().y();

    // A click near x 800 of the window 1..1000 moves the window to the clicked x ± 499.5.
    const int at800 = static_cast<int>(std::lround(plot->xAxis->coordToPixel(800)));
    const double clicked = plot->xAxis->pixelToCoord(at800);
    ASSERT_NEAR(clicked, 800, 5);
    dragOrClick(plot, {at800, y}, {at800, y});
    EXPECT_DOUBLE_EQ(plot->xAxis->range().center(), clicked);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().size(), 999);
    EXPECT_EQ(plot->yAxis->range(), yBefore);

    // A drag pans the window by what was dragged, keeps its width and leaves y alone; it is no
    // click, so the window is not centred on where it ended.
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange xBefore = plot->xAxis->range();
    const int left = plot->axisRect()->left() + 20;
    dragOrClick(plot, {left + 60, y}, {left, y + 30});
    EXPECT_NEAR(plot->xAxis->range().lower - xBefore.lower,
                plot->xAxis->pixelToCoord(left + 60) - plot->xAxis->pixelToCoord(left), 1e-6);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().size(), xBefore.size());
    EXPECT_EQ(plot->yAxis->range(), yBefore);
}

TEST(TimeLineChartState, MarkersStayAsLongAsTheSamplesAroundThemAndAreFoundNearThePointer) {
    StateDriver d;
    d.s.updateSeries({"IA"});
    d.s.addMarker(10, "Motor started");
    d.s.addMarker(1500, "Fault: Over temperature");
    appendRows(d, 2002, 100, 1);  // two redraws; the newest page now starts at row 1002
    EXPECT_EQ(d.s.markers(), (std::vector<ChartMarker>{{1500, "Fault: Over temperature"}}));

    const std::vector<ChartMarker> markers{{100, "a"}, {104, "b"}, {300, "c"}};
    struct Case {
        double x, tolerance;
        int expected;
    };
    for (const Case c : {Case{101, 3, 0}, Case{103, 3, 1}, Case{102, 2, 0}, Case{200, 50, -1},
                         Case{296, 4, 2}, Case{295, 4, -1}}) {
        EXPECT_EQ(markerNear(markers, c.x, c.tolerance), c.expected) << c.x;
    }
}

TEST_F(ChartFixture, MarkersAreDrawnAsVerticalLinesAtTheNextRedraw) {
    chart.updateSeries({"IA"});
    chart.addMarker(400, "Motor started");
    chart.addMarker(700, "Speed ramp to 300 rpm");
    EXPECT_EQ(chart.plot()->itemCount(), 0);
    chart.redraw();
    ASSERT_EQ(chart.plot()->itemCount(), 2);
    auto* line = qobject_cast<QCPItemStraightLine*>(chart.plot()->item(1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->point1->coords().x(), 700);
    EXPECT_EQ(line->point2->coords().x(), 700);
    EXPECT_NE(line->point1->coords().y(), line->point2->coords().y());
}

TEST(TimeLineChartGeometry, WindowCentredOnAPointKeepsItsWidth) {
    struct Case {
        double lower, upper, x, newLower, newUpper;
    };
    const Case cases[] = {
        {0, 1000, 800, 300, 1300},
        {0, 1000, 0, -500, 500},
        {100, 101, 5000, 4999.5, 5000.5},
    };
    for (const Case& c : cases) {
        const auto [lower, upper] = windowCentredOn(c.lower, c.upper, c.x);
        EXPECT_DOUBLE_EQ(lower, c.newLower);
        EXPECT_DOUBLE_EQ(upper, c.newUpper);
    }
    EXPECT_TRUE(isChartClick({10, 10}, {12, 11}));
    EXPECT_FALSE(isChartClick({10, 10}, {12, 12}));
}

}  // namespace
}  // namespace rovanta

namespace rovanta {
namespace {

// The d/q chart's names, each letter 6 px wide (5 px below a 10 px font), behind a line sample
// and 3 px.
TEST(TimeLineChartGeometry, TheLegendTakesTheRoomiestLookThatFitsThenWrapsItsNames) {
    const std::vector<std::string> names{"IQ", "ID", "IQref", "IDref"};
    const auto width = [&](const LegendLook& look, std::size_t i) {
        const int letter = look.fontPixels >= 10 ? 6 : 5;
        return look.iconWidth + 3 + letter * static_cast<int>(names[i].size());
    };
    const LegendLook own = kLegendLooks[0], close = kLegendLooks[1], small = kLegendLooks[2];
    struct Case {
        int available;
        LegendFit fit;
    } cases[] = {
        // the chart's own look: 2 + 29 + 29 + 47 + 47 + 3 × 8 + 2 = 180
        {400, {own, 4}},
        {180, {own, 4}},
        // closer: 2 + 25 + 25 + 43 + 43 + 3 × 4 + 2 = 152
        {179, {close, 4}},
        {152, {close, 4}},
        // smaller: 2 + 23 + 23 + 38 + 38 + 3 × 3 + 2 = 135
        {151, {small, 4}},
        {135, {small, 4}},
        // the own look on two rows, IQ over IQref and ID over IDref: 2 + 47 + 8 + 47 + 2 = 106
        // (three to a row would take 2 + 47 + 29 + 47 + 2 × 8 + 2 = 143)
        {134, {own, 2}},
        {106, {own, 2}},
        {105, {small, 1}},
        {0, {small, 1}},
    };
    for (const Case& c : cases) {
        const LegendFit fit = fitLegend(c.available, names.size(), width);
        EXPECT_EQ(fit.look, c.fit.look) << c.available;
        EXPECT_EQ(fit.columns, c.fit.columns) << c.available;
    }
    // Three names, one of them long: two to a row, the long one's column sets the width.
    const std::vector<std::string> three{"SPD", "SPDref", "A"};
    const auto width3 = [&](const LegendLook& look, std::size_t i) {
        return look.iconWidth + 3 + 6 * static_cast<int>(three[i].size()) + (look.fontPixels - 10);
    };
    // own in one row: 4 + 35 + 53 + 23 + 16 = 131; in two: 4 + max(35, 23) + 8 + 53 = 100
    EXPECT_EQ(fitLegend(100, 3, width3), (LegendFit{own, 2}));
    EXPECT_EQ(fitLegend(0, 0, width3).columns, 1);
}

// A chart as narrow as the home page's at 460 px keeps every name of its legend inside itself.
TEST_F(ChartFixture, TheLegendOfANarrowChartStaysInsideIt) {
    for (const int chartWidth : {300, 230, 200, 150, 100}) {
        SCOPED_TRACE(chartWidth);
        chart.updateSeries({"IQ", "ID", "IQref", "IDref"});
        chart.resize(chartWidth, 104);
        chart.plot()->replot();
        QCPLegend* legend = chart.plot()->legend;
        for (int i = 0; i < legend->itemCount(); ++i) {
            // Squeezed below its own width, a name is cut at the item's edge.
            const QRect item = legend->item(i)->outerRect();
            EXPECT_GE(item.width(), legend->item(i)->minimumOuterSizeHint().width()) << i;
            EXPECT_LE(item.right(), chartWidth - 1) << i;
        }
    }
}

TEST(RedrawTimes, PercentilesAreReadToWithinABucketAndNoSampleIsLostAtTheEnds) {
    RedrawTimes times;
    EXPECT_EQ(times.percentileMs(0.5), 0);
    for (int ms = 1; ms <= 100; ++ms) times.add(ms);
    times.add(0);     // faster than the first bucket
    times.add(1e12);  // slower than the last
    EXPECT_EQ(times.count(), 102u);
    struct Case {
        double fraction, expectedMs;
    };
    for (const Case c : {Case{0.5, 50}, Case{0.99, 100}, Case{0.01, 1}}) {
        const double got = times.percentileMs(c.fraction);
        EXPECT_GE(got, c.expectedMs) << c.fraction;
        EXPECT_LE(got, c.expectedMs * RedrawTimes::kGrowth) << c.fraction;
    }
    EXPECT_EQ(times.percentileMs(1.0), RedrawTimes::upperEdgeMs(RedrawTimes::kBuckets - 1));
}

}  // namespace
}  // namespace rovanta
