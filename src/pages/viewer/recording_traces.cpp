/*
 * Turns the columns of one recording into the lines of four charts, and any window of rows into
 * the points that draw them. The RecordingTraces constructor walks homeLines() chart by chart,
 * finds or derives the values of each line and builds a RangePyramid over them. tracePoints()
 * later takes those values together with their pyramid: a narrow window is copied row by row, a
 * wide one is reduced to the extremes of each pixel column. The functions at the end keep no
 * state; they find and describe events, place charts and limit the x window.
 */
#include "pages/viewer/recording_traces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace rovanta {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Infinities become NaN here so that they break the line, just as ValueRange::add leaves them out
// of the pyramid's ranges.
double drawable(double v) {
    return std::isfinite(v) ? v : kNaN;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RangePyramid

RangePyramid::RangePyramid(std::span<const double> values) {
    // Level 0 from the values, every further level from the one below; only whole blocks.
    std::vector<ValueRange> level(values.size() / kFanOut);
    for (std::size_t b = 0; b < level.size(); ++b)
        for (std::size_t i = b * kFanOut; i < (b + 1) * kFanOut; ++i) level[b].add(values[i]);
    // Runs until a level is too short to fill one block of the next. 5000 values give levels of
    // 312, 19 and 1 ranges; rows 4992 to 4999 belong to no block, and range() reads them singly.
    while (!level.empty()) {
        std::vector<ValueRange> next(level.size() / kFanOut);
        for (std::size_t b = 0; b < next.size(); ++b)
            for (std::size_t i = b * kFanOut; i < (b + 1) * kFanOut; ++i) next[b].add(level[i]);
        _levels.push_back(std::move(level));
        level = std::move(next);
    }
}

// Walks the stretch from left to right, taking at each row the widest aligned block that still
// fits. For rows [5, 300) it reads 11 single values up to row 15, 17 blocks of 16 rows up to row
// 287, then 12 single values: 40 look-ups for 295 rows. `values` must be the data the pyramid was
// built from, or blocks and single rows would disagree.
ValueRange RangePyramid::range(std::span<const double> values, std::size_t first,
                               std::size_t last) const {
    ValueRange r;
    last = std::min(last, values.size());
    std::size_t i = first;
    while (i < last) {
        // The largest block that starts here and ends within the stretch.
        std::size_t block = 1;
        std::size_t level = 0;
        bool blocked = false;
        for (std::size_t k = 0; k < _levels.size(); ++k) {
            const std::size_t size = block * kFanOut;
            // Stopping at the first size that fails is enough: a row not aligned to 16 is not
            // aligned to 256 either, and a wider block ends later still.
            if (i % size != 0 || i + size > last)
                break;
            block = size;
            level = k;
            blocked = true;
        }
        if (blocked)
            r.add(_levels[level][i / block]);
        else
            r.add(values[i]);
        i += block;
    }
    return r;
}

std::vector<TracePoint> tracePoints(std::span<const double> values, const RangePyramid& pyramid,
                                    double lower, double upper, int columns) {
    std::vector<TracePoint> points;
    const auto count = static_cast<double>(values.size());
    // Written as !(upper > lower) so that a NaN bound is turned away too. Past this test the
    // window overlaps the rows, so `first` and `last` below stay in order and their difference
    // cannot wrap.
    if (values.empty() || columns <= 0 || !(upper > lower) || upper < 0 || lower > count - 1)
        return points;
    const double span = upper - lower;
    if (span <= 2.0 * columns) {
        // A window of 2.4 to 5.2 takes rows 1 to 7, cut to the rows that exist.
        const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(lower) - 1));
        const auto last = static_cast<std::size_t>(std::min(count - 1, std::ceil(upper) + 1));
        points.reserve(last - first + 1);
        for (std::size_t r = first; r <= last; ++r)
            points.push_back({static_cast<double>(r), drawable(values[r])});
        return points;
    }
    const double width = span / columns;
    points.reserve(2 * static_cast<std::size_t>(columns));
    double previous = kNaN;
    for (int c = 0; c < columns; ++c) {
        // A column ends where the next one begins, by the same formula, so no row between two
        // columns is lost or counted twice. Parts of the window outside the recording are clamped
        // to nothing and skipped below.
        const double from = std::clamp(std::floor(lower + c * width), 0.0, count);
        const double to = std::clamp(std::floor(lower + (c + 1) * width), 0.0, count);
        if (!(to > from))
            continue;
        const ValueRange r =
            pyramid.range(values, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
        // Forgetting the previous point makes the next column start with its lowest value, since
        // no line leads into it.
        if (r.empty()) {
            points.push_back({from, kNaN});
            previous = kNaN;
            continue;
        }
        // The end nearer the line's last point comes first, so the line does not cross the
        // column twice.
        const bool highFirst =
            !std::isnan(previous) && std::abs(previous - r.highest) < std::abs(previous - r.lowest);
        // With the last point at 5 and a column ranging from 1 to 6, 6 is nearer and comes first;
        // the line then leaves the column at 1.
        const double a = highFirst ? r.highest : r.lowest;
        const double b = highFirst ? r.lowest : r.highest;
        points.push_back({from, a});
        if (b != a)
            points.push_back({from, b});
        previous = b;
    }
    return points;
}

