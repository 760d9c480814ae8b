/*
 * Drives the log page and its parts against the process-wide DebugLogger on a virtual event loop,
 * so refresh ticks and eased scrolls happen just when a test advances the time. Records go in
 * through the logger, reach the page's list model at the next refresh, and are read back through
 * the model, the scroll bar and child widgets looked up by object name. Two further tests go
 * without the page: one follows the model's row signals, the other compares painted rows pixel by
 * pixel with a drawing made from the glyph paths. The logger outlives a test, so the fixtures
 * reset its records, level and at-bottom flag before and after.
 */
#include <QAbstractItemModelTester>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "named_child.h"
#include "pages/log/log_glyphs.h"
#include "pages/log/log_list_model.h"
#include "pages/log/log_row_delegate.h"
#include "pages/log/logoutput_page.h"
#include "records/debug_logger.h"
#include "ui/size_fit.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;

// Both ends are included, and from > to logs nothing. The number in the text lets a test tell
// which records were trimmed: after 1 to 600 with 500 kept, row 0 reads "record 101".
void logNumbered(int from, int to) {
    for (int n = from; n <= to; ++n) DebugLogger::i("record " + std::to_string(n));
}

// The page's parts, found by their object names.
QListView* list(const LogoutputPage& page) {
    return namedChild<QListView>(page, "logList");
}
// What the list shows.
LogListModel* model(const LogoutputPage& page) {
    // The LogListModel has to be set on the view directly: behind a proxy model the cast would
    // yield null.
    return dynamic_cast<LogListModel*>(list(page)->model());
}
QLabel* title(const LogoutputPage& page) {
    return namedChild<QLabel>(page, "logTitle");
}
QToolButton* levelButton(const LogoutputPage& page) {
    return namedChild<QToolButton>(page, "logLevelButton");
}
QMenu* levelMenu(const LogoutputPage& page) {
    return namedChild<QMenu>(page, "logLevelMenu");
}
QAbstractButton* arrowButton(const LogoutputPage& page) {
    return namedChild<QAbstractButton>(page, "logArrowButton");
}
QAbstractButton* clearButton(const LogoutputPage& page) {
    return namedChild<QAbstractButton>(page, "logClearButton");
}
QAbstractButton* shareButton(const LogoutputPage& page) {
    return namedChild<QAbstractButton>(page, "logShareButton");
}
// Null until setLinkHealth() has been called; the link panel test relies on that.
QToolButton* linkButton(const LogoutputPage& page) {
    return namedChild<QToolButton>(page, "linkButton");
}
QLabel* linkPanel(const LogoutputPage& page) {
    return namedChild<QLabel>(page, "linkPanel");
}

std::string msgAt(const LogListModel& model, int row) {
    return model.record(row).msg;
}

// The logger is process-wide: each test starts from an empty log at the default threshold with
// the list followed, and leaves it so.
class LogPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        TLSizeFit::initialize(540, 900, 1);
        reset();
    }
    void TearDown() override { reset(); }
    // The at-bottom flag decides how much the logger keeps, 500 records while the end is followed
    // and 5000 otherwise, so a flag left false would change the trim counts in the next test.
    static void reset() {
        DebugLogger::clear();
        DebugLogger::resetLevel(LogLevel::info);
        DebugLogger::setLogAtBottom(true);
    }
};

// The page open in a 540 × 900 window, on virtual time.
class LogPageFixture : public LogPageTest {
protected:
    void SetUp() override {
        LogPageTest::SetUp();
        page = std::make_unique<LogoutputPage>(loop, texts, desktop);
        // The width stays as the constructor set it, because the first test checks it.
        page->resize(page->width(), 900);
        page->show();
    }
    void TearDown() override {
        // The page goes before the logger is reset, since it writes the logger's at-bottom flag
        // itself when its list scrolls.
        page.reset();
        LogPageTest::TearDown();
    }
    QScrollBar& bar() { return *list(*page)->verticalScrollBar(); }
    bool arrowShown() { return arrowButton(*page)->isVisibleTo(page.get()); }

    // Declared before the page, which is built on them: members are destroyed in reverse order, so
    // these three outlive it even if TearDown() has not run.
    VirtualEventLoop loop;
    CBLocalizations texts{false};
    FakeDesktopServices desktop;
    std::unique_ptr<LogoutputPage> page;
};

