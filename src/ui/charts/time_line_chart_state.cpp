/*
 * Stores the samples and markers behind a line chart and decides when the chart moves on. Each
 * batch is appended line by line, and the rows of its first list are added to a running count.
 * Once that count is more than a page past the last redraw, the lines are trimmed, the window is
 * set from what remains and markers that fell off the front are dropped. The marker search works
 * on its own, on whatever list it is given.
 */
#include "ui/charts/time_line_chart_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace rovanta {

int markerNear(const std::vector<ChartMarker>& markers, double x, double tolerance) {
    int best = -1;
    // Starting at the tolerance rules out markers beyond it, while one exactly on it can still be
    // the first found: with x 10 and tolerance 5, a marker at 15 counts.
    double bestDistance = tolerance;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const double distance = std::abs(static_cast<double>(markers[i].time) - x);
        // On a tie the earlier marker wins.
        if (distance < bestDistance || (best < 0 && distance <= bestDistance)) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

TimeLineChartState::TimeLineChartState() : _series(1) {}

void TimeLineChartState::addMarker(std::int64_t time, std::string text) {
    _markers.push_back({time, std::move(text)});
}

void TimeLineChartState::updateSeries(const std::vector<std::string>& names) {
    _series.clear();
    _series.reserve(names.size());
    for (const std::string& name : names) _series.push_back(TimeSeries{name, {}});
}

bool TimeLineChartState::appendSeriesData(
    const std::vector<std::vector<TimeSamples>>& sampleLists) {
    const std::size_t lists = std::min(sampleLists.size(), _series.size());
    for (std::size_t i = 0; i < lists; ++i) {
        std::vector<TimeSamples>& samples = _series[i].samples;
        samples.insert(samples.end(), sampleLists[i].begin(), sampleLists[i].end());
    }
    if (lists > 0)
        _totalSamples += static_cast<std::int64_t>(sampleLists[0].size());
    // Strictly more than a page: with the last redraw at 0, a count of 1000 still returns false
    // and 1001 turns the page.
    if (std::llabs(_totalSamples - _redrawnAt) <= static_cast<std::int64_t>(kPageRows))
        return false;
    _redrawnAt = _totalSamples;
    turnPage();
    return true;
}

// Needs at least one line for front(). That holds because a call that matches no line leaves the
// count as it was and returns before this.
void TimeLineChartState::turnPage() {
    for (TimeSeries& s : _series) {
        if (s.samples.size() > kPageRows) {
            // Cuts from the front: of 1300 samples the first 300 go.
            s.samples.erase(s.samples.begin(),
                            s.samples.end() - static_cast<std::ptrdiff_t>(kPageRows));
        }
    }
    // Rows are only counted when they reach the first line, so it holds samples here. A second line
    // left empty by a short batch falls back to the first line's end as well.
    const std::vector<TimeSamples>& first = _series.front().samples;
    const std::vector<TimeSamples>* last = &first;
    if (_series.size() > 1 && !_series[1].samples.empty())
        last = &_series[1].samples;
    if (!first.empty()) {
        _windowStart = first.front().time;
        const std::int64_t oldest = first.front().time;
        std::erase_if(_markers, [oldest](const ChartMarker& m) { return m.time < oldest; });
    }
    if (!last->empty())
        _windowEnd = last->back().time;
}

}  // namespace rovanta
