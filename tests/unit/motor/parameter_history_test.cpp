/*
 * Checks how parameter sets are saved to, listed from and compared with files whose names carry
 * the set's kind and a local time stamp. Two tests work on names alone: one formats and parses
 * them, the other sorts the parsed entries. The fixture test then goes through real files in a
 * scratch folder, from save to listing to preview, so its later steps depend on the files the
 * earlier ones left. Stamps come from localMicros, which keeps the expected names the same in
 * whatever zone the tests run.
 */
#include "motor/parameter_history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace rovanta;

namespace {

// 2026-12-16 07:15:02.041 local time, whatever the machine's zone.
Micros localMicros(int hour, int minute, int second, int millis) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative flag leaves it to mktime to work out whether daylight saving applies, so the hour
    // stays the wall-clock hour.
    t.tm_isdst = -1;
    return static_cast<Micros>(std::mktime(&t)) * kSeconds + millis * kMillis;
}

TEST(ParameterHistory, NamesSayWhatTheFileHoldsAndWhenAndOtherNamesAreNoHistory) {
    const Micros at = localMicros(7, 15, 2, 41);
    EXPECT_EQ(historyFileName("/home/a/Documents", HistoryKind::backup, at),
              "backup2026-12-16T07:15:02.041.json");
    // The form follows the documents path, not the machine running the test: a drive-letter path
    // gets dots in the time, as Windows allows no colon in a file name. Five microseconds past 41
    // ms lengthen the fraction from .041 to .041005.
    EXPECT_EQ(historyFileName("C:\\Users\\a\\Documents", HistoryKind::exported, at + 5),
              "export2026-12-16T07.15.02.041005.json");
    EXPECT_EQ(parameterHistoryFolder("/home/a/Documents"), "/home/a/Documents/Rovanta/parameters");
    EXPECT_EQ(parameterHistoryFolder("C:\\Docs"), "C:\\Docs\\Rovanta\\parameters");

    struct Case {
        const char* name;
        bool history;
        // Left at its zero value for the refused names, where the loop moves on before comparing
        // it.
        HistoryKind kind;
    } cases[] = {
        {"backup2026-12-16T07:15:02.041.json", true, HistoryKind::backup},
        {"load2026-12-16T07:15:02.041337.json", true, HistoryKind::loaded},
        {"export2026-12-16T07.15.02.041.json", true, HistoryKind::exported},
        {"parameters.json", false, {}},
        {"backup.json", false, {}},
        {"backup2026-12-16T07:15:02.041.txt", false, {}},
        {"backup2026-12-16 07:15:02.041.json", false, {}},
        {"restore2026-12-16T07:15:02.041.json", false, {}},
        {"backup2026-12-16T07:15:02.04x.json", false, {}},
    };
    for (const Case& c : cases) {
        const auto entry = historyEntryOf("/d", c.name);
        ASSERT_EQ(entry.has_value(), c.history) << c.name;
        if (!entry)
            continue;
        EXPECT_EQ(entry->kind, c.kind) << c.name;
        EXPECT_EQ(entry->path, std::string("/d/") + c.name);
    }
}

TEST(ParameterHistory, TheNewestComesFirstWhateverItsKindAndMicrosecondsCount) {
    std::vector<HistoryEntry> entries;
    for (const char* name :
         {"export2026-12-16T07:15:02.041.json", "backup2026-12-16T07:15:02.041337.json",
          "load2026-12-15T23:59:59.999.json", "load2026-12-16T07:15:02.042.json",
          "backup2026-12-16T07:15:02.041.json"}) {
        // The result is dereferenced unchecked, so a name added to this list must be one that
        // historyEntryOf accepts.
        entries.push_back(*historyEntryOf("/d", name));
    }
    sortNewestFirst(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "load2026-12-16T07:15:02.042.json",
                         "backup2026-12-16T07:15:02.041337.json",
                         "backup2026-12-16T07:15:02.041.json",  // same stamp: by name
                         "export2026-12-16T07:15:02.041.json",
                         "load2026-12-15T23:59:59.999.json",
                     }));
}

// Gives a test an empty documents folder of its own. The process id in the name keeps test
// processes running side by side apart, and the removal before creation clears what an earlier
// process with the same id may have left.
class HistoryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        documents = fs::temp_directory_path() / ("rovanta-history-" + std::to_string(::getpid()));
        fs::remove_all(documents);
        fs::create_directories(documents);
    }
    void TearDown() override { fs::remove_all(documents); }
    fs::path documents;
};

TEST_F(HistoryFolder, SavedSetsAreListedNewestFirstNeverOverwrittenAndDiffedAgainstTheDrive) {
    const std::string docs = documents.string();
    EXPECT_TRUE(listParameterHistory(parameterHistoryFolder(docs)).empty());  // no folder yet

    const Micros at = localMicros(8, 0, 0, 0);
    ParameterMap backup;
    backup.set(0, std::int64_t{14});
    backup.set(128, 0.25);
    const HistorySave first = saveParameterHistory(docs, HistoryKind::backup, at, backup);
    ASSERT_TRUE(first.ok()) << first.error;
    // A second save in the same microsecond gets the next one.
    const HistorySave second = saveParameterHistory(docs, HistoryKind::backup, at, ParameterMap());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(second.path, first.path);
    const HistorySave later =
        saveParameterHistory(docs, HistoryKind::exported, at + kSeconds, ParameterMap());
    ASSERT_TRUE(later.ok());
    // Shares the folder with the three saved sets but has no history name, so the listing below
    // still has three entries.
    std::ofstream(fs::path(parameterHistoryFolder(docs)) / "notes.txt") << "x";

    const auto entries = listParameterHistory(parameterHistoryFolder(docs));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, later.path);
    EXPECT_EQ(entries[1].path, second.path);
    EXPECT_EQ(entries[2].path, first.path);
    EXPECT_EQ(entries[2].kind, HistoryKind::backup);

    // The backup against a drive that holds the defaults: what a load of it would change.
    const HistoryPreview preview = previewHistoryFile(first.path, ParameterMap());
    ASSERT_TRUE(preview.ok());
    // A fresh map holds the defaults and the backup changed two of them: id 0 from 21 to 14, id
    // 128 from 0.1 to 0.25.
    ASSERT_EQ(preview.differences.size(), 2u);
    EXPECT_EQ(preview.differences[0].id, 0);
    EXPECT_EQ(preview.differences[0].drive, Number{std::int64_t{21}});
    EXPECT_EQ(preview.differences[0].file, Number{std::int64_t{14}});
    EXPECT_EQ(preview.differences[1].id, 128);
    EXPECT_EQ(preview.values->entries(), backup.entries());

    // The text is well formed but holds one parameter; a set lacking the others is refused as a
    // whole, not filled up with defaults.
    std::ofstream(first.path, std::ios::trunc) << "{0: 21}";
    const HistoryPreview broken = previewHistoryFile(first.path, ParameterMap());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error->fault, ParameterFileFault::missing);
}

}  // namespace
