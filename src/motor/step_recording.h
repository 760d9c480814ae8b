#pragma once

#include <string>
#include <vector>

#include "motor/step_run.h"

namespace rovanta {

class DataLogger;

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
//                "bandHalfWidth": 10.0}}
//
// A figure the step did not give (an early end, a response that never settled) is null; "metrics"
// is null when the step ended early. Numbers in the number text form.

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

// The header line of a data log of these signals: their names joined by ",", ended by CR LF.
[[nodiscard]] std::string stepRecordingHeader(const std::vector<int>& signalIds);

}  // namespace rovanta
