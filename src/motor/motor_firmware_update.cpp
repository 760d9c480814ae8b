// The Motor's entry to a firmware update: one update at a time, no status polling meanwhile, and
// the progress and messages of the updater shown as toasts.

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

void Motor::updateFirmware(const std::string& file, ProgressCallback progress,
                           MessageCallback message, std::function<void(bool)> done,
                           FirmwareUpdateOptions options) {
    // A second request during an update is ignored; its callbacks are never called.
    if (firmwareUpdating)
        return;
    DebugLogger::d("updateFirmware()");
    stopStatusChecker();
    firmwareUpdating = true;

    auto alive = guard();
    mcp->updateFirmware(
        file,
        [this, alive, progress = std::move(progress)](double percent) {
            if (alive.expired())
                return;
            _notifier.shortToast("update finished: " + twoDecimals(percent) + "%");
            if (progress)
                progress(percent);
        },
        [this, alive, message = std::move(message)](const std::string& text) {
            if (alive.expired())
                return;
            _notifier.infoToast(text);
            if (message)
                message(text);
        },
        [this, alive, done = std::move(done)](bool ok) {
            if (alive.expired())
                return;
            if (ok)
                _notifier.successToast("update success");
            else
                _notifier.warningToast("update failed");
            firmwareUpdating = false;
            startStatusChecker();
            if (done)
                done(ok);
        },
        options);
}

}  // namespace rovanta
