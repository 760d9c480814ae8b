// LOAD on the parameters page: a parameters file picked, checked, previewed against the drive's
// values and loaded into the in-process virtual drive only once the operator confirms.

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "pages/params/paras_controls.h"
#include "pages/params/paras_load_dialog.h"
#include "paras_fixture.h"
#include "ui/num_change_widget.h"

namespace rovanta::testing {
namespace {

using Kind = RecordingNotifier::Kind;

// Adds to the page fixture what LOAD needs: a file for the picker to return, the tap itself and
// the dialog that may follow.
class ParasLoadTest : public ParasPageFixture {
protected:
    explicit ParasLoadTest(std::string language = "en") : ParasPageFixture(std::move(language)) {}

    // A parameters file of the defaults with some values changed, picked by the next LOAD.
    std::string pickFile(const std::string& name, const ParameterMap& values) {
        return pickText(name, values.toText());
    }
    // Takes raw text, so a test can pick a file that ParameterMap would not write.
    std::string pickText(const std::string& name, const std::string& text) {
        const std::string path = (documents / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // LOAD reads it.
        std::ofstream(path) << text;
        // Stays set until changed: a second tapLoad() picks the same file again.
        desktop.pickResult = path;
        return path;
    }
    void tapLoad() {
        QTest::mouseClick(loadButton(), Qt::LeftButton);
        // Time for the pick, the file job's result and the dialog to come through the loop.
        loop.advanceBy(100 * kMillis);
    }
    ParameterLoadDialog* dialog() const {
        for (auto* d : page->findChildren<ParameterLoadDialog*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    static QString cell(QTableWidget* table, int row, int column) {
        // A missing item reads as an empty text, which fails a comparison instead of crashing the
        // test.
        return table->item(row, column) ? table->item(row, column)->text() : QString();
    }
};

TEST_F(ParasLoadTest, TheDifferencesAreShownAndTheFileIsLoadedOnlyOnceConfirmed) {
    connect();
    open();
    ParameterMap file;
    file.set(0, std::int64_t{14});
    file.set(128, 0.25);
    file.set(129, 0.000241);  // the drive's 0.0002410000015515834: the same float, no difference
    pickFile("tuned.json", file);

    tapLoad();
    ASSERT_EQ(desktop.picks.size(), 1u);
    EXPECT_EQ(desktop.picks[0].title, "Parameters File");
    EXPECT_EQ(desktop.picks[0].extensions, std::vector<std::string>{"json"});
    ParameterLoadDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Load Parameters File?");
    EXPECT_EQ(d->findChild<QLabel*>("dialogText")->text(),
              "tuned.json\n2 parameter(s) will change:");
    QTableWidget* table = d->table();
    // Three values were set, but 129 equals the drive's as a 32-bit float, which leaves 0 and 128.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Parameter");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Drive");
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "File");
    EXPECT_EQ(cell(table, 0, 0), "PolePairNum");
    EXPECT_EQ(cell(table, 0, 1), "21");
    EXPECT_EQ(cell(table, 0, 2), "14");
    EXPECT_EQ(cell(table, 1, 0), "RS");
    // The drive's float in its shortest text; the widened value in the tool tip.
    EXPECT_EQ(cell(table, 1, 1), "0.1");
    EXPECT_EQ(table->item(1, 1)->toolTip(), "0.10000000149011612");
    EXPECT_EQ(cell(table, 1, 2), "0.25");

    // Cancelled: nothing changes anywhere.
    QTest::mouseClick(d->noButton(), Qt::LeftButton);
    // Ample time for a write to reach the drive, so the unchanged 21 below means that none was
    // sent.
    loop.advanceBy(1000 * kMillis);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(logged("loadParameters()").empty());
    EXPECT_EQ(drive.config().integer(0), 21);
    EXPECT_EQ(parameter(0), 21);

    tapLoad();
    ASSERT_NE(dialog(), nullptr);
    QTest::mouseClick(dialog()->yesButton(), Qt::LeftButton);
    // The file's values show at once and are stored, as SYNC stores them.
    EXPECT_EQ(polePairs()->value(), 14);
    EXPECT_EQ(store->getString("PolePairNum"), "14");
    loop.advanceBy(1000 * kMillis);
    EXPECT_EQ(logged("loadParameters()").size(), 1u);
    EXPECT_EQ(drive.config().integer(0), 14);
    EXPECT_FLOAT_EQ(drive.config().real(128), 0.25f);
    EXPECT_EQ(notifier.texts(Kind::success).back(), "Parameters file loaded");
    EXPECT_TRUE(notifier.warnings().empty()) << notifier.warnings().front();
    // The checker polls again once the load has ended.
    EXPECT_TRUE(motor->statusCheckerRunning());
}

TEST_F(ParasLoadTest, ABadFileIsRefusedWithItsLineAndNoDialogAndAMatchingFileIsNoChange) {
    connect();
    open();
    std::string text = ParameterMap().toText();
    // "29: 0, " is 7 characters long and is put back with the unknown id 31 behind it, so the rest
    // of the file stays valid. The default text must contain this piece, or replace() throws.
    text.replace(text.find("29: 0, "), 7, "29: 0, 31: 0, ");
    pickText("unknown.json", text);
    tapLoad();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"Bad parameters file: line 1: unknown parameter id: 31"});

    // Written whole, so a value its meaning forbids refuses the file: no dialog, nothing sent.
    notifier.clear();
    ParameterMap negative;
    // Well formed and within a float's range, so only the rule that a resistance lies above zero
    // can refuse it.
    negative.set(128, -5.0);
    pickFile("negative.json", negative);
    tapLoad();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{
                  "Bad parameters file: RS must be above zero (a resistance), not -5.0"});
    EXPECT_TRUE(logged("loadParameters()").empty());

