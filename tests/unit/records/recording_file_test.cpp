/*
 * Checks the reading of recordings, CSV texts of data-log signals with an optional events file
 * beside them, whether given as a whole text, fed to a parser in pieces or read from a path. A
 * faulty text is refused with an error naming the line and the fault, while a torn last row or a
 * bad events file leaves the recording readable and adds a warning. Some texts are built with the
 * data logger's own functions, which holds reader and writer to one format. Tests that need files
 * share a fixture with a temporary folder.
 */
#include "records/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <new>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/data_logger.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Eight names and the Position, which counts as a 32-bit signal, so a row under this header has 8
// values without it or 9 with it.
const std::string kHeader = "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n";

// Copies a column's values out by name. A column that is not there gives an empty vector, so a
// comparison fails with a message instead of reading through a null pointer; indexing the result
// with [0] still needs a column with values.
std::vector<double> valuesOf(const Recording& r, std::string_view name) {
    const RecordingColumn* c = r.column(name);
    return c ? c->values : std::vector<double>{};
}

TEST(RecordingFile, RowsWrittenByTheDataLoggerReadBackValueForValue) {
    // Eight values in most rows and the position on every sixteenth, as the home page records.
    std::vector<DataLogger::Row> rows;
    for (int i = 0; i < 40; ++i) {
        DataLogger::Row row{0.5 * i, -1.25, 3.0, 0.0, 2.0e-7, 10.0, 1.0 / 3.0, 7.125};
        // Rows 15 and 31 of the 40 get a ninth value: -12.5 - 15 = -27.5 and -12.5 - 31 = -43.5,
        // the two positions expected below.
        if (i % 16 == 15)
            row.push_back(-12.5 - i);
        rows.push_back(row);
    }
    std::string text = kHeader;
    appendCsvRows(text, rows);

    const RecordingRead read = parseRecording(text);
    ASSERT_TRUE(read.ok()) << read.error;
    const Recording& r = *read.recording;
    EXPECT_EQ(r.rowCount, 40);
    ASSERT_EQ(r.columns.size(), 9u);
    EXPECT_EQ(r.columns[0].name, "IA");
    EXPECT_FALSE(r.columns[0].wide);
    EXPECT_TRUE(r.columns[8].wide);
    EXPECT_EQ(valuesOf(r, "IA").at(39), 19.5);
    EXPECT_EQ(valuesOf(r, "ID").at(3), 2.0e-7);
    // Compared exactly: 1/3 has no finite decimal form, so it comes back equal only if the writer
    // puts out enough digits and the reader rounds correctly.
    EXPECT_EQ(valuesOf(r, "EElAngle").at(0), 1.0 / 3.0);
    EXPECT_EQ(valuesOf(r, "ESpeed").size(), 40u);
    // Wide rows are listed by zero-based row number, and the position column holds values for
    // these rows only, so its entry k belongs to row wideRows[k].
    EXPECT_THAT(r.wideRows, ElementsAre(15, 31));
    EXPECT_THAT(valuesOf(r, "Position"), ElementsAre(-27.5, -43.5));
    EXPECT_TRUE(r.warnings.empty());
}

TEST(RecordingFile, TheThirtyTwoBitSignalsFollowTheOthersInARowWhereverTheHeaderNamesThem) {
    // The header keeps the configured order; a record holds its 16-bit values first.
    const RecordingRead read = parseRecording(
        "Position,IA,SpeedRef,IB\r\n"
        "1,2\r\n"
        "3,4,5,6\r\n");
    ASSERT_TRUE(read.ok()) << read.error;
    const Recording& r = *read.recording;
    // Row 3,4,5,6 is dealt out to IA and IB first, then to Position and SpeedRef, each group in
    // header order. Row 1,2 has just the first group.
    EXPECT_THAT(valuesOf(r, "IA"), ElementsAre(1, 3));
    EXPECT_THAT(valuesOf(r, "IB"), ElementsAre(2, 4));
    EXPECT_THAT(valuesOf(r, "Position"), ElementsAre(5));
    EXPECT_THAT(valuesOf(r, "SpeedRef"), ElementsAre(6));
    EXPECT_THAT(r.wideRows, ElementsAre(1));
}

