#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/notifier.h"

namespace rovanta::cli {

// The toasts of the command line: one line each on standard error. Warnings and errors (the
// drive's refusals, a lost link) always show; the other kinds only when asked for, since the
// command's own output already says how it went. The last warning is kept for the final message.
//
// Called on the event loop's thread.
class ConsoleNotifier final : public Notifier {
public:
    explicit ConsoleNotifier(std::FILE* out = stderr) : _out(out) {}

    // Shows the info, success and short notices too.
    void setVerbose(bool verbose) { _verbose = verbose; }
    // Hides the short and info notices while something else reports progress (a firmware update).
    void setProgressShownElsewhere(bool elsewhere) { _progressElsewhere = elsewhere; }

    void shortToast(const std::string& text) override {
        if (_verbose && !_progressElsewhere)
            line("", text);
    }
    void infoToast(const std::string& text) override {
        if (_verbose && !_progressElsewhere)
            line("", text);
    }
    void successToast(const std::string& text) override {
        if (_verbose)
            line("", text);
    }
    void warningToast(const std::string& text) override {
        _warnings.push_back(text);
        if (!_warningsMuted)
            line("warning: ", text);
    }
    // Keeps warnings to the final message of the command, which says the same in its own words
    // (a firmware update, whose failure names its reason and what to do next). They are still
    // counted and kept.
    void setWarningsMuted(bool muted) { _warningsMuted = muted; }
    void errorToast(const std::string& text) override { line("error: ", text); }

    // True, once, when `logLine` carries the notice shown last: the Motor logs most notices right
    // after showing them, and a log echoed to the same console would say each of them twice.
    [[nodiscard]] bool justShown(std::string_view logLine) {
        if (_lastShown.empty() || logLine.find(_lastShown) == std::string_view::npos)
            return false;
        _lastShown.clear();
        return true;
    }

    // How many warnings were shown so far, and the text of the one at `index` ("" when there is
    // none): a failed step names the first warning shown while it waited, the drive's own reason.
    [[nodiscard]] std::size_t warningCount() const { return _warnings.size(); }
    [[nodiscard]] std::string warning(std::size_t index) const {
        return index < _warnings.size() ? _warnings[index] : std::string();
    }

private:
    void line(const char* kind, const std::string& text) {
        std::fprintf(_out, "rovanta-cli: %s%s\n", kind, text.c_str());
        std::fflush(_out);
        _lastShown = text;
    }

    std::FILE* _out;
    bool _verbose = false;
    bool _progressElsewhere = false;
    bool _warningsMuted = false;
    std::vector<std::string> _warnings;
    std::string _lastShown;
};

}  // namespace rovanta::cli