// One tick brings all eighty waiting records into the model and starts an eased scroll that lasts
// kFollowTime. Half that time shows the scroll under way, the other half its end.
TEST_F(LogPageFixture, OpensAtTheNewestRecordAndShowsNewOnesWithinOneRefresh) {
    EXPECT_EQ(title(*page)->text(), QString("DEBUG LOG"));
    // 315 / 280 is a scale of 1.125, which matches 900 / 800.
    EXPECT_EQ(page->width(), 315);  // 280 px at a 900-pixel long side
    logNumbered(1, 80);
    EXPECT_EQ(model(*page)->rowCount(), 0) << "the page polls; nothing arrives between ticks";
    loop.advanceBy(LogoutputPage::kRefreshPeriod);
    ASSERT_EQ(model(*page)->rowCount(), 80);
    EXPECT_EQ(msgAt(*model(*page), 79), "record 80");
    // It then eases to the new end within 100 ms, following all the way: the arrow never shows.
    ASSERT_GT(bar().maximum(), 0);
    loop.advanceBy(LogoutputPage::kFollowTime / 2);
    // Halfway the list is short of its end, yet the arrow stays hidden and the logger's flag stays
    // true: the page must not take its own scroll for the operator moving away.
    EXPECT_LT(bar().value(), bar().maximum());
    EXPECT_FALSE(arrowShown());
    EXPECT_TRUE(DebugLogger::logAtBottom());
    loop.advanceBy(LogoutputPage::kFollowTime / 2);
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_TRUE(page->atBottom());
    EXPECT_FALSE(arrowShown());

    // A page opened on a long log starts at its end at once.
    LogoutputPage second(loop, texts, desktop);
    // The loop is not advanced for the second page, so its 80 rows and its place at the end must
    // both come from show() and not from a tick or an eased scroll.
    second.resize(second.width(), 900);
    second.show();
    const QScrollBar& secondBar = *list(second)->verticalScrollBar();
    EXPECT_EQ(model(second)->rowCount(), 80);
    EXPECT_GT(secondBar.maximum(), 0);
    EXPECT_EQ(secondBar.value(), secondBar.maximum());
}

TEST_F(LogPageFixture, ScrollingUpStopsFollowingAndTheArrowResumesIt) {
    logNumbered(1, 100);
    loop.advanceBy(LogoutputPage::kRefreshPeriod + LogoutputPage::kFollowTime);
    ASSERT_EQ(bar().value(), bar().maximum());

    // Setting the bar from outside stands in for a drag: the page sees a movement that is not its
    // own, clears the logger's at-bottom flag and shows the arrow.
    bar().setValue(bar().maximum() / 2);  // the operator drags the list down a little
    EXPECT_FALSE(page->atBottom());
    EXPECT_FALSE(DebugLogger::logAtBottom());
    EXPECT_TRUE(arrowShown());

    // Not at the end, the logger keeps more than 500 and the list stays where it is.
    const int place = bar().value();
    logNumbered(101, 700);
    loop.advanceBy(LogoutputPage::kRefreshPeriod + LogoutputPage::kFollowTime);
    // 100 + 600 records, none trimmed, because the cleared flag raises the logger's limit to 5000.
    EXPECT_EQ(model(*page)->rowCount(), 700);
    EXPECT_EQ(bar().value(), place);
    EXPECT_TRUE(arrowShown());

    arrowButton(*page)->click();
    // Half the arrow's scroll time must leave the bar strictly between the old place and the end,
    // which rules out a jump. The arrow goes away once the end is reached.
    loop.advanceBy(LogoutputPage::kArrowTime / 2);
    EXPECT_GT(bar().value(), place);
    EXPECT_LT(bar().value(), bar().maximum());
    EXPECT_TRUE(arrowShown()) << "our own scroll is not the operator's";
    loop.advanceBy(LogoutputPage::kArrowTime / 2);
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_TRUE(page->atBottom());
    EXPECT_TRUE(DebugLogger::logAtBottom());
    EXPECT_FALSE(arrowShown());

    // Following again: new records are scrolled to.
    logNumbered(701, 720);
    loop.advanceBy(LogoutputPage::kRefreshPeriod + LogoutputPage::kFollowTime);
    // The last row is found through rowCount(), since the logger can trim again now that the end
    // is followed, and a fixed row number would not hold.
    EXPECT_EQ(msgAt(*model(*page), model(*page)->rowCount() - 1), "record 720");
    EXPECT_EQ(bar().value(), bar().maximum());
}

