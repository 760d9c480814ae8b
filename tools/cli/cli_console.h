#pragma once

#include <string>

namespace rovanta::cli {

// What the command line writes on its console besides a command's own output: its failures as
// JSON, and the debug log echoed to standard error.

// {"ok": false, "error": text}: a command that failed, under --json, on standard output.
[[nodiscard]] std::string jsonFailure(const std::string& error);

// A debug-log line as it goes to standard error: the level's colour (an ANSI escape around the
// level tag) only when that is a terminal, so a log file or a pipe gets plain text.
[[nodiscard]] std::string consoleLogLine(const std::string& line, bool terminal);

// True when `args` (the arguments after the program's name) ask for --json before a lone "--":
// a command line refused for another reason still answers in the form it asked for.
[[nodiscard]] bool jsonAsked(int argc, char** argv);

}  // namespace rovanta::cli
