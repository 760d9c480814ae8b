#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pages/viewer/step_file.h"
#include "records/recording_file.h"

namespace rovanta {

// The lowest and highest value of a stretch of rows; empty (lowest > highest) when the stretch
// holds no value to draw (only NaN).
struct ValueRange {
    double lowest = 1.0;
    double highest = -1.0;
    [[nodiscard]] bool empty() const { return lowest > highest; }
    // Only finite values count: NaN and the infinities have no place on the y axis. Inline: a
    // pan of the charts adds up about a million of them.
    void add(double v) {
        if (!std::isfinite(v))
            return;
        if (empty()) {
            lowest = highest = v;
            return;
        }
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    void add(const ValueRange& r) {
        if (r.empty())
            return;
        if (empty()) {
            *this = r;
            return;
        }
        lowest = std::min(lowest, r.lowest);
        highest = std::max(highest, r.highest);
    }
};

// The lowest and highest value of every block of 16, 256, 4096 ... rows of one line, so the range
// of any stretch of rows is found from a few blocks rather than from every row: a million rows
// drawn into a thousand pixels cost a thousand look-ups, wherever the window lies.
class RangePyramid {
public:
    static constexpr std::size_t kFanOut = 16;

    RangePyramid() = default;
    explicit RangePyramid(std::span<const double> values);

    // The range of rows [first, last) of the values the pyramid was built from.
    [[nodiscard]] ValueRange range(std::span<const double> values, std::size_t first,
                                   std::size_t last) const;

private:
    // _levels[k] holds one range per block of kFanOut^(k+1) rows.
    std::vector<std::vector<ValueRange>> _levels;
};

// One point of a drawn line: x the row number, y the value (NaN breaks the line).
struct TracePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const TracePoint&, const TracePoint&) = default;
};

// The points that draw rows [lower, upper] of a line `columns` pixels wide. Up to two rows per
// pixel every row is a point (one row beyond either end, so the line runs to the plot's edges).
// Beyond that, each pixel column gets the lowest and the highest value of its rows at its first
// row, the one nearer the previous point first, so the drawn line keeps every peak of the signal.
// A pixel column whose rows hold only NaN gives a NaN point: the line is broken there.
[[nodiscard]] std::vector<TracePoint> tracePoints(std::span<const double> values,
                                                  const RangePyramid& pyramid, double lower,
                                                  double upper, int columns);

// The viewer's four charts, as on the home screen.
inline constexpr int kViewerChartCount = 4;

// One line of a chart: its name and its place in the home screen's chart, which gives it its
// colour there and here.
struct TraceName {
    std::string name;
    int place = 0;
};

// A line that the recording can draw, with a value per row.
struct Trace {
    TraceName id;
    std::span<const double> values;
    RangePyramid pyramid;
};

// The lines of the four charts drawn from one recording: the currents IA, IB and IC = −IA − IB;
// the d/q currents IQ, ID, IQref, IDref (from IQRef, IDRef); the speed SPD (ESpeed) and SPDref
// (SpeedRef, when it was recorded); the angles EA (EElAngle) and MA, the position modulo 2π. A
// 32-bit signal holds its value from the row that brought it until the next one, as the home
// screen draws it; before its first value the line is empty. A line whose signals the recording
// lacks is left out. Built once, off the GUI thread; read-only afterwards.
class RecordingTraces {
public:
    explicit RecordingTraces(Recording recording);
    RecordingTraces(const RecordingTraces&) = delete;
    RecordingTraces& operator=(const RecordingTraces&) = delete;

    [[nodiscard]] const Recording& recording() const { return _recording; }
    [[nodiscard]] std::int64_t rowCount() const { return _recording.rowCount; }
    [[nodiscard]] const std::vector<Trace>& chart(int index) const {
        return _charts[static_cast<std::size_t>(index)];
    }

    // The home screen's lines of each chart, in their order, whether recorded or not.
    [[nodiscard]] static std::vector<TraceName> homeLines(int chart);

    // The step kept beside the recording, when it is one; set by the loader before it shares
    // the traces.
    void setStep(std::optional<StepFile> step) { _step = std::move(step); }
    [[nodiscard]] const std::optional<StepFile>& step() const { return _step; }

private:
    // A 32-bit signal's value on every row, held from the row that brought it; NaN before.
    [[nodiscard]] std::vector<double> held(const RecordingColumn& column) const;

    Recording _recording;
    std::vector<std::unique_ptr<std::vector<double>>> _derived;  // IC, MA, held 32-bit signals
    std::array<std::vector<Trace>, kViewerChartCount> _charts;
    std::optional<StepFile> _step;
};

// Events at sample `x` give a tooltip when the pointer is within `tolerance` rows of one: the
// sample nearest to x, or -1. `samples` is sorted.
[[nodiscard]] std::int64_t nearestEventSample(std::span<const std::int64_t> samples, double x,
                                              double tolerance);

// The tooltip of the events at `sample`: one line per event, "kind: text (time)", in the events
// file's order; empty when none is there.
[[nodiscard]] std::string eventsTip(const std::vector<RecordingEvent>& events, std::int64_t sample);

// Where chart `index` goes in the viewer's grid (row, column): one above the other when the page
// stands upright, two by two when it lies.
[[nodiscard]] std::pair<int, int> viewerChartCell(int index, bool portrait);

// The x window the operator may see: at least `minimumWidth` rows wide (less when the recording
// is shorter) and never beyond the rows 0 to rowCount − 1; a window wider than the recording
// shows all of it.
[[nodiscard]] std::pair<double, double> clampedWindow(double lower, double upper,
                                                      std::int64_t rowCount, double minimumWidth);

}  // namespace rovanta