// ---------------------------------------------------------------------------------------------
// RecordingTraces

std::vector<TraceName> RecordingTraces::homeLines(int chart) {
    switch (chart) {
        case 0:
            return {{"IA", 0}, {"IB", 1}, {"IC", 2}};
        case 1:
            return {{"IQ", 0}, {"ID", 1}, {"IQref", 2}, {"IDref", 3}};
        case 2:
            return {{"SPD", 0}, {"SPDref", 1}};
        case 3:
            return {{"EA", 0}, {"MA", 1}};
        default:
            return {};
    }
}

// With 40 rows and values brought by rows 3, 19 and 35, rows 0 to 2 stay NaN, 3 to 18 get the
// first value, 19 to 34 the second and 35 to 39 the third. If the column has fewer values than
// there are wide rows, the rows after its last stretch stay NaN.
std::vector<double> RecordingTraces::held(const RecordingColumn& column) const {
    std::vector<double> out;
    reserveColumn(out, static_cast<std::size_t>(_recording.rowCount));
    out.assign(static_cast<std::size_t>(_recording.rowCount), kNaN);
    const std::vector<std::int64_t>& rows = _recording.wideRows;
    for (std::size_t k = 0; k < rows.size() && k < column.values.size(); ++k) {
        const auto from = static_cast<std::size_t>(rows[k]);
        const std::size_t to =
            k + 1 < rows.size() ? static_cast<std::size_t>(rows[k + 1]) : out.size();
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(from),
                  out.begin() + static_cast<std::ptrdiff_t>(to), column.values[k]);
    }
    return out;
}

