#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/lifetime.h"
#include "motor/step_run.h"
#include "records/data_logger.h"

namespace rovanta {

class DesktopServices;

// A step kept as a recording: the captured data log as a CSV file of the data logger's own
// format (a header of the signals' names, one row per record), its events file beside it
// ("<name>.events.csv": where the step was sent and how it ended) and "<name>.step.json", the
// step and its numbers:
//
//   {"loop": "speed", "unit": "rpm", "target": 500.0, "previousTarget": 0.0, "holdMs": 600,
//    "returnMs": 200, "time": "2026-12-16T07:30:00.123", "end": "completed",
//    "message": "settled", "signals": ["IA", ...], "stepRow": 200, "stepAt": 0.0995,
//    "sampleRateHz": 2000.0, "recordRateFromDrive": 2000.0, "recordRateFromHost": 1999.7,
//    "rateFrom": "drive", "lostRecords": 0,
//    "metrics": {"verdict": "settled", "startValue": 0.0, "finalValue": 500.1,
//                "delayS": 0.0036, "riseTimeS": 0.0152, "overshootPercent": 9.48,
//                "settlingTimeS": 0.061, "steadyStateError": -0.1, "peakCurrentA": 4.65,
//                "bandHalfWidth": 10.0, "at10S": 0.0051, "at90S": 0.0203}}
//
// "at10S" and "at90S" are where the response crossed 10 % and 90 % of the step, seconds from the
// step: the marks a chart puts on the response.
//
// A figure the step did not give (an early end, a response that never settled) is null; "metrics"
// is null when the step ended early. Numbers in the number text form.

// Where a step taken at `wallClock` is kept: "<documents>/Rovanta/datalog/step<time>.csv", the
// time stamp as the data logger's file names have it.
[[nodiscard]] std::string stepRecordingPath(const std::string& documentsFolder, Micros wallClock);
// "<name>.step.json" beside the CSV file "<name>.csv".
[[nodiscard]] std::string stepJsonPathOf(const std::string& csvPath);
// The JSON text above, ended by a line end.
[[nodiscard]] std::string stepJson(const StepOutcome& outcome);
// Writes `text` to `path`, replacing a file there; the system's reason when it cannot, or "".
// Blocks for the write: a few hundred bytes, on the caller's thread.
[[nodiscard]] std::string writeTextFile(const std::string& path, const std::string& text);

// Hands the capture to `logger` as a new file at `csvPath` (its folder exists): the header, the
// rows up to the step, the event "step", the rest of the rows and the event "end". The logger
// writes as it always does (on its file queue).
void recordStep(DataLogger& logger, const std::string& csvPath, const StepOutcome& outcome);

// Keeps steps as recordings in the data logger's folder, away from the event loop: the folder is
// made, the CSV and events files written by a data logger of its own (the workbench's logger goes
// on with the running motor's file) and the JSON written after them, all on its file jobs; `done`
// then tells on the loop where the step went, or why it was not kept. Loop thread; `loop` and
// `desktop` must outlive it. A saver destroyed before its jobs end tells nothing more.
class StepSaver {
public:
    // The CSV file's path ("" when there is none) and the trouble ("" when the step was kept).
    using Done = std::function<void(const std::string& csvPath, const std::string& trouble)>;

    StepSaver(EventLoop& loop, DesktopServices& desktop,
              std::unique_ptr<FileJobQueue> jobs = nullptr);
    ~StepSaver();
    StepSaver(const StepSaver&) = delete;
    StepSaver& operator=(const StepSaver&) = delete;

    // Saves `outcome` when it holds records; a capture without any is not kept (`done` is not
    // called, and false is returned).
    bool save(const StepOutcome& outcome, Done done);

private:
    EventLoop& _loop;
    DesktopServices& _desktop;
    DataLogger _logger;
    // The callers waiting for their saves, by number: only the number crosses to the file thread.
    std::map<std::uint64_t, Done> _waiting;
    std::uint64_t _next = 0;
    LifeGuard _guard;  // last: gone before the logger joins its jobs, so none tells a saver gone
};

// The header line of a data log of these signals: their names joined by ",", ended by CR LF.
[[nodiscard]] std::string stepRecordingHeader(const std::vector<int>& signalIds);

}  // namespace rovanta
