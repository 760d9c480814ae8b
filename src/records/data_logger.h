#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/number.h"
#include "records/data_log_csv.h"

namespace rovanta {

class DesktopServices;

// Runs file jobs one after another, in the order they were pushed, away from the event loop, so a
// slow or failing disk never stalls the loop. push() is called on the loop's thread only.
class FileJobQueue {
public:
    using Job = std::function<void()>;
    virtual ~FileJobQueue() = default;
    virtual void push(Job job) = 0;
};

// The queue the programs use: one background thread. Its destructor lets the jobs already pushed
// finish (rows appended before the program quits still reach the disk), then joins the thread.
class ThreadFileJobQueue final : public FileJobQueue {
public:
    ThreadFileJobQueue();
    ~ThreadFileJobQueue() override;
    ThreadFileJobQueue(const ThreadFileJobQueue&) = delete;
    ThreadFileJobQueue& operator=(const ThreadFileJobQueue&) = delete;

    void push(Job job) override;

private:
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stopping = false;
    std::thread _thread;  // last: starts after the fields above exist
};

// Records the decoded data-log signals into CSV files, one file per run of the motor, under
// documents/Rovanta/datalog. (LogFileSender shares and mails them.)
//
// File format: UTF-8, lines ended by CR LF, values separated by ",", nothing quoted. The first line
// is the caller's header; then one row per record, reals in the number text form (formatReal),
// integers in decimal (see data_log_csv.h).
//
// Every call is made on the event loop's thread. File work runs on the FileJobQueue in call order;
// its results come back to the loop. Each append is handed to the system in one write, so after a
// crash of the program the file holds every row appended before it (at most the last line torn).
// With a write interval set, rows gather on the loop for up to that interval and go to the file
// thread together: a crash then also loses the rows of the last interval.
// A failing or stalled disk is logged and stops the recording until the next create(). No call
// throws.
class DataLogger {
public:
    using Row = std::vector<double>;
    using NumberRow = std::vector<Number>;

    // Rows waiting for the disk beyond this many bytes end the file's recording, as a failed write
    // does (a stalled disk must not eat the memory); about 15 s of the fastest data-log stream.
    static constexpr std::size_t kMaxBytesInFlight = 8 * 1024 * 1024;
    void setMaxBytesInFlight(std::size_t bytes) { _maxBytesInFlight = bytes; }
    // Rows gathered beyond this many bytes go to the file thread at once, whatever the interval.
    static constexpr std::size_t kMaxGatheredBytes = 256 * 1024;

    // How long rows may gather on the loop before they are handed to the file thread in one job
    // (0, the default: each log() is handed on at once). A fast stream otherwise wakes the file
    // thread and writes to the disk hundreds of times a second.
    void setWriteInterval(Micros interval) { _writeInterval = interval; }
    // Hands the rows gathered so far to the file thread now.
    void flush();

    // `loop` and `desktop` must outlive the logger. Without a job queue the logger makes its own
    // ThreadFileJobQueue.
    DataLogger(EventLoop& loop, DesktopServices& desktop,
               std::unique_ptr<FileJobQueue> jobs = nullptr);
    ~DataLogger();
    DataLogger(const DataLogger&) = delete;
    DataLogger& operator=(const DataLogger&) = delete;

    // Called on the loop when the current file's recording ends by a failure: the file could not
    // be made or written, or the disk fell too far behind. Rows are dropped from then on until the
    // next create(). The argument is the file's path; failure() tells why.
    std::function<void(const std::string& path)> onRecordingStopped;
    // Why the current file's recording ended ("No space left on device"); empty while it goes on.
    [[nodiscard]] const std::string& failure() const { return _failure; }

    // Starts a new file whose first line is `header` (which ends with CR LF already). logReady()
    // turns false at once and true when the file is ready. Rows logged while the file is being
    // prepared are written after the header; if the file cannot be made they are dropped.
    void create(const std::string& header);
    // As create(), but at `path`, a file of the caller's choosing in a folder that exists: a file
    // already there is replaced, not continued (a command line's output file).
    void createAt(const std::string& path, const std::string& header);

    // Appends one row per record to the current file in one write. Dropped when no file is being
    // recorded (before the first create, after a failure).
    void log(const std::vector<Row>& records);
    void log(const std::vector<NumberRow>& records);

