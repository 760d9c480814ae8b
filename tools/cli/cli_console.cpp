/*
 * Shapes what reaches the console: a failure as one JSON line, a log line stripped of colours
 * unless a terminal shows it, and an early search of the raw arguments for --json.
 */
#include "cli_console.h"

#include <string_view>

#include "cli_json.h"

namespace rovanta::cli {

std::string jsonFailure(const std::string& error) {
    return "{\"ok\": false, \"error\": " + jsonString(error) + "}\n";
}

std::string consoleLogLine(const std::string& line, bool terminal) {
    if (terminal)
        return line;
    // Drops every escape sequence "ESC [ ... letter" (the colour and its reset).
    std::string plain;
    plain.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            // The first byte from '@' to '~' ends the sequence; an unfinished sequence drops the
            // rest of the line.
            std::size_t end = i + 2;
            while (end < line.size() && !(line[end] >= '@' && line[end] <= '~')) ++end;
            i = end;
            continue;
        }
        plain += line[i];
    }
    return plain;
}

bool jsonAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "--json")
            return true;
    }
    return false;
}

}  // namespace rovanta::cli
