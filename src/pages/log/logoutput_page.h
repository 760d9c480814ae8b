#pragma once

#include <QAbstractButton>
#include <QListView>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/localizations.h"
#include "records/debug_logger.h"

class QHBoxLayout;
class QLabel;

namespace rovanta {

class DesktopServices;
class LogBox;
class LogListModel;
class LogRowDelegate;

// The scroll offset `elapsed` into an eased scroll of `duration` from `from` to `to`: fast at
// first, slow at the end; `to` once the duration is over (and for a duration of 0).
[[nodiscard]] double logScrollOffset(double from, double to, Micros elapsed, Micros duration);

// The debug log page, the home page's right side panel: the debug logger's records, oldest first,
// refreshed every 500 ms and kept scrolled to the newest unless the operator scrolls up; a level
// menu, and round buttons to return to the newest record, clear the log and share it.
//
// While the list shows its end, the page tells the logger so (DebugLogger::setLogAtBottom), which
// then keeps 500 records instead of 5000. Refreshing and the eased scrolls run on `loop` while the
// page is shown; hiding or destroying the page stops them. `loop` and `desktop` must outlive the
// page. GUI thread.
class LogoutputPage : public QWidget {
    Q_OBJECT
public:
    static constexpr Micros kRefreshPeriod = 500 * kMillis;
    static constexpr Micros kFollowTime = 100 * kMillis;  // to the end after a refresh
    static constexpr Micros kArrowTime = 500 * kMillis;   // to the end from the arrow button
    static constexpr Micros kFrame = 16 * kMillis;

    LogoutputPage(EventLoop& loop, const CBLocalizations& texts, DesktopServices& desktop,
                  QWidget* parent = nullptr);
    ~LogoutputPage() override;

    // What each tick does: takes in the logger's new and trimmed records, then follows the end
    // while the list is at the bottom, or keeps the operator's place when it is not.
    void refresh();

    // Offers the link's health in a small panel under the title, opened from a button of the
    // title bar and refreshed each second while it is open; nothing runs while it is closed.
    // The button is "linkButton", the panel "linkPanel".
    void setLinkHealth(std::function<std::string()> text);
    static constexpr Micros kLinkRefreshPeriod = 1 * kSeconds;

    // The list shows its end (at first, and after the operator scrolled back to it).
    [[nodiscard]] bool atBottom() const { return _atBottom; }

    // Its parts by object name: "logTitle", "logLevelButton" and its "logLevelMenu", "logList",
    // and the round buttons "logArrowButton", "logClearButton" and "logShareButton".

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void takeInRecords();
    void onScrolled();
    void setAtBottom(bool atBottom);
    void scrollToEnd(Micros duration);
    void scheduleScrollStep();
    void scrollStep();
    void stopScrolling();
    void setScrollQuietly(int value);
    void showLevel();
    void showLinkPanel(bool open);

    EventLoop& _loop;
    CBLocalizations _texts;
    DesktopServices& _desktop;

    QLabel* _title = nullptr;
    QToolButton* _levelButton = nullptr;
    QMenu* _levelMenu = nullptr;
    LogBox* _box = nullptr;
    QListView* _list = nullptr;
    LogListModel* _model = nullptr;
    LogRowDelegate* _delegate = nullptr;
    QAbstractButton* _arrowButton = nullptr;
    QAbstractButton* _clearButton = nullptr;
    QAbstractButton* _shareButton = nullptr;
    QHBoxLayout* _titleRow = nullptr;
    QToolButton* _linkButton = nullptr;
    QLabel* _linkPanel = nullptr;
    std::function<std::string()> _linkHealth;
    TimerHandle _linkTimer;

    bool _atBottom = true;
    std::optional<LogLevel> _shownLevel;
    TimerHandle _refreshTimer;
    // The eased scroll to the end; its target is the end as it is at each frame, so records that
    // arrive meanwhile are reached too.
    TimerHandle _scrollTimer;
    Micros _scrollStart = 0;
    Micros _scrollTime = 0;
    int _scrollFrom = 0;
    bool _scrollingQuietly = false;  // our own scrolls are not the operator's
};

}  // namespace rovanta