TEST(RecordingFile, TextsThatAreNotARecordingAreRefusedNamingTheLineAndTheFault) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty file", "", "line 1: no header: the file is empty"},
        {"blank header", "\r\n1\r\n", "line 1: no signal names in the header"},
        {"unknown signal", "IA,Voltage\r\n", "line 1: \"Voltage\" is not a data-log signal"},
        {"name twice", "IA,IB,IA\r\n", "line 1: \"IA\" appears twice"},
        {"empty name", "IA,,IB\r\n", "line 1: signal name 2 is empty"},
        {"lower-case name", "ia\r\n", "line 1: \"ia\" is not a data-log signal"},
        {"debug-log export", "V`2024-03-05T09:07:02.041`startMotor()\r\n",
         "line 1: \"V`2024-03-05T09:07:02.04...\" is not a data-log signal"},
        {"row too short", "IA,IB,IQ\r\n1,2,3\r\n1,2\r\n", "line 3: 2 values, expected 3"},
        {"row too long", "IA,IB\r\n1,2\r\n1,2,3\r\n", "line 3: 3 values, expected 2"},
        {"between the two widths", kHeader + "1,2,3,4,5,6,7\r\n",
         "line 2: 7 values, expected 8 or 9"},
        {"blank row", "IA\r\n1\r\n\r\n2\r\n", "line 3: no values, expected 1"},
        {"word", "IA,IB\r\n1,2\r\n1,x\r\n", "line 3: value 2 is not a number: \"x\""},
        {"empty value", "IA,IB\r\n,2\r\n", "line 2: value 1 is empty"},
        {"blank around a number", "IA,IB\r\n1, 2\r\n", "line 2: value 2 is not a number: \" 2\""},
        {"plus sign", "IA\r\n+1\r\n", "line 2: value 1 is not a number: \"+1\""},
        {"hexadecimal", "IA\r\n0x10\r\n", "line 2: value 1 is not a number: \"0x10\""},
        {"decimal comma", "IA\r\n\"1,5\"\r\n", "line 2: 2 values, expected 1"},
        {"lower-case nan", "IA\r\nnan\r\n", "line 2: value 1 is not a number: \"nan\""},
        {"inf", "IA\r\ninf\r\n", "line 2: value 1 is not a number: \"inf\""},
        {"beyond a double", "IA\r\n1e999\r\n", "line 2: value 1 is not a number: \"1e999\""},
        {"carriage return inside", "IA,IB\r\n1\r,2\r\n",
         "line 2: value 1 is not a number: \"1\\x0d\""},
        {"escape sequence in a name", "IA,\x1b[2J\x1b[31mIB\r\n",
         "line 1: \"\\x1b[2J\\x1b[31mIB\" is not a data-log signal"},
        {"count before a bad value", "IA,IB\r\nx,2,3\r\n", "line 2: 3 values, expected 2"},
    };
    for (const Case& c : cases) {
        const RecordingRead read = parseRecording(c.text);
        EXPECT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error, c.error) << c.name;
    }
}

