/*
 * Opens folders in the file manager, starts the mail composer and asks an installed picker for a
 * file. Sharing and mailing first check their input, then start a helper program through
 * _startHelper, and report through _finish, which posts the outcome to the event loop so that the
 * caller's completion does not run inside the call. Success means that the helper process started,
 * since nothing here waits for it to end. Paths are std::string bytes at the public methods and
 * QString inside, converted by fromPath and toPath.
 */
#include "qt/qt_desktop_services.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <exception>

#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

// Paths are bytes on Linux; Qt's file-name codec turns them into text and back unchanged.
QString fromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string toPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// cleanPath resolves "." and ".." as text, without asking the disk: in the working folder /home/u,
// "../a.csv" becomes /home/a.csv. The leading slash also keeps a helper from reading a file named
// "-x" as an option.
QString absolute(const std::string& path) {
    return QDir::cleanPath(QFileInfo(fromPath(path)).absoluteFilePath());
}

// A mail address goes to the composer as one value; refuse what no address holds.
bool plausibleAddress(const std::string& address) {
    if (address.empty() || address.find('@') == std::string::npos)
        return false;
    // The unsigned type matters: as a signed char, the bytes of a UTF-8 letter would be negative
    // and count as control characters. A blank, a tab or a line break refuses the address, while a
    // non-ASCII letter passes.
    for (unsigned char c : address) {
        if (c <= ' ' || c == 0x7f)
            return false;
    }
    return true;
}

std::vector<std::string> absolutePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(toPath(absolute(p)));
    return out;
}

// The first path that is not an existing regular file, if any.
std::optional<std::string> firstMissingFile(const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        // isFile follows symbolic links and is false for a folder, so a folder in the list is
        // reported as missing too.
        if (!QFileInfo(fromPath(p)).isFile())
            return p;
    }
    return std::nullopt;
}

}  // namespace

QtDesktopServices::QtDesktopServices(EventLoop& loop, std::string documentsFolder)
    : _loop(loop), _documentsOverride(std::move(documentsFolder)) {}

std::optional<std::string> QtDesktopServices::documentsFolder() {
    QString folder = _documentsOverride.empty()
                         ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                         : fromPath(_documentsOverride);
    if (folder.isEmpty()) {
        DebugLogger::w("documentsFolder() failed: the desktop names no documents folder");
        return std::nullopt;
    }
    // mkpath also creates missing parents and returns true when the folder already exists, so this
    // can run on each call.
    if (!QDir().mkpath(folder)) {
        DebugLogger::w("documentsFolder() failed: cannot create " + toPath(folder));
        return std::nullopt;
    }
    return toPath(folder);
}

// An empty `done` is dropped here, so callers need not test it. The posted task owns both values
// and does not use this object, so it can still run after the object has gone.
void QtDesktopServices::_finish(Done done, Outcome outcome) {
    if (!done)
        return;
    _loop.post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
}

bool QtDesktopServices::_startHelper(const QString& program, const QStringList& arguments,
                                     std::string& error) {
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        error = program.toStdString() + " not found on PATH";
        return false;
    }
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    // With the null device as its input, a detached helper cannot read from the terminal this
    // program was started in.
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // A detached process does not belong to the local QProcess, so destroying that on return does
    // not end the helper. For the same reason its exit code is never seen.
    if (!process.startDetached(&pid)) {
        error = program.toStdString() + " failed to start: " + process.errorString().toStdString();
        return false;
    }
    return true;
}

