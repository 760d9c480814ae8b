/*
 * Stands in for the desktop in unit tests: requests to share files or compose mail are kept as
 * records, and the callback is posted to the event loop instead of being run inside the call. A
 * test sets the public answers first, makes its call, and then lets the loop turn before it
 * expects the callback to have run.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/desktop_services.h"
#include "base/event_loop.h"

namespace rovanta {

// Records what is offered to the desktop and answers on the loop's next turn with `outcome`.
class RecordingDesktopServices final : public DesktopServices {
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

    explicit RecordingDesktopServices(EventLoop& loop) : _loop(loop) {}

    std::optional<std::string> documentsFolder() override {
        ++documentsAsked;
        return documents;
    }
    void shareFiles(const std::vector<std::string>& paths, const std::string& subject,
                    const std::string& text, Done done) override {
        shares.push_back({paths, subject, text});
        // The outcome is copied at the call, so a test that changes `outcome` later does not alter
        // an answer already posted.
        _loop.post([done, o = outcome] { done(o); });
    }
    void composeMail(const std::string& subject, const std::vector<std::string>& bcc,
                     const std::string& body, const std::vector<std::string>& attachments,
                     Done done) override {
        mails.push_back({subject, bcc, body, attachments});
        _loop.post([done, o = outcome] { done(o); });
    }
    void pickFile(const std::string&, const std::vector<std::string>&,
                  std::function<void(std::optional<std::string>)> done) override {
        // Answers as if the user had picked nothing, and keeps no record.
        _loop.post([done] { done(std::nullopt); });
    }

    std::optional<std::string> documents;
    Outcome outcome{true, {}};
    int documentsAsked = 0;
    std::vector<Share> shares;
    std::vector<Mail> mails;

  private:
    EventLoop& _loop;
};

}  // namespace rovanta
