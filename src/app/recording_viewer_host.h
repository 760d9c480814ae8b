#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "base/event_loop.h"
#include "records/data_logger.h"

namespace rovanta {

class CBLocalizations;
class MainWindow;
class Notifier;
class RecordingViewer;

// Shows the recording viewer as a page of the window: below the title bar, in the whole body,
// in place of the home page, which it hides (and so stops drawing) but leaves as it was, side
// panel and all; BACK brings it back. The viewer needs the window's width for its four charts,
// which the side panels, a few hundred pixels wide, do not have. The home page's state goes on
// meanwhile: the link, the recording of a running motor and the charts' data carry on.
// GUI thread; the window, texts, loop and notifier must outlive the host.
class RecordingViewerHost {
public:
    using MakeJobs = std::function<std::unique_ptr<FileJobQueue>()>;

    // `makeJobs` gives each viewer its file jobs (a thread of its own when it gives null).
    RecordingViewerHost(MainWindow& window, const CBLocalizations& texts, EventLoop& loop,
                        Notifier& notifier, MakeJobs makeJobs = {});
    ~RecordingViewerHost();
    RecordingViewerHost(const RecordingViewerHost&) = delete;
    RecordingViewerHost& operator=(const RecordingViewerHost&) = delete;

    // Shows `path` in the viewer, made now or the one already shown. A refused file closes the
    // viewer after its error toast, then calls `onRefused` with the reason.
    void open(const std::string& path,
              std::function<void(const std::string& error)> onRefused = {});
    // Closes the viewer, if shown, and shows the home page again.
    void close();
    [[nodiscard]] RecordingViewer* viewer() const;

private:
    MainWindow& _window;
    const CBLocalizations& _texts;
    EventLoop& _loop;
    Notifier& _notifier;
    MakeJobs _makeJobs;
    QPointer<RecordingViewer> _viewer;
};

}  // namespace rovanta
