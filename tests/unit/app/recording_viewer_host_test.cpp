/*
 * Runs a RecordingViewerHost inside the built application window and follows a recording from its
 * CSV file to the screen, or to a refusal. The host's file jobs run inline and their outcome is
 * posted to the virtual loop, so a test calls open() and then runs the loop until idle before it
 * looks at the viewer, the notices or the home page. The last test covers the command line option
 * that names a recording to open at start.
 */
#include "app/recording_viewer_host.h"

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_options.h"
#include "app/my_app.h"
#include "base/virtual_event_loop.h"
#include "named_child.h"
#include "pages/viewer/recording_viewer.h"
#include "recording_notifier.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// File jobs run at once, on the test's thread; their outcome still comes through the loop.
class InlineJobQueue final : public FileJobQueue {
public:
    // The job is finished when push() returns, so its outcome is already queued when the test runs
    // the loop; no thread has to be waited for.
    void push(Job job) override { job(); }
};

// The window with a stand-in home page and a host whose viewers read files at once.
class ViewerHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.build();
        app.onWindowReady();
        home = new QWidget;
        app.window().setHomePage(home);
        host = std::make_unique<RecordingViewerHost>(
            app.window(), app.localizations(), loop, notifier,
            [] { return std::make_unique<InlineJobQueue>(); });
        // The process id keeps test programs running at the same time from sharing a file.
        path = fs::temp_directory_path() / ("rovanta-host-" + std::to_string(::getpid()) + ".csv");
    }
    void TearDown() override {
        // The host refers to the window, the texts and the loop, so it goes first, while all of
        // them still exist.
        host.reset();
        app.window().setHomePage(nullptr);
        fs::remove(path);
    }

    // Declared before the app and the host, which keep using it: members are destroyed in reverse
    // order, so the loop outlives both.
    VirtualEventLoop loop;
    MyApp app{loop, {"en-US"}};
    RecordingNotifier notifier;
    std::unique_ptr<RecordingViewerHost> host;  // made in SetUp, once the window is built
    QWidget* home = nullptr;
    fs::path path;
};

TEST_F(ViewerHostTest, TheViewerTakesTheHomePagesPlaceAndBackReturnsToIt) {
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before open() reads it.
    std::ofstream(path) << "IA,IB\r\n1,2\r\n3,4\r\n";
    host->open(path.string());
    loop.runUntilIdle();
    RecordingViewer* viewer = host->viewer();
    ASSERT_NE(viewer, nullptr);
    // Qt's own pending events are separate from the virtual loop and are handled here, before
    // visibility and size are checked.
    QApplication::processEvents();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(home->isVisible());
    EXPECT_EQ(viewer->parentWidget(), app.window().body());
    EXPECT_EQ(viewer->size(), app.window().body()->size());
    EXPECT_EQ(viewer->traces()->rowCount(), 2);

    QTest::mouseClick(namedChild<QToolButton>(*viewer, "viewerBack"), Qt::LeftButton);
    // Checked with no loop run in between: the click itself must make the host let go of the
    // viewer.
    EXPECT_EQ(host->viewer(), nullptr);
    EXPECT_TRUE(home->isVisible());
}

TEST_F(ViewerHostTest, ARefusedFileClosesTheViewerAfterItsToastAndTellsWhy) {
    std::ofstream(path) << "IA,IB\r\n1,2\r\n3\r\n";
    std::vector<std::string> refusals;
    host->open(path.string(), [&](const std::string& e) { refusals.push_back(e); });
    loop.runUntilIdle();
    EXPECT_THAT(refusals, ElementsAre("line 3: 1 value, expected 2"));
    EXPECT_THAT(notifier.texts(RecordingNotifier::Kind::error),
                ElementsAre("Cannot open the recording: line 3: 1 value, expected 2"));
    EXPECT_EQ(host->viewer(), nullptr);
    EXPECT_TRUE(home->isVisible());
}

TEST(AppOptions, OpenNamesTheRecordingToShowAtStartAndHelpListsIt) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--open", "log.csv"}, {"--open=log.csv"}}) {
        const AppOptionsParse parse = parseAppOptions(args, nullptr);
        ASSERT_TRUE(parse.ok()) << *parse.error;
        EXPECT_EQ(parse.options.openRecording, "log.csv");
    }
    EXPECT_EQ(parseAppOptions({"--open"}, nullptr).error,
              "option --open needs a recorded CSV file");
    EXPECT_EQ(parseAppOptions({}, nullptr).options.openRecording, std::nullopt);
    EXPECT_NE(appHelp().find("--open FILE.csv"), std::string::npos);
}

}  // namespace
}  // namespace rovanta
