// The home page's four time-line charts under a running data log. Rows come in small batches
// (7 rows here, so that 143 batches bring exactly the 1001 rows after which each chart redraws
// once); the redraw is the real one: the queued replot runs and draws the chart at about the size
// a 540 × 900 window gives it (250 × 280 pixels). A second benchmark times one chart's redraw
// alone, by its number of lines.

#include <qcustomplot.h>
#include <QApplication>
#include <QGridLayout>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui/charts/time_line_chart.h"

namespace {

using namespace rovanta;

constexpr int kChartWidth = 250;
constexpr int kChartHeight = 280;
constexpr std::int64_t kBatchRows = 7;
constexpr int kBatchesPerRedraw = 143;  // 143 × 7 = 1001 rows

// A signal that changes along the whole window, so every line spans the chart.
double signal(std::int64_t row, std::size_t line) {
    return 5.0 * std::sin(static_cast<double>(row) / 60.0 + 2.1 * static_cast<double>(line));
}

std::vector<std::vector<TimeSamples>> batch(std::int64_t first, std::int64_t count,
                                            std::size_t lines) {
    std::vector<std::vector<TimeSamples>> lists(lines);
    for (std::size_t i = 0; i < lines; ++i) {
        lists[i].reserve(static_cast<std::size_t>(count));
        for (std::int64_t r = first; r < first + count; ++r) lists[i].push_back({r, signal(r, i)});
    }
    return lists;
}

void BM_AppendThousandRowsAndRedrawFourCharts(benchmark::State& state) {
    bench::application();
    const std::vector<std::vector<std::string>> names{
        {"IA", "IB", "IC"}, {"IQ", "ID", "IQref", "IDref"}, {"SPD", "SPDref"}, {"EA", "MA"}};
    QWidget page;
    auto* grid = new QGridLayout(&page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    std::vector<TimeLineChart*> charts;
    int replots = 0;
    for (std::size_t c = 0; c < names.size(); ++c) {
        auto* chart = new TimeLineChart(&page);
        chart->updateSeries(names[c]);
        QObject::connect(chart->plot(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
        grid->addWidget(chart, static_cast<int>(c / 2), static_cast<int>(c % 2));
        charts.push_back(chart);
    }
    page.resize(2 * kChartWidth, 2 * kChartHeight);
    page.show();
    QCoreApplication::processEvents();

    std::int64_t row = 0;
    replots = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBatchesPerRedraw; ++b, row += kBatchRows) {
            for (std::size_t c = 0; c < charts.size(); ++c) {
                charts[c]->appendSeriesData(batch(row, kBatchRows, names[c].size()));
            }
        }
        // The redraws asked for replots on the event loop; this turn draws them.
        QCoreApplication::processEvents();
    }
    state.counters["replots"] = benchmark::Counter(replots, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AppendThousandRowsAndRedrawFourCharts)->Unit(benchmark::kMillisecond);

void BM_RedrawOneChart(benchmark::State& state) {
    bench::application();
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < lines; ++i) names.push_back("S" + std::to_string(i));
    TimeLineChart chart;
    chart.resize(kChartWidth, kChartHeight);
    chart.show();
    chart.updateSeries(names);
    chart.appendSeriesData(batch(0, 1001, lines));
    QCoreApplication::processEvents();
    int replots = 0;
    QObject::connect(chart.plot(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
    for (auto _ : state) {
        chart.redraw();
        QCoreApplication::processEvents();
    }
    state.counters["replots"] = benchmark::Counter(replots, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RedrawOneChart)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
