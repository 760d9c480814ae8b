#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/number.h"
#include "link/link_settings.h"
#include "motor/step_run.h"
#include "records/debug_logger.h"

namespace rovanta {

class PreferencesStore;

namespace cli {

// The program's exit statuses.
enum ExitStatus : int {
    kExitOk = 0,
    // The drive refused a command, did not answer in time, or a step failed.
    kExitFailed = 1,
    // Bad usage or bad input; nothing was sent to the drive.
    kExitUsage = 2,
    // No link to the drive within the time-out.
    kExitNoLink = 3,
    // The drive accepted the command, but its next status shows that it did not take effect
    // (start: the motor does not run; ack: the fault stays).
    kExitNoEffect = 4,
    // Stopped by SIGINT or SIGTERM (128 + the signal number of SIGINT, as shells report it).
    kExitInterrupted = 130,
};

enum class CommandKind {
    ports,
    status,
    paramsGet,
    paramsSet,
    paramsReset,
    paramsExport,
    paramsDiff,
    paramsLoad,
    start,
    stop,
    ack,
    rampSpeed,
    rampTorque,
    rampPosition,
    record,
    flash,
    step,
};

// One NAME=VALUE of `params set`, checked against the parameter table.
struct ParamAssignment {
    int id = 0;
    std::string name;
    Number value;
};

struct Command {
    CommandKind kind = CommandKind::status;
    // params set
    std::vector<ParamAssignment> assignments;
    // params export (empty: the workbench's parameters file), params diff and load, record --out,
    // flash
    std::string file;
    // ramps: rpm, N.m or rad at the output shaft; duration in ms
    double target = 0;
    long long durationMs = 0;
    // ramps: send a target beyond the drive's maximum speed or current, or a position outside the
    // present turn, all the same (a target that does not fit its field is never sent)
    bool force = false;
    // record
    double seconds = 0;
    std::vector<int> signalIds;
    bool startMotor = false;
    // step: the loop; `target` in its unit; the hold in ms; `file` the recording's CSV (empty:
    // a file named after the time in the documents' data-log folder)
    StepLoop stepLoop = StepLoop::speed;
    long long holdMs = 0;
    // flash: read the written flash back before the restart; pace the bootloader exchange by its
    // answers instead of the fixed waits.
    bool verify = false;
    bool fast = false;
    // flash: go on without reading the parameters into a backup first; restore them from the
    // backup after the restart, confirmed by reading them back.
    bool noBackup = false;
    bool keepParams = false;
};

struct CliOptions {
    LinkSettings link;
    std::optional<std::string> serialPort;
    double timeoutSeconds = 10;
    // Debug-log lines from this level are echoed to standard error; none when unset.
    std::optional<LogLevel> logLevel;
    bool json = false;
    bool help = false;
    bool version = false;
    Command command;
};

struct CliParse {
    CliOptions options;
    // Why the command line was refused; names the option, command or value.
    std::optional<std::string> error;
    [[nodiscard]] bool ok() const { return !error.has_value(); }
};

// The home page's data-log signals, in their order: IA, IB, IQ, IQRef, ID, IDRef, EElAngle,
// ESpeed, Position.
const std::vector<int>& defaultSignalIds();

// The names --signals takes, in the order of their register ids.
[[nodiscard]] std::vector<std::string> signalNames();

// Refuses a params set value that its parameter's meaning forbids on its own (a count, a
// resistance... at or below zero); the rated voltage against the drive's limits waits for the
// drive's values. The refusal's text, or nothing.
[[nodiscard]] std::optional<std::string> assignmentMeaningRefusal(const ParamAssignment& a);

// Reads the arguments after the program's name. Link options fall back to the preferences
// driveAddress, drivePort and localPort when `prefs` is given. Only the command line is looked at:
// files are checked by checkInputFiles.
[[nodiscard]] CliParse parseCliOptions(const std::vector<std::string>& args,
                                       const PreferencesStore* prefs);

// Checks the files a command reads or writes, before anything is sent: the firmware file must be
// readable Intel-HEX that fits the drive's flash; a parameters file to compare or load must be
// whole and hold only values the drive can take; the recording's and the export's folders must
// exist. The refusal's text, or nothing.
[[nodiscard]] std::optional<std::string> checkInputFiles(const Command& command);

// The text printed for --help.
[[nodiscard]] std::string cliHelp();

}  // namespace cli
}  // namespace rovanta
