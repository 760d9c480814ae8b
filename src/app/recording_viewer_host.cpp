/*
 * Swaps the window's body between the home page and a recording viewer. open() makes the viewer
 * when none is shown and otherwise reuses it; close() undoes the swap, whether called from
 * outside, by the viewer's onClose or on a refused file. All of them go by _viewer, which is null
 * while no viewer is shown.
 */
#include "app/recording_viewer_host.h"

#include <QLayout>

#include "app/my_app.h"
#include "pages/viewer/recording_viewer.h"

namespace rovanta {

RecordingViewerHost::RecordingViewerHost(MainWindow& window, const CBLocalizations& texts,
                                         EventLoop& loop, Notifier& notifier, MakeJobs makeJobs)
    : _window(window),
      _texts(texts),
      _loop(loop),
      _notifier(notifier),
      _makeJobs(std::move(makeJobs)) {}

RecordingViewerHost::~RecordingViewerHost() {
    delete _viewer;
}

RecordingViewer* RecordingViewerHost::viewer() const {
    return _viewer;
}

void RecordingViewerHost::open(const std::string& path,
                               std::function<void(const std::string& error)> onRefused) {
    QWidget* body = _window.body();
    if (!_viewer) {
        _viewer =
            new RecordingViewer(_texts, _loop, _notifier, body, _makeJobs ? _makeJobs() : nullptr);
        body->layout()->addWidget(_viewer);
        _viewer->onClose = [this] { close(); };
    }
    // Set anew on each open, so a refusal reaches the latest caller. close() only schedules the
    // deletion, which keeps this handler and its captured callback alive for the call after it.
    _viewer->onRefused = [this, onRefused = std::move(onRefused)](const std::string& error) {
        close();
        if (onRefused)
            onRefused(error);
    };
    if (QWidget* home = _window.homePage())
        home->hide();
    _viewer->show();
    _viewer->open(path);
}

void RecordingViewerHost::close() {
    if (!_viewer)
        return;
    // Later, not now: BACK is still inside its own signal.
    _viewer->hide();
    _viewer->deleteLater();
    // Cleared without waiting for the deletion, so an open() right after this makes a fresh
    // viewer.
    _viewer = nullptr;
    if (QWidget* home = _window.homePage())
        home->show();
}

}  // namespace rovanta
