/*
 * Drives a real RecordingViewer window over recordings written to a temporary folder and reads the
 * outcome back from its widgets, found by object name. A file job waits in a queue the fixture
 * shares with the viewer until runJobs empties it, and its outcome arrives through
 * loop.runUntilIdle. Tests that look at the state in between call viewer->open themselves; the
 * others use the fixture's open, which does all three steps. The files beside the CSV, with events
 * or a step's numbers, have to be written before opening. One test uses RecordingLoader alone,
 * with a reading thread.
 */
#include "pages/viewer/recording_viewer.h"

#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <qcustomplot.h>
#include <deque>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "named_child.h"
#include "recording_notifier.h"
#include "ui/charts/time_line_chart.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// File jobs that run when the test says so, on the test's thread.
class ManualJobQueue final : public FileJobQueue {
public:
    void push(Job job) override { jobs->push_back(std::move(job)); }
    // Shared, because the queue itself moves into the viewer: the fixture keeps its own handle to
    // the deque and can still reach the jobs.
    std::shared_ptr<std::deque<Job>> jobs = std::make_shared<std::deque<Job>>();
};

// The viewer's parts, found by their object names.
QLabel* titleLabel(const RecordingViewer& v) {
    return namedChild<QLabel>(v, "viewerTitle");
}
QLabel* statusLabel(const RecordingViewer& v) {
    return namedChild<QLabel>(v, "viewerStatus");
}
QProgressBar* progressBar(const RecordingViewer& v) {
    return namedChild<QProgressBar>(v, "viewerProgress");
}
QToolButton* backButton(const RecordingViewer& v) {
    return namedChild<QToolButton>(v, "viewerBack");
}
QToolButton* wholeFileButton(const RecordingViewer& v) {
    return namedChild<QToolButton>(v, "viewerWhole");
}
TimeLineChart* chart(const RecordingViewer& v, int index) {
    return namedChild<TimeLineChart>(v, QString("viewerChart%1").arg(index));
}

// Each job leaves the deque before it runs, so a job may push another one; the loop goes on until
// those are done as well.
void runJobs(std::deque<FileJobQueue::Job>& jobs) {
    while (!jobs.empty()) {
        FileJobQueue::Job job = std::move(jobs.front());
        jobs.pop_front();
        job();
    }
}

const std::string kHeader = "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n";

// A recording as the home page writes it: `rows` rows, the position on every sixteenth.
std::string recordingText(int rows) {
    std::string text = kHeader;
    for (int i = 0; i < rows; ++i) {
        const double ia = std::sin(i / 50.0);
        text += std::to_string(ia) + "," + std::to_string(-ia / 2) + ",1.5,1.0,0.25,0.0," +
                std::to_string(std::fmod(i / 10.0, 6.28)) + "," + std::to_string(i % 300);
        // Rows 15, 31, 47 and so on have nine values and the rest eight, so from sixteen rows on a
        // recording mixes both lengths.
        if (i % 16 == 15)
            text += "," + std::to_string(i / 1000.0);
        text += "\r\n";
    }
    return text;
}

// A viewer on virtual time whose file jobs run when the test says so, and a folder for its files.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        folder = fs::temp_directory_path() /
                 ("rovanta-viewer-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        auto queue = std::make_unique<ManualJobQueue>();
        jobs = queue->jobs;
        viewer =
            std::make_unique<RecordingViewer>(texts, loop, notifier, nullptr, std::move(queue));
        // Taller than wide, so the charts start in a column. The show below is needed too:
        // isVisible on a child is false while its window is hidden.
        viewer->resize(540, 860);
        viewer->onClose = [this] { ++closed; };
        viewer->onRefused = [this](const std::string& e) { refusals.push_back(e); };
        viewer->show();
    }
    void TearDown() override {
        // The viewer goes while its files are still there and while the loop, texts and notifier
        // handed to it are alive; those are declared before it.
        viewer.reset();
        fs::remove_all(folder);
    }
    std::string write(const std::string& name, const std::string& text) {
        // Binary mode keeps the line ends as written. The unnamed stream closes at the end of the
        // statement, so the file is complete when its path is returned.
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }
    // Opens the file and lets the job and what it posts run to the end.
    void open(const std::string& path) {
        viewer->open(path);
        runJobs(*jobs);
        loop.runUntilIdle();
    }
    std::vector<std::string> legend(int index) {
        std::vector<std::string> names;
        QCustomPlot* plot = chart(*viewer, index)->plot();
        for (int g = 0; g < plot->graphCount(); ++g)
            names.push_back(plot->graph(g)->name().toStdString());
        return names;
    }
    QCPRange xRange(int index) { return chart(*viewer, index)->plot()->xAxis->range(); }

    VirtualEventLoop loop;
    CBLocalizations texts{false};
    RecordingNotifier notifier;
    std::shared_ptr<std::deque<FileJobQueue::Job>> jobs;
    std::unique_ptr<RecordingViewer> viewer;
    fs::path folder;
    int closed = 0;
    std::vector<std::string> refusals;
};

