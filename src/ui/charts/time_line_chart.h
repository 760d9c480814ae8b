#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/charts/redraw_times.h"
#include "ui/charts/time_line_chart_state.h"

class QCustomPlot;
class QMouseEvent;

namespace rovanta {

class FramePacer;

// The colour of line `index`: a fixed list of distinct colours that read well on the page's dark
// background, repeated from the start for more lines than it holds.
[[nodiscard]] QColor timeLineColour(int index);

// The x window of width upper − lower moved so that `x` lies in its middle.
[[nodiscard]] std::pair<double, double> windowCentredOn(double lower, double upper, double x);

// Whether a press and a release this close together are a click on a point rather than a drag.
[[nodiscard]] bool isChartClick(QPoint press, QPoint release);

// How the legend row is drawn: the names' text size, the width of the line sample before each
// name and the space between two names.
struct LegendLook {
    int fontPixels = 10;
    int iconWidth = 14;
    int columnSpacing = 8;
    friend bool operator==(const LegendLook&, const LegendLook&) = default;
};
// The legend's looks, roomiest first: the chart's own, then closer and smaller ones for a narrow
// chart.
inline constexpr LegendLook kLegendLooks[] = {{10, 14, 8}, {10, 10, 4}, {9, 10, 3}};

struct LegendFit {
    LegendLook look;
    int columns = 1;  // names per row; the rest wrap onto further rows
    friend bool operator==(const LegendFit&, const LegendFit&) = default;
};
// The legend of `count` names in `available` px: the roomiest look that holds them all in one row,
// else the chart's own look on as few rows as hold them (names fill a row left to right, then the
// next), else one name a row in the smallest look. `itemWidth(look, i)` is the width of name i
// with its line sample in that look; the legend row adds 2 px on each side.
[[nodiscard]] LegendFit fitLegend(
    int available, std::size_t count,
    const std::function<int(const LegendLook&, std::size_t)>& itemWidth);

// A rolling chart of a few data-log signals against the row number, drawn by QCustomPlot. Samples
// are stored as they come; the plot gets them only at a redraw, once a page of new rows has come
// in (TimeLineChartState), and repaints once per event-loop turn however many redraws asked for
// it. A redraw for new data draws the lines alone over the kept background, axes and legend, and
// a chart that is not on screen draws nothing until it is shown. The operator drags and zooms
// along x only; a click centres the window on the clicked x. GUI thread.
class TimeLineChart : public QWidget {
    Q_OBJECT
public:
    explicit TimeLineChart(QWidget* parent = nullptr);
    ~TimeLineChart() override;

    // One new, empty line per name, in this order, shown at once; the legend lists the names.
    void updateSeries(const std::vector<std::string>& names);
    // sampleLists[i] is for line i; redraws when the batch completes a page.
    void appendSeriesData(const std::vector<std::vector<TimeSamples>>& sampleLists);
    // Hands the stored samples to the plot and shows them within the present window, for a
    // redraw that has another cause than new data (the page being rebuilt).
    void redraw();
    // Draws on the frames of the window's pacer, at most once a frame and together with the
    // window's live values, rather than on the turn a page completes.
    void setFramePacer(std::shared_ptr<FramePacer> pacer);
    // A thin vertical line at row `time`, labelled `text` on hover; drawn at the next redraw.
    void addMarker(std::int64_t time, const std::string& text);

    [[nodiscard]] const TimeLineChartState& state() const { return _state; }
    // How long the plot's redraws took, over every chart of the program (GUI thread only).
    [[nodiscard]] static RedrawTimes& redrawTimes();
    // The drawing component, for looking at what it was given.
    [[nodiscard]] QCustomPlot* plot() const { return _plot; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void replotLines();
    void drawLines();
    void addGraph(int index);
    void onMousePress(QMouseEvent* event);
    void onMouseRelease(QMouseEvent* event);
    void onMouseMove(QMouseEvent* event);
    void drawMarkers();
    // Gives the legend the look and rows that fit the chart's present width.
    void fitLegendToWidth();

    TimeLineChartState _state;
    QCustomPlot* _plot;
    QPoint _pressedAt;
    bool _pressed = false;
    std::shared_ptr<FramePacer> _pacer;
    std::size_t _pacerKey = 0;
    LegendFit _legendFit{kLegendLooks[0], 0};
    bool _legendChanged = true;     // the next drawing is a whole one
    bool _replotWhenShown = false;  // a redraw came while the chart was hidden
    std::size_t _markersDrawn = 0;
    std::int64_t _firstMarkerDrawn = -1, _lastMarkerDrawn = -1;
};

}  // namespace rovanta
