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

std::string recordingHeader(const std::vector<int>& signalIds) {
    std::string header;
    for (std::size_t i = 0; i < signalIds.size(); ++i) {
        if (i > 0)
            header += ",";
        header += regId2String(signalIds[i]);
    }
    return header + "\r\n";
}

RecordingFile::RecordingFile(EventLoop& loop, DesktopServices& desktop)
    : _logger(std::make_unique<DataLogger>(loop, desktop, nullptr,
                                           std::make_unique<InlineFileJobs>())) {
    _logger->onRecordingStopped = [this](const std::string& path) {
        if (onFailed)
            onFailed("cannot write the recording file " + path + ": " + _logger->failure());
    };
}

void RecordingFile::create(const std::string& path, const std::vector<int>& signalIds) {
    _logger->createAt(path, recordingHeader(signalIds));
}

void RecordingFile::append(const DataLogRecords& records) {
    _logger->log(records);
}

long long RecordingFile::rows() const {
    return static_cast<long long>(_logger->rowsWritten());
}

}  // namespace rovanta::cli