TEST(RecordingFile, NumbersInEveryFormTheNumberTextFormWritesAreRead) {
    // Lines here end in LF alone, which is accepted like CR LF. The spellings NaN and Infinity
    // count as numbers, though nan and inf are refused above.
    const RecordingRead read = parseRecording(
        "IA,IB,IQ,ID,VQ,VD,IQRef\n"
        "0.0,-0.0,2e-7,1e+21,NaN,Infinity,-Infinity\n"
        "42,-7,1.5e-7,0.1,123456789012,1.0,3\n");
    ASSERT_TRUE(read.ok()) << read.error;
    const Recording& r = *read.recording;
    EXPECT_THAT(valuesOf(r, "IQ"), ElementsAre(2e-7, 1.5e-7));
    EXPECT_THAT(valuesOf(r, "ID"), ElementsAre(1e21, 0.1));
    // NaN is not equal to itself, so an ElementsAre over this column would fail even on a correct
    // read.
    EXPECT_TRUE(std::isnan(valuesOf(r, "VQ")[0]));
    EXPECT_EQ(valuesOf(r, "VD")[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ(valuesOf(r, "IQRef")[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(valuesOf(r, "VQ")[1], 123456789012.0);
}

TEST(RecordingFile, ThePiecesOfATextMayEndAnywhereInALine) {
    std::string text = kHeader;
    appendCsvRows(text, std::vector<DataLogger::Row>{{1, 2, 3, 4, 5, 6, 7, 8},
                                                     {1, 2, 3, 4, 5, 6, 7, 8, 9.5}});
    // With pieces of 1 byte, CR and LF come in separate calls and names are cut in the middle. The
    // header with its CR LF is exactly 50 bytes, so the last size ends a piece right at a line
    // end.
    for (std::size_t piece : {1u, 2u, 7u, 50u}) {
        RecordingParser parser;
        for (std::size_t at = 0; at < text.size(); at += piece)
            ASSERT_TRUE(parser.feed(std::string_view(text).substr(at, piece)));
        ASSERT_TRUE(parser.finish()) << parser.error();
        const Recording r = parser.take();
        EXPECT_EQ(r.rowCount, 2) << piece;
        EXPECT_THAT(valuesOf(r, "Position"), ElementsAre(9.5)) << piece;
    }
}

TEST(RecordingFile, ATornLastLineIsLeftOutWithAWarningAndAWholeOneIsKept) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t rows;
        std::vector<std::string> warnings;
    };
    // A row is kept only once its line end has arrived, so 3,4 at the end of the text is dropped
    // although both values are readable, and a lone CR is not enough. A header is different:
    // without a line end it still stands if its names are known, giving a recording with no rows
    // and no warning.
    const Case cases[] = {
        {"cut inside a value",
         "IA,IB\r\n1,2\r\n3,",
         1,
         {"line 3: incomplete last line left out (value 2 is empty)"}},
        // What is left of a torn row may read as numbers: 3,4 may have been 3,41.5.
        {"cut before the line end",
         "IA,IB\r\n1,2\r\n3,4",
         1,
         {"line 3: incomplete last line left out (no line end)"}},
        {"cut between CR and LF",
         "IA,IB\r\n1,2\r\n3,4\r",
         1,
         {"line 3: incomplete last line left out (no line end)"}},
        // A row cut before its 32-bit value would read as a row without it.
        {"cut before the 32-bit value",
         "IA,Position\r\n1\r\n2,3\r\n4",
         2,
         {"line 4: incomplete last line left out (no line end)"}},
        {"header only, no line end", "IA,IB", 0, {}},
    };
    for (const Case& c : cases) {
        const RecordingRead read = parseRecording(c.text);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error;
        EXPECT_EQ(read.recording->rowCount, c.rows) << c.name;
        EXPECT_EQ(read.recording->warnings, c.warnings) << c.name;
        // The values of a dropped row must not stay behind: in the first case the 3 is readable
        // although its row is torn, yet IA has one value, for one row.
        EXPECT_EQ(read.recording->columns.front().values.size(), static_cast<std::size_t>(c.rows))
            << c.name;
    }
    // A torn header is no recording.
    EXPECT_EQ(parseRecording("IA,I").error, "line 1: \"I\" is not a data-log signal");
}

TEST(RecordingFile, EventLinesAreReadWithTheirTextToTheEndOfTheLine) {
    // The first three commas separate fields; what follows is the text, commas included. A text
    // enclosed in quotes loses them and its doubled quotes become single, while quotes inside an
    // unquoted text stay as they are. The time is kept as written, with or without its Z.
    const RecordingEventsRead read = parseRecordingEvents(
        "sample,time,kind,text\r\n"
        "0,2024-03-05T09:07:02.041,start,motor started\r\n"
        "1500,2024-03-05T09:07:02.301Z,ramp,\"speed ramp to 300.0 rpm, 800 ms\"\r\n"
        "1500,2024-03-05T09:07:02.302Z,fault,\n"
        "1600,2024-03-05T09:07:02.500Z,note,\"the \"\"ZERO\"\" button\"\r\n"
        "1700,2024-03-05T09:07:02.600Z,note,unquoted \"text\", as it stands\r\n");
    ASSERT_EQ(read.error, "");
    EXPECT_THAT(
        read.events,
        ElementsAre(RecordingEvent{0, "2024-03-05T09:07:02.041", "start", "motor started"},
                    RecordingEvent{1500, "2024-03-05T09:07:02.301Z", "ramp",
                                   "speed ramp to 300.0 rpm, 800 ms"},
                    RecordingEvent{1500, "2024-03-05T09:07:02.302Z", "fault", ""},
                    RecordingEvent{1600, "2024-03-05T09:07:02.500Z", "note", "the \"ZERO\" button"},
                    RecordingEvent{1700, "2024-03-05T09:07:02.600Z", "note",
                                   "unquoted \"text\", as it stands"}));
    // Without a header line too.
    EXPECT_EQ(parseRecordingEvents("7,t,stop,x\n").events.size(), 1u);
}

TEST(RecordingFile, EventsTheDataLoggerWritesReadBackBesideItsRecording) {
    // 2024-03-05T09:07:02.041337 in UTC.
    const Micros when = 1'709'629'622'041'337;
    // The second text holds both a comma and quotes, so it survives only if the reader exactly
    // undoes the quoting done by the writer.
    const std::string text = std::string(kEventsHeader) +
                             eventLine(0, when, "start", "Motor started") +
                             eventLine(1500, when, "ramp", "Speed ramp to 300.0 rpm, \"fast\"");
    const RecordingEventsRead read = parseRecordingEvents(text);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[0].sample, 0);
    EXPECT_EQ(read.events[0].kind, "start");
    EXPECT_EQ(read.events[0].text, "Motor started");
    EXPECT_EQ(read.events[1].sample, 1500);
    EXPECT_EQ(read.events[1].text, "Speed ramp to 300.0 rpm, \"fast\"");
    EXPECT_EQ(recordingEventsPath("/d/log1.csv"), eventsPathOf("/d/log1.csv"));
}

TEST(RecordingFile, ABadEventsTextGivesNoEventsAndItsFirstFault) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"sample,time,kind,text\r\n0,t,start\r\n",
         "line 2: 3 fields, expected 4 (sample, time, "
         "kind, text)"},
        {"0,t,start,a\r\nx,t,stop,b\r\n", "line 2: sample \"x\" is not a row number"},
        {"0,t,start,a\r\n-3,t,stop,b\r\n", "line 2: sample \"-3\" is not a row number"},
        {"0,t,start,a\r\n\r\n1,t,stop,b\r\n", "line 2: empty line"},
    };
    for (const Case& c : cases) {
        const RecordingEventsRead read = parseRecordingEvents(c.text);
        EXPECT_EQ(read.error, c.error) << c.text;
        EXPECT_TRUE(read.events.empty()) << c.text;
    }
}

