#include "cli_recording.h"

#include <utility>

namespace rovanta::cli {

namespace {

// Runs each file job as it is pushed, on the loop's own thread: a command line has nothing else
// to do meanwhile, and it must know a row is on disk before it counts it.
class InlineFileJobs final : public FileJobQueue {
public:
    void push(Job job) override { job(); }
};

}  // namespace

RecordingFile::RecordingFile(EventLoop& loop, DesktopServices& desktop,
                             const CBLocalizations& texts)
    : _logger(std::make_unique<DataLogger>(loop, desktop, std::make_unique<InlineFileJobs>())),
      _session(*_logger, texts) {
    _logger->onRecordingStopped = [this](const std::string& path) {
        if (onFailed)
            onFailed("cannot write the recording file " + path + ": " + _logger->failure());
    };
}

void RecordingFile::create(const std::string& path, const std::vector<int>& signalIds) {
    _session.setSignals(signalIds);
    _session.recordTo(path);
}

void RecordingFile::append(const DataLogRecords& records) {
    _session.onRows(records);
}

long long RecordingFile::rows() const {
    return static_cast<long long>(_logger->rowsWritten());
}

}  // namespace rovanta::cli
