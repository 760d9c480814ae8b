#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "pages/viewer/recording_loader.h"
#include "pages/viewer/recording_traces.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QToolButton;

namespace rovanta {

class CBLocalizations;
class Notifier;
class TimeLineChart;

// A recorded data-log file looked at again, without a drive: the home screen's four time-line
// charts (currents, d/q currents, speed, angles) over the whole file, a thin line at every event
// of the events file beside it (its text shows when the pointer rests on it), the file's name as
// the title and a BACK button. The four charts move together: dragging or zooming one (x only)
// or clicking a point moves all of them; ALL shows the whole file again. Each chart gets about two
// points per pixel column from the shown rows, so a file of millions of rows pans as smoothly as
// a short one. Upright the charts stand one above the other; lying, two by two.
//
// The file is read on a background job (RecordingLoader) while a progress bar runs; a refused
// file is an error toast naming its line, then onRefused. Read-only: the file is never written.
// GUI thread; the texts, loop and notifier must outlive the page.
class RecordingViewer : public QWidget {
    Q_OBJECT
public:
    // The narrowest window a zoom may reach, in rows.
    static constexpr double kLeastRows = 20;

    RecordingViewer(const CBLocalizations& texts, EventLoop& loop, Notifier& notifier,
                    QWidget* parent = nullptr, std::unique_ptr<FileJobQueue> jobs = nullptr);
    ~RecordingViewer() override;

    // Starts reading the recording at `path`, in place of the one shown.
    void open(const std::string& path);

    // BACK was pressed; the owner closes the page.
    std::function<void()> onClose;
    // The file was refused (after the error toast), with the reason naming its line.
    std::function<void(const std::string& error)> onRefused;

    // Shows rows [lower, upper] in every chart, within the recording's bounds.
    void showRows(double lower, double upper);
    void showWholeFile();
    [[nodiscard]] std::pair<double, double> shownRows() const;

    // The tooltip for the pointer at `at` (the chart's own coordinates): the events under it.
    [[nodiscard]] QString eventTipAt(int chart, QPoint at) const;

    [[nodiscard]] const std::string& path() const { return _path; }
    [[nodiscard]] bool loading() const { return _loader.loading(); }
    [[nodiscard]] const RecordingTraces* traces() const { return _traces.get(); }
    [[nodiscard]] bool isPortrait() const { return _portrait; }
    // The marks of a step's recording (the step, 10 %, 90 %, settled), in rows; empty otherwise.
    [[nodiscard]] const std::vector<StepRowMark>& stepMarks() const { return _stepMarks; }
    [[nodiscard]] QString statusText() const;
    // Its parts by object name: the bar's "viewerBack", "viewerTitle" and "viewerWhole", the
    // "viewerProgress" bar, the charts "viewerChart0" to "viewerChart3" and the "viewerStatus".

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLoaded(std::shared_ptr<const RecordingTraces> traces, const std::string& error);
    void onChartMoved(int chart, double lower, double upper);
    void refreshChart(int chart);
    void placeCharts();
    void showTitle();
    void showStatus();
    [[nodiscard]] QString local(const char* text) const;

    const CBLocalizations& _texts;
    Notifier& _notifier;
    RecordingLoader _loader;
    std::string _path;
    std::shared_ptr<const RecordingTraces> _traces;
    std::vector<std::int64_t> _eventSamples;  // sorted
    std::vector<StepRowMark> _stepMarks;
    std::string _stepSummary;
    double _lower = 0;
    double _upper = 1;
    bool _moving = false;  // the charts are being moved together
    bool _portrait = true;

    QToolButton* _back = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _whole = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _status = nullptr;
    QGridLayout* _grid = nullptr;
    std::array<TimeLineChart*, kViewerChartCount> _charts{};
};

}  // namespace rovanta