TEST(RecordingFile, PathsOfEventsFilesAndOfRecordingsThatCanBeOpened) {
    // Only the final .csv is replaced, so the dots in the time stay. The ending is matched in
    // either case, and the new one is written in lower case.
    EXPECT_EQ(recordingEventsPath("/d/Rovanta/datalog/log2024-03-05T09:07:02.041.csv"),
              "/d/Rovanta/datalog/log2024-03-05T09:07:02.041.events.csv");
    EXPECT_EQ(recordingEventsPath(R"(C:\Docs\Rovanta\datalog\log2024.CSV)"),
              R"(C:\Docs\Rovanta\datalog\log2024.events.csv)");
    EXPECT_TRUE(isRecordingPath("/d/log2024-03-05T09:07:02.041.csv"));
    EXPECT_TRUE(isRecordingPath(R"(C:\d\LOG.CSV)"));
    EXPECT_FALSE(isRecordingPath("/d/log2024.events.csv"));
    EXPECT_FALSE(isRecordingPath("/d/parameters.json"));
    EXPECT_FALSE(isRecordingPath("/d/sub"));
}

// Files in a folder of their own, removed after the test.
class RecordingFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of one another's folders.
        folder = fs::temp_directory_path() /
                 ("rovanta-recording-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = folder / name;
        // Binary mode keeps CR LF as given. The temporary stream is closed at the end of the
        // statement, so the file is complete when its path is returned; an existing file of that
        // name is replaced.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    fs::path folder;
};

