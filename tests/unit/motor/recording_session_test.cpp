// The recording session on virtual time with a real data logger writing into a folder of the
// test's own: what a run leaves on disk, and when.

#include "motor/recording_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "link/protocol_vocabulary.h"
#include "motor/runtime_status.h"
#include "records/data_log_csv.h"
#include "records/data_logger.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;

class InlineJobs final : public FileJobQueue {
public:
    void push(Job job) override { job(); }
};

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecordingSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(documents);
        fs::create_directories(documents);
        session.setSignals(RecordingSession::defaultSignals());
        marked = session.events.marked.connect(
            [this](const std::string& kind, const std::string&) { kinds.push_back(kind); });
        faults = session.events.fault.connect([this](std::int64_t code, const std::string& text) {
            faultsTold.push_back({code, text});
        });
    }
    void TearDown() override { fs::remove_all(documents); }

    // One poll that read the motor state (and the fault flags, when given).
    void poll(int state, std::optional<std::int64_t> flags = std::nullopt) {
        RuntimeStatus s;
        s.motorState = state;
        s.faultFlags = flags;
        session.onStatus(s);
        loop.advanceBy(500 * kMillis);  // files named by the time differ
    }
    void rows(int count) {
        session.onRows(DataLogRecords(static_cast<std::size_t>(count), DataLogRecord(8, 0.5)));
    }
    // The recordings, oldest first, without their events files.
    [[nodiscard]] std::vector<fs::path> csvFiles() const {
        std::vector<fs::path> files;
        const fs::path folder = documents / "Rovanta" / "datalog";
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (!e.path().string().ends_with(".events.csv"))
                    files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    [[nodiscard]] static long rowsIn(const fs::path& csv) {
        const std::string text = fileText(csv);
        return static_cast<long>(std::count(text.begin(), text.end(), '\n')) - 1;
    }

    const fs::path documents = fs::temp_directory_path() /
                               (std::string("rovanta-session-test-") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    VirtualEventLoop loop;
    FakeDesktopServices desktop{documents.string()};
    DataLogger logger{loop, desktop, std::make_unique<InlineJobs>()};
    CBLocalizations texts = CBLocalizations::load("en");
    RecordingSession session{logger, texts};
    std::vector<std::string> kinds;
    std::vector<std::pair<std::int64_t, std::string>> faultsTold;
    Signal<const std::string&, const std::string&>::Connection marked;
    Signal<std::int64_t, const std::string&>::Connection faults;
};

// A record holds the 16-bit signals in their configured order, then the 32-bit ones: a signal's
// column is found by the signal, wherever the list names it.
TEST(RecordingSessionLayout, HeaderAndColumnsFollowTheConfiguredSignalsWithTheWideOnesLast) {
    VirtualEventLoop loop;
    FakeDesktopServices desktop{""};
    DataLogger logger{loop, desktop, std::make_unique<InlineJobs>()};
    const CBLocalizations texts(false);
    RecordingSession session{logger, texts};
    struct Case {
        std::vector<int> signalIds;
        std::string header;
        std::vector<std::pair<int, std::optional<std::size_t>>> columns;
    };
    const Case cases[] = {
        {RecordingSession::defaultSignals(),
         "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n",
         {{reg::kIA, 0},
          {reg::kIQ, 2},
          {reg::kIQRef, 3},
          {reg::kElSpeed, 7},
          {reg::kPosition, 8},
          {reg::kVQ, std::nullopt}}},
        {{reg::kPosition, reg::kIA, reg::kSpeedMeas, reg::kIB},
         "Position,IA,Speed,IB\r\n",
         {{reg::kIA, 0}, {reg::kIB, 1}, {reg::kPosition, 2}, {reg::kSpeedMeas, 3}}},
        // The bus voltage is no signal of the recordings: no name, and 16 bits wide in every row.
        {{reg::kBusVoltage, reg::kIQ}, ",IQ\r\n", {{reg::kBusVoltage, 0}, {reg::kIQ, 1}}},
        {{}, "\r\n", {{reg::kIA, std::nullopt}}},
    };
    for (const Case& c : cases) {
        session.setSignals(c.signalIds);
        EXPECT_EQ(session.header(), c.header);
        for (const auto& [id, column] : c.columns)
            EXPECT_EQ(session.column(id), column) << c.header << " signal " << id;
    }
}

TEST_F(RecordingSessionTest, EachRunGetsAFileOfItsOwnWhileTheSwitchIsOn) {
    session.onLinkState(true);
    poll(motor_state::kIdle);
    rows(3);  // before any run: nowhere
    EXPECT_TRUE(csvFiles().empty());

    poll(motor_state::kRun);
    rows(2);
    poll(motor_state::kStopping);
    rows(1);  // after the run, still in its file until the next run
    poll(motor_state::kRun);
    rows(4);
    poll(motor_state::kIdle);
    auto files = csvFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::string header = "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n";
    EXPECT_EQ(fileText(files[0]).substr(0, header.size()), header);
    EXPECT_EQ(rowsIn(files[0]), 3);
    EXPECT_EQ(rowsIn(files[1]), 4);
    EXPECT_EQ(fileText(eventsPathOf(files[0].string())).substr(0, 22), "sample,time,kind,text\r");

    // Switched off, a run leaves no file; switched on during the run, the run gets one at once.
    session.setEnabled(false);
    poll(motor_state::kRun);
    rows(5);
    EXPECT_EQ(csvFiles().size(), 2u);
    session.setEnabled(true);
    rows(6);
    files = csvFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(rowsIn(files[2]), 6);
    EXPECT_EQ(kinds, (std::vector<std::string>{"start", "stop", "start", "stop", "start"}));
}

// The link drops in the middle of a run: found running again over the new link, the run goes on
// in its file; found stopped, its run ended in the gap and the next run is a new file.
TEST_F(RecordingSessionTest, ARunThatOutlivesALostLinkStaysInItsFile) {
    struct Case {
        int foundAfterTheGap;
        std::size_t files;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {motor_state::kRun, 1, {"start", "link-lost", "link-restored"}},
        // The stop came while the link was down: no stop is told, the next start is.
        {motor_state::kIdle, 2, {"start", "link-lost", "link-restored", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.foundAfterTheGap);
        fs::remove_all(documents);
        kinds.clear();
        session.onLinkState(true);
        poll(motor_state::kRun);
        rows(2);
        session.onLinkState(false);
        poll(motor_state::kStop);  // what the Motor reports for a lost link: no stop of the run
        session.onLinkState(true);
        poll(c.foundAfterTheGap);
        poll(motor_state::kRun);
        rows(3);
        EXPECT_EQ(csvFiles().size(), c.files);
        EXPECT_EQ(kinds, c.kinds);
        poll(motor_state::kIdle);
    }
}

// The file of the run going on is kept; once the run has ended the logger still holds it (the
// rows of the standing motor, the stop), and lets it go when the operator deletes it.
TEST_F(RecordingSessionTest, TheLastRunsFileIsLetGoForDeletionOnceTheRunHasEnded) {
    session.onLinkState(true);
    poll(motor_state::kRun);
    rows(2);
    ASSERT_EQ(csvFiles().size(), 1u);
    const std::string csv = csvFiles().front().string();
    const std::string events = eventsPathOf(csv);
    for (const std::string& file : {csv, events}) {
        EXPECT_TRUE(session.keepsFile(file)) << file;
        EXPECT_FALSE(session.letGo(file)) << file;
        EXPECT_TRUE(logger.holdsFile(file)) << file;
    }

    poll(motor_state::kStopping);
    poll(motor_state::kIdle);
    rows(1);
    EXPECT_EQ(rowsIn(csv), 3);
    EXPECT_FALSE(session.keepsFile(csv));
    EXPECT_FALSE(session.keepsFile(events));
    ASSERT_TRUE(logger.holdsFile(csv));
    EXPECT_TRUE(session.letGo(events));
    EXPECT_FALSE(logger.holdsFile(csv));
    EXPECT_FALSE(logger.holdsFile(events));
    ASSERT_TRUE(fs::remove(csv));
    ASSERT_TRUE(fs::remove(events));

    // The rows and events of the standing motor go nowhere; the next run has a file again.
    rows(4);
    poll(motor_state::kIdle, 0x00400000);
    EXPECT_TRUE(csvFiles().empty());
    poll(motor_state::kRun);
    rows(5);
    ASSERT_EQ(csvFiles().size(), 1u);
    EXPECT_EQ(rowsIn(csvFiles().front()), 5);
    EXPECT_TRUE(session.keepsFile(csvFiles().front().string()));
}

TEST_F(RecordingSessionTest, FaultsAreToldOnceAndStaleFromALostLinkUntilAPollOverTheNewOne) {
    session.onLinkState(true);
    poll(motor_state::kFaultNow, 0x00400000);
    poll(motor_state::kFaultNow, 0x00400000);  // the same code: nothing new
    poll(motor_state::kFaultOver);             // no flags read: the code stands
    EXPECT_EQ(session.faultCode(), 64);
    EXPECT_FALSE(session.faultStale());

    session.onLinkState(false);
    EXPECT_TRUE(session.faultStale());
    poll(motor_state::kStop, 0x00400000);  // the lost link's report carries the last word
    EXPECT_TRUE(session.faultStale());
    session.onLinkState(true);
    EXPECT_TRUE(session.faultStale());
    poll(motor_state::kFaultOver, 0);
    EXPECT_FALSE(session.faultStale());

    const std::vector<std::pair<std::int64_t, std::string>> told = {
        {64, "Motor in error: Over current"}, {0, "Motor back to normal"}};
    EXPECT_EQ(faultsTold, told);
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"fault", "link-lost", "link-restored", "fault-cleared"}));
}

}  // namespace
}  // namespace rovanta
