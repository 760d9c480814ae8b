#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "cli_options.h"
#include "cli_progress.h"
#include "cli_recording.h"
#include "console_notifier.h"
#include "motor/motor.h"
#include "motor/parameters.h"
#include "motor/step_run.h"

namespace rovanta {

class DesktopServices;

namespace cli {

// Runs one command of the command line against the drive through the Motor: waits for the link,
// then for what the command needs (the parameters, the first runtime poll, the data log), sends
// its commands one after another and prints the outcome. Every wait is bounded by the time-out;
// the outcome is handed to `exit` exactly once, with the exit status.
//
// Lives on the event loop's thread, with the Motor; listens to four of the Motor's events. The
// loop, the texts, the store, the Motor, the notifier and the desktop services must outlive it.
class CliRunner {
public:
    using Exit = std::function<void(int status)>;

    // `texts` speak the command line's language; `prefs` (may be null) holds the chosen serial
    // port.
    CliRunner(EventLoop& loop, const CBLocalizations& texts, PreferencesStore* prefs, Motor& motor,
              ConsoleNotifier& notifier, DesktopServices& desktop, CliOptions options, Exit exit);
    ~CliRunner();
    CliRunner(const CliRunner&) = delete;
    CliRunner& operator=(const CliRunner&) = delete;

    // Starts waiting for the link. A recording's file is made here, before anything is sent.
    void start();
    // Ctrl-C: ends the command, stopping the motor first if this command started it.
    void interrupt();

private:
    enum class Phase {
        idle,
        waitingLink,
        waitingParameters,
        waitingStatus,
        working,
        confirming,      // start or ack accepted: waiting for the status that shows its effect
        waitingRestart,  // flash done: waiting for the restarted drive's link
        restarted,       // ... and for its parameters
        ending,
        done
    };

    void onConnected();
    void onParametersRetrieved();
    void onRuntimeStatus();
    void onDataLog(const DataLogRecords& records);

    void runParametersCommand();
    void runSimpleCommand();
    void runRamp();
    void runRecord();
    void runFlash();
    // step (cli_step.cpp): waits for a runtime status that shows the motor's state, runs the
    // step, prints its numbers and keeps it as a recording.
    void runStep();
    void startStep();
    void stepEnded(const StepOutcome& outcome);
    // Ends the command once the drive has answered what the step's end sent.
    void endStepCommand(int status, const std::string& message);
    [[nodiscard]] std::string stepRecordingPath() const;
    // No firmware answered within the probe time: a drive left in its bootloader by an earlier
    // flash answers only the bootloader's sync, so the update is tried on it.
    void lookForBootloader();
    // Where a flash that ends early or failed has left the drive, and what brings it back; empty
    // while the drive still runs its firmware.
    [[nodiscard]] std::string strandedHint() const;
    // "no link to the drive within 3 s (UDP to 192.168.4.1:4001 from local port 4001)".
    [[nodiscard]] std::string noLinkText() const;
    void recordingStarted();
    void endRecording();
    void recordingFailed(const std::string& message);

    // The drive checks of cli_drive_checks.cpp.
    // Start and ack, once accepted: the drive's next status must show the motor running or the
    // fault gone, else the command ends with kExitNoEffect and says what the drive reports.
    void awaitEffect();
    void judgeEffect();
    // A ramp that does not fit its field, or (without --force) goes beyond the drive's maximum
    // speed or current or outside the present turn: ends the command and returns true.
    bool rampRefused(const RampCheck& check);
    // params set against the drive's values: a rated voltage outside the voltage limits. Ends the
    // command and returns true.
    bool assignmentsRefused();

    void printStatus();
    void printParameters();
    void exportParameters();
    void confirmAssignments();
    // params diff and params load (cli_params_files.cpp).
    void diffParameterFile();
    void loadParameterFile();
    // flash: the parameters kept across the update (cli_params_files.cpp). Before the update the
    // drive's parameters are saved as a backup file; after the restart they are compared with it
    // and, with --keep-params, restored from it.
    [[nodiscard]] bool backupWanted() const;
    void startBackup();
    void backUpThenFlash();
    // No firmware answered: the newest backup file stands for the drive's parameters.
    void takeNewestBackup();
    // The update succeeded: waits for the restarted drive, or ends when there is nothing to keep.
    void afterFlash();
    void compareAfterRestart();
    void restoreBackup();
    // Prints {"ok": true} under --json, else `text` (when not empty), on standard output.
    void printDone(const std::string& text);

    // Bounds the next answer: without it within the time-out the command fails naming `what`.
    void armStep(const std::string& what);
    void disarmStep();
    // The outcome of a drive command: true when accepted; otherwise ends the command.
    bool accepted(const std::optional<int>& status, const std::string& what);
    // Ends the command: stops the motor if this command left it running, closes the recording,
    // prints `message` on standard error and hands the status to `exit`.
    void finish(int status, const std::string& message = {});
    void finalExit(int status, const std::string& message);
    // "3 s" from the time-out.
    [[nodiscard]] std::string timeoutText() const;
    [[nodiscard]] Micros timeout() const;

    EventLoop& _loop;
    Motor& _motor;
    const CBLocalizations& _texts;
    PreferencesStore* _prefs;
    ConsoleNotifier& _notifier;
    DesktopServices& _desktop;
    CliOptions _options;
    Exit _exit;

    Phase _phase = Phase::idle;
    TimerHandle _linkTimer;
    TimerHandle _stepTimer;
    // The notifier's warning count when the present step began.
    std::size_t _stepWarnings = 0;
    TimerHandle _recordTimer;
    TimerHandle _dataWatchdog;
    TimerHandle _endTimer;  // bounds the stop of the motor while the command ends
    // The motor runs because of this command and must be stopped if the command ends early.
    bool _stopNeeded = false;
    bool _waitingPosition = false;

    // The recording.
    std::unique_ptr<RecordingFile> _recordingFile;
    bool _recording = false;
    // Rows were wanted: a failure from now on is a failed write, not a file that cannot be made.
    bool _recordingBegun = false;
    Micros _lastData = 0;

    // When the drive accepted start or ack; the runtime poll that confirms the effect.
    Micros _acceptedAt = 0;
    TimerHandle _effectPoll;

    // The file of params diff and params load, read and checked before the link is sought.
    std::optional<ParameterMap> _parameterFile;

    // The firmware update's progress display.
    std::optional<ProgressDisplay> _progress;
    // flash: bounds the wait for the firmware's link before the bootloader is tried.
    TimerHandle _probeTimer;
    bool _lookingForBootloader = false;
    // flash: the drive's parameters before the update and the file they were saved to; the
    // bound of the backup read and of the wait for the restarted drive.
    std::optional<ParameterMap> _backup;
    std::string _backupPath;
    TimerHandle _keepTimer;

    // This command configured the drive's data log (record, the position ramp): it is stopped
    // again when the command ends, whichever way.
    bool _dataLogStarted = false;
    // The message the command ended with while the drive is being put back in order.
    std::string _endMessage;

    // The step and whether it waits for the runtime status that tells the motor's state.
    std::unique_ptr<StepRun> _stepRun;
    bool _waitingStepStatus = false;
    bool _stepInterrupted = false;
    TimerHandle _stepReturnTimer;

    // The Motor's events, heard while the runner lives.
    Signal<>::Connection _onConnected, _onParameters, _onRuntime;
    Signal<const DataLogRecords&>::Connection _onDataLog;
    // Answers of the drive may come after the runner has gone.
    LifeGuard _guard;
};

}  // namespace cli
}  // namespace rovanta