TEST_F(RecordingFileOnDisk, TheEventsFileBesideARecordingIsReadWhenThereIsOne) {
    const std::string path = write("log1.csv", "IA\r\n1\r\n2\r\n");
    RecordingRead read = readRecordingFile(path);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_TRUE(read.recording->events.empty());
    EXPECT_TRUE(read.recording->warnings.empty());

    // The name comes from the recording's own: log1.csv goes with log1.events.csv. This text has
    // no header line, so its only line is an event.
    write("log1.events.csv", "1,2024-03-05T09:07:02.041,stop,motor stopped\r\n");
    read = readRecordingFile(path);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.recording->events.size(), 1u);
    EXPECT_EQ(read.recording->events[0].sample, 1);
}

TEST_F(RecordingFileOnDisk, ABadEventsFileIsAWarningAndTheRecordingStillOpens) {
    const std::string path = write("log2.csv", "IA\r\n1\r\n");
    write("log2.events.csv", "0,t,start,a\r\nzero,t,stop,b\r\n");
    const RecordingRead read = readRecordingFile(path);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.recording->rowCount, 1);
    EXPECT_TRUE(read.recording->events.empty());
    EXPECT_THAT(read.recording->warnings,
                ElementsAre("events file: line 2: sample \"zero\" is not a row number"));
}

TEST_F(RecordingFileOnDisk, AMissingFileOrAFolderIsRefusedWithTheReason) {
    EXPECT_EQ(readRecordingFile((folder / "gone.csv").string()).error,
              "cannot read: No such file or directory");
    fs::create_directories(folder / "old.csv");
    EXPECT_EQ(readRecordingFile((folder / "old.csv").string()).error, "cannot read: a folder");
}

// Anything but a regular file is refused before it is opened: a named pipe would hold the reader
// until a writer came, a device would never end.
TEST_F(RecordingFileOnDisk, APipeOrADeviceIsRefusedSayingWhatItIsWithoutBeingRead) {
    const fs::path fifo = folder / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should the read block in opening the pipe, a writer comes and goes after a while, so the
    // test fails rather than hangs.
    auto read = std::async(std::launch::async, [&] { return readRecordingFile(fifo.string()); });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Opening the pipe for writing releases a reader blocked in open, and closing it gives
        // that reader an end of file, so get below can return.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        if (writer >= 0)
            ::close(writer);
        // Unlike a fatal assertion this does not leave the test, so the result is still collected.
        ADD_FAILURE() << "the read waited for a writer";
    }
    EXPECT_EQ(read.get().error, "cannot read: a named pipe");
    EXPECT_EQ(readRecordingFile("/dev/zero").error, "cannot read: a device");

    // An events file that is a pipe is a warning; the recording opens without waiting for it.
    const std::string path = write("log3.csv", "IA\r\n1\r\n");
    ASSERT_EQ(::mkfifo((folder / "log3.events.csv").c_str(), 0600), 0);
    // The lambda refers to path, which outlives the thread: the future is declared later, so it is
    // destroyed first, and its destructor waits for the read.
    auto withEvents = std::async(std::launch::async, [&] { return readRecordingFile(path); });
    if (withEvents.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        const int writer = ::open((folder / "log3.events.csv").c_str(), O_WRONLY);
        if (writer >= 0)
            ::close(writer);
        ADD_FAILURE() << "the read waited for the events file's writer";
    }
    const RecordingRead opened = withEvents.get();
    ASSERT_TRUE(opened.ok()) << opened.error;
    EXPECT_THAT(opened.recording->warnings, ElementsAre("events file: cannot read: a named pipe"));
}

