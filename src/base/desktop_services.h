#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rovanta {

// The desktop's facilities for files: where documents go, sharing, mailing and picking files.
// Asynchronous operations complete on the event loop's thread. Called on that thread only.
class DesktopServices {
public:
    struct Outcome {
        bool ok = false;
        std::string error;  // a description when ok is false
    };
    using Done = std::function<void(Outcome)>;

    virtual ~DesktopServices() = default;

    // The per-user documents folder (created when missing), or nothing when it cannot be had.
    [[nodiscard]] virtual std::optional<std::string> documentsFolder() = 0;
    // Offers files to the desktop with a subject and a text.
    virtual void shareFiles(const std::vector<std::string>& paths, const std::string& subject,
                            const std::string& text, Done done) = 0;
    // Opens the mail composer with subject, blind-copy recipients, body and attachments.
    virtual void composeMail(const std::string& subject, const std::vector<std::string>& bcc,
                             const std::string& body, const std::vector<std::string>& attachments,
                             Done done) = 0;
    // Asks the operator for one file; nothing when cancelled. Extensions without the dot ("hex").
    virtual void pickFile(const std::string& title, const std::vector<std::string>& extensions,
                          std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace rovanta
