// The trust the parameters page gives its values, against the in-process virtual drive on
// virtual time: marks from every read and confirmed write, one toast per SYNC, the backup before a
// firmware update and the restore offer after it, and the history of parameter sets.

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <fstream>

#include "motor/parameter_history.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_keep_dialogs.h"
#include "pages/params/paras_trust.h"
#include "paras_fixture.h"

namespace rovanta::testing {
namespace {

using Kind = RecordingNotifier::Kind;

// Connects to the drive first and then builds the trust on a plain widget that stands in for the
// page; the dialogs are looked up among that widget's children. Time moves only when a test
// advances the loop.
class ParasTrustTest : public ParasPageFixture {
protected:
    void SetUp() override {
        ParasPageFixture::SetUp();
        connect();
        window = std::make_unique<QWidget>();
        trust = new ParameterTrust(window.get(), *motor, {loop, texts, notifier, desktop},
                                   std::make_unique<InlineJobQueue>());
        trust->onChanged = [this] { ++changes; };
        // Drops whatever connecting reported, so that the tests read only what came after it.
        notifier.notices.clear();
    }
    // The window goes before the base fixture's teardown, while the motor, loop and notifier
    // handed to the trust are still there.
    void TearDown() override {
        window.reset();
        ParasPageFixture::TearDown();
    }
    // `pending` is a value typed on the page and not yet written; without one the row is judged by
    // reads and writes alone.
    RowState state(int id, std::optional<Number> pending = std::nullopt) const {
        return trust->rowView(id, pending).state;
    }
    template <typename Dialog>
    Dialog* dialog() const {
        // Hidden dialogs are skipped, since one answered earlier may still be a child of the
        // window. Null means that none is open.
        for (auto* d : window->findChildren<Dialog*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // The full set the motor holds, with only parameter 0 replaced, so a write of it can change
    // nothing else on the drive.
    ParameterMap withPoles(std::int64_t poles) const {
        ParameterMap values = motor->driveParameters();
        values.set(0, poles);
        return values;
    }

    std::unique_ptr<QWidget> window;
    ParameterTrust* trust = nullptr;
    int changes = 0;
};

TEST_F(ParasTrustTest, SyncEndsWithOneToastAndMarksEachRowByWhatTheDriveReadBack) {
    EXPECT_EQ(state(0, Number{std::int64_t{14}}), RowState::edited);
    trust->sync(withPoles(14));
    loop.advanceBy(500 * kMillis);
    EXPECT_EQ(notifier.texts(Kind::success).back(), "44 parameters written and confirmed");
    EXPECT_TRUE(notifier.warnings().empty());
    EXPECT_EQ(state(0), RowState::confirmed);
    EXPECT_EQ(drive.config().integer(0), 14);
    // The confirmation goes out by itself, with a redraw.
    const int before = changes;
    // Virtual time passes the whole display period, so the mark's expiry needs no real waiting.
    loop.advanceBy(kConfirmationShownFor);
    EXPECT_GT(changes, before);
    EXPECT_EQ(state(0), RowState::plain);

    // No pole pairs: the drive refuses the write and keeps its value, which the row then shows.
    notifier.notices.clear();
    trust->sync(withPoles(0));
    loop.advanceBy(500 * kMillis);
    const RowView poles = trust->rowView(0, std::nullopt);
    EXPECT_EQ(poles.state, RowState::differs);
    EXPECT_EQ(poles.drive, Number{std::int64_t{14}});
    EXPECT_EQ(notifier.warnings().back(), "Read back different: PolePairNum");
    // The set repeats the value the drive already has for row 1, so that row reads back equal
    // although the write was refused.
    EXPECT_EQ(state(1), RowState::confirmed);

    // The drive changes a value by itself: the next read marks it.
    drive.config().setInteger(2, 3000);  // MaxSpeedRpm
    // The line above changes the drive without the motor knowing, so a fresh read is needed before
    // the row can show it.
    motor->retrieveParameters();
    loop.advanceBy(500 * kMillis);
    EXPECT_EQ(state(2), RowState::changedByDrive);
}

TEST_F(ParasTrustTest, AnUpdateIsBackedUpAndWhatNewFirmwareResetIsOfferedBack) {
    trust->sync(withPoles(14));
    loop.advanceBy(500 * kMillis);
    // A minimal Intel HEX image: one record of 16 zero bytes at address 0, then the end record.
    // Each checksum brings its record's byte sum to 0 modulo 256, as in 0x10 + 0xF0 = 0x100.
    std::ofstream(documents / "fw.hex") << ":10000000" << std::string(32, '0') << "F0\n"
                                        << ":00000001FF\n";
    bool updated = false;
    // The reset sits inside the callback because that runs after the backup was taken; done
    // earlier, the backup would hold 21 instead of 14 and there would be nothing to offer.
    trust->beforeUpdate([&] {
        drive.config().reset();  // the new firmware starts from its defaults
        motor->updateFirmware((documents / "fw.hex").string(), {}, {},
                              [&](bool ok) { updated = ok; });
    });
    loop.advanceBy(500 * kMillis);
    ASSERT_EQ(listParameterHistory(parameterHistoryFolder(documents.string())).size(), 1u);
    loop.advanceBy(30 * kSeconds);
    ASSERT_TRUE(updated);
    auto* offer = dialog<ParameterRestoreDialog>();
    ASSERT_NE(offer, nullptr);
    // Only the pole pairs were changed before the update, so they are the one row: the new
    // firmware's 21 beside the backed-up 14.
    ASSERT_EQ(offer->table()->rowCount(), 1);
    EXPECT_EQ(offer->table()->item(0, 0)->text(), "PolePairNum");
    EXPECT_EQ(offer->table()->item(0, 1)->text(), "21");
    EXPECT_EQ(offer->table()->item(0, 2)->text(), "14");
    offer->restoreButton()->click();
    loop.advanceBy(500 * kMillis);
    EXPECT_EQ(drive.config().integer(0), 14);
    EXPECT_EQ(notifier.texts(Kind::success).back(), "44 parameters written and confirmed");
    EXPECT_EQ(state(0), RowState::confirmed);
}

TEST_F(ParasTrustTest, AnUpdateWithoutABackupGoesOnlyWhenTheOperatorSaysSo) {
    drive.options().forcedStatus[256] = 5;  // the parameter read is refused
    // Both answers run on the same window and the same refused read, so the button clicked is the
    // only difference between the rounds.
    for (bool yes : {false, true}) {
        bool updated = false;
        trust->beforeUpdate([&] { updated = true; });
        loop.advanceBy(3 * kSeconds);
        auto* ask = dialog<ConfirmDialog>();
        ASSERT_NE(ask, nullptr);
        (yes ? ask->yesButton() : ask->noButton())->click();
        loop.runUntilIdle();
        EXPECT_EQ(updated, yes);
    }
    EXPECT_TRUE(listParameterHistory(parameterHistoryFolder(documents.string())).empty());
}

TEST_F(ParasTrustTest, TheHistoryListsNewestFirstAndLoadsTheChosenSetConfirmed) {
    // The two sets are dated 10 s and 9 s before now, which leaves the set recorded by the load
    // below as the newest.
    const Micros at = loop.wallClock() - 10 * kSeconds;
    ASSERT_TRUE(
        saveParameterHistory(documents.string(), HistoryKind::exported, at, withPoles(18)).ok());
    ASSERT_TRUE(
        saveParameterHistory(documents.string(), HistoryKind::backup, at + kSeconds, withPoles(16))
            .ok());
    trust->openHistory();
    loop.runUntilIdle();
    auto* history = dialog<ParameterHistoryDialog>();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->list()->count(), 2);
    EXPECT_TRUE(history->list()->item(0)->text().startsWith("Backup"));
    // The newest set is already selected when the dialog opens, so the table compares the backup's
    // 16 with the drive without a click in the list.
    ASSERT_EQ(history->table()->rowCount(), 1);
    EXPECT_EQ(history->table()->item(0, 2)->text(), "16");
    history->loadButton()->click();
    loop.advanceBy(500 * kMillis);
    EXPECT_EQ(drive.config().integer(0), 16);
    EXPECT_EQ(notifier.texts(Kind::success).back(), "44 parameters written and confirmed");
    // The load is kept in the history too.
    const auto entries = listParameterHistory(parameterHistoryFolder(documents.string()));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, HistoryKind::loaded);
}

}  // namespace
}  // namespace rovanta::testing
