/*
 * Tests the log files list of the parameters page on real files in the data-log folder: listing,
 * selecting, mailing, sharing and deleting. The fixture opens the page with handlers that note in
 * vectors what they were given; a test acts through mouse clicks, then compares those vectors, the
 * page's state and the disk. Files are put in place before openLogs(), which takes over the page's
 * listing order as the one that positions refer to. Deletions pass through a job queue and the
 * event loop, so the loop is run until idle before their outcome is checked.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "pages/params/paras_controls.h"
#include "paras_fixture.h"
#include "ui/size_fit.h"

namespace rovanta::testing {
namespace {

// The data-log folder with five recordings (and what the test adds), and a page whose mail,
// share and switch handlers are recorded.
class LogFilesTest : public ParasPageFixture {
protected:
    // Names the folder without creating it, so that a test can open the page on a missing one;
    // addFiles() creates it.
    void SetUp() override {
        ParasPageFixture::SetUp();
        folder = documents / "Rovanta" / "datalog";
    }
    // Numbers the seconds from 01, as in "log2024-03-05T09:07:01.csv". The order noted in files
    // holds until openLogs() replaces it with the listing order.
    void addFiles(int count) {
        fs::create_directories(folder);
        for (int i = 1; i <= count; ++i) {
            const fs::path file = folder / ("log2024-03-05T09:07:0" + std::to_string(i) + ".csv");
            std::ofstream(file) << "IA,IB\r\n";
            files.push_back(file.string());
        }
    }
    ParasPage& openLogs() {
        ParasPageInputs inputs;
        inputs.initialTabIndex = 2;
        inputs.logEnabled = true;
        inputs.onLogEnabledChanged = [this](bool on) { switches.push_back(on); };
        inputs.onMailLogFiles = [this](const std::vector<std::string>& p) { mails.push_back(p); };
        inputs.onShareLogFiles = [this](const std::vector<std::string>& p) { shares.push_back(p); };
        // Searches the vector at the time of the call, so a test can have the recorder take or
        // release a file after the page is open.
        inputs.recorderHoldsFile = [this](const std::string& path) {
            return std::find(recorderFiles.begin(), recorderFiles.end(), path) !=
                   recorderFiles.end();
        };
        inputs.recorderLetsGo = [this](const std::string& path) {
            // The file is still there when the recorder is asked.
            EXPECT_TRUE(fs::exists(path)) << path;
            letGo.push_back(path);
        };
        ParasPage& p = open(std::move(inputs));
        // The list shows the folder in its listing order; the test follows that order.
        files = p.state().logFiles;
        return p;
    }
    void tap(std::size_t position) { QTest::mouseClick(logEntries().at(position), Qt::LeftButton); }
    // The virtual time between press and release makes it a long press; the release that follows
    // must not count as a tap and select the entry.
    void longPress(std::size_t position) {
        QAbstractButton* entry = logEntries().at(position);
        QTest::mousePress(entry, Qt::LeftButton);
        loop.advanceBy(600 * kMillis);
        QTest::mouseRelease(entry, Qt::LeftButton);
    }
    // Earlier dialogs may still be children of the page, so the visible one is answered. Running
    // the loop afterwards lets a confirmed deletion finish.
    void answer(bool yes) {
        ConfirmDialog* dialog = nullptr;
        for (auto* d : page->findChildren<ConfirmDialog*>())
            if (d->isVisible())
                dialog = d;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Reminder");
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogText")->text(), "Delete the LOG file?");
        QTest::mouseClick(yes ? dialog->yesButton() : dialog->noButton(), Qt::LeftButton);
        loop.runUntilIdle();
    }
    [[nodiscard]] std::vector<bool> highlighted() const {
        std::vector<bool> shown;
        for (auto* e : logEntries()) shown.push_back(e->selected());
        return shown;
    }
    // Mail, share and delete follow one rule, so a disagreement between them fails the test and
    // one value can stand for all three.
    [[nodiscard]] bool buttonsEnabled() const {
        const bool mail = mailButton()->isEnabled();
        EXPECT_EQ(shareFilesButton()->isEnabled(), mail);
        EXPECT_EQ(deleteButton()->isEnabled(), mail);
        return mail;
    }

    fs::path folder;
    std::vector<std::string> files;
    std::vector<bool> switches;
    std::vector<std::vector<std::string>> mails, shares;
    std::vector<std::string> recorderFiles;  // the files the recorder keeps
    std::vector<std::string> letGo;          // the files the recorder was asked to let go
};

TEST_F(LogFilesTest, MissingFolderShowsNoFilesInTheSmallCardWithTheButtonsDisabled) {
    openLogs();
    EXPECT_TRUE(page->state().listed());
    EXPECT_TRUE(logEntries().empty());
    EXPECT_TRUE(noLogFilesLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(noLogFilesLabel()->text(), "No LOG files!");
    EXPECT_EQ(logCard()->height(), ipx(50));
    EXPECT_FALSE(buttonsEnabled());
}

TEST_F(LogFilesTest, EveryEntryOfTheFolderIsListedByItsNameAndNothingDeeper) {
    addFiles(2);
    // A folder counts as an entry of its own, while the file inside it must not appear.
    fs::create_directories(folder / "old" / "deeper");
    std::ofstream(folder / "old" / "inner.csv") << "x";
    openLogs();
    ASSERT_EQ(logEntries().size(), 3u);
    std::vector<std::string> names;
    for (auto* e : logEntries()) names.push_back(e->text().toStdString());
    // Sorted because the order in which a directory is read is not specified.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"log2024-03-05T09:07:01.csv",
                                               "log2024-03-05T09:07:02.csv", "old"}));
    EXPECT_FALSE(noLogFilesLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(logCard()->height(), ipx(450));
    EXPECT_EQ(page->state().logFileSelected, std::vector<bool>(3, false));

    // Paths of a backslash documents folder show the file's name only.
    EXPECT_EQ(ParasPageState::dataLogFolder("C:\\Users\\op\\Documents"),
              "C:\\Users\\op\\Documents\\Rovanta\\datalog");
    // The name is cut at the last backslash as well as at a slash, whichever system the test runs
    // on.
    EXPECT_EQ(ParasPageState::fileNameOf(
                  "C:\\Users\\op\\Documents\\Rovanta\\datalog\\log2024-03-05T09.07.02.041337.csv"),
              "log2024-03-05T09.07.02.041337.csv");
    EXPECT_EQ(ParasPageState::dataLogFolder("/home/op/Documents"),
              "/home/op/Documents/Rovanta/datalog");
}

TEST_F(LogFilesTest, MailAndShareSendTheSelectionInTheOrderItWasMade) {
    addFiles(3);
    openLogs();
    // Tapped against the list order on purpose: the highlights read the same either way, so the
    // order shows just in the selection {1, 0} and in the paths sent.
    tap(1);
    tap(0);
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(buttonsEnabled());
    QTest::mouseClick(mailButton(), Qt::LeftButton);
    QTest::mouseClick(shareFilesButton(), Qt::LeftButton);
    const std::vector<std::string> expected{files[1], files[0]};
    EXPECT_EQ(mails, std::vector<std::vector<std::string>>{expected});
    EXPECT_EQ(shares, std::vector<std::vector<std::string>>{expected});
    // Mail and share leave the selection; tapping again clears it.
    EXPECT_EQ(page->state().selectedLogFileIndexes, (std::vector<std::size_t>{1, 0}));
    tap(1);
    tap(0);
    EXPECT_EQ(highlighted(), std::vector<bool>(3, false));
    EXPECT_FALSE(buttonsEnabled());
}

TEST_F(LogFilesTest, DeleteRemovesTheSelectedFilesAndLeavesTheOthersUnselected) {
    addFiles(5);
    openLogs();
    tap(1);
    tap(3);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    // No dialog is answered here: unlike a long press, the delete button starts at once.
    loop.runUntilIdle();
    EXPECT_FALSE(fs::exists(files[1]));
    EXPECT_FALSE(fs::exists(files[3]));
    // files is the fixture's copy from when the page opened and still names all five, so it can
    // tell what is left: positions 0, 2 and 4.
    EXPECT_EQ(page->state().logFiles, (std::vector<std::string>{files[0], files[2], files[4]}));
    EXPECT_EQ(highlighted(), std::vector<bool>(3, false));
    EXPECT_FALSE(buttonsEnabled());
}

TEST_F(LogFilesTest, LongPressDeletesOneFileOnlyAfterYes) {
    addFiles(5);
    openLogs();
    tap(1);
    tap(3);
    longPress(4);
    answer(false);
    EXPECT_TRUE(fs::exists(files[4]));
    EXPECT_EQ(page->state().logFiles.size(), 5u);
    longPress(4);
    answer(true);
    EXPECT_FALSE(fs::exists(files[4]));
    // The entry removed was the last, so the selected positions 1 and 3 stay as they were. Neither
    // answer to the dialog touches the selection.
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, true, false, true}));
    QTest::mouseClick(mailButton(), Qt::LeftButton);
    EXPECT_EQ(mails, (std::vector<std::vector<std::string>>{{files[1], files[3]}}));
    // The long press was no tap: the fifth entry was never selected.
    EXPECT_EQ(page->state().selectedLogFileIndexes, (std::vector<std::size_t>{1, 3}));
}

// Deletions complete in any order; each removes the entry of its own path.
TEST_F(LogFilesTest, DeletionsCompletingOutOfOrderRemoveTheirOwnEntries) {
    addFiles(4);
    class HeldJobs final : public FileJobQueue {
    public:
        // Holds jobs back instead of running them. The vector belongs to the test, which can still
        // reach the jobs after the state has taken over the queue, and it is declared first so
        // that it outlives both.
        explicit HeldJobs(std::vector<Job>& held) : _held(held) {}
        void push(Job job) override { _held.push_back(std::move(job)); }

    private:
        std::vector<Job>& _held;
    };
    std::vector<FileJobQueue::Job> held;
    ParasPageState state(loop, desktop, texts, notifier, std::make_unique<HeldJobs>(held));
    state.fill();
    // fill() leaves its listing job in the queue. Running it and clearing the vector makes held[0]
    // to held[2] the three deletions, in the order of selection.
    held.back()();
    held.clear();
    loop.runUntilIdle();
    const std::vector<std::string> listed = state.logFiles;
    state.toggleSelection(0);
    state.toggleSelection(2);
    state.toggleSelection(3);
    state.deleteSelected();
    ASSERT_EQ(held.size(), 3u);
    held[2]();  // the fourth file goes first
    loop.runUntilIdle();
    held[0]();  // then the first
    loop.runUntilIdle();
    EXPECT_EQ(state.logFiles, (std::vector<std::string>{listed[1], listed[2]}));
    EXPECT_EQ(state.logFileSelected, (std::vector<bool>{false, true}));
    // The third file was selected at position 2. With the first file gone it sits at 1, and the
    // selection has to move with it.
    EXPECT_EQ(state.selectedLogFileIndexes, std::vector<std::size_t>{1});
    // Its position when queued was 2, but the list now has two entries. Removal by the old
    // position would miss it, which is why the path decides.
    held[1]();
    loop.runUntilIdle();
    EXPECT_EQ(state.logFiles, std::vector<std::string>{listed[1]});
    EXPECT_TRUE(state.selectedLogFileIndexes.empty());
}

TEST_F(LogFilesTest, FoldersAreNeverDeletedEmptyOrNotAndStaySelected) {
    addFiles(1);
    fs::create_directories(folder / "old");
    // An empty folder needs its own case, since std::filesystem::remove() deletes an empty
    // directory but fails on one with contents.
    fs::create_directories(folder / "empty");
    std::ofstream(folder / "old" / "inner.csv") << "x";
    openLogs();
    for (std::size_t i = 0; i < files.size(); ++i) tap(i);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    loop.runUntilIdle();
    EXPECT_TRUE(fs::exists(folder / "old" / "inner.csv"));
    EXPECT_TRUE(fs::is_directory(folder / "empty"));
    ASSERT_EQ(page->state().logFiles.size(), 2u);
    for (const std::string& kept : page->state().logFiles)
        EXPECT_TRUE(fs::is_directory(kept)) << kept;
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, true}));
    // Skipping the folders is silent: no notice tells the operator about them.
    EXPECT_TRUE(notifier.notices.empty());
}

// Deleting a file the recorder holds would lose the rest of the run, or its events.
TEST_F(LogFilesTest, FilesTheRecorderHoldsAreKeptWhateverTheSwitchSays) {
    addFiles(2);
    openLogs();
    // Set after opening, because files has the listing order from then on. One held and one free
    // file are selected together, to show that the refusal of one does not stop the other.
    recorderFiles = {files[0]};
    tap(0);
    tap(1);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    loop.runUntilIdle();
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_FALSE(fs::exists(files[1]));
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"The LOG file being recorded cannot be deleted"});
    // The held file is the one entry left, at position 0. The warning comes straight away, in
    // place of the dialog.
    longPress(0);
    EXPECT_EQ(notifier.warnings().size(), 2u);
    for (auto* d : page->findChildren<ConfirmDialog*>()) EXPECT_FALSE(d->isVisible());

    // The switch off and on again leaves the file open in the recorder: still kept.
    QTest::mouseClick(logSwitch(), Qt::LeftButton);
    EXPECT_EQ(switches, std::vector<bool>{false});
    EXPECT_FALSE(logSwitch()->isChecked());
    longPress(0);
    EXPECT_EQ(notifier.warnings().size(), 3u);
    QTest::mouseClick(logSwitch(), Qt::LeftButton);
    longPress(0);
    EXPECT_EQ(notifier.warnings().size(), 4u);
    EXPECT_TRUE(fs::exists(files[0]));

    // Once the recorder lets it go, it may go.
    recorderFiles.clear();
    // The same press that was refused three times now leads to the dialog, so the recorder is
    // asked anew at each attempt and no refusal is remembered.
    longPress(0);
    answer(true);
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_TRUE(page->state().logFiles.empty());
}

// The events file beside a recording is written for as long as the recorder holds the recording.
TEST_F(LogFilesTest, TheEventsFileTheRecorderHoldsIsKeptWithTheSwitchOff) {
    fs::create_directories(folder);
    const std::string events = (folder / "log2024-03-05T09:07:01.events.csv").string();
    std::ofstream(events) << "sample,time,kind,text\r\n";
    // The recording itself is not on disk, so the list has the events file alone and the refusal
    // must come from that file's own path.
    recorderFiles = {(folder / "log2024-03-05T09:07:01.csv").string(), events};
    openLogs();
    ASSERT_EQ(files, std::vector<std::string>{events});
    QTest::mouseClick(logSwitch(), Qt::LeftButton);
    ASSERT_FALSE(logSwitch()->isChecked());
    tap(0);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    loop.runUntilIdle();
    EXPECT_TRUE(fs::exists(events));
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"The LOG file being recorded cannot be deleted"});
}

// Before a file goes, the recorder is asked to let go of it (it may still hold the file of a run
// that has ended); a file it keeps is not deleted and not asked for.
TEST_F(LogFilesTest, TheRecorderLetsGoOfEachFileJustBeforeItIsDeleted) {
    addFiles(3);
    openLogs();
    recorderFiles = {files[0]};
    tap(0);
    tap(1);
    QTest::mouseClick(deleteButton(), Qt::LeftButton);
    loop.runUntilIdle();
    // The kept file is missing here: whether the recorder holds a file is settled before it is
    // asked to let go.
    EXPECT_EQ(letGo, std::vector<std::string>{files[1]});
    // The list is now files[0] and files[2], so position 1 means files[2]. Answering no must leave
    // the recorder unasked, and yes adds that path.
    longPress(1);
    answer(false);
    EXPECT_EQ(letGo.size(), 1u);
    longPress(1);
    answer(true);
    EXPECT_EQ(letGo, (std::vector<std::string>{files[1], files[2]}));
    EXPECT_FALSE(fs::exists(files[2]));
}

}  // namespace
}  // namespace rovanta::testing
