// Pictures of the marks and dialogs that keep the configuration in sight, in English and Chinese.
// They are always drawn; with ROVANTA_SHOTS_DIR set they are also saved there as PNG files, for a
// person to look at.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <QAction>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/localizations.h"
#include "pages/params/paras_keep_dialogs.h"
#include "pages/params/paras_load_dialog.h"
#include "pages/params/paras_row_mark.h"
#include "pages/params/paras_trust.h"
#include "paras_fixture.h"
#include "ui/size_fit.h"

namespace rovanta {

// With ROVANTA_SHOTS_WINDOW=WxH (logical px) the pictures are drawn for a window of that size, as
// the application fits its design sizes to it (run with QT_SCALE_FACTOR for a scaled screen);
// the window's height, or 0 without it.
static int shotsWindowHeight() {
    const char* window = std::getenv("ROVANTA_SHOTS_WINDOW");
    int width = 0, height = 0;
    if (!window || std::sscanf(window, "%dx%d", &width, &height) != 2)
        return 0;
    const double ratio = qApp->devicePixelRatio();
    TLSizeFit::initialize(width * ratio, height * ratio, ratio);
    return height;
}

// Draws `widget` and, with ROVANTA_SHOTS_DIR set, saves it there as NAME.png.
static void keep(QWidget* widget, const std::string& name) {
    const QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull()) << name;
    EXPECT_GT(shot.width(), 100) << name;
    if (const char* dir = std::getenv("ROVANTA_SHOTS_DIR")) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QString::fromStdString(std::string(dir) + "/" + name + ".png")))
            << name;
    }
}

namespace {

TEST(ParasShots, TheRestoreOfferTheHistoryAndTheLoadPreviewInBothLanguages) {
    shotsWindowHeight();
    const std::vector<ParameterDifference> differences = {
        {0, std::int64_t{21}, std::int64_t{14}},
        {24, std::int64_t{5}, std::int64_t{7}},
        {128, 0.10000000149011612, 0.25},
    };
    HistoryItem backup{*historyEntryOf("/d", "backup2026-12-16T07:15:02.041.json"), {}};
    backup.preview.values = ParameterMap();
    backup.preview.differences = differences;
    HistoryItem exported{*historyEntryOf("/d", "export2026-12-15T18:40:11.402.json"), {}};
    exported.preview.values = ParameterMap();
    HistoryItem loaded{*historyEntryOf("/d", "load2026-12-14T09:02:55.117.json"), {}};
    loaded.preview.values = ParameterMap();
    for (const bool chinese : {false, true}) {
        const CBLocalizations texts(chinese);
        const std::string language = chinese ? "zh" : "en";
        auto* offer = ParameterRestoreDialog::ask(
            nullptr, texts, "backup2026-12-16T07:15:02.041.json", differences, {});
        offer->adjustSize();
        keep(offer, "restore_offer_" + language);
        offer->close();
        auto* history = ParameterHistoryDialog::ask(nullptr, texts, {backup, exported, loaded}, {});
        history->adjustSize();
        keep(history, "history_" + language);
        history->close();
        auto* preview = ParameterLoadDialog::ask(nullptr, texts, "motor-a.json", differences, {});
        preview->adjustSize();
        keep(preview, "load_preview_" + language);
        preview->close();
    }
}

}  // namespace
}  // namespace rovanta

// The parameters page with a row in each state: written and confirmed, read back different,
// changed by the drive, and edited here.
namespace rovanta::testing {
namespace {

class ParasRowShots : public ParasPageFixture, public ::testing::WithParamInterface<const char*> {
public:
    ParasRowShots() : ParasPageFixture(GetParam()) {}
};

TEST_P(ParasRowShots, EveryRowStateIsMarked) {
    const int windowHeight = shotsWindowHeight();
    connect();
    open();
    if (windowHeight > 0)  // the side page: its own width, the window's height below the title
        page->resize(page->minimumWidth(), windowHeight - 40);
    ParameterTrust& trust =
        ParameterTrust::of(page->window(), *motor, {loop, texts, notifier, desktop});
    ParameterMap values = motor->driveParameters();
    values.set(0, std::int64_t{0});  // no pole pairs: the drive refuses, keeps 21
    values.set(1, std::int64_t{8});  // NominalCurrent: confirmed
    trust.sync(values);
    loop.advanceBy(300 * kMillis);
    drive.config().setInteger(2, 3000);  // MaxSpeedRpm changed by the drive itself
    motor->retrieveParameters();
    loop.advanceBy(300 * kMillis);
    motor->editParameter(6, std::int64_t{48});  // NominalBusVoltage: edited here
    page->refresh();
    loop.runUntilIdle();

    std::set<std::string> tips;
    for (auto* mark : page->findChildren<RowMark*>())
        if (mark->state() != RowState::plain)
            tips.insert(mark->toolTip().toStdString());
    for (auto* action : page->findChildren<QAction*>("rowMark"))
        if (action->isVisible())
            tips.insert(action->toolTip().toStdString());
    const auto tip = [&](int id, RowState state, std::int64_t held, std::int64_t other) {
        return rowMarkToolTip(texts, id, {state, Number{held}, Number{other}});
    };
    EXPECT_EQ(tips, (std::set<std::string>{
                        tip(0, RowState::differs, 21, 0),
                        tip(2, RowState::changedByDrive, 3000, 4500),
                        tip(6, RowState::edited, 24, 0),
                        // The drive refuses the whole write for one value: 8 was not kept.
                        tip(1, RowState::differs, 5, 8),
                        // The values it already held read back equal.
                        tip(3, RowState::confirmed, 0, 0),
                    }));
    keep(page.get(), std::string("rows_") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ParasRowShots, ::testing::Values("en", "zh"));

}  // namespace
}  // namespace rovanta::testing