TEST_F(ViewerTest, ARecordingOpensInTheFourChartsOfTheHomeScreenOverTheWholeFile) {
    open(write("log2024-03-05T09:07:02.041.csv", recordingText(1000)));
    ASSERT_NE(viewer->traces(), nullptr);
    EXPECT_EQ(titleLabel(*viewer)->text(), "log2024-03-05T09:07:02.041.csv");
    EXPECT_THAT(legend(0), ElementsAre("IA", "IB", "IC"));
    EXPECT_THAT(legend(1), ElementsAre("IQ", "ID", "IQref", "IDref"));
    EXPECT_THAT(legend(2), ElementsAre("SPD"));
    EXPECT_THAT(legend(3), ElementsAre("EA", "MA"));
    for (int c = 0; c < kViewerChartCount; ++c) {
        EXPECT_DOUBLE_EQ(xRange(c).lower, 0) << c;
        EXPECT_DOUBLE_EQ(xRange(c).upper, 999) << c;
    }
    // The lines keep their home-screen colours.
    EXPECT_EQ(chart(*viewer, 3)->plot()->graph(1)->pen().color(), timeLineColour(1));
    // Rows count from 0, so the window ends at 999, while the figure after the slash is the count
    // of rows.
    EXPECT_EQ(statusLabel(*viewer)->text(), QString("0 – 999 / 1,000"));
    EXPECT_FALSE(progressBar(*viewer)->isVisible());
    EXPECT_TRUE(wholeFileButton(*viewer)->isEnabled());
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(ViewerTest, ProgressShowsWhileTheFileIsReadAndTheWindowStaysUsable) {
    // Only queues the job; with the fixture's open the read would be over before the first check.
    viewer->open(write("log.csv", recordingText(100)));
    EXPECT_TRUE(viewer->loading());
    EXPECT_TRUE(progressBar(*viewer)->isVisible());
    EXPECT_EQ(statusLabel(*viewer)->text(), QString("Opening the recording... 0%"));
    EXPECT_FALSE(wholeFileButton(*viewer)->isEnabled());
    // BACK works while the file is read; the outcome of an abandoned read is never shown.
    QTest::mouseClick(backButton(*viewer), Qt::LeftButton);
    EXPECT_EQ(closed, 1);

    // The fixture's onClose only counts, so the viewer is still there to take the outcome when the
    // job runs at last.
    runJobs(*jobs);
    loop.runUntilIdle();
    EXPECT_FALSE(viewer->loading());
    EXPECT_FALSE(progressBar(*viewer)->isVisible());
    EXPECT_EQ(viewer->traces()->rowCount(), 100);
}

TEST_F(ViewerTest, AFileThatIsNotARecordingIsAnErrorToastNamingItsLine) {
    open(write("log.csv", kHeader + "1,2,3,4,5,6,7,8\r\n1,2,3,4,5\r\n"));
    EXPECT_EQ(viewer->traces(), nullptr);
    EXPECT_THAT(notifier.texts(RecordingNotifier::Kind::error),
                ElementsAre("Cannot open the recording: line 3: 5 values, expected 8 or 9"));
    // The callback gets the bare reason; the toast puts the opening words before it.
    EXPECT_THAT(refusals, ElementsAre("line 3: 5 values, expected 8 or 9"));
    EXPECT_FALSE(progressBar(*viewer)->isVisible());

    notifier.clear();
    refusals.clear();
    open((folder / "missing.csv").string());
    EXPECT_THAT(refusals, ElementsAre(HasSubstr("No such file or directory")));
}

TEST_F(ViewerTest, TheChartsMoveTogetherAndStayWithinTheFile) {
    open(write("log.csv", recordingText(5000)));
    // Dragging or zooming one chart moves its x axis: the others follow.
    chart(*viewer, 2)->plot()->xAxis->setRange(1000, 2000);
    for (int c = 0; c < kViewerChartCount; ++c) {
        EXPECT_DOUBLE_EQ(xRange(c).lower, 1000) << c;
        EXPECT_DOUBLE_EQ(xRange(c).upper, 2000) << c;
    }
    EXPECT_EQ(statusLabel(*viewer)->text(), QString("1,000 – 2,000 / 5,000"));
    // Beyond the end the window stops at the last row; a zoom stops at twenty rows.
    chart(*viewer, 0)->plot()->xAxis->setRange(4500, 5500);
    // The window keeps its width of 1000 and moves back until it ends at row 4999. The check reads
    // another chart than the one moved, which shows that the corrected range, and not the one
    // asked for, reaches it.
    EXPECT_DOUBLE_EQ(xRange(3).lower, 3999);
    EXPECT_DOUBLE_EQ(xRange(3).upper, 4999);
    chart(*viewer, 1)->plot()->xAxis->setRange(100, 102);
    EXPECT_DOUBLE_EQ(xRange(0).upper - xRange(0).lower, RecordingViewer::kLeastRows);

    QTest::mouseClick(wholeFileButton(*viewer), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(xRange(1).lower, 0);
    EXPECT_DOUBLE_EQ(xRange(1).upper, 4999);
}

TEST_F(ViewerTest, EachChartGetsAboutTwoPointsPerPixelAndEveryRowWhenZoomedIn) {
    open(write("log.csv", recordingText(20'000)));
    QCustomPlot* plot = chart(*viewer, 0)->plot();
    const int width = plot->width();
    ASSERT_GT(width, 100);
    // At most two points, lowest and highest, go to a pixel column. The plot's width takes in the
    // margins beside the axes, so there are fewer columns than that; the lower bound shows that
    // the thinning does not go too far.
    EXPECT_LE(plot->graph(0)->dataCount(), 2 * width);
    EXPECT_GE(plot->graph(0)->dataCount(), width);

    viewer->showRows(15'000, 15'099);
    // Every row of the window, and one beyond each end, with the file's own values.
    ASSERT_EQ(plot->graph(0)->dataCount(), 102);
    // Point 0 is the neighbour row 14,999, so row 15,000 is at index 1.
    const auto first = plot->graph(0)->data()->at(1);
    EXPECT_EQ(first->key, 15'000);
    const RecordingColumn* ia = viewer->traces()->recording().column("IA");
    EXPECT_EQ(first->value, ia->values[15'000]);
}

TEST_F(ViewerTest, EventLinesShowTheirTextsWhenThePointerRestsOnThem) {
    const std::string path = write("log.csv", recordingText(1000));
    // Found by its name beside log.csv. The texts stand in quotes because one of them contains a
    // comma.
    write("log.events.csv",
          "sample,time,kind,text\r\n"
          "100,2024-03-05T09:07:02.100Z,start,\"Motor started\"\r\n"
          "100,2024-03-05T09:07:02.101Z,ramp,\"Speed ramp to 300.0 rpm, 800 ms\"\r\n"
          "500,2024-03-05T09:07:03.000Z,fault,\"Over current\"\r\n");
    open(path);
    QCustomPlot* plot = chart(*viewer, 1)->plot();
    plot->replot();  // lays the axis rect out
    const int at100 = static_cast<int>(std::lround(plot->xAxis->coordToPixel(100)));
    const int y = plot->axisRect()->rect().center().y();
    EXPECT_EQ(viewer->eventTipAt(1, QPoint(at100 + 2, y)),
              QString("start: Motor started (2024-03-05T09:07:02.100Z)\n"
                      "ramp: Speed ramp to 300.0 rpm, 800 ms (2024-03-05T09:07:02.101Z)"));
    const int at500 = static_cast<int>(std::lround(plot->xAxis->coordToPixel(500)));
    EXPECT_EQ(viewer->eventTipAt(1, QPoint(at500, y)),
              QString("fault: Over current (2024-03-05T09:07:03.000Z)"));
    // Halfway between them each line is 200 rows away, too far for a tip.
    EXPECT_EQ(viewer->eventTipAt(1, QPoint((at100 + at500) / 2, y)), QString());
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(ViewerTest, ABadEventsFileIsAWarningAndTheRecordingStillShows) {
    const std::string path = write("log.csv", recordingText(100));
    write("log.events.csv", "sample,time,kind,text\r\nten,t,start,\"x\"\r\n");
    open(path);
    ASSERT_NE(viewer->traces(), nullptr);
    EXPECT_THAT(notifier.warnings(),
                ElementsAre(HasSubstr("Part of the recording is not shown: events file: ")));
    EXPECT_THAT(notifier.warnings()[0], HasSubstr("line 2: sample \"ten\" is not a row number"));
    EXPECT_EQ(viewer->eventTipAt(0, QPoint(10, 10)), QString());
}

TEST_F(ViewerTest, UprightTheChartsStandInAColumnLyingTwoByTwo) {
    open(write("log.csv", recordingText(100)));
    // The charts get their places from the layout, which does its work in posted events; without
    // this they could still be where they were before.
    QApplication::processEvents();
    EXPECT_TRUE(viewer->isPortrait());
    EXPECT_GT(chart(*viewer, 1)->y(), chart(*viewer, 0)->y());
    EXPECT_EQ(chart(*viewer, 1)->x(), chart(*viewer, 0)->x());

    viewer->resize(900, 540);
    QApplication::processEvents();
    EXPECT_FALSE(viewer->isPortrait());
    EXPECT_EQ(chart(*viewer, 1)->y(), chart(*viewer, 0)->y());
    EXPECT_GT(chart(*viewer, 1)->x(), chart(*viewer, 0)->x());
    EXPECT_GT(chart(*viewer, 2)->y(), chart(*viewer, 0)->y());
}

TEST_F(ViewerTest, ANewFileWhileOneIsReadReplacesIt) {
    const std::string first = write("first.csv", recordingText(10));
    const std::string second = write("second.csv", recordingText(20));
    viewer->open(first);
    // No job has run yet, so the first read is still open when the second file is asked for. The
    // row counts differ, 10 and 20, which tells whose outcome is shown.
    viewer->open(second);
    runJobs(*jobs);
    loop.runUntilIdle();
    ASSERT_NE(viewer->traces(), nullptr);
    EXPECT_EQ(viewer->traces()->rowCount(), 20);
    EXPECT_EQ(titleLabel(*viewer)->text(), "second.csv");
}

TEST(RecordingLoader, ALoaderGoneBeforeItsFileIsReadTellsNothing) {
    // A real reading thread; the loader goes while it reads.
    const fs::path path =
        fs::temp_directory_path() / ("rovanta-loader-" + std::to_string(::getpid()) + ".csv");
    std::ofstream(path, std::ios::binary) << recordingText(20'000);
    VirtualEventLoop loop;
    int told = 0;
    {
        // Destroyed at the end of this block, right after load, while told, which both callbacks
        // write to, outlives it.
        RecordingLoader loader(loop);
        loader.load(
            path.string(), [&](double) { ++told; },
            [&](std::shared_ptr<const RecordingTraces>, const std::string&) { ++told; });
    }
    // Runs whatever the reader may have posted before the loader went: an outcome still waiting in
    // the loop must not reach the callbacks.
    loop.runUntilIdle();
    EXPECT_EQ(told, 0);

    fs::remove(path);
}

TEST_F(ViewerTest, AStepsRecordingShowsItsMarksAndABrokenNumbersFileNone) {
    const std::string good = R"({"loop": "speed", "unit": "rpm", "target": 500.0,
        "previousTarget": 0.0, "end": "completed", "stepRow": 200, "rateFrom": "drive",
        "recordRateFromDrive": 2000.0, "sampleRateHz": 2000.0,
        "metrics": {"verdict": "settled", "at10S": 0.005, "at90S": 0.02,
                    "settlingTimeS": 0.06, "riseTimeS": 0.015, "overshootPercent": 9.5}})";
    struct Case {
        const char* name;
        // A std::string and not a char pointer, since the binary case starts with a zero byte,
        // which would end a C string at once.
        std::string json;  // beside the CSV; none when empty
        std::vector<double> rows;
    };
    // At 2000 Hz the step is at row 200, the 10 % mark at 200 + 0.005 * 2000 = 210, the 90 % mark
    // at 240 and settling at 200 + 0.06 * 2000 = 320.
    const std::vector<Case> cases = {
        {"a step's numbers", good, {200, 210, 240, 320}},
        {"cut short", good.substr(0, 120), {}},
        {"binary", std::string("\0\xff\xfe{", 4), {}},
        {"none", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string csv = write("step2026-12-16T10.00.00.000.csv", recordingText(1000));
        const std::string json = folder / "step2026-12-16T10.00.00.000.step.json";
        // The cases share one file name, so the numbers of the case before must go, or the case
        // without a file would find them. Removing a file that is not there is no error.
        fs::remove(json);
        if (!c.json.empty())
            std::ofstream(json, std::ios::binary) << c.json;
        open(csv);
        ASSERT_NE(viewer->traces(), nullptr);
        std::vector<double> rows;
        for (const StepRowMark& m : viewer->stepMarks()) rows.push_back(m.row);
        EXPECT_EQ(rows, c.rows);
        // The figures stand in the status line of a step's recording only.
        EXPECT_EQ(statusLabel(*viewer)->text().contains("Settling 60.0 ms"), !c.rows.empty());
        // A numbers file that cannot be read costs the marks and the figures, not the recording.
        EXPECT_TRUE(refusals.empty());
    }
}

}  // namespace
}  // namespace rovanta
