#include "ui/charts/time_line_chart.h"

#include <qcustomplot.h>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ui/frame_pacer.h"

namespace rovanta {

namespace {

// The page's own background, so the chart sits on the home page without a visible box.
const QColor kPageColour(0x16, 0x19, 0x1E);
const QColor kAxisColour(0x9E, 0x9E, 0x9E);
const QColor kLegendTextColour(0xBD, 0xBD, 0xBD);
constexpr int kLegendIconTextPadding = 3;
constexpr int kLegendSideMargin = 2;
// Text drawn at a fractional position or with hinting may reach a pixel or two past its advance.
constexpr int kLegendTextSlack = 2;
// A press and a release this close are a click on a point; farther apart, the pointer dragged.
constexpr int kClickTolerance = 3;
// Event markers: a light grey that stands apart from every line colour; hovering within a few
// pixels of one shows its text.
const QColor kMarkerColour(0xE0, 0xE0, 0xE0, 0xC0);
constexpr int kMarkerHoverPixels = 4;

// Material 300 shades: bright enough on the dark page and far apart in hue, so the three phase
// currents or the four d/q lines are told apart at a glance.
constexpr std::array<QRgb, 8> kLineColours{
    0xFF4FC3F7,  // light blue
    0xFFFFB74D,  // orange
    0xFF81C784,  // green
    0xFFE57373,  // red
    0xFFBA68C8,  // purple
    0xFFFFF176,  // yellow
    0xFF4DB6AC,  // teal
    0xFFF06292,  // pink
};

void styleAxis(QCPAxis* axis) {
    axis->setBasePen(QPen(kAxisColour, 1));
    axis->setTicks(false);
    axis->setTickLabels(false);
    axis->setSubTicks(false);
    axis->grid()->setVisible(false);
    axis->grid()->setSubGridVisible(false);
}

}  // namespace

QColor timeLineColour(int index) {
    const int n = static_cast<int>(kLineColours.size());
    return QColor::fromRgba(kLineColours[static_cast<std::size_t>(((index % n) + n) % n)]);
}

std::pair<double, double> windowCentredOn(double lower, double upper, double x) {
    const double half = (upper - lower) / 2;
    return {x - half, x + half};
}

bool isChartClick(QPoint press, QPoint release) {
    return (release - press).manhattanLength() <= kClickTolerance;
}

LegendFit fitLegend(int available, std::size_t count,
                    const std::function<int(const LegendLook&, std::size_t)>& itemWidth) {
    const auto widthIn = [&](const LegendLook& look, std::size_t columns) {
        int width = 2 * kLegendSideMargin;
        for (std::size_t c = 0; c < columns; ++c) {
            int widest = 0;
            for (std::size_t i = c; i < count; i += columns)
                widest = std::max(widest, itemWidth(look, i));
            width += widest + (c > 0 ? look.columnSpacing : 0);
        }
        return width;
    };
    if (count == 0)
        return {kLegendLooks[0], 1};
    for (const LegendLook& look : kLegendLooks)
        if (widthIn(look, count) <= available)
            return {look, static_cast<int>(count)};
    for (std::size_t columns = count - 1; columns > 1; --columns)
        if (widthIn(kLegendLooks[0], columns) <= available)
            return {kLegendLooks[0], static_cast<int>(columns)};
    return {std::end(kLegendLooks)[-1], 1};
}

RedrawTimes& TimeLineChart::redrawTimes() {
    static RedrawTimes times;
    return times;
}

TimeLineChart::TimeLineChart(QWidget* parent) : QWidget(parent), _plot(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_plot);
    connect(_plot, &QCustomPlot::afterReplot, this,
            [this] { redrawTimes().add(_plot->replotTime()); });

    _plot->setBackground(QBrush(kPageColour));
    _plot->axisRect()->setBackground(QBrush(kPageColour));
    // The plot paints every pixel of itself in the page colour first, so the window and the page
    // under it need not be painted again each time its lines are.
    _plot->setAttribute(Qt::WA_OpaquePaintEvent);
    // Lines of a thousand samples are drawn plainly: no smoothing, and each line in one polyline
    // call. The plot's "fast polylines" draw every segment on its own, with the painter's set-up
    // for each: a third more work per redraw, and the ends of short steep segments doubled into
    // two-pixel blots.
    _plot->setNotAntialiasedElements(QCP::aePlottables);
    _plot->setPlottingHint(QCP::phFastPolylines, false);
    // The lines (and the markers) have a buffer of their own: a new page redraws just them, not
    // the background, the axes and the legend, which stay as they were.
    _plot->layer("main")->setMode(QCPLayer::lmBuffered);

