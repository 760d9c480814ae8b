#pragma once

#include <cstdio>
#include <string>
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
        line("warning: ", text);
    }
    void errorToast(const std::string& text) override { line("error: ", text); }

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
    }

    std::FILE* _out;
    bool _verbose = false;
    bool _progressElsewhere = false;
    std::vector<std::string> _warnings;
};

}  // namespace rovanta::cli
