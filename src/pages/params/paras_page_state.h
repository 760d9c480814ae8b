#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "motor/parameter_file.h"
#include "records/data_logger.h"

namespace rovanta {

class CBLocalizations;
class DesktopServices;
class Notifier;

// The state of one opening of the parameters page: the list of the recorded data-log files, which
// of them are selected and in what order, the deletions of files, and the reading of a parameters
// file to load.
//
// The folder is listed once, when fill() is called; deletions remove entries as each completes,
// matched by path, so completions in any order leave the right entries. Only regular files are
// deleted (never a folder, never recursively); a failed deletion leaves its entry as it was. A
// file the recorder holds open (isBeingRecorded: the CSV file or its events file) is never
// deleted: the deletion is refused with a warning toast.
//
// Invariants between steps: logFileSelected has one flag per entry of logFiles once the listing
// has ended (none before); a position is in selectedLogFileIndexes exactly when its flag is true,
// each once, in the order the operator selected them.
//
// Every call is made on the event loop's thread; the listing and the deletions run on the file
// job queue and come back on the loop. Results that arrive after the state is gone are dropped.
class ParasPageState {
public:
    using Paths = std::vector<std::string>;

    // `loop`, `desktop`, `texts` and `notifier` must outlive the state. Without a job queue the
    // state makes its own ThreadFileJobQueue.
    ParasPageState(EventLoop& loop, DesktopServices& desktop, const CBLocalizations& texts,
                   Notifier& notifier, std::unique_ptr<FileJobQueue> jobs = nullptr);
    ~ParasPageState();
    ParasPageState(const ParasPageState&) = delete;
    ParasPageState& operator=(const ParasPageState&) = delete;

    // Run after every change of the lists (the page redraws the list).
    std::function<void()> onChanged;
    // True for the path of a file the recorder must keep (the run going on writes it).
    std::function<bool(const std::string& path)> isBeingRecorded;
    // Run just before a file is deleted: the recorder lets go of a file it still holds from a run
    // that has ended.
    std::function<void(const std::string& path)> letGo;

    // The data-log folder under a documents folder: "\Rovanta\datalog" on backslash paths,
    // "/Rovanta/datalog" otherwise.
    [[nodiscard]] static std::string dataLogFolder(const std::string& documents);
    // True when both paths name one existing file, or are the same non-empty text.
    [[nodiscard]] static bool sameFile(const std::string& a, const std::string& b);
    // The part of a path after its last "/" or "\".
    [[nodiscard]] static std::string fileNameOf(const std::string& path);

    // Lists the data-log folder (not recursively); every entry, file or folder, in listing order.
    // A missing or unreadable folder gives an empty list.
    void fill();
    // True once the listing has ended and the flags exist.
    [[nodiscard]] bool listed() const { return _listed; }

    // Flips the selection of the entry at `position` (ignored before the listing has ended).
    void toggleSelection(std::size_t position);
    // The full paths of the selected entries, in selection order.
    [[nodiscard]] Paths selectedPaths() const;
    [[nodiscard]] bool hasSelection() const { return !selectedLogFileIndexes.empty(); }

    // Starts deleting every selected file, side by side (the one being recorded excepted).
    void deleteSelected();
    // Starts deleting one file. False, with a warning toast, for the file being recorded.
    bool deleteFile(const std::string& path);
    // The warning shown instead of deleting the file being recorded (false when it is not).
    bool refuseIfRecorded(const std::string& path);

    // Reads and checks a parameters file on the file job queue; `done` hears the outcome on the
    // loop, never after the state is gone.
    void readParameterFile(const std::string& path,
                           std::function<void(const ParameterFileParse&)> done);

    Paths logFiles;
    std::vector<bool> logFileSelected;
    std::vector<std::size_t> selectedLogFileIndexes;

private:
    void onListed(Paths entries, std::string error);
    void onDeleted(const std::string& path, bool ok, const std::string& error);
    void changed();

    EventLoop& _loop;
    DesktopServices& _desktop;
    const CBLocalizations& _texts;
    Notifier& _notifier;
    bool _listed = false;
    // Results posted back from the job queue go through it; revoked first in the destructor.
    LifeGuard _guard;
    std::unique_ptr<FileJobQueue> _jobs;  // last: joined before the fields go
};

}  // namespace rovanta
