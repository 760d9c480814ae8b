/*
 * Shows one recording in four charts that share a single window of rows. open() empties what the
 * charts, markers and tooltips draw from and hands the path to the loader; onLoaded() takes the
 * finished traces, sets up the lines and shows the whole file. From then on a change of any
 * chart's x axis arrives at onChartMoved(), which limits the window, copies it to the other charts
 * and has refreshChart() fetch fresh points. The flag _moving marks the range changes the viewer
 * makes itself, so they are not answered again. Markers hold pointers to _eventSamples and
 * _stepMarks, which are therefore refilled in place.
 */
#include "pages/viewer/recording_viewer.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcustomplot.h>
#include <algorithm>
#include <cmath>

#include "base/localizations.h"
#include "base/notifier.h"
#include "ui/assets.h"
#include "ui/charts/time_line_chart.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

const QColor kPageColour(0xFF16191E);
const QColor kBarColour(0xFF20232C);
// Amber, a little see-through: apart from every line colour, and the lines show through it.
const QColor kMarkerColour(0xFF, 0xD7, 0x40, 0xB0);
// A step's marks: light cyan, apart from the events' amber and the line colours.
const QColor kStepMarkColour(0x80, 0xDE, 0xEA);
// How near the pointer must come to an event's line for its tooltip, in pixels.
constexpr double kTipReach = 4;

const char* const kStyle = R"(
QWidget#recordingViewer { background: #16191E; }
QWidget#viewerBar { background: #20232C; }
QLabel#viewerTitle { color: rgba(255, 255, 255, 0.87); font-weight: bold; }
QLabel#viewerStatus { color: rgba(255, 255, 255, 0.54); }
QToolButton { color: rgba(255, 255, 255, 0.7); background: transparent; border: none;
              padding: 4px 8px; }
QToolButton:hover { color: #FFFFFF; background: rgba(255, 255, 255, 0.08); border-radius: 4px; }
QToolButton:pressed { background: rgba(255, 255, 255, 0.16); }
QToolButton:disabled { color: #5A5A5A; }
QProgressBar { background: #2B2D38; border: none; }
QProgressBar::chunk { background: #2F90FF; }
)";

// A chart without lines: one unnamed, empty line under a hidden legend. Without any line the
// legend would hold no entry and squeeze the plot to the legend's own width.
void showNoLines(TimeLineChart* chart) {
    chart->updateSeries({""});
    chart->plot()->legend->setVisible(false);
}

// Cuts at the last slash of either kind; a path without one is returned whole.
QString fileNameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1));
}

}  // namespace