    styleAxis(_plot->xAxis);
    styleAxis(_plot->yAxis);
    _plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    _plot->axisRect()->setRangeDrag(Qt::Horizontal);
    _plot->axisRect()->setRangeZoom(Qt::Horizontal);
    _plot->xAxis->setRange(static_cast<double>(_state.windowStart()),
                           static_cast<double>(_state.windowEnd()));

    // The legend is a row of its own above the plot, names side by side, so it never hides a line.
    // Its look follows the chart's width (fitLegendToWidth).
    QCPLegend* legend = _plot->legend;
    legend->setVisible(true);
    legend->setTextColor(kLegendTextColour);
    legend->setBrush(Qt::NoBrush);
    legend->setBorderPen(Qt::NoPen);
    legend->setIconTextPadding(kLegendIconTextPadding);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setMargins(QMargins(kLegendSideMargin, 2, kLegendSideMargin, 0));
    QCPLayoutGrid* layoutGrid = _plot->plotLayout();
    layoutGrid->insertRow(0);
    layoutGrid->addElement(0, 0, legend);
    layoutGrid->setRowStretchFactor(0, 0.001);

    connect(_plot, &QCustomPlot::mousePress, this, &TimeLineChart::onMousePress);
    connect(_plot, &QCustomPlot::mouseRelease, this, &TimeLineChart::onMouseRelease);
    connect(_plot, &QCustomPlot::mouseMove, this, &TimeLineChart::onMouseMove);
    _plot->setMouseTracking(true);  // hovering over a marker shows its text

    for (int i = 0; i < static_cast<int>(_state.series().size()); ++i) addGraph(i);
    fitLegendToWidth();
    redraw();
}

void TimeLineChart::fitLegendToWidth() {
    QCPLegend* legend = _plot->legend;
    std::vector<QString> names;
    for (int i = 0; i < _plot->graphCount(); ++i) names.push_back(_plot->graph(i)->name());
    const QFont base = legend->font();
    const auto fontOf = [&base](const LegendLook& look) {
        QFont f = base;
        f.setPixelSize(look.fontPixels);
        return f;
    };
    const LegendFit fit =
        fitLegend(width(), names.size(), [&](const LegendLook& look, std::size_t i) {
            return look.iconWidth + kLegendIconTextPadding +
                   QFontMetrics(fontOf(look)).horizontalAdvance(names[i]) + kLegendTextSlack;
        });
    if (fit == _legendFit)
        return;
    _legendFit = fit;
    const QFont font = fontOf(fit.look);
    legend->setFont(font);
    // The row is as high as the icon or the text, whichever is higher; drawn at a ratio above 1
    // the text reaches lower than its metrics at 1 say, and its tails (Q, g) were cut off. An icon
    // as high as the text's full line with room below keeps the whole text inside.
    legend->setIconSize(fit.look.iconWidth, QFontMetrics(font).height() + 3);
    legend->setColumnSpacing(fit.look.columnSpacing);
    legend->setWrap(fit.columns);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    _legendChanged = true;
}

void TimeLineChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const LegendFit was = _legendFit;
    fitLegendToWidth();
    if (!(was == _legendFit))
        replotLines();
}

TimeLineChart::~TimeLineChart() {
    if (_pacer)
        _pacer->drop(_pacerKey);
}

void TimeLineChart::setFramePacer(std::shared_ptr<FramePacer> pacer) {
    if (_pacer)
        _pacer->drop(_pacerKey);
    _pacer = std::move(pacer);
    if (_pacer)
        _pacerKey = _pacer->newKey();
}

void TimeLineChart::addGraph(int index) {
    QCPGraph* graph = _plot->addGraph();
    graph->setPen(QPen(timeLineColour(index), 1));
    graph->setAntialiased(false);
    graph->setName(QString::fromStdString(_state.series()[static_cast<std::size_t>(index)].name));
}

void TimeLineChart::updateSeries(const std::vector<std::string>& names) {
    _state.updateSeries(names);
    _legendChanged = true;
    _plot->clearGraphs();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) addGraph(i);
    _legendFit.columns = 0;  // the names changed: fitted anew
    fitLegendToWidth();
    redraw();
}

