#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "pages/params/paras_controls.h"
#include "paras_fixture.h"

namespace rovanta::testing {
namespace {

// The log files list with two recordings and the events file beside one of them.
class OpenRecordingTest : public ParasPageFixture {
protected:
    void SetUp() override {
        ParasPageFixture::SetUp();
        const fs::path folder = documents / "Rovanta" / "datalog";
        fs::create_directories(folder);
        for (const char* name : {"log1.csv", "log1.events.csv", "log2.csv"})
            std::ofstream(folder / name) << "IA\r\n";
        ParasPageInputs inputs;
        inputs.initialTabIndex = 2;
        inputs.onOpenRecording = [this](const std::string& path) { opened.push_back(path); };
        open(std::move(inputs));
    }
    // Taps the entry of the file with this name.
    void tap(const std::string& name) {
        const auto& files = page->state().logFiles;
        const auto at = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
            return ParasPageState::fileNameOf(f) == name;
        });
        ASSERT_NE(at, files.end()) << name;
        QTest::mouseClick(logEntries().at(static_cast<std::size_t>(at - files.begin())),
                          Qt::LeftButton);
    }

    std::vector<std::string> opened;
};

TEST_F(OpenRecordingTest, OpenTakesExactlyOneSelectedRecordingToTheViewer) {
    QToolButton* openAction = openButton();
    EXPECT_EQ(openAction->text(), "OPEN");
    EXPECT_FALSE(openAction->isEnabled());

    tap("log2.csv");
    ASSERT_TRUE(openAction->isEnabled());
    QTest::mouseClick(openAction, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(ParasPageState::fileNameOf(opened[0]), "log2.csv");
    EXPECT_TRUE(page->state().hasSelection());  // opening leaves the selection

    // Two recordings at once, or an events file, are not for the viewer.
    tap("log1.csv");
    EXPECT_FALSE(openAction->isEnabled());
    tap("log2.csv");
    EXPECT_TRUE(openAction->isEnabled());
    tap("log1.csv");
    tap("log1.events.csv");
    EXPECT_TRUE(mailButton()->isEnabled());
    EXPECT_FALSE(openAction->isEnabled());
}

}  // namespace
}  // namespace rovanta::testing