    // Notes an event of the current recording in a second file beside the CSV, eventsPathOf():
    // the CSV's own format never changes. Each line (eventLine) holds the index of the next row of
    // the CSV, so the file never names a row the CSV does not hold. Dropped when no file is being
    // recorded.
    void logEvent(const std::string& kind, const std::string& text);
    // Ends the current file's recording now: the rows gathered so far go to it, then it is
    // closed; rows and events are dropped from then on until the next create(). Nothing when no
    // file is being recorded.
    void close();
    // True from create() until the file's recording ends by a failure or by close().
    [[nodiscard]] bool recording() const { return _recording; }
    // True for the files this logger holds open to write: the current CSV file and its events
    // file, from create() until the recording ends (a failure, close()), whatever the caller's
    // recording switch says. Such a file must not be deleted: rows would go on into a file nobody
    // can see.
    [[nodiscard]] bool holdsFile(const std::string& path) const;

    // Runs `job` on the file thread after every file job queued so far: by then the current file
    // has been made, or has failed. The job must not touch the logger; it may post to the loop.
    void afterFileJobs(FileJobQueue::Job job) { _jobs->push(std::move(job)); }

    // The documents folder, empty until the desktop has named it.
    [[nodiscard]] const std::string& appDocDir() const { return _appDocDir; }
    // Path of the current CSV file; empty before the first create().
    [[nodiscard]] const std::string& logFilePath() const { return _logFilePath; }
    // True while rows reach a ready file.
    [[nodiscard]] bool logReady() const { return _logReady; }

    // Rows handed to log() and queued for the current file, rows dropped (no file being
    // recorded, or the disk too far behind), and rows the disk took; the last is counted on the
    // file thread and may be read from any thread.
    [[nodiscard]] std::uint64_t rowsAccepted() const { return _rowsAccepted; }
    [[nodiscard]] std::uint64_t rowsDropped() const { return _rowsDropped; }
    [[nodiscard]] std::uint64_t rowsWritten() const { return _rowsWritten->load(); }

private:
    struct FileState;
    // Queues `text` (holding `rows` rows, 0 for the header) for the file; false when the disk
    // has fallen too far behind and the file's recording ended.
    bool _append(std::string text, std::size_t rows = 0);
    // Queues the write job of `text` for the current file.
    void _write(std::string text, std::size_t rows);
    // True, with one warning per file, when `more` bytes would not fit in flight (0: is it full?).
    [[nodiscard]] bool _full(std::size_t more);
    // Formats and appends one batch of either kind of row.
    template <class RowType>
    void _logRows(const std::vector<RowType>& records);
    void _onFileFailed(std::uint64_t generation, const std::string& why);
    // Ends the present file's rows and events and begins a new generation; returns it.
    std::uint64_t _beginFile();
    // Queues the opening of `_logFilePath` (after making `folder`, unless empty) and the header.
    void _openFile(std::uint64_t generation, const std::string& folder, const std::string& header,
                   bool replace);
    void _onFileReady(std::uint64_t generation);
    // The file's outcomes as the jobs tell them: made on the loop's thread, called from the file
    // thread, they run on the loop unless this logger is gone by then.
    [[nodiscard]] std::function<void()> _toldReady(std::uint64_t generation);
    [[nodiscard]] std::function<void(std::string why)> _toldFailed(std::uint64_t generation);

    EventLoop& _loop;
    DesktopServices& _desktop;

    std::string _appDocDir;
    std::string _logFilePath;
    bool _logReady = false;
    // True from create() until the file fails: rows are accepted and queued behind the header.
    bool _recording = false;
    std::size_t _maxBytesInFlight = kMaxBytesInFlight;
    std::uint64_t _generation = 0;

    std::shared_ptr<FileState> _file;  // touched by jobs only, on the queue's thread
    std::shared_ptr<std::atomic<std::size_t>> _bytesInFlight;
    std::uint64_t _rowsAccepted = 0, _rowsDropped = 0, _rowsInFile = 0;
    std::string _eventsPath;  // empty until the current file's first event
    std::string _failure;
    Micros _writeInterval = 0;
    std::string _gathered;     // rows not yet handed to the file thread, counted in _bytesInFlight
    RealTextCache _realTexts;  // the rows are formatted on the loop's thread only
    std::size_t _gatheredRows = 0;
    TimerHandle _flushTimer;
    std::shared_ptr<std::atomic<std::uint64_t>> _rowsWritten =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    LifeGuard _guard;                     // revoked first: no outcome is told to a logger going
    std::unique_ptr<FileJobQueue> _jobs;  // last: joined before the fields above go
};

}  // namespace rovanta
