#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rovanta {

// One sample of a data-log signal: the row's running number (the x value) and the signal's value
// in its physical unit (the y value).
struct TimeSamples {
    std::int64_t time = 0;
    double value = 0;
    friend bool operator==(const TimeSamples&, const TimeSamples&) = default;
};

// Something that happened at a row: a thin vertical line on the chart, its text shown on hover.
struct ChartMarker {
    std::int64_t time = 0;
    std::string text;
    friend bool operator==(const ChartMarker&, const ChartMarker&) = default;
};

// The marker whose line lies nearest to `x`, if one lies within `tolerance` (both in x units);
// -1 when none does.
[[nodiscard]] int markerNear(const std::vector<ChartMarker>& markers, double x, double tolerance);

// A named line of the chart; the name is what the legend shows.
struct TimeSeries {
    std::string name;
    std::vector<TimeSamples> samples;
};

// What a time-line chart shows, without any drawing. The chart refreshes a page at a time like an
// oscilloscope: samples are stored as they come, and only once more than a page of rows has come
// in since the last redraw is every line cut back to its newest page and the window moved onto it.
// A fast data log therefore costs one redraw per page however small its batches are. Not
// thread-safe; the owner's thread.
class TimeLineChartState {
public:
    // Rows per page: what one redraw keeps of each line, and how many new rows it waits for.
    static constexpr std::size_t kPageRows = 1000;

    // One unnamed, empty line; nothing counted; the window 0..1000.
    TimeLineChartState();

    // Every line is replaced by an empty one per name, in the given order. The row count, the
    // last redraw's count and the window stay, so new data shows up a full page after the last
    // redraw, not after the change of lines.
    void updateSeries(const std::vector<std::string>& names);

    // Appends sampleLists[i] to line i. Rows are counted on the first line. Returns true when this
    // batch completed a page: the lines have then been cut to their newest kPageRows and the
    // window runs from the first line's oldest sample to the second line's newest (the first
    // line's when there is only one), and the caller redraws. A batch with fewer lists than there
    // are lines leaves the lines without a list as they are; lists beyond the lines are ignored.
    [[nodiscard]] bool appendSeriesData(const std::vector<std::vector<TimeSamples>>& sampleLists);

    // A marker at row `time`. Markers are kept as long as samples around them are: a redraw
    // drops those older than the first line's oldest kept sample.
    void addMarker(std::int64_t time, std::string text);
    [[nodiscard]] const std::vector<ChartMarker>& markers() const { return _markers; }

    [[nodiscard]] const std::vector<TimeSeries>& series() const { return _series; }
    // Rows appended to the first line since the chart was made.
    [[nodiscard]] std::int64_t totalSamples() const { return _totalSamples; }
    // totalSamples() at the last redraw.
    [[nodiscard]] std::int64_t redrawnAt() const { return _redrawnAt; }
    // The x range shown, in row numbers.
    [[nodiscard]] std::int64_t windowStart() const { return _windowStart; }
    [[nodiscard]] std::int64_t windowEnd() const { return _windowEnd; }

private:
    void turnPage();

    std::vector<TimeSeries> _series;
    std::vector<ChartMarker> _markers;
    std::int64_t _totalSamples = 0;
    std::int64_t _redrawnAt = 0;
    std::int64_t _windowStart = 0;
    std::int64_t _windowEnd = static_cast<std::int64_t>(kPageRows);
};

}  // namespace rovanta