namespace {

// The events' thin vertical lines over a chart, drawn for the events within the shown window
// only, so a long events file costs nothing where it is not seen.
class EventMarkers : public QCPLayerable {
public:
    // QCustomPlot's "axes" layer lies above the layer of the graphs, so the markers are painted
    // over the lines. The plot becomes the parent of the layerable and deletes it.
    explicit EventMarkers(QCustomPlot* plot) : QCPLayerable(plot, QStringLiteral("axes")) {}
    // Keeps the pointer only: the vector must outlive the plot's last drawing and be sorted
    // whenever draw() runs.
    void setSamples(const std::vector<std::int64_t>* samples) { _samples = samples; }

protected:
    // Without antialiasing a line one pixel wide stays sharp instead of spreading over two pixel
    // columns.
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
    void draw(QCPPainter* painter) override {
        if (!_samples || _samples->empty())
            return;
        QCPAxis* x = mParentPlot->xAxis;
        const QCPRange range = x->range();
        const QRect area = mParentPlot->axisRect()->rect();
        // Jumps straight to the first event inside the window; the loop then ends at the first one
        // beyond it. Both need the samples in ascending order.
        auto from = std::lower_bound(_samples->begin(), _samples->end(), range.lower,
                                     [](std::int64_t s, double v) { return s < v; });
        painter->setPen(QPen(kMarkerColour, 1));
        for (auto it = from; it != _samples->end() && static_cast<double>(*it) <= range.upper;
             ++it) {
            // Several events may share a sample. Drawing the see-through line once for each would
            // make it more opaque than its neighbours.
            if (it != from && *it == *(it - 1))
                continue;
            const double at = std::round(x->coordToPixel(static_cast<double>(*it)));
            painter->drawLine(QLineF(at, area.top(), at, area.bottom()));
        }
    }

private:
    const std::vector<std::int64_t>* _samples = nullptr;
};

// A step's marks over a chart: a dashed line at each, its label at the top of the plot.
class StepMarkers : public QCPLayerable {
public:
    explicit StepMarkers(QCustomPlot* plot) : QCPLayerable(plot, QStringLiteral("axes")) {}
    // As with the event samples, only the pointer is kept, so the vector may be cleared and
    // refilled but has to stay where it is.
    void setMarks(const std::vector<StepRowMark>* marks) { _marks = marks; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
    void draw(QCPPainter* painter) override {
        if (!_marks || _marks->empty())
            return;
        QCPAxis* x = mParentPlot->xAxis;
        const QRect area = mParentPlot->axisRect()->rect();
        QFont font = painter->font();
        font.setPixelSize(std::max(1, ipx(10)));
        painter->setFont(font);
        const QFontMetrics metrics(font);
        // Labels of marks close together step down a line, as on the step page.
        double lastRight = -1e9;
        int row = 0;
        for (const StepRowMark& m : *_marks) {
            // Marks outside the window are passed over before the label placing, so a hidden label
            // does not push a visible one down.
            if (m.row < x->range().lower || m.row > x->range().upper)
                continue;
            const double at = std::round(x->coordToPixel(m.row));
            painter->setPen(QPen(kStepMarkColour, 1, Qt::DashLine));
            painter->drawLine(QLineF(at, area.top(), at, area.bottom()));
            const QString label = QString::fromStdString(m.label);
            const double width = metrics.horizontalAdvance(label);
            row = at - 2 < lastRight ? row + 1 : 0;
            lastRight = at + 3 + width;
            painter->setPen(QPen(kStepMarkColour));
            painter->drawText(
                QPointF(at + 3, area.top() + metrics.ascent() + 2 + row * (metrics.height() + 1)),
                label);
        }
    }

private:
    const std::vector<StepRowMark>* _marks = nullptr;
};

}  // namespace

// Builds the page from top to bottom: bar, progress strip, charts, status line. The charts are
// created here but get their grid cells from placeCharts() at the end, which needs all four to
// exist.
RecordingViewer::RecordingViewer(const CBLocalizations& texts, EventLoop& loop, Notifier& notifier,
                                 QWidget* parent, std::unique_ptr<FileJobQueue> jobs)
    : QWidget(parent), _texts(texts), _notifier(notifier), _loader(loop, std::move(jobs)) {
    setObjectName("recordingViewer");
    // A subclass of QWidget paints the background of its style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kStyle);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName("viewerBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(ipx(4), ipx(4), ipx(8), ipx(4));
    line->setSpacing(ipx(6));
    QFont buttonFont = font();
    // Qt takes only pixel sizes above zero, hence the lower limit of 1 after scaling, here and for
    // the other fonts.
    buttonFont.setPixelSize(std::max(1, ipx(12)));
    _back = new QToolButton(bar);
    _back->setObjectName("viewerBack");
    _back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _back->setIcon(QIcon(backChevronPixmap(ipx(20), devicePixelRatioF())));
    _back->setIconSize(QSize(ipx(20), ipx(20)));
    _back->setText(local("返回"));
    _back->setFont(buttonFont);
    _back->setCursor(Qt::PointingHandCursor);
    line->addWidget(_back);
    _title = new QLabel(bar);
    _title->setObjectName("viewerTitle");
    QFont titleFont = font();
    titleFont.setPixelSize(std::max(1, ipx(13)));
    titleFont.setBold(true);
    _title->setFont(titleFont);
    _title->setAlignment(Qt::AlignCenter);
    // Without an explicit minimum the layout would keep the label as wide as its text, and a long
    // file name could stop the window from narrowing.
    _title->setMinimumWidth(1);
    _title->installEventFilter(this);  // the name is shortened to the label's width
    line->addWidget(_title, 1);
    _whole = new QToolButton(bar);
    _whole->setObjectName("viewerWhole");
    _whole->setText(local("全览"));
    _whole->setFont(buttonFont);
    _whole->setCursor(Qt::PointingHandCursor);
    // Stays off until onLoaded() has a recording to show; open() turns it off again.
    _whole->setEnabled(false);
    line->addWidget(_whole);
    column->addWidget(bar);

    _progress = new QProgressBar(this);
    _progress->setObjectName("viewerProgress");
    // Steps of a tenth of a percent, so the strip moves smoothly; showStatus() divides by ten for
    // its percentage.
    _progress->setRange(0, 1000);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(std::max(2, ipx(3)));
    _progress->hide();
    column->addWidget(_progress);

    auto* charts = new QWidget(this);
    _grid = new QGridLayout(charts);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(0);
    for (int i = 0; i < kViewerChartCount; ++i) {
        auto* chart = new TimeLineChart(charts);
        chart->setObjectName(QString("viewerChart%1").arg(i));
        showNoLines(chart);
        QCustomPlot* plot = chart->plot();
        (new EventMarkers(plot))->setSamples(&_eventSamples);
        (new StepMarkers(plot))->setMarks(&_stepMarks);
        _charts[static_cast<std::size_t>(i)] = chart;
        // The signal also fires for ranges set by the program, so onChartMoved() has to tell its
        // own changes from the user's by _moving.
        connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, i](const QCPRange& range) { onChartMoved(i, range.lower, range.upper); });
        plot->setMouseTracking(true);  // the pointer resting on an event shows its text
        connect(plot, &QCustomPlot::mouseMove, this, [this, i, plot](QMouseEvent* event) {
            const QString tip = eventTipAt(i, event->position().toPoint());
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(event->globalPosition().toPoint(), tip, plot);
        });
        // The number of points depends on the plot's width in pixels, so a resized chart needs new
        // ones; eventFilter() sees to it.
        chart->installEventFilter(this);
    }
    column->addWidget(charts, 1);

    _status = new QLabel(this);
    _status->setObjectName("viewerStatus");
    QFont statusFont = font();
    statusFont.setPixelSize(std::max(1, ipx(11)));
    _status->setFont(statusFont);
    _status->setAlignment(Qt::AlignCenter);
    _status->setWordWrap(true);
    _status->setContentsMargins(0, ipx(4), 0, ipx(4));
    column->addWidget(_status);

    connect(_back, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    connect(_whole, &QToolButton::clicked, this, [this] { showWholeFile(); });
    // Gives the charts their first cells without waiting for a resize event.
    placeCharts();
}

