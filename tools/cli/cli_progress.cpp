/*
 * Shows percentages either as a bar redrawn in place or as a line per tenth, with _barShown
 * telling message() and end() whether an open bar line must first be wiped or closed.
 */
#include "cli_progress.h"

#include <algorithm>

namespace rovanta::cli {

std::string progressBarText(double percent) {
    constexpr int kWidth = 40;
    // The cast cuts downwards: 12.5 % fills 5 of 40 places. The clamp keeps both string lengths
    // below from going negative.
    const int filled = std::clamp(static_cast<int>(percent / 100.0 * kWidth), 0, kWidth);
    char figure[512];  // room for any double
    std::snprintf(figure, sizeof figure, "] %6.2f%%", percent);
    return "\r[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + figure;
}

ProgressDisplay::ProgressDisplay(std::FILE* out, bool bar, bool verify)
    : _out(out), _bar(bar), _verify(verify) {}

void ProgressDisplay::progress(double percent) {
    if (_bar) {
        std::fputs(progressBarText(percent).c_str(), _out);
        std::fflush(_out);
        _barShown = true;
        return;
    }
    // 10.0 to 19.99 all give step 1, so one line stands for them; the initial -1 lets the first
    // call print.
    const int step = static_cast<int>(percent / 10.0);
    if (step == _lastStep)
        return;
    _lastStep = step;
    std::fprintf(_out, "rovanta-cli: %.2f%% %s\n", percent, _verify ? "done" : "written");
}

void ProgressDisplay::message(const std::string& text) {
    // "\033[K" clears the rest of the bar's line.
    std::fprintf(_out, "%srovanta-cli: %s\n", _barShown ? "\r\033[K" : "", text.c_str());
    _barShown = false;
}

void ProgressDisplay::end() {
    if (_barShown)
        std::fputs("\n", _out);
    _barShown = false;
}

}  // namespace rovanta::cli
