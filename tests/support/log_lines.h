#pragma once

// Checks on what the debug log holds, for test fixtures to inherit. Header-only.

#include <algorithm>
#include <string>
#include <vector>

#include "records/debug_logger.h"

namespace rovanta {

// Checks on the debug log's lines, for test fixtures to inherit.
struct LogLineChecks {
    // A line of this level ("V", "D", "I", "W", "E") with exactly this text.
    [[nodiscard]] static bool logged(const std::string& level, const std::string& msg) {
        auto records = DebugLogger::logMsgs();
        return std::any_of(records.begin(), records.end(),
                           [&](const LogRecord& r) { return r.level == level && r.msg == msg; });
    }
    // A line of this level whose text starts with `prefix`.
    [[nodiscard]] static bool loggedPrefix(const std::string& level, const std::string& prefix) {
        auto records = DebugLogger::logMsgs();
        return std::any_of(records.begin(), records.end(), [&](const LogRecord& r) {
            return r.level == level && r.msg.rfind(prefix, 0) == 0;
        });
    }
    // The debug log as "LEVEL message" lines, oldest first.
    [[nodiscard]] static std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& record : DebugLogger::logMsgs())
            lines.push_back(record.level + " " + record.msg);
        return lines;
    }
    // Lines of any level with exactly this text.
    [[nodiscard]] static int loggedCount(const std::string& msg) {
        auto records = DebugLogger::logMsgs();
        return static_cast<int>(std::count_if(records.begin(), records.end(),
                                              [&](const LogRecord& r) { return r.msg == msg; }));
    }
};

}  // namespace rovanta
