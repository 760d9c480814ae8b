/*
 * Keeps a list of data-log files and its selection in step with the disk, and reads parameter
 * files. The file work goes to the job queue as lambdas that hold copies of the paths and touch no
 * member of the object; each posts its outcome to the loop, where a guard-wrapped handler takes
 * over. The file list, the flags and the selected positions thus change only on the loop's thread,
 * and changed() runs once they agree again.
 */
#include "pages/params/paras_page_state.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/desktop_services.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace fs = std::filesystem;

namespace {

char separatorOf(const std::string& documents) {
    // One backslash anywhere decides for '\'; a path without any, the empty one included, gets
    // '/'.
    return documents.find('\\') != std::string::npos ? '\\' : '/';
}

}  // namespace

ParasPageState::ParasPageState(EventLoop& loop, DesktopServices& desktop,
                               const CBLocalizations& texts, Notifier& notifier,
                               std::unique_ptr<FileJobQueue> jobs)
    : _loop(loop),
      _desktop(desktop),
      _texts(texts),
      _notifier(notifier),
      _jobs(jobs ? std::move(jobs) : std::make_unique<ThreadFileJobQueue>()) {}

ParasPageState::~ParasPageState() {
    // Results still on their way are dropped; the job queue, the last member, joins its worker.
    _guard.revoke();
}

std::string ParasPageState::dataLogFolder(const std::string& documents) {
    const char sep = separatorOf(documents);
    return documents + sep + "Rovanta" + sep + "datalog";
}

bool ParasPageState::sameFile(const std::string& a, const std::string& b) {
    if (a == b)
        return !a.empty();
    // The texts differ here, so one empty path settles it without asking the disk.
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    // Finds one file behind two spellings or a link. It asks the disk on the calling thread, and
    // an error, such as a missing file, counts as not the same.
    return fs::equivalent(a, b, ec) && !ec;
}

