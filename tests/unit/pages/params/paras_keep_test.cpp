// What keeps the operator's configuration in sight: the marks beside the rows, the restore offer
// after a firmware update and the history of parameter sets with its preview.

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "base/localizations.h"
#include "pages/params/paras_keep_dialogs.h"
#include "pages/params/paras_row_mark.h"

namespace rovanta {
namespace {

TEST(RowMarks, EachStateHasItsOwnMarkInsideItsSquareAndAPlainRowNone) {
    const QRectF box(10, 20, 30, 12);  // the square is 12 wide, centred
    // The side is the smaller of 30 and 12. The left edge is 10 + (30 - 12) / 2 = 19, and the top
    // stays at 20.
    const QRectF square(19, 20, 12, 12);
    EXPECT_TRUE(rowMarkPath(RowState::plain, box).isEmpty());
    // Nothing to draw and a fully transparent colour: a plain row stays unmarked even if a caller
    // fills the path regardless.
    EXPECT_EQ(rowMarkColour(RowState::plain).alpha(), 0);
    // Written out by hand, so a new state is tested only once it is added here.
    const RowState marked[] = {RowState::edited, RowState::confirmed, RowState::differs,
                               RowState::notRead, RowState::changedByDrive};
    for (RowState s : marked) {
        const QPainterPath path = rowMarkPath(s, box);
        EXPECT_FALSE(path.isEmpty()) << int(s);
        // The hundredth on each side allows for rounding in the bounds of curved paths.
        EXPECT_TRUE(square.adjusted(-0.01, -0.01, 0.01, 0.01).contains(path.boundingRect()))
            << int(s);
        EXPECT_EQ(rowMarkColour(s).alpha(), 255) << int(s);
    }
    // The ring of an unread value leaves its middle open; the dot of an edit fills it.
    EXPECT_FALSE(rowMarkPath(RowState::notRead, box).contains(square.center()));
    EXPECT_TRUE(rowMarkPath(RowState::edited, box).contains(square.center()));
    // A difference is red, a confirmation green: never the same colour.
    EXPECT_NE(rowMarkColour(RowState::differs), rowMarkColour(RowState::confirmed));
}

TEST(RowMarks, TheToolTipSaysWhatWasWrittenAndWhatTheDriveHolds) {
    const CBLocalizations en(false), zh(true);
    struct Case {
        int id;
        // The first number of a view is what the drive holds now, the second what was written or
        // held before. {21, 14} therefore reads "14 → 21" for a change by the drive, and a value
        // that was not read back has no first number.
        RowView view;
        const char* en;
        const char* zh;
    } cases[] = {
        {24, {RowState::plain, Number{std::int64_t{5}}, std::nullopt}, "", ""},
        {24,
         {RowState::differs, Number{std::int64_t{10}}, Number{std::int64_t{20}}},
         "The drive holds 10 (written: 20)",
         "电机中的值为10(写入: 20)"},
        {128,
         {RowState::edited, Number{0.10000000149011612}, std::nullopt},
         "Edited here, not yet written (drive: 0.1)",
         "已修改, 尚未写入(电机: 0.1)"},
        {0,
         {RowState::changedByDrive, Number{std::int64_t{21}}, Number{std::int64_t{14}}},
         "The drive changed this by itself: 14 → 21",
         "电机自行改变了此值: 14 → 21"},
        {0,
         {RowState::notRead, std::nullopt, Number{std::int64_t{14}}},
         "Not read back (written: 14)",
         "未能读回(写入: 14)"},
        {0,
         {RowState::confirmed, Number{std::int64_t{14}}, std::nullopt},
         "Written and confirmed by reading back",
         "已写入并读回确认"},
    };
    // The id matters for the number's text: 128 is held as a 32-bit float, so 0.10000000149011612
    // is shown as 0.1. A plain row gives an empty text, hence no tool tip.
    for (const Case& c : cases) {
        EXPECT_EQ(rowMarkToolTip(en, c.id, c.view), c.en);
        EXPECT_EQ(rowMarkToolTip(zh, c.id, c.view), c.zh);
    }
}

TEST(KeepDialogs, TheRestoreOfferListsTheDifferencesAndRestoresOnlyWhenAsked) {
    const CBLocalizations en(false);
    // Each entry is the id, the drive's value and the backup's value, in the order of the table's
    // columns.
    const std::vector<ParameterDifference> differences = {{0, std::int64_t{21}, std::int64_t{14}},
                                                          {128, 0.10000000149011612, 0.25}};
    for (bool restore : {true, false}) {
        // Starts empty, so a callback that never runs equals neither true nor false and fails the
        // check below.
        std::optional<bool> answer;
        // ask() returns with the dialog open; the answer arrives through the callback during the
        // click.
        auto* dialog = ParameterRestoreDialog::ask(nullptr, en, "backup.json", differences,
                                                   [&](bool yes) { answer = yes; });
        ASSERT_EQ(dialog->table()->rowCount(), 2);
        EXPECT_EQ(dialog->table()->item(0, 0)->text(), "PolePairNum");
        EXPECT_EQ(dialog->table()->item(1, 1)->text(), "0.1");
        EXPECT_EQ(dialog->table()->item(1, 2)->text(), "0.25");
        EXPECT_EQ(dialog->table()->horizontalHeaderItem(2)->text(), "Backup");
        (restore ? dialog->restoreButton() : dialog->keepButton())->click();
        EXPECT_EQ(answer, restore);
    }
}

TEST(KeepDialogs, TheHistoryShowsNewestFirstAndLoadsOnlyASetThatWouldChangeSomething) {
    const CBLocalizations en(false);
    // Kind and time are read from the file name alone: the prefixes backup, export and load become
    // "Backup", "Exported" and "Loaded", and 07:15:02.041 loses its milliseconds.
    HistoryItem newest{*historyEntryOf("/d", "backup2026-12-16T07:15:02.041.json"), {}};
    newest.preview.values = ParameterMap();
    newest.preview.differences = {{0, std::int64_t{21}, std::int64_t{14}}};
    // Values without differences mean that the file was read and equals the current set. The
    // broken item below has an error and no values.
    HistoryItem same{*historyEntryOf("/d", "export2026-12-15T09:00:00.000.json"), {}};
    same.preview.values = ParameterMap();
    HistoryItem broken{*historyEntryOf("/d", "load2026-12-14T09:00:00.000.json"), {}};
    broken.preview.error = ParameterFileError{ParameterFileFault::missing, 0, -1, "EncoderPpr"};

    // The outer optional tells whether the dialog has answered at all, the inner one whether the
    // answer is a set.
    std::optional<std::optional<HistoryItem>> chosen;
    // The items go in newest first already, so the rows checked below show that the dialog keeps
    // their order.
    auto* dialog = ParameterHistoryDialog::ask(
        nullptr, en, {newest, same, broken},
        [&](std::optional<HistoryItem> item) { chosen = std::move(item); });
    ASSERT_EQ(dialog->list()->count(), 3);
    EXPECT_EQ(dialog->list()->item(0)->text(), "Backup  2026-12-16 07:15:02");
    EXPECT_EQ(dialog->list()->item(1)->text(), "Exported  2026-12-15 09:00:00");
    EXPECT_EQ(dialog->list()->item(2)->text(), "Loaded  2026-12-14 09:00:00");
    // The newest is chosen and previewed.
    EXPECT_EQ(dialog->table()->rowCount(), 1);
    EXPECT_TRUE(dialog->loadButton()->isEnabled());
    // Each change of row must refill the table and set the button again; the empty table proves
    // that the first row's difference is gone.
    dialog->list()->setCurrentRow(1);
    EXPECT_EQ(dialog->table()->rowCount(), 0);
    EXPECT_FALSE(dialog->loadButton()->isEnabled());
    EXPECT_TRUE(dialog->summary()->text().contains("matches the current parameters"));
    dialog->list()->setCurrentRow(2);
    EXPECT_FALSE(dialog->loadButton()->isEnabled());
    // The summary names the parameter at fault, taken from the preview's error.
    EXPECT_TRUE(dialog->summary()->text().contains("EncoderPpr"));
    // Back to the loadable set: click() on a disabled button does nothing, so this also shows that
    // the button recovers.
    dialog->list()->setCurrentRow(0);
    dialog->loadButton()->click();
    // Both levels must be filled before the entry is read.
    ASSERT_TRUE(chosen && *chosen);
    EXPECT_EQ((*chosen)->entry.name, "backup2026-12-16T07:15:02.041.json");
}

}  // namespace
}  // namespace rovanta