RecordingViewer::~RecordingViewer() = default;

QString RecordingViewer::local(const char* text) const {
    return QString::fromStdString(_texts.toLocal(text));
}

// Drops the former recording before the next one is read, so neither its lines nor its markers and
// tooltips linger during the load. May be called while a load is running: the loader then abandons
// the older one, whose callbacks are not called any more.
void RecordingViewer::open(const std::string& path) {
    _path = path;
    _traces.reset();
    _eventSamples.clear();
    _stepMarks.clear();
    _stepSummary.clear();
    // A chart given new lines goes back to its first rows; the window is set once, afterwards.
    _moving = true;
    for (TimeLineChart* chart : _charts) {
        showNoLines(chart);
        chart->plot()->replot(QCustomPlot::rpQueuedReplot);
    }
    _moving = false;
    _whole->setEnabled(false);
    _progress->setValue(0);
    _progress->show();
    showTitle();
    // Both callbacks run on the event loop, so they may touch the widgets directly.
    _loader.load(
        path,
        [this](double done) {
            // A share of 0.256 sets the bar to 256, which the status line shows as 25%.
            _progress->setValue(static_cast<int>(std::lround(done * 1000)));
            showStatus();
        },
        [this](std::shared_ptr<const RecordingTraces> traces, const std::string& error) {
            onLoaded(std::move(traces), error);
        });
    // Comes after load(), because showStatus() chooses its text by whether a load is in progress.
    showStatus();
}

// Receives the outcome of the load. On refusal the traces stay null, as open() left them, and the
// charts stay empty. On success the order matters: traces and samples first, then the graphs with
// their colours, and only then the window, because refreshChart() fills the graphs that exist at
// that moment.
void RecordingViewer::onLoaded(std::shared_ptr<const RecordingTraces> traces,
                               const std::string& error) {
    _progress->hide();
    if (!traces) {
        showStatus();
        _notifier.errorToast(_texts.toLocal("无法打开记录文件") + ": " + error);
        if (onRefused)
            onRefused(error);
        return;
    }
    _traces = std::move(traces);
    for (const RecordingEvent& e : _traces->recording().events) _eventSamples.push_back(e.sample);
    if (const auto& step = _traces->step()) {
        _stepMarks = stepRowMarks(_texts, *step);
        _stepSummary = stepFileSummary(_texts, *step);
    }
    // The markers and nearestEventSample() search this list by halving, which needs ascending
    // order. The recording's own events are left as they are, since eventsTip() lists them in file
    // order.
    std::sort(_eventSamples.begin(), _eventSamples.end());
    // Setting up new lines can move a chart's x axis; the flag keeps those moves from reaching the
    // other charts before their lines are ready.
    _moving = true;
    for (int i = 0; i < kViewerChartCount; ++i) {
        const std::vector<Trace>& lines = _traces->chart(i);
        std::vector<std::string> names;
        for (const Trace& t : lines) names.push_back(t.id.name);
        TimeLineChart* chart = _charts[static_cast<std::size_t>(i)];
        if (names.empty())
            showNoLines(chart);
        else
            chart->updateSeries(names);
        // showNoLines() hid the legend when the file was opened, so it has to be switched on again
        // here.
        chart->plot()->legend->setVisible(!names.empty());
        // Each line keeps the colour it has on the home screen, also when one before it is
        // missing from the recording.
        for (std::size_t k = 0; k < lines.size(); ++k)
            chart->plot()
                ->graph(static_cast<int>(k))
                ->setPen(QPen(timeLineColour(lines[k].id.place), 1));
    }
    _moving = false;
    for (const std::string& warning : _traces->recording().warnings)
        _notifier.warningToast(_texts.toLocal("记录文件部分内容未显示") + ": " + warning);
    _whole->setEnabled(true);
    showWholeFile();
}

