#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/notifier.h"

namespace rovanta {

// A Notifier that keeps every notice, in order, as (kind, text).
class RecordingNotifier final : public Notifier {
public:
    enum class Kind { shortToast, info, success, warning, error };
    struct Notice {
        Kind kind;
        std::string text;
        bool centred = false;  // shown at the screen's middle, not at the top
        bool operator==(const Notice&) const = default;
    };

    void shortToast(const std::string& text) override {
        notices.push_back({Kind::shortToast, text});
    }
    void infoToast(const std::string& text) override { notices.push_back({Kind::info, text}); }
    void successToast(const std::string& text) override {
        notices.push_back({Kind::success, text});
    }
    void warningToast(const std::string& text) override {
        notices.push_back({Kind::warning, text});
    }
    void errorToast(const std::string& text) override { notices.push_back({Kind::error, text}); }
    void centredInfoToast(const std::string& text) override {
        notices.push_back({Kind::info, text, true});
    }

    // The texts of one kind, in order.
    [[nodiscard]] std::vector<std::string> texts(Kind kind) const {
        std::vector<std::string> out;
        for (const auto& n : notices)
            if (n.kind == kind)
                out.push_back(n.text);
        return out;
    }
    [[nodiscard]] std::vector<std::string> warnings() const { return texts(Kind::warning); }
    void clear() { notices.clear(); }

    std::vector<Notice> notices;
};

}  // namespace rovanta