// A header or a line far longer than the recorder writes is refused at its first fault, or once
// 4096 bytes of it have come, never gathered or split whole.
TEST(RecordingFile, LinesLongerThanAnyRecordingLineAreRefusedEarly) {
    struct Case {
        const char* name;
        std::string start;  // followed by a megabyte of `fill`, fed in pieces, with no line end
        char fill;
        std::string error;
    };
    // A faulty header is refused for its first bad name, which can be known before the line ends.
    // The data rows here are refused for their length alone: even a row of commas, whose first
    // value is empty, gives the length as its fault.
    const Case cases[] = {
        {"header of commas", "", ',', "line 1: signal name 1 is empty"},
        {"header with names, then commas", "IA,IB", ',', "line 1: signal name 3 is empty"},
        {"header of one long name", "", 'A',
         "line 1: \"AAAAAAAAAAAAAAAAAAAAAAAA...\" is not a data-log signal"},
        {"row of digits", "IA\r\n", '1', "line 2: longer than 4096 bytes"},
        {"row of commas", "IA\r\n", ',', "line 2: longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        RecordingParser parser;
        ASSERT_TRUE(parser.feed(c.start)) << c.name;
        const std::string piece(64 * 1024, c.fill);
        std::size_t fed = 0;
        while (fed < 1024 * 1024 && parser.feed(piece)) fed += piece.size();
        // 4096 + 65536 = 69632 leaves room for one accepted piece but not for two (131072), so the
        // refusal must come by the second piece.
        EXPECT_LE(fed, 4096u + piece.size()) << c.name << ": refused only after " << fed;
        EXPECT_FALSE(parser.finish()) << c.name;
        EXPECT_EQ(parser.error(), c.error) << c.name;
    }
    // The same faults for a whole line at once.
    EXPECT_EQ(parseRecording(std::string(1024 * 1024, ',') + "\r\n").error,
              "line 1: signal name 1 is empty");
    EXPECT_EQ(parseRecording("IA\r\n" + std::string(5000, '1') + "\r\n").error,
              "line 2: longer than 4096 bytes");
}

TEST(RecordingFile, AnEventsTextOfMoreEventsThanAnyRunNotesIsRefused) {
    std::string text = "sample,time,kind,text\r\n";
    for (std::size_t i = 0; i < kMostRecordingEvents; ++i) text += "0,t,k,x\r\n";
    RecordingEventsRead read = parseRecordingEvents(text);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.events.size(), kMostRecordingEvents);
    text += "0,t,k,x\r\n";
    read = parseRecordingEvents(text);
    EXPECT_EQ(read.error, "line " + std::to_string(kMostRecordingEvents + 2) + ": more than " +
                              std::to_string(kMostRecordingEvents) + " events");
    EXPECT_TRUE(read.events.empty());
}

// Whatever fails while a file is read (here the progress callback, as running out of memory
// would) ends the read as a refusal; nothing is thrown to the caller.
TEST_F(RecordingFileOnDisk, AnExceptionWhileReadingIsARefusal) {
    std::string text = kHeader;
    for (int i = 0; i < 2000; ++i) text += "0.125,-1.25,3.0,0.0,2e-7,10.0,0.5,7.125\r\n";
    const std::string path = write("throws.csv", text);
    // Read once as a single stretch and once as three, since an exception must become an error
    // either way.
    for (unsigned stretches : {1u, 3u}) {
        RecordingRead read;
        EXPECT_NO_THROW(read = readRecordingFile(
                            path,
                            [](std::uint64_t, std::uint64_t) -> bool { throw std::bad_alloc(); },
                            {4096, 0, stretches}));
        EXPECT_EQ(read.error, "cannot read: not enough memory") << stretches;
    }
}