TEST_F(LogPageFixture, RowsTrimmedAboveTheOperatorsPlaceDoNotMoveIt) {
    // Cleared before anything is logged; with the flag set the logger would keep 500 of these
    // records and the later trim would not be the one meant here.
    DebugLogger::setLogAtBottom(false);
    logNumbered(1, 5000);
    loop.advanceBy(LogoutputPage::kRefreshPeriod);
    bar().setValue(bar().maximum() / 2);
    // The record under the viewport's top-left corner is taken as the operator's place. Its text
    // is remembered and not its row, because the trim moves the same record 100 rows up.
    const QModelIndex top = list(*page)->indexAt(QPoint(1, 1));
    const std::string reading = top.data(Qt::DisplayRole).toString().toStdString();

    logNumbered(5001, 5100);  // the logger keeps 5000: the first 100 go
    loop.advanceBy(LogoutputPage::kRefreshPeriod);
    EXPECT_EQ(msgAt(*model(*page), 0), "record 101");
    // For the same record to stay under that point, the page has to move the scroll position along
    // with the removed rows. An unchanged position would show a record 100 further on.
    EXPECT_EQ(list(*page)->indexAt(QPoint(1, 1)).data(Qt::DisplayRole).toString().toStdString(),
              reading);
    EXPECT_FALSE(page->atBottom());
}

TEST_F(LogPageFixture, EachMenuChoiceSetsTheLoggersLevelAndTheButtonsIcon) {
    struct Case {
        const char* name;
        LogLevel level;
    };
    const Case cases[] = {
        {"Verbose", LogLevel::verbose}, {"Debug", LogLevel::debug}, {"Info", LogLevel::info},
        {"Warning", LogLevel::warning}, {"Error", LogLevel::error}, {"Wtf", LogLevel::wtf},
    };
    const QList<QAction*> actions = levelMenu(*page)->actions();
    ASSERT_EQ(actions.size(), 6);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        EXPECT_EQ(actions[static_cast<int>(n)]->text(), QString(c.name))
            << "in order, untranslated";
        // Runs the choice as a tap would, without opening the menu.
        actions[static_cast<int>(n)]->trigger();
        EXPECT_EQ(DebugLogger::logLevel(), c.level) << c.name;
        // The icon is drawn in the level's colour: its fully inked pixels carry that colour.
        const QImage icon = levelButton(*page)->icon().pixmap(QSize(48, 48)).toImage();
        const LogLevelStyle style = logLevelStyle(c.level);
        int inked = 0;
        int matching = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                // Antialiased edge pixels have a lower alpha than the full colour, so they are
                // left out of the comparison.
                if (pixel.alpha() == style.colour.alpha()) {
                    ++inked;
                    matching += pixel.rgba() == style.colour.rgba();
                }
            }
        }
        // Without this floor an empty icon would pass the next check, with 0 matching of 0 inked.
        EXPECT_GT(inked, 40) << c.name;
        EXPECT_EQ(matching, inked) << c.name;
    }
}

TEST_F(LogPageFixture, ClearAllEmptiesTheListByTheNextRefreshAndShareExportsIt) {
    logNumbered(1, 5);
    loop.advanceBy(LogoutputPage::kRefreshPeriod);
    ASSERT_EQ(model(*page)->rowCount(), 5);

    clearButton(*page)->click();
    // The click empties the logger at once, but the model catches up at the next tick, hence the
    // two separate checks.
    EXPECT_EQ(DebugLogger::recordCount(), 0u);
    loop.advanceBy(LogoutputPage::kRefreshPeriod);
    EXPECT_EQ(model(*page)->rowCount(), 0);
    // A record logged after the clear shows that the emptied model still takes in new ones, and
    // that none of the first five come back.
    logNumbered(6, 6);
    loop.advanceBy(LogoutputPage::kRefreshPeriod);
    ASSERT_EQ(model(*page)->rowCount(), 1);
    EXPECT_EQ(msgAt(*model(*page), 0), "record 6");

    // The process id keeps test runs side by side out of each other's folder.
    const fs::path docs =
        fs::temp_directory_path() / ("rovanta-log-page-" + std::to_string(::getpid()));
    // Set before the click, so that what the share writes to the documents folder lands in the
    // directory removed at the end.
    desktop.documents = docs.string();
    shareButton(*page)->click();
    ASSERT_EQ(desktop.shares.size(), 1u);
    EXPECT_EQ(desktop.shares[0].subject, "Share LOG file");
    fs::remove_all(docs);
}

