#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rovanta {

class CBLocalizations;

// The numbers of a step kept beside its recording ("<name>.step.json", written by the step page
// and rovanta-cli step), as far as the viewer shows them. The file comes from outside: whatever
// it holds is read with care, and a file that is not a step's gives nothing.
struct StepFile {
    std::string loop;  // "speed", "torque", "position"
    std::string unit;
    double target = 0;
    double previousTarget = 0;
    std::string end;      // "completed", "cancelled"...
    std::string verdict;  // "settled"...; empty when the step ended early
    // The CSV row of the first record after the step, and the rows per second of the file.
    std::int64_t stepRow = 0;
    double rowsPerSecond = 0;
    // Seconds from the step; absent when the step did not give them.
    std::optional<double> at10, at90, settlingTime, riseTime, delay;
    std::optional<double> overshootPercent, steadyStateError, peakCurrent;
};

// The step of a JSON text; nothing when the text is not JSON, not an object, or lacks the loop,
// a step row of 0 or more, or a record rate above 0. A figure of the wrong type is left out.
[[nodiscard]] std::optional<StepFile> parseStepFile(std::string_view json);
// The step kept beside the recording at `csvPath`; nothing when there is none or it cannot be
// read (more than 1 MiB is not a step's). Blocks for the read: a file job's work.
[[nodiscard]] std::optional<StepFile> readStepFileBeside(const std::string& csvPath);

// A mark of the step on the recording's rows.
struct StepRowMark {
    double row = 0;
    std::string label;
};
// The step, and where the response crossed 10 % and 90 % and where it settled.
[[nodiscard]] std::vector<StepRowMark> stepRowMarks(const CBLocalizations& texts,
                                                    const StepFile& step);
// One line of the step's figures for the viewer's status line.
[[nodiscard]] std::string stepFileSummary(const CBLocalizations& texts, const StepFile& step);

}  // namespace rovanta