TEST_F(RecordingFileOnDisk, ProgressRunsUpToTheFileSizeAndFalseAbandonsTheRead) {
    std::string text = kHeader;
    for (int i = 0; i < 2000; ++i)
        text += "0.123456789,-1.25,3.0,0.0,2e-7,10.0,0.3333333333333333,7.125\r\n";
    const std::string path = write("big.csv", text);
    for (unsigned stretches : {1u, 3u}) {
        const RecordingReadLimits limits{4096, 0, stretches};
        std::vector<std::uint64_t> seen;
        const RecordingRead read = readRecordingFile(
            path,
            [&](std::uint64_t done, std::uint64_t all) {
                EXPECT_EQ(all, text.size());
                seen.push_back(done);
                return true;
            },
            limits);
        ASSERT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(read.recording->rowCount, 2000);
        ASSERT_GE(seen.size(), 2u);
        // Progress must not run backwards, also when several stretches add to it; equal values in
        // succession are allowed.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), text.size()) << stretches;

        int calls = 0;
        const RecordingRead abandoned = readRecordingFile(
            path,
            [&](std::uint64_t, std::uint64_t) {
                ++calls;
                return false;
            },
            limits);
        EXPECT_FALSE(abandoned.ok());
        EXPECT_EQ(abandoned.error, "abandoned");
        // The first false ends the read: the callback is not asked again, even when there are
        // three stretches.
        EXPECT_EQ(calls, 1);
    }
}

// A file read in stretches side by side gives what one reader gives: the same rows, the 32-bit
// rows in place, and the first fault or torn line named by its line in the whole file.
TEST_F(RecordingFileOnDisk, StretchesReadSideBySideGiveWhatOneReaderGives) {
    // Builds a recording in which IA holds the row number, so a row lost, doubled or out of place
    // shows up in the comparison. Every sixteenth row also has a position, and tail is added as it
    // stands, with or without a line end.
    auto recording = [](int rows, const std::string& tail) {
        std::string text = kHeader;
        for (int i = 0; i < rows; ++i) {
            text += std::to_string(i) + ",-1.25,3.0,0.0,2e-7,10.0,0.5,7.125";
            if (i % 16 == 15)
                text += "," + std::to_string(-i);
            text += "\r\n";
        }
        return text + tail;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"whole", recording(3000, "")},
        {"torn last line", recording(3000, "1,2,3")},
        {"fault near the end",
         recording(2990, "1,2,3\r\n") + recording(5, "").substr(kHeader.size())},
        {"fault near the start",
         recording(3, "x\r\n") + recording(3000, "").substr(kHeader.size())},
    };
    for (const Case& c : cases) {
        const std::string path = write("stretched.csv", c.text);
        const RecordingRead one = parseRecording(c.text);
        for (unsigned stretches : {2u, 3u, 4u}) {
            const RecordingRead read = readRecordingFile(path, {}, {1000, 0, stretches});
            ASSERT_EQ(read.ok(), one.ok()) << c.name << " " << stretches << ": " << read.error;
            EXPECT_EQ(read.error, one.error) << c.name << " " << stretches;
            if (!one.ok())
                continue;
            EXPECT_EQ(read.recording->rowCount, one.recording->rowCount) << c.name;
            // Wide rows are numbered from the start of the file, so those of a later stretch must
            // count the rows before it: for 3000 rows the list runs 15, 31, 47 and so on up to
            // 2991.
            EXPECT_EQ(read.recording->wideRows, one.recording->wideRows) << c.name;
            EXPECT_EQ(read.recording->warnings, one.recording->warnings) << c.name;
            for (std::size_t k = 0; k < one.recording->columns.size(); ++k)
                EXPECT_EQ(read.recording->columns[k].values, one.recording->columns[k].values)
                    << c.name << " " << one.recording->columns[k].name;
        }
    }
    EXPECT_EQ(parseRecording(cases[2].text).error, "line 2992: 3 values, expected 8 or 9");
    EXPECT_EQ(parseRecording(cases[3].text).error, "line 5: 1 value, expected 8 or 9");
}

}  // namespace
}  // namespace rovanta
