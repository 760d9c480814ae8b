#include "records/data_logger.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/preferences_store.h"
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "records/debug_logger.h"
#include "records/log_file_sender.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// File jobs that run only when the test says so, on the test's thread.
class ManualJobQueue final : public FileJobQueue {
public:
    void push(Job job) override { jobs.push_back(std::move(job)); }
    void runAll() {
        while (!jobs.empty()) {
            Job job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    std::deque<Job> jobs;
};

// 2024-03-05T09:07:02.041337 in UTC.
constexpr Micros kStart = 1'709'629'622'041'337;
const std::string kHeader = "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool logged(const std::string& level, const std::string& text) {
    for (const auto& r : DebugLogger::logMsgs()) {
        if (r.level == level && r.msg == text)
            return true;
    }
    return false;
}

bool loggedStart(const std::string& level, const std::string& start) {
    for (const auto& r : DebugLogger::logMsgs()) {
        if (r.level == level && r.msg.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

class DataLoggerTest : public ::testing::Test {
protected:
    DataLoggerTest() {
        setenv("TZ", "UTC", 1);
        tzset();
        char pattern[] = "/tmp/rovanta-records-XXXXXX";
        docs = mkdtemp(pattern);
        desktop.documents = docs.string();
        auto queue = std::make_unique<ManualJobQueue>();
        jobs = queue.get();
        logger = std::make_unique<DataLogger>(loop, desktop, std::move(queue));
        sender = std::make_unique<LogFileSender>(loop, desktop, *logger, &prefs);
        DebugLogger::clear();
    }
    ~DataLoggerTest() override {
        sender.reset();
        logger.reset();
        std::error_code ec;
        fs::permissions(docs, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(docs, ec);
    }

    // Lets the file jobs and the loop run until neither has anything left.
    void settle() {
        do {
            jobs->runAll();
            loop.runUntilIdle();
        } while (!jobs->jobs.empty());
    }
    fs::path datalog() const { return docs / "Rovanta" / "datalog"; }

    fs::path docs;
    VirtualEventLoop loop{kStart};
    FakeDesktopServices desktop{std::nullopt, &loop};
    InMemoryPreferencesStore prefs;
    ManualJobQueue* jobs = nullptr;
    std::unique_ptr<DataLogger> logger;
    std::unique_ptr<LogFileSender> sender;
};

TEST(DataLoggerRows, RealsPrintInTheNumberFormAndIntegersInDecimal) {
    struct Case {
        std::vector<std::vector<Number>> records;
        std::string text;
    };
    const Case cases[] = {
        {{{0.5, -1.25, 3.0, 0.0, 2.0e-7, 10.0, 1.0, 7.125}},
         "0.5,-1.25,3.0,0.0,2e-7,10.0,1.0,7.125\r\n"},
        {{{std::int64_t{21}, 21.0, std::int64_t{-3}}}, "21,21.0,-3\r\n"},
        {{{1.5e-7}, {1e21, -0.1}}, "1.5e-7\r\n1e+21,-0.1\r\n"},
        {{{}}, "\r\n"},
        // Longer rows than the home page's nine values are written whole, in order.
        {{{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0,
           std::int64_t{17}, -18.5, 1e-9},
          {0.25}},
         "1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,14.0,15.0,16.0,17,-18.5,1e-9\r\n"
         "0.25\r\n"},
        // Texts too long to keep and the same value again, and an integer equal to a real before.
        {{{-1.2345678901234567e-6, -1.2345678901234567e-6, 0.1, 0.1, std::int64_t{3}, 3.0}},
         "-0.0000012345678901234567,-0.0000012345678901234567,0.1,0.1,3,3.0\r\n"},
    };
    // Through a cache of real texts (as the logger writes them), twice: stored, then found.
    RealTextCache cache;
    for (const auto& c : cases) {
        std::string stored, found, out;
        appendCsvRows(stored, c.records, cache);
        appendCsvRows(found, c.records, cache);
        appendCsvRows(out, c.records);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(stored, c.text);
        EXPECT_EQ(found, c.text);
    }
    const std::vector<DataLogger::Row> rows{{0.5, 2.0e-7}, {3.0}};
    for (int round = 0; round < 2; ++round) {
        std::string reals, cached;
        appendCsvRows(reals, rows);
        appendCsvRows(cached, rows, cache);
        EXPECT_EQ(reals, "0.5,2e-7\r\n3.0\r\n");
        EXPECT_EQ(cached, reals);
    }
}

TEST_F(DataLoggerTest, ARunIsOneFileOfTheHeaderAndItsRowsUnderTheDatalogFolder) {
    EXPECT_EQ(logger->appDocDir(), docs.string());
    logger->create(kHeader);
    const std::string path = (datalog() / "log2024-03-05T09:07:02.041337.csv").string();
    EXPECT_EQ(logger->logFilePath(), path);
    EXPECT_FALSE(logger->logReady());
    settle();
    EXPECT_TRUE(logger->logReady());

    // As the motor hands them over: numbers holding reals.
    logger->log(
        std::vector<DataLogger::NumberRow>{{0.5, -1.25, 3.0, 0.0, 2.0e-7, 10.0, 1.0, 7.125}});
    logger->log(std::vector<DataLogger::Row>{{1.0, 2.0}, {3.0, 4.0, 5.0}});
    settle();
    EXPECT_EQ(readFile(path), kHeader +
                                  "0.5,-1.25,3.0,0.0,2e-7,10.0,1.0,7.125\r\n"
                                  "1.0,2.0\r\n3.0,4.0,5.0\r\n");
}

TEST_F(DataLoggerTest, TwoRunsGiveTwoFilesAndRowsLoggedDuringCreateLandAfterTheNewHeader) {
    logger->create(kHeader);
    settle();
    const std::string first = logger->logFilePath();
    logger->log(std::vector<DataLogger::Row>{{1.0}});

    loop.advanceBy(3 * kSeconds);
    logger->create("A,B\r\n");
    // The new file is not ready yet; these rows belong to it, after its header.
    EXPECT_FALSE(logger->logReady());
    logger->log(std::vector<DataLogger::Row>{{2.0, 2.5}});
    settle();
    EXPECT_TRUE(logger->logReady());
    logger->log(std::vector<DataLogger::Row>{{3.0, 3.5}});
    settle();

    const std::string second = logger->logFilePath();
    EXPECT_NE(first, second);
    EXPECT_EQ(second, (datalog() / "log2024-03-05T09:07:05.041337.csv").string());
    EXPECT_EQ(readFile(first), kHeader + "1.0\r\n");
    EXPECT_EQ(readFile(second), "A,B\r\n2.0,2.5\r\n3.0,3.5\r\n");
}

TEST_F(DataLoggerTest, LogBeforeAnyCreateWritesNothing) {
    logger->log(std::vector<DataLogger::Row>{{1.0, 2.0}});
    EXPECT_TRUE(jobs->jobs.empty());
    settle();
    EXPECT_FALSE(fs::exists(docs / "Rovanta"));
    EXPECT_TRUE(logger->logFilePath().empty());
}

TEST_F(DataLoggerTest, AnUnwritableFolderIsLoggedAndStopsRecordingUntilTheNextCreate) {
    // A file where the product folder should be: no folder can be made under it.
    std::ofstream(docs / "Rovanta") << "in the way";
    logger->create(kHeader);
    settle();
    const std::string failed = logger->logFilePath();
    EXPECT_FALSE(logger->logReady());
    EXPECT_TRUE(
        loggedStart("E", "Exception encountered while creating LOG file(" + failed + "),error: "));
    logger->log(std::vector<DataLogger::Row>{{1.0}});
    EXPECT_TRUE(jobs->jobs.empty());

    fs::remove(docs / "Rovanta");
    loop.advanceBy(kSeconds);
    logger->create(kHeader);
    logger->log(std::vector<DataLogger::Row>{{2.0}});
    settle();
    EXPECT_TRUE(logger->logReady());
    EXPECT_EQ(readFile(logger->logFilePath()), kHeader + "2.0\r\n");
    EXPECT_FALSE(fs::exists(failed));
}

TEST_F(DataLoggerTest, WithAWriteIntervalRowsGatherIntoOneWriteAndNothingOvertakesThem) {
    logger->setWriteInterval(100 * kMillis);
    logger->create(kHeader);
    settle();
    const std::string first = logger->logFilePath();
    for (double v : {1.0, 2.0, 3.0}) logger->log(std::vector<DataLogger::Row>{{v}});
    EXPECT_TRUE(jobs->jobs.empty());  // the file thread is not woken for each batch
    loop.advanceBy(99 * kMillis);
    EXPECT_TRUE(jobs->jobs.empty());
    loop.advanceBy(1 * kMillis);
    EXPECT_EQ(jobs->jobs.size(), 1u);
    settle();
    EXPECT_EQ(readFile(first), kHeader + "1.0\r\n2.0\r\n3.0\r\n");

    // An event names the row after the gathered ones, so those reach the CSV before it.
    logger->log(std::vector<DataLogger::Row>{{4.0}});
    logger->logEvent("stop", "stopped");
    settle();
    EXPECT_EQ(readFile(first), kHeader + "1.0\r\n2.0\r\n3.0\r\n4.0\r\n");
    EXPECT_THAT(readFile(eventsPathOf(first)), HasSubstr("4,"));

    // Rows gathered for one file stay in it when the next file starts.
    logger->log(std::vector<DataLogger::Row>{{5.0}});
    loop.advanceBy(kSeconds);
    logger->log(std::vector<DataLogger::Row>{{6.0}});
    logger->create(kHeader);
    logger->log(std::vector<DataLogger::Row>{{7.0}});
    settle();
    EXPECT_THAT(readFile(first), ::testing::EndsWith("5.0\r\n6.0\r\n"));
    const std::string second = logger->logFilePath();
    EXPECT_NE(second, first);

    // A large batch goes at once; a logger that goes away still hands its gathered rows on.
    std::vector<DataLogger::Row> many(DataLogger::kMaxGatheredBytes / 4, DataLogger::Row{8.0});
    logger->log(many);
    EXPECT_EQ(jobs->jobs.size(), 1u);
    settle();
    EXPECT_EQ(readFile(second).size(), kHeader.size() + 5 + many.size() * 5);

    struct ForwardingQueue final : FileJobQueue {
        std::deque<Job>* to = nullptr;
        void push(Job job) override { to->push_back(std::move(job)); }
    };
    std::deque<FileJobQueue::Job> outside;
    auto forwarding = std::make_unique<ForwardingQueue>();
    forwarding->to = &outside;
    loop.advanceBy(kSeconds);
    auto gone = std::make_unique<DataLogger>(loop, desktop, std::move(forwarding));
    gone->setWriteInterval(100 * kMillis);
    gone->create(kHeader);
    gone->log(std::vector<DataLogger::Row>{{9.0}});
    const std::string third = gone->logFilePath();
    gone.reset();
    for (auto& job : outside) job();
    EXPECT_EQ(readFile(third), kHeader + "9.0\r\n");
}

TEST_F(DataLoggerTest, AFullDiskStopsRecordingWithAtMostTheLastLineTornUntilTheNextCreate) {
    logger->create(kHeader);
    logger->log(std::vector<DataLogger::Row>{{1.0, 2.0}});
    settle();
    const std::string path = logger->logFilePath();
    const std::string before = readFile(path);

    // A file-size limit makes the kernel refuse the write the way a full disk does.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = before.size() + 10;
    setrlimit(RLIMIT_FSIZE, &tight);
    logger->log(std::vector<DataLogger::Row>{{3.0, 4.0}, {5.0, 6.0}, {7.0, 8.0}});
    jobs->runAll();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    loop.runUntilIdle();

    EXPECT_FALSE(logger->logReady());
    EXPECT_TRUE(
        loggedStart("E", "Exception encountered while writing LOG file(" + path + "),error: "));
    // Later rows are dropped even though the disk has room again.
    logger->log(std::vector<DataLogger::Row>{{9.0}});
    settle();
    const std::string after = readFile(path);
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.size(), before.size() + 10);
    EXPECT_EQ(after.find("9.0"), std::string::npos);

    loop.advanceBy(kSeconds);
    logger->create(kHeader);
    logger->log(std::vector<DataLogger::Row>{{10.0}});
    settle();
    EXPECT_EQ(readFile(logger->logFilePath()), kHeader + "10.0\r\n");
    // The counts a soak run checks: the three rows of the failed write were taken but never
    // reached the disk, and the row after the failure was dropped.
    EXPECT_EQ(logger->rowsAccepted(), 5u);
    EXPECT_EQ(logger->rowsWritten(), 2u);
    EXPECT_EQ(logger->rowsDropped(), 1u);
}

TEST_F(DataLoggerTest, ABacklogBeyondTheInFlightLimitEndsTheRecordingVisiblyAndWithoutAHole) {
    logger->setMaxBytesInFlight(64 * 1024);
    std::vector<std::string> stopped;
    logger->onRecordingStopped = [&](const std::string& path) { stopped.push_back(path); };
    logger->create(kHeader);
    settle();
    const std::vector<DataLogger::Row> batch(100, DataLogger::Row(8, 0.123456789));
    std::string text;
    appendCsvRows(text, batch);
    std::size_t accepted = 0;
    for (int i = 0; i < 20; ++i) {
        const std::size_t before = jobs->jobs.size();
        logger->log(batch);
        accepted += jobs->jobs.size() > before && logger->logReady();
    }
    EXPECT_EQ(accepted, 64u * 1024 / text.size());
    EXPECT_FALSE(logger->logReady());
    EXPECT_EQ(stopped, std::vector<std::string>{logger->logFilePath()});
    std::size_t errors = 0;
    for (const auto& r : DebugLogger::logMsgs())
        errors += r.level == "E" &&
                  r.msg.rfind("Exception encountered while writing LOG file(" +
                                  logger->logFilePath() + "),error: the disk is falling behind",
                              0) == 0;
    EXPECT_EQ(errors, 1u);
    // Once the disk has caught up nothing more goes into this file: it ends with whole rows that
    // came before the stop, and no later row follows a gap.
    settle();
    logger->log(std::vector<DataLogger::Row>{{42.0}});
    settle();
    const std::string written = readFile(logger->logFilePath());
    EXPECT_EQ(written.size(), kHeader.size() + accepted * text.size());
    EXPECT_EQ(logger->rowsAccepted(), accepted * batch.size());
    EXPECT_EQ(logger->rowsWritten(), accepted * batch.size());
    EXPECT_EQ(logger->rowsDropped(), (20 - accepted) * batch.size() + 1);
    // The next run records again.
    logger->create(kHeader);
    settle();
    EXPECT_TRUE(logger->logReady());
}

TEST_F(DataLoggerTest, EventsGoBesideTheCsvNamingTheNextRowAndANewRunStartsItsOwnFile) {
    logger->logEvent("start", "ignored: nothing is recorded yet");
    logger->create(kHeader);
    logger->logEvent("start", "Motor started");
    logger->log(std::vector<DataLogger::Row>{{1.0}, {2.0}});
    loop.advanceBy(1500 * kMillis);
    logger->logEvent("ramp", "Speed ramp to 300 rpm, \"fast\"");
    logger->log(std::vector<DataLogger::Row>{{3.0}});
    settle();
    const std::string csv = logger->logFilePath();
    const std::string events = eventsPathOf(csv);
    EXPECT_EQ(events.substr(events.size() - 11), ".events.csv");
    EXPECT_EQ(events.substr(0, events.size() - 11), csv.substr(0, csv.size() - 4));
    EXPECT_EQ(readFile(csv), kHeader + "1.0\r\n2.0\r\n3.0\r\n");
    const std::string text = readFile(events);
    EXPECT_EQ(text.rfind("sample,time,kind,text\r\n0,20", 0), 0u) << text;
    EXPECT_NE(text.find(",start,\"Motor started\"\r\n2,"), std::string::npos) << text;
    EXPECT_NE(text.find(",ramp,\"Speed ramp to 300 rpm, \"\"fast\"\"\"\r\n"), std::string::npos)
        << text;

    loop.advanceBy(2 * kSeconds);
    logger->create(kHeader);
    logger->logEvent("stop", "Motor stopped");
    settle();
    EXPECT_NE(eventsPathOf(logger->logFilePath()), events);
    EXPECT_EQ(readFile(eventsPathOf(logger->logFilePath())).substr(23, 2), "0,");
}

// The files the logger holds open, by file: the CSV and its events file, between runs too, until
// the recording ends by a failure; never by the caller's switch.
TEST_F(DataLoggerTest, TheFilesItHoldsAreTheCsvAndItsEventsFileUntilTheRecordingEnds) {
    EXPECT_FALSE(logger->holdsFile(""));
    logger->create(kHeader);
    logger->logEvent("start", "Motor started");
    settle();
    const std::string csv = logger->logFilePath();
    const std::string events = eventsPathOf(csv);
    const std::string sameCsv = (datalog() / "." / fs::path(csv).filename()).string();
    struct Case {
        std::string path;
        bool held;
    };
    const Case cases[] = {
        {csv, true},
        {events, true},
        {sameCsv, true},  // another name of the same file
        {(datalog() / "log-other.csv").string(), false},
        {datalog().string(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(logger->holdsFile(c.path), c.held) << c.path;

    // The next run's files replace them.
    loop.advanceBy(kSeconds);
    logger->create(kHeader);
    settle();
    EXPECT_FALSE(logger->holdsFile(csv));
    EXPECT_FALSE(logger->holdsFile(events));
    EXPECT_TRUE(logger->holdsFile(logger->logFilePath()));
    EXPECT_TRUE(logger->holdsFile(eventsPathOf(logger->logFilePath())));

    // A recording that ends by a failure lets its file go.
    logger->setMaxBytesInFlight(1);
    logger->log(std::vector<DataLogger::Row>{{1.0}});
    ASSERT_FALSE(logger->recording());
    EXPECT_FALSE(logger->holdsFile(logger->logFilePath()));
}

// Closed, the file keeps every row gathered before and takes nothing after, and the logger lets it
// go; the next create records again.
TEST_F(DataLoggerTest, CloseEndsTheRecordingAfterTheRowsGatheredSoFar) {
    logger->setWriteInterval(100 * kMillis);
    logger->create(kHeader);
    logger->logEvent("start", "Motor started");
    logger->log(std::vector<DataLogger::Row>{{1.0}});
    settle();
    const std::string csv = logger->logFilePath();
    logger->log(std::vector<DataLogger::Row>{{2.0}});
    logger->close();
    EXPECT_FALSE(logger->recording());
    EXPECT_FALSE(logger->holdsFile(csv));
    EXPECT_FALSE(logger->holdsFile(eventsPathOf(csv)));
    logger->log(std::vector<DataLogger::Row>{{3.0}});
    logger->logEvent("stop", "Motor stopped");
    settle();
    EXPECT_FALSE(logger->logReady());
    EXPECT_EQ(readFile(csv), kHeader + "1.0\r\n2.0\r\n");
    EXPECT_THAT(readFile(eventsPathOf(csv)), ::testing::Not(HasSubstr("stop")));
    EXPECT_EQ(logger->rowsDropped(), 1u);

    loop.advanceBy(kSeconds);
    logger->create(kHeader);
    logger->log(std::vector<DataLogger::Row>{{4.0}});
    loop.advanceBy(kSeconds);
    settle();
    EXPECT_NE(logger->logFilePath(), csv);
    EXPECT_EQ(readFile(logger->logFilePath()), kHeader + "4.0\r\n");
}

// A named pipe at the output path takes no rows: the file is refused as a pipe, and the open never
// waits for a reader.
TEST_F(DataLoggerTest, AnOutputPathThatIsAPipeIsRefused) {
    const fs::path fifo = docs / "out.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader is there, so even a blocking open would come back at once.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string stopped;
    logger->onRecordingStopped = [&](const std::string& path) { stopped = path; };
    logger->createAt(fifo.string(), kHeader);
    settle();
    EXPECT_FALSE(logger->recording());
    EXPECT_FALSE(logger->logReady());
    EXPECT_EQ(stopped, fifo.string());
    EXPECT_EQ(logger->failure(), "a named pipe");
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);  // not one byte of the header went in
    ::close(reader);
}

TEST(DataLoggerEvents, LinesCarryTheRowTheUtcTimeTheKindAndTheQuotedText) {
    // 2024-03-05 09:07:05.041 UTC
    const Micros wall = 1709629625041337;
    EXPECT_EQ(eventLine(42, wall, "fault", "Fault: a \"b\"\nc"),
              "42,2024-03-05T09:07:05.041Z,fault,\"Fault: a \"\"b\"\"c\"\r\n");
    EXPECT_EQ(eventsPathOf("/d/log1.csv"), "/d/log1.events.csv");
    EXPECT_EQ(eventsPathOf("/d/odd"), "/d/odd.events.csv");
}

TEST_F(DataLoggerTest, ShareOfAnEmptyListOnlyWarns) {
    sender->share({});
    settle();
    EXPECT_TRUE(desktop.shares.empty());
    EXPECT_TRUE(logged("W", "LOG file not existed([])"));
}

TEST_F(DataLoggerTest, ShareOffersTheFilesAndLogsTheOutcome) {
    struct Case {
        DesktopServices::Outcome outcome;
        std::string level;
        std::string text;
    };
    const Case cases[] = {
        {{true, {}}, "I", "LOG files shared successfully([/d/a.csv, /d/b.csv])"},
        {{false, "no opener"},
         "E",
         "Error encountered while sharing LOG files([/d/a.csv, /d/b.csv]), error: no opener"},
    };
    for (const auto& c : cases) {
        DebugLogger::clear();
        desktop.shares.clear();
        desktop.outcome = c.outcome;
        sender->share({"/d/a.csv", "/d/b.csv"});
        settle();
        ASSERT_EQ(desktop.shares.size(), 1u);
        EXPECT_THAT(desktop.shares[0].paths, ElementsAre("/d/a.csv", "/d/b.csv"));
        EXPECT_EQ(desktop.shares[0].subject, "Share LOG File");
        EXPECT_EQ(desktop.shares[0].text, "Share");
        EXPECT_TRUE(logged(c.level, c.text)) << c.text;
    }
}

TEST_F(DataLoggerTest, ADesktopThatThrowsIsLoggedAndTheLoopGoesOn) {
    desktop.throwOnRequest = "no session bus";
    sender->share({"/d/a.csv"});
    logger->create(kHeader);
    settle();
    sender->sendMail({"/d/a.csv"});
    settle();
    EXPECT_EQ(desktop.shares.size(), 1u);
    EXPECT_EQ(desktop.mails.size(), 1u);
    EXPECT_TRUE(logged(
        "E", "Error encountered while sharing LOG files([/d/a.csv]), error: no session bus"));
    EXPECT_TRUE(logged(
        "E", "Error encountered while mailing LOG files([/d/a.csv]), error: no session bus"));
}

TEST_F(DataLoggerTest, MailBeforeAnyRecordingOnlyWarnsWhateverFilesAreListed) {
    sender->sendMail({"/d/old.csv"});
    settle();
    sender->sendMail({});
    settle();
    EXPECT_TRUE(desktop.mails.empty());
    EXPECT_TRUE(logged("W", "LOG file not existed([/d/old.csv])"));
    EXPECT_TRUE(logged("W", "LOG file not existed([])"));
}

TEST_F(DataLoggerTest, MailWhoseLastRecordingIsGoneOnlyWarns) {
    logger->create(kHeader);
    settle();
    fs::remove(logger->logFilePath());
    sender->sendMail({"/d/a.csv"});
    settle();
    EXPECT_TRUE(desktop.mails.empty());
    EXPECT_TRUE(logged("W", "LOG file not existed([/d/a.csv])"));
}

TEST_F(DataLoggerTest, MailGoesToTheSupportAddressInBlindCopyWithTheFilesAttached) {
    logger->create(kHeader);
    settle();
    loop.advanceBy(2 * kSeconds);
    sender->sendMail({"/d/a.csv", "/d/b.csv"});
    settle();
    prefs.setString("supportMailAddress", "service@example.org");
    sender->sendMail({"/d/a.csv"});
    settle();

    ASSERT_EQ(desktop.mails.size(), 2u);
    const auto& mail = desktop.mails[0];
    EXPECT_EQ(mail.subject, "LOG@2024-03-05T09:07:04.041337");
    EXPECT_THAT(mail.bcc, ElementsAre(LogFileSender::kDefaultSupportMailAddress));
    EXPECT_EQ(mail.body, "Velmora LOG Files attached.");
    EXPECT_THAT(mail.attachments, ElementsAre("/d/a.csv", "/d/b.csv"));
    EXPECT_THAT(desktop.mails[1].bcc, ElementsAre("service@example.org"));
}

TEST_F(DataLoggerTest, ADocumentsFolderThatNeverComesFailsTheCreate) {
    desktop.documents.reset();
    const int askedBefore = desktop.documentsAsked;
    auto queue = std::make_unique<ManualJobQueue>();
    jobs = queue.get();
    logger = std::make_unique<DataLogger>(loop, desktop, std::move(queue));
    logger->create(kHeader);
    logger->log(std::vector<DataLogger::Row>{{1.0}});
    settle();
    EXPECT_FALSE(logger->logReady());
    EXPECT_TRUE(loggedStart("E", "Exception encountered while creating LOG file("));
    // Asked again at create, in case the desktop has one by then.
    EXPECT_EQ(desktop.documentsAsked, askedBefore + 2);
}

// The writer thread: rows from many calls reach the file in call order, and the ones still queued
// when the logger goes are written before it is gone.
TEST(DataLoggerThread, RowsKeepCallOrderAndQueuedRowsAreWrittenBeforeTheLoggerGoes) {
    char pattern[] = "/tmp/rovanta-records-XXXXXX";
    const fs::path docs = mkdtemp(pattern);
    VirtualEventLoop loop{kStart};
    FakeDesktopServices desktop{std::nullopt, &loop};
    desktop.documents = docs.string();
    std::string path;
    std::string expected = kHeader;
    {
        DataLogger logger(loop, desktop);
        logger.create(kHeader);
        path = logger.logFilePath();
        for (int i = 0; i < 2000; ++i) {
            logger.log(std::vector<DataLogger::Row>{{double(i), 0.5}, {double(i), 1.5}});
            expected += std::to_string(i) + ".0,0.5\r\n" + std::to_string(i) + ".0,1.5\r\n";
            if (i % 100 == 0)
                loop.runUntilIdle();
        }
    }
    loop.runUntilIdle();  // results posted by the thread find the logger gone
    EXPECT_EQ(readFile(path), expected);
    std::error_code ec;
    fs::remove_all(docs, ec);
}

}  // namespace
}  // namespace rovanta
