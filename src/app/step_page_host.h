#pragma once

#include <QPointer>

#include <functional>

#include "base/event_loop.h"
#include "pages/step/step_page.h"

class QToolButton;

namespace rovanta {

class CBLocalizations;
class HomePageState;
class MainWindow;
class Notifier;

// Shows the step page as a page of the window, as the recording viewer is shown: below the title
// bar, in the whole body, in place of the home page, which it hides and leaves as it was; BACK
// brings it back. The chart wants the window's width. The home page's state goes on meanwhile.
// GUI thread; the window, state, bench, texts, loop and notifier must outlive the host.
class StepPageHost {
public:
    StepPageHost(MainWindow& window, HomePageState& home, StepBench& bench,
                 const CBLocalizations& texts, EventLoop& loop, Notifier& notifier);
    ~StepPageHost();
    StepPageHost(const StepPageHost&) = delete;
    StepPageHost& operator=(const StepPageHost&) = delete;

    // Shows the step page, made now, or the one already shown; `beforeOpen` runs first (it closes
    // the recording viewer).
    void open();
    // Closes the page, if shown (a step in progress is cancelled), and shows the home page again.
    void close();
    [[nodiscard]] StepPage* page() const { return _page; }

    std::function<void()> beforeOpen;

    // The title bar's button that opens the page, with its tooltip naming the key.
    [[nodiscard]] static QToolButton* makeOpenButton(const CBLocalizations& texts,
                                                     std::function<void()> onPress);

private:
    MainWindow& _window;
    HomePageState& _home;
    StepBench& _bench;
    const CBLocalizations& _texts;
    EventLoop& _loop;
    Notifier& _notifier;
    QPointer<StepPage> _page;
};

}  // namespace rovanta