RecordingTraces::RecordingTraces(Recording recording) : _recording(std::move(recording)) {
    // Each derived line lives in a vector of its own on the heap, so the spans already handed to
    // traces stay valid while _derived grows.
    auto keep = [this](std::vector<double> values) -> std::span<const double> {
        _derived.push_back(std::make_unique<std::vector<double>>(std::move(values)));
        return *_derived.back();
    };
    // A signal's value on every row, or nothing when it was not recorded.
    auto signal = [&](std::string_view name) -> std::span<const double> {
        const RecordingColumn* c = _recording.column(name);
        if (!c)
            return {};
        // A column with a value per row is viewed in place, without a copy; the span relies on
        // _recording staying unchanged from here on.
        return c->wide ? keep(held(*c)) : std::span<const double>(c->values);
    };
    const std::size_t rows = static_cast<std::size_t>(_recording.rowCount);
    for (int chart = 0; chart < kViewerChartCount; ++chart) {
        for (const TraceName& id : homeLines(chart)) {
            std::span<const double> values;
            if (id.name == "IC") {
                // The third phase current, from the two recorded ones (16-bit: one per row).
                if (!_recording.column("IA") || !_recording.column("IB"))
                    continue;
                const std::span<const double> ia = signal("IA");
                const std::span<const double> ib = signal("IB");
                std::vector<double> ic;
                reserveColumn(ic, rows);
                for (std::size_t i = 0; i < rows; ++i) ic.push_back(-ia[i] - ib[i]);
                values = keep(std::move(ic));
            } else if (id.name == "MA") {
                const RecordingColumn* position = _recording.column("Position");
                if (!position)
                    continue;
                // The angle of each position recorded, then held: one fmod per sixteen rows.
                RecordingColumn angle{position->name, position->wide, position->values};
                // fmod keeps the sign of the position: 7 becomes about 0.717, while -1 stays -1.
                for (double& v : angle.values) v = std::fmod(v, 2 * std::numbers::pi);
                values = keep(angle.wide ? held(angle) : std::move(angle.values));
            } else {
                static const std::pair<std::string_view, std::string_view> kSource[] = {
                    {"IA", "IA"},      {"IB", "IB"},           {"IQ", "IQ"},
                    {"ID", "ID"},      {"IQref", "IQRef"},     {"IDref", "IDRef"},
                    {"SPD", "ESpeed"}, {"SPDref", "SpeedRef"}, {"EA", "EElAngle"},
                };
                std::string_view source;
                for (const auto& [line, column] : kSource)
                    if (line == id.name)
                        source = column;
                if (!_recording.column(source))
                    continue;
                values = signal(source);
            }
            // The id carries the line's place, so a line left out above does not shift the colours
            // of those after it.
            _charts[static_cast<std::size_t>(chart)].push_back(
                Trace{id, values, RangePyramid(values)});
        }
    }
}

// ---------------------------------------------------------------------------------------------

std::int64_t nearestEventSample(std::span<const std::int64_t> samples, double x, double tolerance) {
    const auto at = std::lower_bound(samples.begin(), samples.end(), x,
                                     [](std::int64_t s, double v) { return s < v; });
    std::int64_t best = -1;
    double bestDistance = tolerance;
    // The nearest sample is either the first one not below x or the one before it. The tolerance
    // is inclusive and a tie goes to the earlier sample: for samples 10 and 20, x = 15 and a
    // tolerance of 5 give 10.
    for (auto it : {at, at == samples.begin() ? at : at - 1}) {
        if (it == samples.end())
            continue;
        const double distance = std::abs(static_cast<double>(*it) - x);
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = *it;
        }
    }
    return best;
}

std::string eventsTip(const std::vector<RecordingEvent>& events, std::int64_t sample) {
    std::string tip;
    for (const RecordingEvent& e : events) {
        if (e.sample != sample)
            continue;
        if (!tip.empty())
            tip += "\n";
        tip += e.kind + ": " + e.text + " (" + e.time + ")";
    }
    return tip;
}

std::pair<int, int> viewerChartCell(int index, bool portrait) {
    return portrait ? std::pair{index, 0} : std::pair{index / 2, index % 2};
}

std::pair<double, double> clampedWindow(double lower, double upper, std::int64_t rowCount,
                                        double minimumWidth) {
    // At least one row wide, so that a recording of no rows or a single one still gives a window
    // with a width.
    const double full = std::max<double>(static_cast<double>(rowCount - 1), 1.0);
    const double least = std::min(minimumWidth, full);
    if (!(upper - lower >= least)) {
        const double centre = (lower + upper) / 2;
        lower = centre - least / 2;
        upper = centre + least / 2;
    }
    if (upper - lower >= full)
        return {0.0, full};
    // Shifts the window rather than cutting it, so its width survives a pan against the edge: with
    // 101 rows and a small minimum, -10 to 40 becomes 0 to 50, and 80 to 130 becomes 50 to 100.
    // Only windows narrower than the recording get here, so correcting one end cannot push the
    // other out.
    if (lower < 0) {
        upper -= lower;
        lower = 0;
    }
    if (upper > full) {
        lower -= upper - full;
        upper = full;
    }
    return {lower, upper};
}

}  // namespace rovanta
