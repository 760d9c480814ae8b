// Pictures of the marks and dialogs that keep the configuration in sight, in English and Chinese.
// They are always drawn; with ROVANTA_SHOTS_DIR set they are also saved there as PNG files, for a
// person to look at.

#include <QDir>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/localizations.h"
#include "pages/params/paras_keep_dialogs.h"

namespace rovanta {
namespace {

void keep(QWidget* widget, const std::string& name) {
    const QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull()) << name;
    EXPECT_GT(shot.width(), 100) << name;
    if (const char* dir = std::getenv("ROVANTA_SHOTS_DIR")) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QString::fromStdString(std::string(dir) + "/" + name + ".png")))
            << name;
    }
}

TEST(ParasShots, TheRestoreOfferAndTheHistoryInBothLanguages) {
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
    }
}

}  // namespace
}  // namespace rovanta