    notifier.clear();
    pickFile("same.json", motor->driveParameters());
    tapLoad();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(notifier.texts(Kind::info).back(),
              "The parameters file matches the current parameters");

    // A cancelled pick does nothing at all.
    notifier.clear();
    // An empty result stands for a picker closed without a choice.
    desktop.pickResult.reset();
    tapLoad();
    EXPECT_EQ(dialog(), nullptr);
    // Looks at notices of every kind, so even an info would fail here.
    EXPECT_TRUE(notifier.notices.empty());
    EXPECT_TRUE(logged("loadParameters()").empty());
}

// The preview sets the file against what the drive holds: an edit not yet written is no value of
// the drive's.
TEST_F(ParasLoadTest, ThePreviewComparesTheFileWithTheDrivesValuesNotTheEdits) {
    connect();
    open();
    // The page now shows 14 while the drive holds 21. The file gets the drive's 21, so a preview
    // set against the edit would find a difference and open the dialog.
    motor->editParameter(0, std::int64_t{14});
    pickFile("same.json", motor->driveParameters());
    tapLoad();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(notifier.texts(Kind::info).back(),
              "The parameters file matches the current parameters");
}

TEST_F(ParasLoadTest, WithoutALinkNoFileIsPickedAndThePanelClosingMidLoadStillReports) {
    open();
    tapLoad();
    // The missing link is reported before the picker opens, not after a file was chosen.
    EXPECT_TRUE(desktop.picks.empty());
    ASSERT_FALSE(notifier.warnings().empty());

    connect();
    ParameterMap file;
    file.set(17, std::int64_t{9});
    pickFile("gear.json", file);
    tapLoad();
    ASSERT_NE(dialog(), nullptr);
    QTest::mouseClick(dialog()->yesButton(), Qt::LeftButton);
    // From here on dialog() and the widget getters must not be used; the load has to finish
    // through the Motor and the notifier, which outlive the page.
    page.reset();  // the panel closes before the drive answers
    loop.advanceBy(1000 * kMillis);
    EXPECT_EQ(drive.config().integer(17), 9);
    EXPECT_EQ(notifier.texts(Kind::success).back(), "Parameters file loaded");
}

// Calls the reporting function directly, without page or drive, so ends that are hard to bring
// about with a real load are covered too.
TEST(ParasLoadOutcome, EachEndOfALoadShowsItsOwnNoticeOrLeavesItToTheMotor) {
    using Result = ParameterLoadOutcome::Result;
    struct Case {
        ParameterLoadOutcome outcome;
        std::vector<RecordingNotifier::Notice> shown;
    };
    // Of several differences the notice names only the first: RS appears, the entry for id 0 does
    // not. A failed write without a code gets the general warning, one with a code gets nothing.
    const Case cases[] = {
        {{Result::loaded, std::nullopt, {}}, {{Kind::success, "Parameters file loaded"}}},
        {{Result::readBackDiffers,
          std::nullopt,
          {{128, 0.5, 0.25}, {0, std::int64_t{1}, std::int64_t{2}}}},
         {{Kind::warning, "Parameter read back differs: RS = 0.5 ≠ 0.25"}}},
        {{Result::writeFailed, std::nullopt, {}},
         {{Kind::warning, "Loading the parameters file failed"}}},
        {{Result::readBackFailed, std::nullopt, {}},
         {{Kind::warning, "Loading the parameters file failed"}}},
        // The Motor has shown the drive's refusal and the missing link.
        {{Result::writeFailed, 5, {}}, {}},
        {{Result::writeFailed, 15, {}}, {}},
    };
    const CBLocalizations english(false);
    for (const Case& c : cases) {
        // A fresh notifier for each case; the whole list is compared, so an extra notice fails as
        // well as a missing one.
        RecordingNotifier shown;
        showParameterLoadOutcome(shown, english, c.outcome);
        EXPECT_EQ(shown.notices, c.shown) << static_cast<int>(c.outcome.result);
    }
    RecordingNotifier chinese;
    showParameterLoadOutcome(chinese, CBLocalizations(true), cases[0].outcome);
    EXPECT_EQ(chinese.texts(Kind::success), std::vector<std::string>{"参数文件已载入"});
}

class ChineseParasLoadTest : public ParasLoadTest {
public:
    // TEST_F needs a constructor without arguments, so the language is fixed here.
    ChineseParasLoadTest() : ParasLoadTest("zh_CN") {}
};

TEST_F(ChineseParasLoadTest, TheActionTheDialogAndTheRefusalSpeakChinese) {
    connect();
    open();
    EXPECT_EQ(loadButton()->text(), "载入");
    std::string text = ParameterMap().toText();
    // 2147483648 is one more than the largest signed 32-bit integer, 2147483647. "{0: 21," is the
    // 7 characters replaced, so only the value of id 0 changes.
    text.replace(text.find("{0: 21,"), 7, "{0: 2147483648,");
    pickText("wide.json", text);
    tapLoad();
    EXPECT_EQ(notifier.warnings().back(),
              "参数文件有误: 第1行: PolePairNum超出32位整数范围: 2147483648");

    ParameterMap file;
    // 14 against the drive's 21 is a difference, without which no dialog would open.
    file.set(0, std::int64_t{14});
    pickFile("tuned.json", file);
    tapLoad();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "载入参数文件？");
    EXPECT_EQ(dialog()->table()->horizontalHeaderItem(1)->text(), "电机");
    EXPECT_EQ(dialog()->yesButton()->text(), "确定");
}

}  // namespace
}  // namespace rovanta::testing