// Rows are numbered from 0, so the last one is rowCount - 1. The upper bound of at least 1 keeps
// the window from having no width when there is one row or none.
void RecordingViewer::showWholeFile() {
    const std::int64_t rows = _traces ? _traces->rowCount() : 0;
    showRows(0, static_cast<double>(std::max<std::int64_t>(rows - 1, 1)));
}

void RecordingViewer::showRows(double lower, double upper) {
    // Moving one chart moves them all, through onChartMoved; a window that did not change still
    // takes its points anew (after a new recording).
    QCPAxis* x = _charts[0]->plot()->xAxis;
    const std::int64_t rows = _traces ? _traces->rowCount() : 0;
    const auto [from, to] = clampedWindow(lower, upper, rows, kLeastRows);
    // QCPAxis::setRange() emits nothing when the range is already the one asked for, so the
    // refresh is started by hand in that case. Comparing with the limited window, not the
    // requested one, is what makes this test hold.
    if (x->range().lower == from && x->range().upper == to)
        onChartMoved(0, from, to);
    else
        x->setRange(from, to);
}

std::pair<double, double> RecordingViewer::shownRows() const {
    return {_lower, _upper};
}

// The one place where the shown window changes. It limits the request, stores it in _lower and
// _upper, brings the x axes into line and then refreshes the charts, which read the stored window.
// Calls made while _moving is set return at once; without that, each setRange() below would start
// another round.
void RecordingViewer::onChartMoved(int chart, double lower, double upper) {
    if (_moving)
        return;
    const std::int64_t rows = _traces ? _traces->rowCount() : 0;
    const auto [from, to] = clampedWindow(lower, upper, rows, kLeastRows);
    _lower = from;
    _upper = to;
    _moving = true;
    for (int i = 0; i < kViewerChartCount; ++i) {
        QCPAxis* x = _charts[static_cast<std::size_t>(i)]->plot()->xAxis;
        // The chart that moved is set again only when the limits altered its range, for instance
        // after a drag past the first row.
        if (i != chart || x->range().lower != from || x->range().upper != to)
            x->setRange(from, to);
    }
    _moving = false;
    for (int i = 0; i < kViewerChartCount; ++i) refreshChart(i);
    showStatus();
}

