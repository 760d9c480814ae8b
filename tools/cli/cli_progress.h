#pragma once

#include <cstdio>
#include <string>

namespace rovanta::cli {

// The bar of a firmware update on a terminal: "\r[####    ]  12.50%", forty places wide, drawn
// over itself on the same line.
[[nodiscard]] std::string progressBarText(double percent);

// The firmware update's progress on standard error. On a terminal a bar is redrawn in place;
// otherwise (a log file, a pipe) one line is written each time a tenth of the way is passed, so a
// log holds about ten lines. Messages of the update get lines of their own.
//
// Called on the event loop's thread. `out` must outlive the display.
class ProgressDisplay {
public:
    // `bar`: draw the bar (standard error is a terminal). `verify`: the update reads the flash
    // back, the second half of the way is the reading, and the lines say "done", not "written".
    ProgressDisplay(std::FILE* out, bool bar, bool verify);

    void progress(double percent);
    // A message takes the bar's line; the bar comes back with the next progress.
    void message(const std::string& text);
    // Ends the bar's line, so what is written next starts on a line of its own.
    void end();

private:
    std::FILE* _out;
    bool _bar;
    bool _verify;
    bool _barShown = false;  // the bar is the last thing on the line
    int _lastStep = -1;
};

}  // namespace rovanta::cli
