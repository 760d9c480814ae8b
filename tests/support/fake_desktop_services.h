#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/desktop_services.h"
#include "base/event_loop.h"

namespace rovanta {

// A DesktopServices double: hands out a chosen documents folder (a temporary folder in tests),
// records every share, mail and file-pick request, and completes them with `outcome`
// (`pickResult` for picks).
//
// Completion: on the loop's next turn when constructed with a loop, at once inside the call
// otherwise. With `holdCompletions` set, requests wait until completePending() runs them.
// With `throwOnRequest` set, share and mail requests throw a std::runtime_error with that text, as
// a failing platform call would.
class FakeDesktopServices final : public DesktopServices {
public:
    struct Share {
        std::vector<std::string> paths;
        std::string subject;
        std::string text;
    };
    struct Mail {
        std::string subject;
        std::vector<std::string> bcc;
        std::string body;
        std::vector<std::string> attachments;
    };
    struct Pick {
        std::string title;
        std::vector<std::string> extensions;
    };

    explicit FakeDesktopServices(std::optional<std::string> documentsPath = std::nullopt,
                                 EventLoop* loop = nullptr)
        : documents(std::move(documentsPath)), _loop(loop) {}

    std::optional<std::string> documentsFolder() override {
        ++documentsAsked;
        return documents;
    }

    void shareFiles(const std::vector<std::string>& paths, const std::string& subject,
                    const std::string& text, Done done) override {
        shares.push_back({paths, subject, text});
        if (throwOnRequest)
            throw std::runtime_error(*throwOnRequest);
        complete([done = std::move(done), o = outcome] { done(o); });
    }

    void composeMail(const std::string& subject, const std::vector<std::string>& bcc,
                     const std::string& body, const std::vector<std::string>& attachments,
                     Done done) override {
        mails.push_back({subject, bcc, body, attachments});
        if (throwOnRequest)
            throw std::runtime_error(*throwOnRequest);
        complete([done = std::move(done), o = outcome] { done(o); });
    }

    void pickFile(const std::string& title, const std::vector<std::string>& extensions,
                  std::function<void(std::optional<std::string>)> done) override {
        picks.push_back({title, extensions});
        complete([done = std::move(done), r = pickResult] { done(r); });
    }

    // Runs the completions held back by `holdCompletions`, oldest first; returns how many ran.
    std::size_t completePending() {
        auto held = std::move(_held);
        _held.clear();
        for (auto& run : held) run();
        return held.size();
    }
    [[nodiscard]] std::size_t pendingCount() const { return _held.size(); }

    std::optional<std::string> documents;
    Outcome outcome{true, {}};
    std::optional<std::string> pickResult;
    bool holdCompletions = false;
    std::optional<std::string> throwOnRequest;

    int documentsAsked = 0;
    std::vector<Share> shares;
    std::vector<Mail> mails;
    std::vector<Pick> picks;

private:
    void complete(std::function<void()> run) {
        if (holdCompletions) {
            _held.push_back(std::move(run));
        } else if (_loop) {
            _loop->post(std::move(run));
        } else {
            run();
        }
    }

    EventLoop* _loop;
    std::vector<std::function<void()>> _held;
};

}  // namespace rovanta