void TimeLineChart::appendSeriesData(const std::vector<std::vector<TimeSamples>>& sampleLists) {
    if (_state.appendSeriesData(sampleLists))
        redraw();
}

void TimeLineChart::redraw() {
    const std::vector<TimeSeries>& series = _state.series();
    QVector<QCPGraphData> points;
    for (int i = 0; i < _plot->graphCount(); ++i) {
        const std::vector<TimeSamples>& samples = series[static_cast<std::size_t>(i)].samples;
        points.resize(static_cast<qsizetype>(samples.size()));
        for (std::size_t k = 0; k < samples.size(); ++k) {
            points[static_cast<qsizetype>(k)] =
                QCPGraphData(static_cast<double>(samples[k].time), samples[k].value);
        }
        const bool sorted = std::is_sorted(
            samples.begin(), samples.end(),
            [](const TimeSamples& a, const TimeSamples& b) { return a.time < b.time; });
        _plot->graph(i)->data()->set(points, sorted);
    }
    _plot->xAxis->setRange(static_cast<double>(_state.windowStart()),
                           static_cast<double>(_state.windowEnd()));
    _plot->yAxis->rescale();
    drawMarkers();
    replotLines();
}

void TimeLineChart::replotLines() {
    if (_pacer)
        _pacer->set(_pacerKey, [this] { drawLines(); });
    else
        drawLines();
}

void TimeLineChart::drawLines() {
    // A chart that is not on screen draws nothing; it is drawn when it is shown again.
    if (!isVisible()) {
        _replotWhenShown = true;
        return;
    }
    _replotWhenShown = false;
    // The layer draws the whole plot by itself when its buffers were lost (a resize).
    if (_legendChanged) {
        _legendChanged = false;
        _plot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    QElapsedTimer took;
    took.start();
    _plot->layer("main")->replot();
    redrawTimes().add(static_cast<double>(took.nsecsElapsed()) / 1e6);
}

void TimeLineChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_replotWhenShown)
        drawLines();
}

void TimeLineChart::addMarker(std::int64_t time, const std::string& text) {
    _state.addMarker(time, text);
}

void TimeLineChart::drawMarkers() {
    const std::vector<ChartMarker>& markers = _state.markers();
    const std::int64_t first = markers.empty() ? -1 : markers.front().time;
    const std::int64_t last = markers.empty() ? -1 : markers.back().time;
    if (markers.size() == _markersDrawn && first == _firstMarkerDrawn && last == _lastMarkerDrawn)
        return;
    _plot->clearItems();
    for (const ChartMarker& m : markers) {
        auto* line = new QCPItemStraightLine(_plot);
        line->setPen(QPen(kMarkerColour, 1, Qt::DashLine));
        line->setSelectable(false);
        line->point1->setCoords(static_cast<double>(m.time), 0);
        line->point2->setCoords(static_cast<double>(m.time), 1);
    }
    _markersDrawn = markers.size();
    _firstMarkerDrawn = first;
    _lastMarkerDrawn = last;
}

void TimeLineChart::onMouseMove(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QCPAxis* x = _plot->xAxis;
    const double tolerance = std::abs(x->pixelToCoord(kMarkerHoverPixels) - x->pixelToCoord(0));
    const int i = markerNear(_state.markers(), x->pixelToCoord(at.x()), tolerance);
    if (i < 0) {
        QToolTip::hideText();
        return;
    }
    const ChartMarker& m = _state.markers()[static_cast<std::size_t>(i)];
    QToolTip::showText(event->globalPosition().toPoint(), QString::fromStdString(m.text), this);
}

void TimeLineChart::onMousePress(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton;
    _pressedAt = event->position().toPoint();
}

void TimeLineChart::onMouseRelease(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool click =
        _pressed && event->button() == Qt::LeftButton && isChartClick(_pressedAt, at);
    _pressed = false;
    if (!click || !_plot->axisRect()->rect().contains(at))
        return;
    const QCPRange range = _plot->xAxis->range();
    const auto [lower, upper] =
        windowCentredOn(range.lower, range.upper, _plot->xAxis->pixelToCoord(at.x()));
    _plot->xAxis->setRange(lower, upper);
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace rovanta