void QtDesktopServices::shareFiles(const std::vector<std::string>& paths,
                                   const std::string& subject, const std::string& text, Done done) {
    (void)subject;  // a file manager has no place for them
    (void)text;
    const std::vector<std::string> files = absolutePaths(paths);
    const std::string list = formatList(files);
    DebugLogger::d([&] { return "shareFiles(" + list + ")"; });

    // This moves `done` away, so it may run once only; each use below returns at once and so never
    // reaches the _finish at the end.
    auto fail = [&](const std::string& error) {
        DebugLogger::w("shareFiles(" + list + ") failed: " + error);
        _finish(std::move(done), Outcome{false, error});
    };
    if (files.empty())
        return fail("no files");
    // All files are checked before the clipboard or the file manager is touched, so one missing
    // file stops the whole share with no visible effect.
    if (auto missing = firstMissingFile(files))
        return fail("file not found: " + *missing);

    QStringList texts;
    QStringList folders;
    for (const auto& f : files) {
        const QString path = fromPath(f);
        texts << path;
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    // The clipboard needs a GUI application; the command-line tool has none.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(texts.join(QLatin1Char('\n')));
        }
    }
    for (const QString& folder : folders) {
        std::string error;
        if (!_startHelper(QStringLiteral("xdg-open"), {folder}, error))
            return fail(error);
    }
    _finish(std::move(done), Outcome{true, {}});
}

// Each value is an argument of its own after its option, so blanks, quotes and line breaks need no
// escaping. Two blind copies and one file give --utf8 --subject S --bcc A --bcc B --body T
// --attach /dir/f.
QStringList QtDesktopServices::mailArguments(const std::string& subject,
                                             const std::vector<std::string>& bcc,
                                             const std::string& body,
                                             const std::vector<std::string>& attachments) {
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                     QString::fromStdString(subject)};
    for (const auto& address : bcc)
        args << QStringLiteral("--bcc") << QString::fromStdString(address);
    args << QStringLiteral("--body") << QString::fromStdString(body);
    for (const auto& file : attachments) args << QStringLiteral("--attach") << absolute(file);
    return args;
}

void QtDesktopServices::composeMail(const std::string& subject, const std::vector<std::string>& bcc,
                                    const std::string& body,
                                    const std::vector<std::string>& attachments, Done done) {
    const std::string list = formatList(absolutePaths(attachments));
    DebugLogger::d([&] { return "composeMail(" + subject + ", " + list + ")"; });

    auto fail = [&](const std::string& error) {
        DebugLogger::w("composeMail(" + list + ") failed: " + error);
        _finish(std::move(done), Outcome{false, error});
    };
    // An empty list passes, and so does an empty list of attachments below, unlike shareFiles,
    // which refuses to run without files.
    for (const auto& address : bcc) {
        if (!plausibleAddress(address))
            return fail("not a mail address: \"" + address + "\"");
    }
    if (auto missing = firstMissingFile(absolutePaths(attachments))) {
        return fail("file not found: " + *missing);
    }
    std::string error;
    // The attachments go in as the caller gave them, because mailArguments makes them absolute in
    // the same way as the check above.
    if (!_startHelper(QStringLiteral("xdg-email"), mailArguments(subject, bcc, body, attachments),
                      error)) {
        return fail(error);
    }
    _finish(std::move(done), Outcome{true, {}});
}

void QtDesktopServices::pickFile(const std::string& title,
                                 const std::vector<std::string>& extensions, PickDone done) {
    // The answer always comes on a later turn of the loop, whatever the picker does.
    auto answer = [loop = &_loop, done = std::move(done)](std::optional<std::string> path) {
        // The lambda holds the loop's address and not `this`, so a dialog may keep it longer than
        // this object lives, though not longer than the loop.
        loop->post([done, path = std::move(path)] {
            if (done)
                done(path);
        });
    };
    if (!_picker) {
        DebugLogger::w("pickFile(" + title + ") failed: this program has no file dialog");
        answer(std::nullopt);
        return;
    }
    try {
        // The picker gets its own copy of `answer`, which leaves this one usable in the handler
        // below. There an exception becomes the answer "nothing", so the caller is not left
        // waiting.
        _picker(title, extensions, answer);
    } catch (const std::exception& ex) {
        DebugLogger::e("pickFile(" + title + ") failed, error: " + ex.what());
        answer(std::nullopt);
    }
}

}  // namespace rovanta