std::string ParasPageState::fileNameOf(const std::string& path) {
    // Both separators count on every platform: "a/b\c.csv" gives "c.csv", and a path that ends in
    // a separator gives an empty name.
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

void ParasPageState::fill() {
    // The folder can be missing in two ways, an empty result or an exception; both end in the
    // branch below, with the exception's text replacing the default one.
    std::optional<std::string> documents;
    std::string error = "no documents folder";
    try {
        documents = _desktop.documentsFolder();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!documents) {
        DebugLogger::e(_texts.toLocal("选项页面获取缓存目录出错") + ", error: " + error);
        // Goes through the loop as a real listing does, so listed() still becomes true and the
        // page hears of it. The error is passed empty because it has just been logged.
        _loop.post(_guard.wrap([this] { onListed({}, {}); }));
        return;
    }
    const std::string folder = dataLogFolder(*documents);
    const char sep = separatorOf(*documents);
    auto listed = _guard.wrap(
        [this](const Paths& entries, const std::string& failure) { onListed(entries, failure); });
    // The worker only carries `listed` along and calls it back on the loop. The loop is captured
    // by reference, which holds because it outlives the state.
    _jobs->push([folder, sep, listed, &loop = _loop] {
        Paths entries;
        std::string failure;
        std::error_code ec;
        fs::directory_iterator it(fs::path(folder), ec);
        // A folder that does not exist yet simply holds no recordings.
        if (ec && ec != std::errc::no_such_file_or_directory)
            failure = ec.message();
        // Stepping with an error code sets ec instead of throwing, and the loop then ends. Paths
        // are built from folder and sep, so they keep the separator style of the documents folder.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            entries.push_back(folder + sep + it->path().filename().string());
        // Catches a failure while stepping, after the folder itself had opened; onListed() then
        // discards the entries read so far.
        if (ec && failure.empty() && ec != std::errc::no_such_file_or_directory)
            failure = ec.message();
        loop.post([listed, entries = std::move(entries), failure = std::move(failure)] {
            listed(entries, failure);
        });
    });
}

void ParasPageState::onListed(Paths entries, std::string error) {
    if (!error.empty()) {
        DebugLogger::e(_texts.toLocal("生成Log文件列表出错!") + "(error: " + error + ")");
        entries.clear();
    }
    logFiles.insert(logFiles.end(), entries.begin(), entries.end());
    // The flags are sized to the list and all cleared together with the selected positions, so the
    // two agree before _listed lets toggleSelection() in.
    logFileSelected.assign(logFiles.size(), false);
    selectedLogFileIndexes.clear();
    _listed = true;
    changed();
}

void ParasPageState::toggleSelection(std::size_t position) {
    if (!_listed || position >= logFiles.size())
        return;
    const bool selected = !logFileSelected[position];
    // The flag and the position list must change together. Toggling 2, 0 and 2 again leaves the
    // positions as [2], then [2, 0], then [0].
    logFileSelected[position] = selected;
    if (selected)
        selectedLogFileIndexes.push_back(position);
    else
        std::erase(selectedLogFileIndexes, position);
    changed();
}

ParasPageState::Paths ParasPageState::selectedPaths() const {
    Paths paths;
    paths.reserve(selectedLogFileIndexes.size());
    for (std::size_t p : selectedLogFileIndexes) paths.push_back(logFiles[p]);
    return paths;
}

bool ParasPageState::refuseIfRecorded(const std::string& path) {
    // Without a callback no file counts as being recorded.
    if (!isBeingRecorded || !isBeingRecorded(path))
        return false;
    _notifier.warningToast(_texts.toLocal("正在记录的LOG文件不能删除"));
    DebugLogger::w("LOG file being recorded not deleted(" + path + ")");
    return true;
}

void ParasPageState::deleteSelected() {
    // Walks a copy of the paths, not the positions, which shift as onDeleted() removes entries.
    for (const std::string& path : selectedPaths()) deleteFile(path);
}

bool ParasPageState::deleteFile(const std::string& path) {
    if (refuseIfRecorded(path))
        return false;
    // Comes after the refusal, so a file still being recorded is not let go, and before the job is
    // queued, so the recorder has had its call when the worker removes the file.
    if (letGo)
        letGo(path);
    DebugLogger::d("deleteLogFile(" + path + ")");
    auto deleted = _guard.wrap([this](const std::string& file, bool ok, const std::string& error) {
        onDeleted(file, ok, error);
    });
    _jobs->push([path, deleted, &loop = _loop] {
        std::error_code ec;
        bool ok = false;
        std::string error;
        // Regular files only: a folder (or a link to one) is never removed, let alone its
        // contents.
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec) {
            error = ec.message();
        } else if (!fs::is_regular_file(status)) {
            error = "not a regular file";
        } else {
            // remove() returns false without an error when the file vanished after the check
            // above; that is reported as a failure with an empty error text.
            ok = fs::remove(path, ec) && !ec;
            if (ec)
                error = ec.message();
        }
        loop.post([deleted, path, ok, error = std::move(error)] { deleted(path, ok, error); });
    });
    // True means only that the deletion was queued; whether it worked is known in onDeleted().
    return true;
}

void ParasPageState::onDeleted(const std::string& path, bool ok, const std::string& error) {
    if (!ok) {
        DebugLogger::w("Error encountered while deleting LOG file(" + path + "), error: " + error);
        return;
    }
    DebugLogger::i("LOG file deleted(" + path + ")");
    const auto at = std::find(logFiles.begin(), logFiles.end(), path);
    if (at == logFiles.end())
        return;
    const auto position = static_cast<std::size_t>(at - logFiles.begin());
    logFiles.erase(at);
    if (position < logFileSelected.size())
        logFileSelected.erase(logFileSelected.begin() + static_cast<std::ptrdiff_t>(position));
    // The deleted position must go before the others move down, or the one after it would take its
    // number and be erased too. With [3, 1, 4] selected, deleting position 1 leaves [3, 4], which
    // becomes [2, 3].
    std::erase(selectedLogFileIndexes, position);
    for (std::size_t& p : selectedLogFileIndexes)
        if (p > position)
            --p;
    changed();
}

void ParasPageState::readParameterFile(const std::string& path,
                                       std::function<void(const ParameterFileParse&)> done) {
    DebugLogger::d("readParameterFile(" + path + ")");
    auto read = _guard.wrap([done = std::move(done)](const ParameterFileParse& parse) {
        if (done)
            done(parse);
    });
    _jobs->push([path, read, &loop = _loop] {
        // The qualified name is needed because the member function hides the free one. The shared
        // pointer lets the posted function be copied without copying the parse result.
        auto parse = std::make_shared<ParameterFileParse>(rovanta::readParameterFile(path));
        loop.post([read, parse] { read(*parse); });
    });
}

void ParasPageState::changed() {
    if (onChanged)
        onChanged();
}

}  // namespace rovanta
