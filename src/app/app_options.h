#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/link_settings.h"
#include "records/debug_logger.h"

namespace rovanta {

class PreferencesStore;

// The workbench's command line. The link options (--drive-address, --drive-port, --local-port)
// fall back to the stored preferences, then to the drive's access point.
struct AppOptions {
    LinkSettings link;
    bool help = false;
    bool version = false;
    // "zh" or "en" replaces the system's preferred languages (screenshots, tests).
    std::optional<std::string> language;
    // A serial port name that replaces the stored choice for this run.
    std::optional<std::string> serialPort;
    LogLevel logLevel = LogLevel::info;
    // Saves a picture of the window to this file after `quitAfterSeconds`, then quits.
    std::optional<std::string> screenshot;
    // Quits after this many seconds (4 when only a screenshot is asked for).
    std::optional<double> quitAfterSeconds;
    // A recorded CSV file to show in the recording viewer at start.
    std::optional<std::string> openRecording;
    // Where to write the workbench's counts as JSON, once a second and at exit (soak runs).
    std::optional<std::string> statsFile;
};

struct AppOptionsParse {
    AppOptions options;
    std::optional<std::string> error;  // what was refused
    [[nodiscard]] bool ok() const { return !error.has_value(); }
};

// Reads the options from the arguments after the program's name. Single-dash arguments are
// Qt's own (-platform, -style) and are left to Qt, together with the value that follows them.
[[nodiscard]] AppOptionsParse parseAppOptions(const std::vector<std::string>& args,
                                              const PreferencesStore* prefs);

// The text printed for --help.
[[nodiscard]] std::string appHelp();
// Its lines of the desk keys (one a key).
[[nodiscard]] std::string deskKeysHelp();

}  // namespace rovanta