// Puts the points for the stored window into the chart's graphs and then fits the y axis to them.
// The order is needed because the y range is measured on the data just set. Without a recording it
// only repaints the emptied chart.
void RecordingViewer::refreshChart(int index) {
    TimeLineChart* chart = _charts[static_cast<std::size_t>(index)];
    QCustomPlot* plot = chart->plot();
    if (!_traces) {
        plot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const std::vector<Trace>& lines = _traces->chart(index);
    // About two points per pixel column of the plot: every peak stays visible and no more is
    // handed to the plot than it can show.
    const int columns = std::max(1, plot->width());
    QVector<QCPGraphData> shown;
    for (std::size_t k = 0; k < lines.size() && static_cast<int>(k) < plot->graphCount(); ++k) {
        const std::vector<TracePoint> points =
            tracePoints(lines[k].values, lines[k].pyramid, _lower, _upper, columns);
        shown.resize(static_cast<qsizetype>(points.size()));
        for (std::size_t p = 0; p < points.size(); ++p)
            shown[static_cast<qsizetype>(p)] = QCPGraphData(points[p].x, points[p].y);
        // The flag promises points in ascending x and spares a sort. tracePoints() keeps to that:
        // it goes from left to right, and the two points of a pixel column share the same x.
        plot->graph(static_cast<int>(k))->data()->set(shown, true);
    }
    // The y axis fits what is shown, with a little room above and below.
    bool found = false;
    QCPRange y;
    for (int g = 0; g < plot->graphCount(); ++g) {
        bool has = false;
        const QCPRange r = plot->graph(g)->getValueRange(has, QCP::sdBoth);
        if (!has)
            continue;
        y = found ? QCPRange(std::min(y.lower, r.lower), std::max(y.upper, r.upper)) : r;
        found = true;
    }
    // If no graph has a value to show, the y axis stays where it was.
    if (found) {
        // Values from 10 to 30 get a margin of 1, so the axis runs from 9 to 31. A flat line has
        // no height to take a share of: at 3 the axis runs from 0 to 6, at 0 from -1 to 1.
        const double margin = y.size() > 0 ? y.size() * 0.05 : std::max(std::abs(y.lower), 1.0);
        plot->yAxis->setRange(y.lower - margin, y.upper + margin);
    }
    // A queued replot is done once control returns to the event loop, so several requests for the
    // same plot in a row cost one repaint.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Turns the pointer's position into a row, looks for the nearest event and returns the text of all
// events at that sample. The result is empty outside the axis rectangle or when no event is near,
// which makes the caller hide the tooltip.
QString RecordingViewer::eventTipAt(int chart, QPoint at) const {
    if (!_traces || _eventSamples.empty() || chart < 0 || chart >= kViewerChartCount)
        return {};
    QCustomPlot* plot = _charts[static_cast<std::size_t>(chart)]->plot();
    if (!plot->axisRect()->rect().contains(at))
        return {};
    QCPAxis* x = plot->xAxis;
    const double row = x->pixelToCoord(at.x());
    // The reach is fixed in pixels but the search works in rows, so it is converted at the present
    // zoom: with 1000 rows over 500 pixels, 4 pixels are 8 rows.
    const double reach = std::abs(x->pixelToCoord(at.x() + kTipReach) - row);
    const std::int64_t sample = nearestEventSample(_eventSamples, row, reach);
    if (sample < 0)
        return {};
    return QString::fromStdString(eventsTip(_traces->recording().events, sample));
}

// Called on each resize but rebuilds the grid only when the orientation flips, or when the grid is
// still empty on the first call. A square page counts as upright.
void RecordingViewer::placeCharts() {
    const bool portrait = height() >= width();
    if (portrait == _portrait && _grid->count() == kViewerChartCount)
        return;
    _portrait = portrait;
    for (TimeLineChart* chart : _charts) _grid->removeWidget(chart);
    for (int i = 0; i < kViewerChartCount; ++i) {
        const auto [row, col] = viewerChartCell(i, portrait);
        _grid->addWidget(_charts[static_cast<std::size_t>(i)], row, col);
    }
    // Rows and columns without a chart get no stretch. Otherwise the grid would still give them a
    // share of the page after a change from four rows to two by two, or back.
    for (int r = 0; r < kViewerChartCount; ++r) _grid->setRowStretch(r, portrait || r < 2 ? 1 : 0);
    for (int c = 0; c < 2; ++c) _grid->setColumnStretch(c, portrait && c > 0 ? 0 : 1);
}

// Shortens the name in the middle, so its beginning and its extension stay readable; the full path
// remains in the tooltip. Runs again when the label is resized, because the cut depends on its
// width.
void RecordingViewer::showTitle() {
    const QString name = fileNameOf(_path);
    _title->setToolTip(QString::fromStdString(_path));
    _title->setText(
        _title->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(1, _title->width())));
}

// Three states, tested in this order: the percentage during a load, nothing without a recording,
// otherwise the window and the number of rows.
void RecordingViewer::showStatus() {
    if (loading()) {
        _status->setText(local("正在打开记录文件...") +
                         QString(" %1%").arg(_progress->value() / 10));
        return;
    }
    if (!_traces) {
        _status->clear();
        return;
    }
    // Row numbers need no words in either language.
    const QLocale numbers(QLocale::English);
    QString rows = QString("%1 – %2 / %3")
                       .arg(numbers.toString(static_cast<qlonglong>(std::ceil(_lower))))
                       .arg(numbers.toString(static_cast<qlonglong>(std::floor(_upper))))
                       .arg(numbers.toString(static_cast<qlonglong>(_traces->rowCount())));
    // A step's figures stand before the rows.
    if (!_stepSummary.empty())
        rows = QString::fromStdString(_stepSummary) + "   " + rows;
    _status->setText(rows);
}

QString RecordingViewer::statusText() const {
    return _status->text();
}

void RecordingViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCharts();
}

// Only watches: the event is passed on to the base class, so the label and the charts still handle
// their own resize.
bool RecordingViewer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == _title)
        showTitle();
    if (event->type() == QEvent::Resize) {
        for (int i = 0; i < kViewerChartCount; ++i)
            if (watched == _charts[static_cast<std::size_t>(i)])
                refreshChart(i);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace rovanta
