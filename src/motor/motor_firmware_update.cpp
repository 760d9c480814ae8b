// The Motor's entry to a firmware update: one update at a time, no status polling meanwhile, and
// the progress and messages of the updater shown as toasts unless the caller shows them itself.

#include <cstdio>
#include <string>

#include "base/notifier.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

std::string twoDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

std::string firmwareFailureText(const FirmwareUpdater& updater) {
    std::string text = "update failed";
    if (!updater.lastFailure().empty())
        text += ": " + updater.lastFailure();
    switch (updater.driveLeft()) {
        case FirmwareUpdater::DriveLeft::inFirmware:
            break;
        case FirmwareUpdater::DriveLeft::maybeInBootloader:
            text += ". The drive may wait in its bootloader: updating it again recovers it";
            break;
        case FirmwareUpdater::DriveLeft::inBootloader:
            text +=
                ". The drive waits in its bootloader, its firmware untouched: updating it "
                "again recovers it";
            break;
        case FirmwareUpdater::DriveLeft::inBootloaderErased:
            text +=
                ". The drive waits in its bootloader with its flash erased or partly "
                "written: updating it again with a good file recovers it";
            break;
    }
    return text;
}

void Motor::updateFirmware(const std::string& file, ProgressCallback progress,
                           MessageCallback message, std::function<void(bool)> done,
                           FirmwareUpdateOptions options) {
    // A second request during an update is ignored; its callbacks are never called.
    if (_firmwareUpdating)
        return;
    DebugLogger::d("updateFirmware()");
    stopStatusChecker();
    _firmwareUpdating = true;

    // A caller that shows the progress itself (a progress panel, a progress line) shows it
    // alone: a toast for each step besides would pile up over it.
    auto onProgress = _guard.wrap([this, progress = std::move(progress)](double percent) {
        if (progress)
            progress(percent);
        else
            _notifier.shortToast("update finished: " + twoDecimals(percent) + "%");
    });
    auto onMessage = _guard.wrap([this, message = std::move(message)](const std::string& text) {
        if (message)
            message(text);
        else
            _notifier.infoToast(text);
    });
    auto onDone = _guard.wrap([this, done = std::move(done)](bool ok) {
        if (ok)
            _notifier.successToast("update success");
        else
            _notifier.warningToast(firmwareFailureText(_mcp->firmwareUpdater()));
        _firmwareUpdating = false;
        startStatusChecker();
        if (done)
            done(ok);
    });
    _mcp->updateFirmware(file, std::move(onProgress), std::move(onMessage), std::move(onDone),
                         options);
}

}  // namespace rovanta
