#pragma once

#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/lifetime.h"

namespace rovanta {

class DataLogger;
class DesktopServices;
class PreferencesStore;

// Offers recorded files to the desktop's share facility and mail composer, with the outcome in
// the debug log. Every call is made on the event loop's thread; no call throws.
class LogFileSender {
public:
    // The blind-copy address of the mails, unless the preferences hold "supportMailAddress".
    static constexpr const char* kDefaultSupportMailAddress = "support@rovanta.example";

    // `loop`, `desktop` and `logger` must outlive the sender; `preferences` may be null (see
    // setPreferences).
    LogFileSender(EventLoop& loop, DesktopServices& desktop, DataLogger& logger,
                  PreferencesStore* preferences = nullptr);
    LogFileSender(const LogFileSender&) = delete;
    LogFileSender& operator=(const LogFileSender&) = delete;

    // The store that may hold "supportMailAddress"; null for the default address.
    void setPreferences(PreferencesStore* preferences) { _preferences = preferences; }

    // Offers the files to the desktop's share facility. An empty list is only logged.
    void share(const std::vector<std::string>& paths);
    // Opens the mail composer with the files attached, provided the file the logger recorded last
    // since the program started exists; otherwise only logs.
    void sendMail(const std::vector<std::string>& paths);

private:
    [[nodiscard]] std::string _supportMailAddress() const;
    void _composeMail(const std::vector<std::string>& paths, const std::string& list);

    EventLoop& _loop;
    DesktopServices& _desktop;
    DataLogger& _logger;
    PreferencesStore* _preferences;
    LifeGuard _guard;  // last: an answer from the file thread finds nobody once the sender goes
};

}  // namespace rovanta