// Counts the callbacks waiting in the loop: one for the refresh while the page is shown, none
// while it is hidden. A callback that outlived the page would later run on a destroyed object.
TEST_F(LogPageFixture, RefreshRunsOnlyWhileThePageIsShownAndEndsWithIt) {
    EXPECT_EQ(loop.pendingCount(), 1u);
    page->hide();
    EXPECT_EQ(loop.pendingCount(), 0u);
    logNumbered(1, 3);
    loop.advanceBy(LogoutputPage::kRefreshPeriod);
    EXPECT_EQ(model(*page)->rowCount(), 0);
    page->show();
    EXPECT_EQ(model(*page)->rowCount(), 3) << "shown again, it catches up at once";
    // click() needs the button to be enabled, not visible, so a scroll can be started even from
    // the end of the list. It adds the second pending callback.
    arrowButton(*page)->click();  // a scroll under way ends with the page too
    EXPECT_EQ(loop.pendingCount(), 2u);
    page.reset();
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(LogPageFixture, LinkHealthPanelOpensFromTheTitleAndRefreshesEachSecondOnlyWhileOpen) {
    EXPECT_EQ(linkButton(*page), nullptr);  // nothing to show without a link
    // Counts the provider's calls and goes into the text, so the panel's text tells which call it
    // came from. The line break the provider ends with does not reach the panel.
    int asked = 0;
    page->setLinkHealth([&] { return "link:        UDP, " + std::to_string(++asked) + "\n"; });
    ASSERT_NE(linkButton(*page), nullptr);
    EXPECT_EQ(linkButton(*page)->text(), "Link");
    EXPECT_FALSE(linkPanel(*page)->isVisibleTo(page.get()));
    // The number of callbacks before the panel opens; closing the panel must bring the count back
    // to it, which shows that its own refresh has been cancelled.
    const std::size_t idle = loop.pendingCount();

    linkButton(*page)->click();
    EXPECT_TRUE(linkPanel(*page)->isVisibleTo(page.get()));
    EXPECT_EQ(linkPanel(*page)->text(), "link:        UDP, 1");
    loop.advanceBy(LogoutputPage::kLinkRefreshPeriod);
    EXPECT_EQ(linkPanel(*page)->text(), "link:        UDP, 2");

    linkButton(*page)->click();
    EXPECT_FALSE(linkPanel(*page)->isVisibleTo(page.get()));
    EXPECT_EQ(loop.pendingCount(), idle);
    loop.advanceBy(5 * LogoutputPage::kLinkRefreshPeriod);
    // One call on opening and one at the tick. The five periods with the panel closed add none.
    EXPECT_EQ(asked, 2);
}

TEST_F(LogPageTest, ModelTakesInNewRecordsAndDropsTrimmedOnesWithoutAReset) {
    LogListModel model;
    // Checks the model's consistency at each change it signals and aborts the test at the first
    // violation, such as a row count that disagrees with the rows announced.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Turns the recorded signals into (first, last) row pairs; argument 0 is the parent index and
    // is skipped. Clearing the spy makes each check see just the signals since the one before.
    auto spans = [](QSignalSpy& spy) {
        std::vector<std::pair<int, int>> out;
        for (const auto& args : spy) out.emplace_back(args.at(1).toInt(), args.at(2).toInt());
        spy.clear();
        return out;
    };
    using Spans = std::vector<std::pair<int, int>>;

    logNumbered(1, 400);
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(spans(inserted), (Spans{{0, 399}}));
    EXPECT_FALSE(model.refresh()) << "nothing new";

    // Following the end the logger keeps 500: 100 leave the front, 200 arrive at the end.
    logNumbered(401, 600);
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(spans(removed), (Spans{{0, 99}}));
    // Removal comes first: 400 - 100 leaves rows 0 to 299, so the 200 new records take rows 300 to
    // 499.
    EXPECT_EQ(spans(inserted), (Spans{{300, 499}}));
    EXPECT_EQ(msgAt(model, 0), "record 101");
    EXPECT_EQ(msgAt(model, 499), "record 600");
    // Record numbers run on with the records and do not restart at the first row held, so the
    // first and last of 500 rows differ by 499.
    EXPECT_EQ(model.index(0).data(LogListModel::numberRole).toULongLong() + 499,
              model.index(499).data(LogListModel::numberRole).toULongLong());

    // Away for longer than the logger keeps: every row held goes, the kept 500 arrive.
    logNumbered(601, 1700);
    EXPECT_TRUE(model.refresh());
    // The model held records 101 to 600 and the logger now keeps 1201 to 1700. They have no record
    // in common, so the whole range is removed before the new one is inserted.
    EXPECT_EQ(spans(removed), (Spans{{0, 499}}));
    EXPECT_EQ(spans(inserted), (Spans{{0, 499}}));
    EXPECT_EQ(msgAt(model, 0), "record 1201");

    DebugLogger::clear();
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(model.rowCount(), 0);
    logNumbered(1701, 1701);
    model.refresh();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(msgAt(model, 0), "record 1701");
    // Even the full exchange and the clear went through row signals. A reset would make an
    // attached view discard its current index and selection.
    EXPECT_EQ(resets.count(), 0);
}

// A row painted on the page colour: the letter in the level's colour, and at the end exactly the
// level's icon in that colour.
TEST_F(LogPageTest, RowsShowTheirLevelInItsColourWithItsIcon) {
    struct Case {
        const char* level;
        QRgb colour;
        LogGlyph icon;
    };
    // An empty level and an unknown letter share the white person icon, so the delegate's fallback
    // is covered in both forms.
    const Case cases[] = {
        {"WTF", 0xFFB71C1C, LogGlyph::securityUpdate},
        {"", 0xFFFFFFFF, LogGlyph::person},  // no level
        {"Q", 0xFFFFFFFF, LogGlyph::person},
        {"W", 0xFFFFF176, LogGlyph::warning},
    };
    // Has to equal the style sheet's background below: the antialiased edges blend with it, and
    // another shade would make them differ.
    const QColor page(0xFF16191E);
    for (const Case& c : cases) {
        // A plain model with the same roles can hold levels such as "Q" that have no LogLevel.
        // Declared before the view, it also outlives it.
        QStandardItemModel model;
        auto* item = new QStandardItem(QString("电机失去连接"));
        item->setData(QString(c.level), LogListModel::levelRole);
        item->setData(QString("2024-03-05T09:07:02.041337"), LogListModel::timestampRole);
        item->setData(qulonglong(7), LogListModel::numberRole);
        model.appendRow(item);
        QListView view;
        view.setStyleSheet("QListView { background: #16191E; border: none; }");
        auto* delegate = new LogRowDelegate(&view);
        // The view does not take ownership of its delegate, which is why the delegate was given
        // the view as parent.
        view.setItemDelegate(delegate);
        view.setModel(&model);
        view.resize(315, 200);
        view.show();
        const QImage image =
            view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QFont subtitleFont = delegate->titleFont();
        // The geometry follows from the line spacings of both fonts, so this one has to match the
        // subtitle font the delegate paints with. The lower bound keeps the pixel size above zero,
        // as Qt requires.
        subtitleFont.setPixelSize(std::max(1, ipx(10)));
        const LogRowGeometry g = logRowGeometry(QRectF(view.visualRect(model.index(0, 0))), 1,
                                                QFontMetricsF(delegate->titleFont()).lineSpacing(),
                                                QFontMetricsF(subtitleFont).lineSpacing());
        SCOPED_TRACE(c.level);

        QImage expected(image.size(), QImage::Format_RGB32);
        expected.fill(page);
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(c.colour));
            p.drawPath(logGlyphPath(c.icon, g.icon));
        }
        // The smallest whole-pixel rectangle around the icon, so partly covered edge pixels are
        // compared too. QRect::bottom() and right() are the last row and column inside it, hence
        // the <= in the loops.
        const QRect iconArea = g.icon.toAlignedRect();
        int differing = 0;
        for (int y = iconArea.top(); y <= iconArea.bottom(); ++y) {
            for (int x = iconArea.left(); x <= iconArea.right(); ++x) {
                differing += image.pixel(x, y) != expected.pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0);
        // With an empty level there is no letter to look for.
        if (*c.level) {
            bool letterInk = false;
            const QRect letter = g.letter.toAlignedRect();
            for (int y = letter.top(); y <= letter.bottom(); ++y) {
                for (int x = letter.left(); x <= letter.right(); ++x) {
                    // One pixel in the exact colour is enough, because the shape and the soft
                    // edges of a letter depend on the font.
                    letterInk = letterInk || image.pixel(x, y) == c.colour;
                }
            }
            EXPECT_TRUE(letterInk);
        }
    }
}

}  // namespace
}  // namespace rovanta
