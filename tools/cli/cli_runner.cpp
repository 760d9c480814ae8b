/*
 * Carries out one command as a state machine on the event loop. start() waits for the link; the
 * Motor's events then move _phase on to the parameters or the status and into the command, whose
 * requests are bounded by armStep() and whose answers are sorted by accepted(). Each ending passes
 * through finalExit(), usually by way of finish(), which first stops a motor or data log that the
 * command started. _phase keeps late answers and timers from acting after the end, while
 * _stopNeeded and _dataLogStarted record what has to be undone.
 */
#include "cli_runner.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/desktop_services.h"
#include "base/text_forms.h"
#include "cli_console.h"
#include "cli_json.h"
#include "cli_params_files.h"
#include "link/link_health.h"
#include "link/link_settings.h"
#include "link/motor_control_protocol.h"
#include "motor/data_log.h"
#include "motor/drive_names.h"
#include "motor/parameters.h"
#include "motor/runtime_status.h"
#include "records/debug_logger.h"

namespace rovanta::cli {

namespace {

// Flushed at once, so the output has reached a pipe or file before the exit callback runs.
void printOut(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// A drive that runs its firmware answers the link's BEACON at once; one that has not within this
// time (or half the time-out) may wait in its bootloader.
constexpr Micros kBootloaderProbeAfter = 2500 * kMillis;

}  // namespace

// Only stores its surroundings and subscribes to the Motor's events; nothing is sent until
// start(). `prefs` may be null and `exit` may be empty, as both are tested before use. The Motor,
// notifier, loop, texts and desktop services are used for as long as the runner works.
CliRunner::CliRunner(EventLoop& loop, const CBLocalizations& texts, PreferencesStore* prefs,
                     Motor& motor, ConsoleNotifier& notifier, DesktopServices& desktop,
                     CliOptions options, Exit exit)
    : _loop(loop),
      _motor(motor),
      _texts(texts),
      _prefs(prefs),
      _notifier(notifier),
      _desktop(desktop),
      _options(std::move(options)),
      _exit(std::move(exit)) {
    _onConnected = _motor.events.connected.connect([this] { onConnected(); });
    _onParameters = _motor.events.parametersRetrieved.connect([this] { onParametersRetrieved(); });
    _onRuntime = _motor.events.runtimeStatus.connect([this] { onRuntimeStatus(); });
    _onDataLog = _motor.events.dataLog.connect(
        [this](const DataLogRecords& records) { onDataLog(records); });
}

CliRunner::~CliRunner() = default;

// Rounded, not cut, to whole microseconds: 0.25 s gives 250000.
Micros CliRunner::timeout() const {
    return static_cast<Micros>(std::llround(_options.timeoutSeconds * 1e6));
}

std::string CliRunner::timeoutText() const {
    return formatReal(_options.timeoutSeconds) + " s";
}

// Settles what needs no drive first: an unusable parameters file ends the command before any wait
// for the link, and the recording file is opened early so that a bad path shows up before data is
// asked for.
void CliRunner::start() {
    const Command& c = _options.command;
    if (c.kind == CommandKind::paramsDiff || c.kind == CommandKind::paramsLoad) {
        ParameterMap values;
        if (auto refused = parameterFileRefusal(c.file, &values)) {
            finalExit(kExitUsage, *refused);
            return;
        }
        // Kept for diffParameterFile() and loadParameterFile(), which run only after the drive has
        // sent its own values.
        _parameterFile = std::move(values);
    }
    if (c.kind == CommandKind::record) {
        _recordingFile = std::make_unique<RecordingFile>(_loop, _desktop, _texts);
        // Set before create(), so that a failure to make the file finds its handler in place.
        _recordingFile->onFailed = [this](const std::string& message) { recordingFailed(message); };
        _recordingFile->create(c.file, c.signalIds);
    }
    _phase = Phase::waitingLink;
    _linkTimer.start(_loop, timeout(), [this] {
        if (_phase != Phase::waitingLink)
            return;
        // A serial port that would not open said why as a warning, once, maybe before start():
        // the failure repeats the latest.
        std::string message = noLinkText();
        if (const std::size_t count = _notifier.warningCount(); count > 0)
            message += "; " + _notifier.warning(count - 1);
        finish(kExitNoLink, message);
    });
    if (c.kind == CommandKind::flash) {
        // The earlier of 2.5 s and half the time-out: 10 s gives 2.5 s, 3 s gives 1.5 s. At no
        // more than half, the probe fires before the link timer would end the command.
        _probeTimer.start(_loop, std::min(kBootloaderProbeAfter, timeout() / 2), [this] {
            if (_phase == Phase::waitingLink)
                lookForBootloader();
        });
    }
}

// Tells the user which way to the drive was tried. The serial port comes from the option or else
// from the stored preference; it is named as the way tried only if it is really open, and
// otherwise it is added to the UDP text as "not open".
std::string CliRunner::noLinkText() const {
    const LinkSettings& udp = _options.link;
    const MotorControlProtocol& link = std::as_const(_motor).link();
    std::optional<std::string> serial = _options.serialPort;
    if (!serial && _prefs) {
        // "unknown" stands for no choice, written by the serial transport.
        if (auto choice = readSerialChoice(*_prefs); choice && choice->name != "unknown")
            serial = choice->name;
    }
    std::string tried;
    if (link.serialConnected() && serial) {
        tried = "on serial port " + *serial;
    } else {
        tried = "over UDP to " + udp.driveAddress + ":" + std::to_string(udp.drivePort) +
                " from local port " + std::to_string(udp.localPort);
        if (serial)
            tried += "; serial port " + *serial + " not open";
    }
    return "no link to the drive within " + timeoutText() + " (" + tried + ")";
}

// Handles SIGINT and SIGTERM according to how far the command has come. The first signal goes
// through finish(), so a motor this command started is stopped; a second one during that stop
// leaves at once.
void CliRunner::interrupt() {
    // A second Ctrl-C while the motor is being stopped does not wait for the drive any longer.
    if (_phase == Phase::ending) {
        finalExit(kExitInterrupted, "interrupted again; the motor may still run");
        return;
    }
    if (_stepRun && _stepRun->running()) {
        // Back to the previous target first; the step's end then ends the command.
        _stepInterrupted = true;
        _stepRun->cancel();
        return;
    }
    std::string message = "interrupted";
    // The bar's line is closed before the message is written, and a drive that may be left in its
    // bootloader gets its recovery hint.
    if (_progress) {
        _progress->end();
        if (const std::string hint = strandedHint(); !hint.empty())
            message += "; " + hint;
    }
    finish(kExitInterrupted, message);
}

// --- waits ---

void CliRunner::armStep(const std::string& what) {
    // Progress or answers that arrive during the end must not open a new wait; _endTimer bounds
    // that phase.
    if (_phase == Phase::ending || _phase == Phase::done)
        return;
    // There is a single step timer, so arming again replaces the running wait and grants the full
    // time-out anew. The firmware update relies on this.
    disarmStep();
    // The count marks where this step's warnings begin. With two warnings already noted, index 2
    // is the first one raised during the step, and the time-out message quotes that one and no
    // older one.
    _stepWarnings = _notifier.warningCount();
    _stepTimer.start(_loop, timeout(), [this, what] {
        std::string message =
            "no answer from the drive within " + timeoutText() + " (" + what + ")";
        if (const std::string said = _notifier.warning(_stepWarnings); !said.empty())
            message += "; the drive said: " + said;
        finish(kExitFailed, message);
    });
}

void CliRunner::disarmStep() {
    _stepTimer.cancel();
}

// Returns true only for status 0 while the command is still running. On false the command has
// ended or is ending, so a caller must return without sending anything more. It also disarms the
// step, so the next armStep() has to come after this call.
bool CliRunner::accepted(const std::optional<int>& status, const std::string& what) {
    // Answers that come in while the command ends (the motor being stopped) change nothing.
    if (_phase == Phase::ending || _phase == Phase::done)
        return false;
    disarmStep();
    if (!status) {
        finish(kExitFailed, "no answer from the drive within its time-out (" + what + ")");
        return false;
    }
    if (*status != 0) {
        finish(kExitFailed,
               "the drive refused " + what + " (status " + std::to_string(*status) + ")");
        return false;
    }
    return true;
}

// --- link events ---

void CliRunner::onConnected() {
    // The same event serves two connections: the first one starts the command, and the one after a
    // flash belongs to the restarted drive.
    if (_phase == Phase::waitingRestart) {
        // The restarted drive: its parameters come next.
        _phase = Phase::restarted;
        return;
    }
    // A link that drops and returns in the middle of a command must not start the command again.
    if (_phase != Phase::waitingLink)
        return;
    _linkTimer.cancel();
    switch (_options.command.kind) {
        case CommandKind::status:
            _phase = Phase::waitingStatus;
            armStep("the runtime status");
            break;
        case CommandKind::start:
        case CommandKind::stop:
        case CommandKind::ack:
            _phase = Phase::working;
            runSimpleCommand();
            break;
        case CommandKind::flash:
            // With a backup wanted, the flash waits until the parameters have been read and saved;
            // startBackup() sets the phase for that wait itself.
            if (backupWanted()) {
                startBackup();
                break;
            }
            _phase = Phase::working;
            runFlash();
            break;
        case CommandKind::ports:
            break;
        default:
            // The Motor reads the parameters right after this callback; the conversions of the
            // ramps and the data log need them, and the params commands start from them.
            _phase = Phase::waitingParameters;
            armStep("the parameters");
            break;
    }
}

// Starts the commands that need the drive's parameters first, or the comparison after a flash.
void CliRunner::onParametersRetrieved() {
    if (_phase == Phase::restarted) {
        compareAfterRestart();
        return;
    }
    if (_phase != Phase::waitingParameters)
        return;
    disarmStep();
    // Leaving waitingParameters before the command runs means that a later parameter event cannot
    // start it a second time.
    _phase = Phase::working;
    switch (_options.command.kind) {
        case CommandKind::paramsGet:
        case CommandKind::paramsSet:
        case CommandKind::paramsReset:
        case CommandKind::paramsExport:
        case CommandKind::paramsDiff:
        case CommandKind::paramsLoad:
            runParametersCommand();
            break;
        case CommandKind::rampSpeed:
        case CommandKind::rampTorque:
        case CommandKind::rampPosition:
            runRamp();
            break;
        case CommandKind::record:
            runRecord();
            break;
        case CommandKind::flash:
            backUpThenFlash();
            break;
        case CommandKind::step:
            runStep();
            break;
        default:
            break;
    }
}

// Serves three separate waits: a step about to start, a start or acknowledgement being confirmed,
// and the `status` command. The first two return whatever the outcome, so their polls are never
// printed as a status.
void CliRunner::onRuntimeStatus() {
    if (_waitingStepStatus) {
        // A motor on its way to run (just started) is waited for, within the time-out.
        const auto state = _motor.getRuntimeReg(reg::kMotorState);
        // An unknown motor state does not hold the step back; only the starting state does. The
        // step's time-out ends the wait if the motor never leaves it.
        if (_motor.isConnected() && _motor.synced() &&
            !(state && std::llround(toDouble(*state)) == motor_state::kStart))
            startStep();
        return;
    }
    if (_phase == Phase::confirming) {
        if (_motor.isConnected())
            judgeEffect();
        return;
    }
    // The Motor also calls this when the link drops; only a poll of a connected, re-synchronised
    // drive counts.
    if (_phase != Phase::waitingStatus || !_motor.isConnected() || !_motor.synced())
        return;
    disarmStep();
    printStatus();
    finish(kExitOk);
}

void CliRunner::onDataLog(const DataLogRecords& records) {
    // The time of the latest records serves the watchdog of a recording, and a non-zero value
    // tells runRamp() that the data log is already streaming.
    _lastData = _loop.now();
    if (_waitingPosition) {
        // The position comes in every sixteenth record; once it has, the Motor knows the turn.
        static const std::size_t positionAt =
            DataLogLayout(defaultSignalIds()).column(reg::kPosition).value_or(0);
        for (const auto& record : records) {
            // Records that end before the position's column are skipped.
            if (record.size() > positionAt) {
                // Cleared before runRamp(), so the records that follow do not send the ramp again.
                _waitingPosition = false;
                disarmStep();
                runRamp();
                return;
            }
        }
        return;
    }
    // Rows count only between recordingStarted() and the end of the recording; records that stream
    // before or after it are not written.
    if (_recording && _recordingFile)
        _recordingFile->append(records);
}

// _recordingBegun decides the exit status because, unlike _recording, it stays set once the
// recording is over; a write error noticed late is thus still a failure and not bad usage.
void CliRunner::recordingFailed(const std::string& message) {
    // A file that could not be made is refused as a bad --out, before any row was wanted; the
    // drive's answers to the command's first steps cannot have come in yet.
    finish(_recordingBegun ? kExitFailed : kExitUsage, message);
}

// --- commands ---

void CliRunner::runSimpleCommand() {
    // start, stop and ack share one request and one answer handler and differ only in what follows
    // a status of 0: stop is finished, while the other two wait for a status that shows the
    // effect.
    const CommandKind kind = _options.command.kind;
    const std::string what = kind == CommandKind::start  ? "the start command"
                             : kind == CommandKind::stop ? "the stop command"
                                                         : "the fault acknowledgement";
    armStep(what);
    auto done = _guard.wrap([this, what, kind](std::optional<int> status) {
        // Only a definite refusal clears the flag. With no answer the motor may have started after
        // all, so _stopNeeded stays set and finish() sends a stop.
        if (kind == CommandKind::start && status && *status != 0)
            _stopNeeded = false;  // refused: the motor did not start
        if (!accepted(status, what))
            return;
        _stopNeeded = false;  // started as asked: it is meant to keep running
        if (kind != CommandKind::stop) {
            // Accepted is not done: a drive with a fault may answer 0 and stay as it was.
            awaitEffect();
            return;
        }
        printDone("stopped");
        finish(kExitOk);
    });
    if (kind == CommandKind::start) {
        // From here until the drive accepts, Ctrl-C must stop the motor again.
        _stopNeeded = true;
        _motor.startMotor(done);
    } else if (kind == CommandKind::stop) {
        _motor.stopMotor(done);
    } else {
        _motor.ackFaultOver(done);
    }
}

void CliRunner::runParametersCommand() {
    const Command& c = _options.command;
    // get, export and diff work on the values that have just arrived. The writing commands stop
    // the status checker, send their change and then read the parameters back before they report
    // success.
    switch (c.kind) {
        case CommandKind::paramsGet:
            printParameters();
            finish(kExitOk);
            return;
        case CommandKind::paramsExport:
            exportParameters();
            return;
        case CommandKind::paramsDiff:
            diffParameterFile();
            return;
        case CommandKind::paramsLoad:
            loadParameterFile();
            return;
        case CommandKind::paramsSet:
            // Checked before the status checker is stopped and before an edit is staged, so a
            // refused assignment changes nothing.
            if (assignmentsRefused())
                return;
            // No re-synchronising read may take the command's place while it runs: every user
            // command shares one reply slot.
            _motor.stopStatusChecker();
            // All assignments are staged first and one writeEdits() call follows, so a single
            // answer covers them all.
            for (const ParamAssignment& a : c.assignments) _motor.editParameter(a.id, a.value);
            armStep("the parameter write");
            _motor.writeEdits(_guard.wrap([this](std::optional<int> status) {
                if (!accepted(status, "the parameter write"))
                    return;
                // The read-back gets a time-out of its own; with 10 s the write and the read-back
                // together may take up to 20 s.
                armStep("the parameter read-back");
                _motor.retrieveParameters(_guard.wrap([this](std::optional<int> readStatus) {
                    if (!accepted(readStatus, "the parameter read-back"))
                        return;
                    confirmAssignments();
                }));
            }));
            return;
        case CommandKind::paramsReset:
            _motor.stopStatusChecker();
            armStep("the parameter reset");
            // There are no given values to compare with here, so a reset counts as done once it
            // and the read-back have both been answered with status 0.
            _motor.resetParameters(_guard.wrap([this](std::optional<int> status) {
                if (!accepted(status, "the parameter reset"))
                    return;
                armStep("the parameter read-back");
                _motor.retrieveParameters(_guard.wrap([this](std::optional<int> readStatus) {
                    if (!accepted(readStatus, "the parameter read-back"))
                        return;
                    printDone("parameters reset to the drive's defaults");
                    finish(kExitOk);
                }));
            }));
            return;
        default:
            return;
    }
}

// Compares each assignment with what the read-back brought and stops at the first mismatch. Output
// is collected until all have matched, so a failure never follows a list of seemingly confirmed
// values.
void CliRunner::confirmAssignments() {
    std::string text;
    std::vector<std::pair<std::string, Number>> values;
    for (const ParamAssignment& a : _options.command.assignments) {
        // The pointer is null when the drive sent no such parameter, which is reported as
        // "nothing". The comparison allows for the drive's precision, because 0.1 as a 32-bit
        // float comes back as about 0.1000000015.
        const Number* now = _motor.driveParameters().find(a.id);
        // A real travels as a 32-bit float: it reads back as the float nearest to it.
        if (!now || !sameAtDrivePrecision(a.id, a.value, *now)) {
            finish(kExitFailed, "parameter " + a.name + " reads back as " +
                                    (now ? formatNumber(*now) : std::string("nothing")) + ", not " +
                                    formatNumber(a.value));
            return;
        }
        text += a.name + " = " + formatNumber(*now) + "\n";
        values.emplace_back(a.name, *now);
    }
    // The printed values are those read back, not those typed.
    printOut(_options.json ? jsonConfirmedValues(values) : text);
    finish(kExitOk);
}

void CliRunner::printParameters() {
    std::string out;
    if (_options.json) {
        out = jsonParameters(_motor.driveParameters());
    } else {
        for (const auto& [id, value] : _motor.driveParameters()) {
            char line[96];
            // Only the id and the name go through the fixed buffer; the value is appended to a
            // string, so its length does not matter.
            std::snprintf(line, sizeof line, "%3d  %-31s ", id, paramName(id).c_str());
            out += line + formatNumber(value) + "\n";
        }
    }
    printOut(out);
}

// Writes the values read after the connection, replacing a file already at the path. Folders are
// created only for the default path; one named by the user has to exist. --json changes the file's
// content as well as what is printed.
void CliRunner::exportParameters() {
    std::string path = _options.command.file;
    if (path.empty()) {
        auto documents = _desktop.documentsFolder();
        if (!documents) {
            finish(kExitFailed, "no documents folder for the parameters file");
            return;
        }
        path = joinPath(*documents, {"Rovanta", "parameters.json"});
        // The error code is not looked at: if the folder could not be made, opening the file fails
        // and the check after close() reports it.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (_options.json ? parameterJsonText(_motor.driveParameters())
                          : _motor.driveParameters().toText());
    // Closed before the test, because buffered data is written out only now and a full disk may
    // not show until then.
    out.close();
    if (!out) {
        finish(kExitFailed, "cannot write the parameters file " + path);
        return;
    }
    DebugLogger::i("Parameters file written(" + path + ")");
    printOut(_options.json ? jsonFileWritten(path) : path + "\n");
    finish(kExitOk);
}

// A position ramp can pass through here twice: first to set up the data log, then again from
// onDataLog() once a record has brought the position. Speed and torque ramps send their command on
// the first pass.
void CliRunner::runRamp() {
    const Command& c = _options.command;
    const RampKind kind = c.kind == CommandKind::rampSpeed    ? RampKind::speed
                          : c.kind == CommandKind::rampTorque ? RampKind::torque
                                                              : RampKind::position;
    // Checked again once the position's turn is known.
    if (rampRefused(_motor.rampCheck(kind, c.target, c.durationMs)))
        return;
    // On the second pass _lastData is no longer 0, so the ramp goes on to be sent instead of
    // configuring the data log again.
    if (c.kind == CommandKind::rampPosition && !_waitingPosition && _lastData == 0) {
        // The position target lies within the shaft's present turn, which only the data log's
        // position tells: configure it and wait for a record that holds the position.
        armStep("the data-log configuration");
        // Set before the request goes out, so that finish() stops the data log even when the
        // answer is lost.
        _dataLogStarted = true;
        _motor.configDataLog(defaultSignalIds(), _guard.wrap([this](std::optional<int> status) {
            if (!accepted(status, "the data-log configuration"))
                return;
            _waitingPosition = true;
            armStep("the shaft position from the data log");
        }));
        return;
    }
    std::string what;
    auto done = _guard.wrap([this](std::optional<int> status) {
        if (!accepted(status, "the ramp"))
            return;
        // Success means that the drive took the ramp; the command does not wait for the target to
        // be reached.
        printDone("ramp accepted");
        finish(kExitOk);
    });
    switch (c.kind) {
        case CommandKind::rampSpeed:
            armStep("the speed ramp");
            _motor.execSpeedRamp(c.target, c.durationMs, done);
            break;
        case CommandKind::rampTorque:
            armStep("the torque ramp");
            _motor.execTorqueRamp(c.target, c.durationMs, done);
            break;
        default:
            armStep("the position ramp");
            _motor.execPositionRamp(c.target, c.durationMs, done);
            break;
    }
}

// The data log is configured before the motor is started, so a drive that refuses the log ends the
// command with the motor untouched.
void CliRunner::runRecord() {
    const Command& c = _options.command;
    armStep("the data-log configuration");
    _dataLogStarted = true;
    _motor.configDataLog(c.signalIds, _guard.wrap([this](std::optional<int> status) {
        if (!accepted(status, "the data-log configuration"))
            return;
        if (!_options.command.startMotor) {
            recordingStarted();
            return;
        }
        armStep("the start command");
        // Set before the request: an interrupt or a lost answer must still lead to a stop. A
        // refusal clears it, as nothing then has to be stopped.
        _stopNeeded = true;
        _motor.startMotor(_guard.wrap([this](std::optional<int> startStatus) {
            if (startStatus && *startStatus != 0)
                _stopNeeded = false;
            if (!accepted(startStatus, "the start command"))
                return;
            recordingStarted();
        }));
    }));
}

void CliRunner::recordingStarted() {
    _recording = true;
    _recordingBegun = true;
    // The watchdog measures silence from this moment and not from records that came while the
    // motor was being started.
    _lastData = _loop.now();
    // The recording's length in microseconds: 2.5 s gives 2500000.
    const Micros length = static_cast<Micros>(std::llround(_options.command.seconds * 1e6));
    _recordTimer.start(_loop, length, [this] { endRecording(); });
    // A drive that stops streaming ends the recording as failed after the time-out.
    const Micros period = std::max<Micros>(timeout() / 4, 10 * kMillis);
    // Checked four times per time-out: with 10 s every 2.5 s, so silence ends the command at the
    // first check after 10 s. The floor of 10 ms keeps a tiny time-out from flooding the loop.
    _dataWatchdog.startPeriodic(_loop, period, [this] {
        if (!_recording)
            return;
        if (_loop.now() - _lastData > timeout()) {
            finish(kExitFailed, "the drive sent no data log for " + timeoutText() + " (" +
                                    std::to_string(_recordingFile->rows()) + " rows written to " +
                                    _options.command.file + ")");
        }
    });
}

void CliRunner::endRecording() {
    // Cleared first, so rows that stream in while the motor is being stopped are not added and the
    // reported count matches the recording. The watchdog goes too, as silence no longer matters.
    _recording = false;
    _dataWatchdog.cancel();
    auto report = [this] {
        const std::string& file = _options.command.file;
        const long long rows = _recordingFile->rows();
        printOut(_options.json ? jsonRecordingWritten(file, rows)
                               : std::to_string(rows) + " rows written to " + file + "\n");
    };
    // The flag is still set only if this command started the motor; it must then be stopped before
    // the recording is reported as done. finish() stops the data log in both cases.
    if (!_stopNeeded) {
        report();
        finish(kExitOk);
        return;
    }
    armStep("the stop command");
    _motor.stopMotor(_guard.wrap([this, report](std::optional<int> status) {
        // Cleared whatever the answer, so finish() does not send a second stop after this one.
        _stopNeeded = false;
        if (!accepted(status, "the stop command"))
            return;
        report();
        finish(kExitOk);
    }));
}

// Starts the update, either after the backup or straight away, also for a drive that may be
// waiting in its bootloader. The probe is cancelled so that it cannot begin a second update.
void CliRunner::runFlash() {
    _probeTimer.cancel();
    _progress.emplace(stderr, ::isatty(STDERR_FILENO) == 1, _options.command.verify);
    _notifier.setProgressShownElsewhere(true);
    // The update's warnings (the link that is not connected while a waiting bootloader is sought,
    // the failure) are said once, by the command's final message.
    _notifier.setWarningsMuted(true);
    // Each progress figure and message arms this again, so the time-out limits the silence between
    // signs of life and not the length of the whole update.
    armStep("the firmware update");
    auto onProgress = _guard.wrap([this](double percent) {
        if (_phase == Phase::done)
            return;
        armStep("the firmware update");
        _progress->progress(percent);
    });
    auto onMessage = _guard.wrap([this](const std::string& message) {
        if (_phase == Phase::done)
            return;
        armStep("the firmware update");
        _progress->message(message);
    });
    auto onDone = _guard.wrap([this](bool ok) {
        disarmStep();
        // The bar's line is closed before a result or failure is printed below it.
        _progress->end();
        const FirmwareUpdater& updater = std::as_const(_motor).link().firmwareUpdater();
        // No firmware had answered and the updater cannot tell that a bootloader was there either,
        // so this counts as a missing link and not as a failed update.
        if (!ok && _lookingForBootloader &&
            updater.driveLeft() == FirmwareUpdater::DriveLeft::maybeInBootloader) {
            finish(kExitNoLink, noLinkText() + "; no bootloader answered its sync byte either");
            return;
        }
        if (!ok) {
            std::string message = "the firmware update failed";
            if (!updater.lastFailure().empty())
                message += ": " + updater.lastFailure();
            if (const std::string hint = strandedHint(); !hint.empty())
                message += "; " + hint;
            finish(kExitFailed, message);
            return;
        }
        afterFlash();
    });
    // The updater reports through these callbacks; `onDone` leads on to afterFlash() or to the
    // failure message.
    _motor.updateFirmware(
        _options.command.file, std::move(onProgress), std::move(onMessage), std::move(onDone),
        FirmwareUpdateOptions{.verify = _options.command.verify, .fast = _options.command.fast});
}

void CliRunner::lookForBootloader() {
    // The link timer has to go, or it would end the command in the middle of an update. With the
    // phase at `working`, a link that comes up late is ignored by onConnected().
    _linkTimer.cancel();
    _phase = Phase::working;
    _lookingForBootloader = true;
    std::fprintf(stderr,
                 "rovanta-cli: no answer from the drive's firmware; looking for a drive that waits "
                 "in its bootloader\n");
    std::fflush(stderr);
    // Taken before the flash so that the restarted drive can be compared with it; there is no
    // firmware to read the current values from.
    takeNewestBackup();
    runFlash();
    // The synchronisation bounds itself (three attempts of 500 ms), which may take longer than a
    // short time-out; every answer after it re-arms the step again.
    disarmStep();
}

// Says how to recover a drive that a failed or interrupted update left outside its firmware. The
// result is empty when the firmware still runs, so callers test it before joining it to their
// message.
std::string CliRunner::strandedHint() const {
    const std::string again = "run the same flash command again to recover it";
    switch (std::as_const(_motor).link().firmwareUpdater().driveLeft()) {
        case FirmwareUpdater::DriveLeft::inFirmware:
            return {};
        case FirmwareUpdater::DriveLeft::maybeInBootloader:
            return "the drive may wait in its bootloader: " + again;
        case FirmwareUpdater::DriveLeft::inBootloader:
            return "the drive waits in its bootloader, its firmware untouched: " + again;
        case FirmwareUpdater::DriveLeft::inBootloaderErased:
            return "the drive waits in its bootloader with its flash erased or partly written: " +
                   again;
    }
    // Needed for a value outside the enumerators; with no default case, a compiler can warn when a
    // new enumerator is left out.
    return {};
}

// --- output ---

void CliRunner::printStatus() {
    // Gathers the figures once, so the JSON and the text form show the same values.
    const CBLocalizations& texts = _texts;
    // A register the poll did not bring counts as 0.
    const RuntimeStatus status = RuntimeStatus::of(_motor);
    StatusFigures f;
    f.state = status.motorState.value_or(0);
    f.stateName = motorStateText(texts, static_cast<double>(f.state));
    f.fault = faultCode(status.faultFlags.value_or(0));
    f.faultName = faultText(texts, f.fault);
    f.busVoltage = status.busVoltage.value_or(0.0);
    const RuntimeStatus::Temperatures temperatures =
        status.temperatures.value_or(RuntimeStatus::Temperatures{});
    f.tempHigh = temperatures.high;
    f.tempLow = temperatures.low;
    // The fraction is cut, not rounded: 12.9 W shows as 12.
    f.power = static_cast<long long>(status.power.value_or(0.0));
    f.speedRef = Number{status.speedRef.value_or(0.0)};
    const MotorControlProtocol& link = std::as_const(_motor).link();

    if (_options.json) {
        printOut(
            jsonStatus(f, linkHealthJson(link.health, _loop.now(), link.activeTransportName())));
        return;
    }
    printOut("state:       " + std::to_string(f.state) + " " + f.stateName + "\n" +
             "fault:       " + std::to_string(f.fault) + " " + f.faultName + "\n" +
             "bus voltage: " + formatReal(f.busVoltage) + " V\n" +
             "temperature: " + std::to_string(f.tempHigh) + " °C, " + std::to_string(f.tempLow) +
             " °C\n" + "power:       " + std::to_string(f.power) + " W\n" +
             "speed ref:   " + formatNumber(f.speedRef) + " rpm\n" +
             linkHealthText(link.health, _loop.now(), link.activeTransportName()));
}

// Under --json the text is dropped for the plain success object. An empty text prints nothing
// otherwise, which suits callers that have already reported their result.
void CliRunner::printDone(const std::string& text) {
    if (_options.json)
        printOut(jsonDone());
    else if (!text.empty())
        printOut(text + "\n");
}

// --- the end ---

void CliRunner::finish(int status, const std::string& message) {
    // The first ending wins: a late time-out or answer cannot replace the status or the message
    // already chosen.
    if (_phase == Phase::done || _phase == Phase::ending)
        return;
    // For params diff, 1 says that values differ; a drive that sent no parameters is told apart.
    if (_options.command.kind == CommandKind::paramsDiff && status == kExitFailed)
        status = kExitNoLink;
    // All waits of the command stop here; only _endTimer, started below, runs during the ending.
    disarmStep();
    _recording = false;
    _linkTimer.cancel();
    _probeTimer.cancel();
    _recordTimer.cancel();
    _effectPoll.cancel();
    _dataWatchdog.cancel();
    _keepTimer.cancel();
    // A stop can reach the drive only over a live link. Without one the command ends at once
    // instead of waiting out the time-out.
    const bool stopMotor = _stopNeeded && _motor.isConnected();
    const bool stopDataLog = _dataLogStarted && _motor.isConnected();
    if (!stopMotor && !stopDataLog) {
        finalExit(status, message);
        return;
    }
    // This command started the motor or the data log: stop what it started, for at most the
    // time-out, the motor first.
    _phase = Phase::ending;
    // Both flags are already held in the local values above, so the stops are asked for once.
    _stopNeeded = false;
    _dataLogStarted = false;
    // Kept because the message may be cleared from `pending` below, while the JSON failure object
    // still needs it.
    _endMessage = message;
    std::string pending = message;
    if (stopMotor && !message.empty()) {
        std::fprintf(stderr, "rovanta-cli: %s; stopping the motor\n", message.c_str());
        std::fflush(stderr);
        pending.clear();  // said already
    }
    // The drive's answers and _endTimer race to finish the command; the shared flag lets only the
    // first of them call finalExit().
    auto end = std::make_shared<bool>(false);
    // Trouble while stopping is added to the message but leaves the exit status as it was: an
    // interrupted command still returns 130, with text such as "interrupted; the drive did not
    // stop its data log".
    auto complete = _guard.wrap([this, end, status, pending](const std::string& trouble) {
        if (*end)
            return;
        *end = true;
        std::string text = pending;
        if (!trouble.empty())
            text += (text.empty() ? "" : "; ") + trouble;
        finalExit(status, text);
    });
    // One time-out spans both stops, so the ending does not take twice as long when both are
    // needed.
    _endTimer.start(_loop, timeout(), [this, complete, stopMotor] {
        complete(std::string("the drive did not confirm ") +
                 (stopMotor ? "the stop command" : "that its data log stopped") + " within " +
                 timeoutText());
    });
    auto stopLogThen = [this, stopDataLog, complete](const std::string& trouble) {
        if (!stopDataLog) {
            complete(trouble);
            return;
        }
        // A problem with the motor's stop outranks one with the data log: `trouble`, when present,
        // is what gets reported.
        _motor.stopDataLog([complete, trouble](std::optional<int> logStatus) {
            if (trouble.empty() && (!logStatus || *logStatus != 0))
                complete("the drive did not stop its data log");
            else
                complete(trouble);
        });
    };
    if (!stopMotor) {
        stopLogThen({});
        return;
    }
    // The data log is stopped from this answer, one request after the other, and also when the
    // motor's stop was refused or went unanswered.
    _motor.stopMotor([stopLogThen](std::optional<int> stopStatus) {
        stopLogThen(!stopStatus || *stopStatus != 0 ? "the drive did not accept the stop command"
                                                    : "");
    });
}

// The single way out, reached directly by start(), diffParameterFile() and a second interrupt, and
// otherwise through finish(). Setting the phase first makes a repeated call return without effect.
void CliRunner::finalExit(int status, const std::string& message) {
    if (_phase == Phase::done)
        return;
    _phase = Phase::done;
    disarmStep();
    _endTimer.cancel();
    _probeTimer.cancel();
    // The notifier is shared, so the muting and the progress setting made by runFlash() are taken
    // back for whatever is reported after the command.
    _notifier.setProgressShownElsewhere(false);
    _notifier.setWarningsMuted(false);
    if (!message.empty()) {
        std::fprintf(stderr, "rovanta-cli: %s\n", message.c_str());
        std::fflush(stderr);
    }
    // Under --json a failure is an object too, with what standard error says.
    if (_options.json && status != kExitOk) {
        // When the reason was already printed together with "stopping the motor", `message` may be
        // empty; the saved one then fills the JSON object.
        const std::string& why = !message.empty() ? message : _endMessage;
        if (!why.empty())
            printOut(jsonFailure(why));
    }
    // Called last, after all output is flushed, so the callback may end the program.
    if (_exit)
        _exit(status);
}

}  // namespace rovanta::cli
