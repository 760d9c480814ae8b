#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop_services.h"
#include "base/event_loop.h"

namespace rovanta {

// The desktop services of a Linux desktop.
//
// - Documents: Qt's per-user documents location, created when missing.
// - Share: a Linux desktop has no share sheet, so the files' folders are opened in the file manager
//   through the desktop's opener ("xdg-open") and the files' paths are put on the clipboard (when
//   a QGuiApplication exists). Succeeds when the opener started.
// - Mail: the user's mail composer through "xdg-email", with the subject, the blind copies, the
//   body and one attachment per file. The composer's own outcome is not awaited.
// - Pick a file: this library has no widgets; the program installs a picker (setFilePicker) that
//   shows its file dialog. Without one, pickFile answers "nothing".
//
// Helper programs are found on PATH and run directly with an argument list, never through a shell;
// file paths are passed absolute, so no name from the disk can become an option or change the
// command. A helper that is missing or fails to start makes the operation fail with a log line.
//
// Called on the event loop's thread (the Qt GUI thread); every completion runs later on `loop`.
class QtDesktopServices final : public DesktopServices {
public:
    using PickDone = std::function<void(std::optional<std::string>)>;
    using FilePicker = std::function<void(
        const std::string& title, const std::vector<std::string>& extensions, PickDone done)>;

    // `loop` must outlive this object. A non-empty `documentsFolder` replaces the platform's
    // documents location (the command-line tool's option, tests).
    explicit QtDesktopServices(EventLoop& loop, std::string documentsFolder = {});

    std::optional<std::string> documentsFolder() override;
    void shareFiles(const std::vector<std::string>& paths, const std::string& subject,
                    const std::string& text, Done done) override;
    void composeMail(const std::string& subject, const std::vector<std::string>& bcc,
                     const std::string& body, const std::vector<std::string>& attachments,
                     Done done) override;
    void pickFile(const std::string& title, const std::vector<std::string>& extensions,
                  PickDone done) override;

    // Installs the file dialog; its `done` may run at once or later, on the loop's thread.
    void setFilePicker(FilePicker picker) { _picker = std::move(picker); }

    // The arguments "xdg-email" gets (exposed for tests). Attachment paths are made absolute.
    [[nodiscard]] static QStringList mailArguments(const std::string& subject,
                                                   const std::vector<std::string>& bcc,
                                                   const std::string& body,
                                                   const std::vector<std::string>& attachments);

private:
    void _finish(Done done, Outcome outcome);
    // Starts `program` found on PATH, detached; false with `error` set when it cannot start.
    static bool _startHelper(const QString& program, const QStringList& arguments,
                             std::string& error);

    EventLoop& _loop;
    std::string _documentsOverride;
    FilePicker _picker;
};

}  // namespace rovanta
