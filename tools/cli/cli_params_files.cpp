// params diff and params load: a parameters file against the drive.

#include "cli_params_files.h"

#include <algorithm>
#include <cstdio>

#include "base/desktop_services.h"
#include "base/localizations.h"
#include "base/text_forms.h"
#include "cli_json.h"
#include "cli_runner.h"
#include "motor/parameter_confirm.h"
#include "motor/parameter_history.h"

namespace rovanta::cli {

namespace {

// The column layout of `params get`: the id, the name, then the values.
std::string lineStart(int id) {
    // The layout needs 3 + 2 + 31 + 1 = 37 characters, so 48 leaves some room. A longer name
    // pushes the values to the right, and snprintf cuts what does not fit instead of running past
    // the buffer.
    char start[48];
    std::snprintf(start, sizeof start, "%3d  %-31s ", id, paramName(id).c_str());
    return start;
}

// Flushed each time: stdout is block-buffered into a pipe or file, and the text must be out before
// the exit callback runs and must keep its place among the lines on standard error.
void printOut(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Notes go to standard error, so standard output under --json holds nothing but the object.
void printNote(const std::string& text) {
    std::fprintf(stderr, "rovanta-cli: %s\n", text.c_str());
    std::fflush(stderr);
}

// The restarted drive takes a while to be found again: the link notices the silence of the old
// one and shakes hands anew (about 7 s at worst).
constexpr Micros kRestartWaitAtLeast = 10 * kSeconds;

}  // namespace

// `values` is written only after the whole file has parsed, so a refusal leaves the caller's map
// as it was. A null `values` only checks the file.
std::optional<std::string> parameterFileRefusal(const std::string& path, ParameterMap* values) {
    ParameterFileParse parse = readParameterFile(path);
    if (!parse.ok()) {
        // The command line speaks English, as its other messages do.
        return "the parameters file " + path + ": " +
               parameterFileErrorText(CBLocalizations(false), *parse.error);
    }
    if (values)
        *values = std::move(*parse.values);
    return std::nullopt;
}

// Without --json an empty list gives an empty string, so equal sets print nothing and the exit
// status alone tells the result.
std::string parameterDiffText(const std::vector<ParameterDifference>& differences, bool json) {
    if (json)
        return jsonParameterDiff(differences);
    std::string out;
    for (const ParameterDifference& d : differences)
        out += lineStart(d.id) + "drive " + formatNumber(d.drive) + ", file " +
               formatNumber(d.file) + "\n";
    return out;
}

// In these differences `drive` is the value before the load and `file` the value now confirmed,
// hence "21 -> 14". When nothing changed, the closing line still appears, with "(0 changed)".
std::string parameterLoadText(const std::vector<ParameterDifference>& changed,
                              const std::string& file, bool json) {
    if (json)
        return jsonParameterLoad(changed);
    std::string out;
    for (const ParameterDifference& d : changed)
        out += lineStart(d.id) + formatNumber(d.drive) + " -> " + formatNumber(d.file) + "\n";
    return out + "parameters of " + file + " written, read back and confirmed (" +
           std::to_string(changed.size()) + " changed)\n";
}

// Runs once the drive's parameters have arrived; start() has already parsed the file into
// _parameterFile, before the link was waited for. Leaving by finalExit() skips the stopping done
// in finish(), which this command does not need, since it starts neither the motor nor the data
// log.
void CliRunner::diffParameterFile() {
    if (!_parameterFile) {
        finish(kExitUsage, "no parameters file");
        return;
    }
    const auto differences = diffParameters(_motor.driveParameters(), *_parameterFile);
    printOut(parameterDiffText(differences, _options.json));
    // Not through finish(): its failures are exit status 3 for this command, and 1 says "differ".
    finalExit(differences.empty() ? kExitOk : kExitFailed, {});
}

// The differences are taken before the load is sent and moved into the callback, because they
// describe the old values, which the drive no longer holds once the load is through.
void CliRunner::loadParameterFile() {
    if (!_parameterFile) {
        finish(kExitUsage, "no parameters file");
        return;
    }
    // What the load changes, against the values the drive just sent.
    auto changed = diffParameters(_motor.driveParameters(), *_parameterFile);
    // No re-synchronising read may take the load's place in the one reply slot of user commands.
    _motor.stopStatusChecker();
    // One time-out covers the write and the read-back together, since no stage of the load arms
    // the step again.
    armStep("the parameter load");
    _motor.loadParameters(*_parameterFile, _guard.wrap([this, changed = std::move(changed)](
                                                           const ParameterLoadOutcome& o) {
        // A time-out or Ctrl-C may have ended the command while the load was under way; a late
        // outcome must then neither print a result nor write to the history.
        if (_phase == Phase::ending || _phase == Phase::done)
            return;
        using Result = ParameterLoadOutcome::Result;
        // The two failures with a status go through accepted(), which words a missing status as
        // "no answer" and a non-zero one as a refusal, and ends the command with kExitFailed for
        // both.
        switch (o.result) {
            case Result::writeFailed:
                accepted(o.status, "the parameter write");
                return;
            case Result::readBackFailed:
                accepted(o.status, "the parameter read-back");
                return;
            case Result::readBackDiffers: {
                // Only the first difference is named. front() needs a non-empty list, so a
                // readBackDiffers outcome has to carry at least one difference.
                const ParameterDifference& d = o.differences.front();
                finish(kExitFailed, "parameter " + paramName(d.id) + " reads back as " +
                                        formatNumber(d.drive) + ", not " + formatNumber(d.file));
                return;
            }
            case Result::loaded:
                disarmStep();
                // What reached the drive is kept in the history of parameter sets.
                if (const auto documents = _desktop.documentsFolder()) {
                    // The history is a side record: the drive has already confirmed the values, so
                    // a failed save is logged as a warning and the command still ends with
                    // kExitOk. Without a documents folder the save is skipped.
                    const HistorySave save = saveParameterHistory(
                        *documents, HistoryKind::loaded, _loop.wallClock(), *_parameterFile);
                    if (save.ok())
                        DebugLogger::i("Parameters history written(" + save.path + ")");
                    else
                        DebugLogger::w("Parameters history not written, " + save.error);
                }
                // Printed before finish(), which can run the exit callback before it returns.
                printOut(parameterLoadText(changed, _options.command.file, _options.json));
                finish(kExitOk);
                return;
        }
    }));
}

namespace {

// "PolePairNum 21 (backup 14), CanBaudrate 5 (backup 10)": the drive's values after an update
// against the backup's.
std::string keptParametersText(const std::vector<ParameterDifference>& differences) {
    std::string text;
    // The backup is the second map given to diffParameters(), so `file` holds the backup's value
    // here although no file is being compared.
    for (const ParameterDifference& d : differences) {
        text += (text.empty() ? "" : ", ") + paramName(d.id) + " " + formatNumber(d.drive) +
                " (backup " + formatNumber(d.file) + ")";
    }
    return text;
}

// Words what a restore left unconfirmed: wrong values first, joined by commas, then the unread
// ones after a semicolon, as in "CanBaudrate reads back as 5, not 10; 2 not read back (A, B)". The
// result is empty when no check is in either state, which the caller allows for.
std::string unconfirmedRestoreText(const WriteConfirmation& outcome) {
    std::string text;
    // c.drive is dereferenced only in the `differs` state, the one in which a value was read to
    // compare with.
    for (const ParameterCheck& c : outcome.checks) {
        if (c.state == ConfirmState::differs)
            text += (text.empty() ? "" : ", ") + paramName(c.id) + " reads back as " +
                    formatNumber(*c.drive) + ", not " + formatNumber(c.written);
    }
    const auto unread = checksIn(outcome.checks, ConfirmState::notRead);
    if (!unread.empty()) {
        std::string names;
        for (const ParameterCheck& c : unread)
            names += (names.empty() ? "" : ", ") + paramName(c.id);
        text += (text.empty() ? "" : "; ") + std::to_string(unread.size()) + " not read back (" +
                names + ")";
    }
    return text;
}

}  // namespace

// Governs both sources of a backup: reading the parameters from a running drive, and taking the
// newest saved set for a drive in its bootloader.
bool CliRunner::backupWanted() const {
    return !_options.command.noBackup;
}

// The firmware has answered, so the search for a waiting bootloader is called off. The wait runs
// on _keepTimer rather than on armStep(), so that its message can say that nothing was flashed and
// name the way round. onParametersRetrieved() ends the wait by calling backUpThenFlash().
void CliRunner::startBackup() {
    _probeTimer.cancel();
    // The Motor reads the parameters right after the connection; they are the backup.
    _phase = Phase::waitingParameters;
    _keepTimer.start(_loop, timeout(), [this] {
        if (_phase != Phase::waitingParameters)
            return;
        finish(kExitFailed, "the drive's parameters could not be read within " + timeoutText() +
                                " for the backup; nothing was flashed (--no-backup flashes "
                                "without one)");
    });
}

// The backup must be on disk before the first step of the update, because a failure after that
// could leave the file as the only copy of the settings. Each failure here therefore ends the
// command with the drive untouched.
void CliRunner::backUpThenFlash() {
    _keepTimer.cancel();
    const auto documents = _desktop.documentsFolder();
    // A missing documents folder is turned into a failed HistorySave, so the one check below
    // handles both cases.
    const HistorySave save = documents
                                 ? saveParameterHistory(*documents, HistoryKind::backup,
                                                        _loop.wallClock(), _motor.driveParameters())
                                 : HistorySave{{}, "no documents folder"};
    if (!save.ok()) {
        finish(kExitFailed, "cannot save the parameters backup: " + save.error +
                                "; nothing was flashed (--no-backup flashes without one)");
        return;
    }
    // A copy is kept in memory, since driveParameters() will hold the restarted drive's values
    // when the two are compared.
    _backup = _motor.driveParameters();
    _backupPath = save.path;
    DebugLogger::i("Parameters backup written(" + save.path + ")");
    printNote("parameters saved to " + save.path);
    runFlash();
}

// Called when no firmware answers, so nothing can be read from the drive. The first readable entry
// of kind `backup` is taken, which relies on the history being listed newest first; loaded sets
// and unreadable files are passed over. Finding none does not stop the flash, but afterFlash()
// then fails if --keep-params was given.
void CliRunner::takeNewestBackup() {
    if (!backupWanted())
        return;
    const auto documents = _desktop.documentsFolder();
    if (documents) {
        for (const HistoryEntry& e : listParameterHistory(parameterHistoryFolder(*documents))) {
            if (e.kind != HistoryKind::backup)
                continue;
            ParameterFileParse parse = readParameterFile(e.path);
            if (!parse.ok())
                continue;
            _backup = std::move(*parse.values);
            _backupPath = e.path;
            printNote("no firmware answered to read the parameters from; the newest backup, " +
                      e.path + ", stands for them");
            return;
        }
    }
    printNote("no firmware answered to read the parameters from, and there is no backup");
}

// Decides what follows a successful update. With neither a backup nor --keep-params the command
// ends here; with a backup it waits for the restarted drive and compares; --keep-params without a
// backup is a failure, although the firmware itself is in place.
void CliRunner::afterFlash() {
    const std::string done =
        _options.command.verify ? "firmware updated and verified" : "firmware updated";
    if (!_backup && !_options.command.keepParams) {
        printDone(done);
        finish(kExitOk);
        return;
    }
    // Under --json the object is held back until the outcome is known, so that only one is
    // printed; the later printDone({}) calls supply it.
    if (!_options.json)
        printOut(done + "\n");
    if (!_backup) {
        finish(kExitFailed, "there is no backup of the parameters to restore");
        return;
    }
    // The drive restarts: the old link falls silent and the new one brings its parameters.
    _phase = Phase::waitingRestart;
    // A time-out of 3 s is raised to 10 s here, while one of 30 s stays 30 s.
    const Micros wait = std::max(timeout(), kRestartWaitAtLeast);
    // This one timer spans both the return of the link (waitingRestart) and the arrival of the
    // parameters (restarted); compareAfterRestart() cancels it.
    _keepTimer.start(_loop, wait, [this, wait] {
        if (_phase != Phase::waitingRestart && _phase != Phase::restarted)
            return;
        const std::string waited = formatReal(static_cast<double>(wait) / 1e6) + " s";
        // With --keep-params a promised restore did not happen, so the command fails. Without it
        // only the comparison is lost, and the update still counts as done.
        if (_options.command.keepParams) {
            finish(kExitNoLink, "the drive did not come back within " + waited +
                                    " of the update; its parameters were not restored (backup " +
                                    _backupPath + ")");
            return;
        }
        printNote("the drive did not come back within " + waited +
                  " of the update; its parameters were not compared with the backup " +
                  _backupPath);
        if (_options.json)
            printDone({});
        finish(kExitOk);
    });
}

// Reached from onParametersRetrieved() in the `restarted` phase. Moving to `working` keeps a
// further parameter event from starting a second comparison.
void CliRunner::compareAfterRestart() {
    _keepTimer.cancel();
    _phase = Phase::working;
    const auto differences = diffParameters(_motor.driveParameters(), *_backup);
    if (differences.empty()) {
        printNote("the drive kept its parameters: all " +
                  std::to_string(_motor.driveParameters().size()) + " match the backup " +
                  _backupPath);
        if (_options.json)
            printDone({});
        finish(kExitOk);
        return;
    }
    const std::string changed =
        std::to_string(differences.size()) +
        " parameters differ from the backup after the update: " + keptParametersText(differences);
    // Without --keep-params changed values are reported, not treated as a failure, and the note
    // gives the command that restores them.
    if (!_options.command.keepParams) {
        printNote(changed + "; rovanta-cli params load " + _backupPath + " restores them");
        if (_options.json)
            printDone({});
        finish(kExitOk);
        return;
    }
    printNote(changed + "; restoring them from " + _backupPath);
    restoreBackup();
}

void CliRunner::restoreBackup() {
    // No re-synchronising read may take the restore's place in the one reply slot.
    _motor.stopStatusChecker();
    // One call writes the whole backup and reads it back; the outcome holds a check for each
    // parameter as well as the status of the write.
    _motor.writeAndConfirm(*_backup, _guard.wrap([this](const WriteConfirmation& o) {
        if (_phase == Phase::ending || _phase == Phase::done)
            return;
        if (!o.allConfirmed()) {
            std::string why = unconfirmedRestoreText(o);
            // An empty optional also compares unequal to 0, so this branch takes both a refused
            // and an unanswered write. After a status of 0 the text from the checks stands alone.
            if (o.writeStatus != 0)
                why = (o.writeStatus ? "the drive refused the write (status " +
                                           std::to_string(*o.writeStatus) + ")"
                                     : std::string("the write went unanswered")) +
                      (why.empty() ? "" : "; " + why);
            finish(kExitFailed, "the parameters of the backup " + _backupPath +
                                    " were not all restored: " + why);
            return;
        }
        printNote("all " + std::to_string(o.checks.size()) +
                  " parameters of the backup restored and confirmed");
        if (_options.json)
            printDone({});
        finish(kExitOk);
    }));
}

}  // namespace rovanta::cli
