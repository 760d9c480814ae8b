#include "records/data_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/desktop_services.h"
#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

// ---------------------------------------------------------------------------------------------
// ThreadFileJobQueue

ThreadFileJobQueue::ThreadFileJobQueue() : _thread([this] { run(); }) {}

ThreadFileJobQueue::~ThreadFileJobQueue() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    if (_thread.joinable())
        _thread.join();
}

void ThreadFileJobQueue::push(Job job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void ThreadFileJobQueue::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_jobs.empty())
                return;  // stopping, and every job pushed before has run
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception& ex) {
            DebugLogger::e(std::string("File job failed, error: ") + ex.what());
        } catch (...) {
            DebugLogger::e("File job failed, error: unknown");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The open CSV file, owned by the jobs. Only the queue's thread touches it.

struct DataLogger::FileState {
    int fd = -1;
    std::uint64_t generation = 0;
    std::string path;

    ~FileState() { close(); }
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

namespace {

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Writes all of `text`; 0 on success, else the errno of the failing write.
int writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DataLogger

DataLogger::DataLogger(EventLoop& loop, DesktopServices& desktop,
                       std::unique_ptr<FileJobQueue> jobs)
    : _loop(loop),
      _desktop(desktop),
      _file(std::make_shared<FileState>()),
      _bytesInFlight(std::make_shared<std::atomic<std::size_t>>(0)),
      _jobs(jobs ? std::move(jobs) : std::make_unique<ThreadFileJobQueue>()) {
    if (auto docs = _desktop.documentsFolder())
        _appDocDir = *docs;
}

DataLogger::~DataLogger() {
    // The jobs still queued run below, when the queue goes; what they tell finds nobody.
    _guard.revoke();
    // The queue runs every job pushed before it stops, so the gathered rows still reach the disk.
    flush();
}

void DataLogger::flush() {
    _flushTimer.cancel();
    if (_gathered.empty())
        return;
    std::string text;
    text.swap(_gathered);
    const std::size_t rows = std::exchange(_gatheredRows, 0);
    _write(std::move(text), rows);
}

std::function<void()> DataLogger::_toldReady(std::uint64_t generation) {
    return [loop = &_loop, ready = _guard.wrap([this, generation] { _onFileReady(generation); })] {
        loop->post(ready);
    };
}

std::function<void(std::string why)> DataLogger::_toldFailed(std::uint64_t generation) {
    return [loop = &_loop, failed = _guard.wrap([this, generation](const std::string& why) {
        _onFileFailed(generation, why);
    })](std::string why) { loop->post([failed, why = std::move(why)]() mutable { failed(why); }); };
}

std::uint64_t DataLogger::_beginFile() {
    // The rows gathered so far belong to the file before.
    flush();
    // Nothing may reach the new file before its header, nor the old file after this point.
    _logReady = false;
    _recording = true;
    _rowsInFile = 0;
    _eventsPath.clear();
    _failure.clear();
    return ++_generation;
}

void DataLogger::create(const std::string& header) {
    const std::uint64_t generation = _beginFile();

    if (_appDocDir.empty()) {
        if (auto docs = _desktop.documentsFolder())
            _appDocDir = *docs;
    }
    const std::string folder = joinPath(_appDocDir, {"Rovanta", "datalog"});
    const std::string name = "log" + timestampForFileName(_appDocDir, _loop.wallClock()) + ".csv";
    _logFilePath = joinPath(_appDocDir, {"Rovanta", "datalog", name});
    DebugLogger::d([&] { return "createLogFile(" + _logFilePath + ")"; });

    if (_appDocDir.empty()) {
        _logReady = false;
        _recording = false;
        DebugLogger::e("Exception encountered while creating LOG file(" + _logFilePath +
                       "),error: the documents folder is not available");
        return;
    }

    _openFile(generation, folder, header, false);
}

void DataLogger::close() {
    if (!_recording)
        return;
    flush();
    _logReady = false;
    _recording = false;
    // What the closed file's jobs still tell is of no file being recorded.
    ++_generation;
    DebugLogger::d([&] { return "closeLogFile(" + _logFilePath + ")"; });
    _jobs->push([file = _file] { file->close(); });
}

void DataLogger::createAt(const std::string& path, const std::string& header) {
    const std::uint64_t generation = _beginFile();
    _logFilePath = path;
    DebugLogger::d([&] { return "createLogFile(" + _logFilePath + ")"; });
    _openFile(generation, {}, header, true);
}

void DataLogger::_openFile(std::uint64_t generation, const std::string& folder,
                           const std::string& header, bool replace) {
    _jobs->push([file = _file, generation, folder, path = _logFilePath, header, replace,
                 ready = _toldReady(generation), failed = _toldFailed(generation)] {
        file->close();
        file->generation = generation;
        file->path = path;

        std::error_code ec;
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        int error = 0;
        bool pipe = false;
        if (!ec) {
            int fd = -1;
            bool fresh = true;
            // Never waiting in open() for a reader: a named pipe at the path is refused below.
            constexpr int kWriting = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
            if (replace) {
                // The caller's own file is written anew, as any program writes its output file.
                fd = ::open(path.c_str(), kWriting | O_CREAT | O_TRUNC, 0666);
            } else {
                // A file of this name already there is continued, not overwritten.
                fd = ::open(path.c_str(), kWriting | O_CREAT | O_EXCL, 0644);
                fresh = fd >= 0;
                if (fd < 0 && errno == EEXIST)
                    fd = ::open(path.c_str(), kWriting);
            }
            struct stat info {};
            if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
                // Never into a pipe, whose reader could hold the writes, and with them the file
                // jobs, for as long as it liked. (The command line refuses devices before this.)
                ::close(fd);
                fd = -1;
                pipe = true;
            }
            if (fd >= 0)
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            if (fd < 0) {
                error = pipe ? EINVAL : errno;
            } else {
                file->fd = fd;
                if (fresh)
                    error = writeAll(fd, header);
            }
        }
        std::string description = pipe ? "a named pipe" : ec ? ec.message() : errorText(error);
        if (ec || error) {
            file->close();
            DebugLogger::e("Exception encountered while creating LOG file(" + path +
                           "),error: " + description);
            failed(description);
        } else {
            ready();
        }
    });
}

void DataLogger::_onFileReady(std::uint64_t generation) {
    if (generation == _generation && _recording)
        _logReady = true;
}

void DataLogger::_onFileFailed(std::uint64_t generation, const std::string& why) {
    if (generation != _generation)
        return;
    const bool wasRecording = _recording;
    if (wasRecording)
        _failure = why;
    _logReady = false;
    _recording = false;
    if (wasRecording && onRecordingStopped)
        onRecordingStopped(_logFilePath);
}

template <class RowType>
void DataLogger::_logRows(const std::vector<RowType>& records) {
    if (records.empty())
        return;
    if (!_recording || _full(0)) {
        _rowsDropped += records.size();
        return;
    }
    std::string text;
    text.reserve(records.size() * (records.front().size() * 12 + 2));
    appendCsvRows(text, records, _realTexts);
    if (_append(std::move(text), records.size())) {
        _rowsAccepted += records.size();
        _rowsInFile += records.size();
    } else {
        _rowsDropped += records.size();
    }
}

void DataLogger::log(const std::vector<Row>& records) {
    _logRows(records);
}

void DataLogger::log(const std::vector<NumberRow>& records) {
    _logRows(records);
}

bool DataLogger::_full(std::size_t more) {
    const std::size_t waiting = _bytesInFlight->load();
    if (waiting + std::max<std::size_t>(more, 1) <= _maxBytesInFlight)
        return false;
    // Dropping these rows and going on would leave a hole in the middle of the file that nobody
    // could find afterwards. The file ends here instead, as it does when a write fails, so the
    // operator sees where the recording stopped.
    DebugLogger::e("Exception encountered while writing LOG file(" + _logFilePath +
                   "),error: the disk is falling behind, " + std::to_string(waiting) +
                   " bytes waiting");
    flush();  // the rows taken before the file ended are still written
    _jobs->push([file = _file, generation = _generation] {
        if (file->generation == generation)
            file->close();
    });
    _onFileFailed(_generation, "the disk is falling behind");
    return true;
}

bool DataLogger::_append(std::string text, std::size_t rows) {
    const std::size_t size = text.size();
    if (_full(size))
        return false;
    *_bytesInFlight += size;
    if (_writeInterval <= 0 || rows == 0) {
        flush();  // nothing overtakes the rows gathered before
        _write(std::move(text), rows);
        return true;
    }
    _gathered += text;
    _gatheredRows += rows;
    if (_gathered.size() >= kMaxGatheredBytes)
        flush();
    else if (!_flushTimer.active())
        _flushTimer.start(_loop, _writeInterval, [this] { flush(); });
    return true;
}

void DataLogger::_write(std::string text, std::size_t rows) {
    _jobs->push([file = _file, inFlight = _bytesInFlight, written = _rowsWritten,
                 generation = _generation, text = std::move(text), rows,
                 failed = _toldFailed(_generation)] {
        if (file->fd >= 0 && file->generation == generation) {
            if (int error = writeAll(file->fd, text); error == 0) {
                *written += rows;
            } else {
                // Stop here: a row written after a torn one would corrupt the middle of the file.
                file->close();
                DebugLogger::e("Exception encountered while writing LOG file(" + file->path +
                               "),error: " + errorText(error));
                failed(errorText(error));
            }
        }
        *inFlight -= text.size();
    });
}

bool DataLogger::holdsFile(const std::string& path) const {
    if (!_recording || _logFilePath.empty() || path.empty())
        return false;
    // By the file, not by the text: "./log.csv" and a link to it name the same file.
    for (const std::string& held : {_logFilePath, eventsPathOf(_logFilePath)}) {
        std::error_code ec;
        if (path == held || (std::filesystem::equivalent(path, held, ec) && !ec))
            return true;
    }
    return false;
}

void DataLogger::logEvent(const std::string& kind, const std::string& text) {
    if (!_recording)
        return;
    std::string line = eventLine(_rowsInFile, _loop.wallClock(), kind, text);
    const bool first = _eventsPath.empty();
    if (first) {
        _eventsPath = eventsPathOf(_logFilePath);
        line = std::string(kEventsHeader) + line;
    }
    // Behind the rows queued before it, so the file never names a row the CSV does not hold yet.
    flush();
    _jobs->push([path = _eventsPath, line = std::move(line), first] {
        const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (first ? O_TRUNC : 0);
        const int fd = ::open(path.c_str(), flags, 0644);
        int error = fd < 0 ? errno : writeAll(fd, line);
        if (fd >= 0)
            ::close(fd);
        if (error)
            DebugLogger::e("Exception encountered while writing LOG file(" + path +
                           "),error: " + errorText(error));
    });
}

}  // namespace rovanta
