#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "motor/data_log.h"
#include "motor/recording_session.h"
#include "records/data_logger.h"

namespace rovanta {

class CBLocalizations;
class DesktopServices;

namespace cli {

// The CSV file of `record`, written through the workbench's own recording session and data
// logger, so a file of the command line reads like one of the workbench: the header names the
// signals, then one row per data-log record. Unlike the workbench the command line writes each
// batch before append() returns: the count it prints at the end is the count on disk, and a
// failing disk stops the command at once.
//
// Lives on the event loop's thread; the loop, the desktop services and the texts must outlive it.
class RecordingFile {
public:
    RecordingFile(EventLoop& loop, DesktopServices& desktop, const CBLocalizations& texts);

    // Starts the file at `path` (its folder exists), replacing a file there, with the header of
    // the signals (register ids with the motor bits clear). A failure comes through onFailed on a
    // later turn of the loop, before any row could arrive.
    void create(const std::string& path, const std::vector<int>& signalIds);
    // Writes one row per record. Rows after a failure are dropped.
    void append(const DataLogRecords& records);
    // Rows on disk.
    [[nodiscard]] long long rows() const;

    // Called on the loop when the file could not be made or written, with the message the command
    // ends with ("cannot write the recording file run.csv: No space left on device").
    std::function<void(const std::string& message)> onFailed;

private:
    std::unique_ptr<DataLogger> _logger;
    RecordingSession _session;
};

}  // namespace cli
}  // namespace rovanta
