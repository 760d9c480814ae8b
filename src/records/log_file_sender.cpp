/*
 * Hands recorded files to the desktop, either straight to its share facility or as attachments of
 * a mail, and writes the outcome to the debug log. Sharing is one direct call, while mailing first
 * has the logger's file jobs look for the recorded file and then returns to the event loop to open
 * the composer. Exceptions derived from std::exception that the desktop calls throw end as error
 * records.
 */
#include "records/log_file_sender.h"

#include <sys/stat.h>

#include <exception>

#include "base/desktop_services.h"
#include "base/preferences_store.h"
#include "base/text_forms.h"
#include "records/data_logger.h"
#include "records/debug_logger.h"

namespace rovanta {

LogFileSender::LogFileSender(EventLoop& loop, DesktopServices& desktop, DataLogger& logger,
                             PreferencesStore* preferences)
    : _loop(loop), _desktop(desktop), _logger(logger), _preferences(preferences) {}

void LogFileSender::share(const std::vector<std::string>& paths) {
    const std::string list = formatList(paths);
    if (paths.empty()) {
        DebugLogger::w("LOG file not existed(" + list + ")");
        return;
    }
    try {
        // The callback holds its own copy of the list text and no pointer to the sender, so it can
        // still log an outcome that arrives after the sender is gone.
        _desktop.shareFiles(paths, "Share LOG File", "Share",
                            [list](DesktopServices::Outcome outcome) {
                                if (outcome.ok) {
                                    DebugLogger::i("LOG files shared successfully(" + list + ")");
                                } else {
                                    DebugLogger::e("Error encountered while sharing LOG files(" +
                                                   list + "), error: " + outcome.error);
                                }
                            });
    } catch (const std::exception& ex) {
        DebugLogger::e("Error encountered while sharing LOG files(" + list +
                       "), error: " + ex.what());
    }
}

std::string LogFileSender::_supportMailAddress() const {
    if (_preferences && _preferences->isReady()) {
        // Read anew for each mail, so a changed preference counts from the next one; a missing or
        // empty value falls through to the default.
        if (auto address = _preferences->getString("supportMailAddress")) {
            if (!address->empty())
                return *address;
        }
    }
    return kDefaultSupportMailAddress;
}

void LogFileSender::sendMail(const std::vector<std::string>& paths) {
    const std::string list = formatList(paths);
    // This checks the logger's own file, not the entries of `paths`, which are passed on
    // unchecked.
    const std::string& path = _logger.logFilePath();
    if (path.empty()) {
        DebugLogger::w("LOG file not existed(" + list + ")");
        return;
    }
    auto answer = _guard.wrap([this, paths, list](bool exists) {
        if (!exists) {
            DebugLogger::w("LOG file not existed(" + list + ")");
            return;
        }
        _composeMail(paths, list);
    });
    // Asked behind the logger's file jobs, so a file still being made is seen once it is there.
    _logger.afterFileJobs([loop = &_loop, path, answer] {
        struct stat info {};
        // Any stat failure counts as absent, a denied folder as much as a missing file.
        const bool exists = ::stat(path.c_str(), &info) == 0;
        loop->post([answer, exists]() mutable { answer(exists); });
    });
}

void LogFileSender::_composeMail(const std::vector<std::string>& paths, const std::string& list) {
    DebugLogger::d([&] { return "sendMail(" + list + ")"; });
    try {
        // The composer's outcome is its own business; the desktop logs a failure.
        _desktop.composeMail("LOG@" + formatTimestamp(_loop.wallClock()), {_supportMailAddress()},
                             "Velmora LOG Files attached.", paths, [](DesktopServices::Outcome) {});
    } catch (const std::exception& ex) {
        DebugLogger::e("Error encountered while mailing LOG files(" + list +
                       "), error: " + ex.what());
    }
}

}  // namespace rovanta
