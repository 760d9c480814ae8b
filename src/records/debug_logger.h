#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_loop.h"

namespace rovanta {

class DesktopServices;

enum class LogLevel { verbose = 0, debug, info, warning, error, wtf, nothing };

// One stored debug-log record: the level tag ("W"), the time stamp text and the message.
struct LogRecord {
    std::string level;
    std::string timestamp;
    std::string msg;
};

// Every stored record gets the next running number, starting at 0 for the first record of the
// process; numbers are never reused, not even after clear(). The kept records are numbered
// `oldest` up to `next` − 1 without gaps (oldest == next when none is kept).
struct LogNumbers {
    std::uint64_t oldest = 0;
    std::uint64_t next = 0;
    friend bool operator==(const LogNumbers&, const LogNumbers&) = default;
};

// The one process-wide debug log. Messages at or above the threshold are formatted into one line
// (level tag, local time stamp, message), parsed straight back into a record and kept in logMsgs.
// Thread-safe; records are stored before the log call returns. A record keeps at most the first
// 4000 bytes of a longer message, followed by "..." (the echo gets the whole line).
//
// Log calls are cheap when filtered: pass a callable instead of a text to build the message only
// when it passes, e.g. DebugLogger::v([&] { return "packet: " + formatBytes(bytes); }).
class DebugLogger {
public:
    static void v(std::string_view text) { log(LogLevel::verbose, text); }
    static void d(std::string_view text) { log(LogLevel::debug, text); }
    static void i(std::string_view text) { log(LogLevel::info, text); }
    static void w(std::string_view text) { log(LogLevel::warning, text); }
    static void e(std::string_view text) { log(LogLevel::error, text); }

    template <std::invocable F>
    static void v(F&& make) {
        lazy(LogLevel::verbose, std::forward<F>(make));
    }
    template <std::invocable F>
    static void d(F&& make) {
        lazy(LogLevel::debug, std::forward<F>(make));
    }
    template <std::invocable F>
    static void i(F&& make) {
        lazy(LogLevel::info, std::forward<F>(make));
    }
    template <std::invocable F>
    static void w(F&& make) {
        lazy(LogLevel::warning, std::forward<F>(make));
    }
    template <std::invocable F>
    static void e(F&& make) {
        lazy(LogLevel::error, std::forward<F>(make));
    }

    static void log(LogLevel level, std::string_view text);
    // True when a message of this level passes the threshold.
    [[nodiscard]] static bool enabled(LogLevel level);

    static void resetLevel(LogLevel level);
    // The threshold a program option names: "verbose", "debug", "info", "warning", "error" or
    // their first letters; nothing for any other text.
    [[nodiscard]] static std::optional<LogLevel> levelFromName(std::string_view name);
    [[nodiscard]] static LogLevel logLevel();
    static void clear();
    // A copy of the records, oldest first.
    [[nodiscard]] static std::deque<LogRecord> logMsgs();
    [[nodiscard]] static std::size_t recordCount();
    // Appends to `out` the kept records numbered `from` or later, oldest first, and tells the
    // numbers of the oldest kept record and of the next one. A reader that keeps `next` for its
    // following call copies each record once, however many are kept; whatever it holds below
    // `oldest` has been trimmed or cleared since. One consistent snapshot under the lock.
    static LogNumbers recordsSince(std::uint64_t from, std::vector<LogRecord>& out);
    // Set by the debug log page while its list shows the newest record: 500 records are kept then,
    // 5000 otherwise.
    static void setLogAtBottom(bool atBottom);
    [[nodiscard]] static bool logAtBottom();

    // Exports every record to a CSV file under the product folder and offers it to the desktop's
    // share facility. `done` (optional) runs when the share has completed, with the file's path
    // (empty when there was no documents folder, in which case nothing is written or shared).
    // Failures are logged, never thrown. Old exports are kept.
    static void share(DesktopServices& desktop, std::function<void(std::string path)> done = {});

    // The wall clock for time stamps (microseconds since the Unix epoch); the system clock unless a
    // test or program sets another. Pass an empty function to restore the system clock.
    static void setWallClock(std::function<Micros()> wallClock);
    // Receives every formatted line that passed the threshold (the CLI echoes them to stderr).
    static void setEcho(std::function<void(LogLevel, const std::string& line)> echo);

    // The line the formatter makes for a message, and the parser that reads it back. Exposed for
    // tests and fuzzing; a line that does not match yields false.
    [[nodiscard]] static std::string formatLine(LogLevel level, std::string_view text,
                                                Micros wallMicros);
    [[nodiscard]] static bool parseLine(std::string_view line, LogRecord& out);

private:
    template <class F>
    static void lazy(LogLevel level, F&& make) {
        if (enabled(level))
            log(level, std::string_view(std::string(make())));
    }
};

}  // namespace rovanta
