/*
 * Holds a copy of the drive's parameters through a firmware update, in three steps that the caller
 * starts. backUp or useBackup fills _backup, watchRestart compares it with the parameters read on
 * a new link, and restore writes it to the drive. The later steps need the first: without a backup
 * watchRestart reports nothing and restore answers with a default WriteConfirmation.
 */
#include "motor/parameter_keeper.h"

#include <utility>

#include "base/desktop_services.h"
#include "motor/motor.h"
#include "motor/parameter_history.h"
#include "records/debug_logger.h"

namespace rovanta {

ParameterKeeper::ParameterKeeper(Motor& motor, EventLoop& loop, DesktopServices& desktop)
    : _motor(motor), _loop(loop), _desktop(desktop) {}

void ParameterKeeper::backUp(std::function<void(const Backup&)> done) {
    DebugLogger::d("backUpParameters()");
    // The answer arrives later and uses `this`, so it goes through the guard, which keeps it from
    // running on a keeper that is gone.
    _motor.retrieveParameters(_guard.wrap([this,
                                           done = std::move(done)](std::optional<int> status) {
        Backup backup;
        // An empty optional is unequal to 0 as well, so a refusal and a missing answer both end
        // here: status 5 gives "status 5", no status gives "no answer".
        if (status != 0) {
            backup.error = status ? "status " + std::to_string(*status) : std::string("no answer");
            DebugLogger::w("backUpParameters() failed, " + backup.error);
            if (done)
                done(backup);
            return;
        }
        // Set before saving, so when the file cannot be written `done` still gets the values,
        // together with an error and an empty path.
        backup.values = _motor.driveParameters();
        const auto documents = _desktop.documentsFolder();
        const HistorySave save = documents ? saveParameterHistory(*documents, HistoryKind::backup,
                                                                  _loop.wallClock(), *backup.values)
                                           : HistorySave{{}, "no documents folder"};
        if (save.ok()) {
            backup.path = save.path;
            // Only a set that is on disk becomes the backup; a failed save leaves an earlier one
            // in place.
            useBackup(*backup.values, save.path);
            DebugLogger::i("Parameters backup written(" + save.path + ")");
        } else {
            backup.error = save.error;
            DebugLogger::w("backUpParameters() failed, " + save.error);
        }
        if (done)
            done(backup);
    }));
}

void ParameterKeeper::useBackup(ParameterMap values, std::string path) {
    _backup = std::move(values);
    _backupPath = std::move(path);
}

void ParameterKeeper::watchRestart(
    std::function<void(const std::vector<ParameterDifference>&)> back) {
    _back = std::move(back);
    // Cleared for each watch, so that a link made before this call does not count as the restart.
    _newLink = false;
    _onConnected = _motor.events.connected.connect([this] { _newLink = true; });
    // Both connections stay while the new link or the backup is lacking, so a backup set later
    // still takes part at the next read.
    _onParameters = _motor.events.parametersRetrieved.connect([this] {
        // A read on the old link, before the drive restarted, tells nothing of the new firmware.
        if (!_newLink || !_backup)
            return;
        _onConnected.disconnect();
        _onParameters.disconnect();
        const auto differences = diffParameters(_motor.driveParameters(), *_backup);
        DebugLogger::i("Parameters after the update: " + std::to_string(differences.size()) +
                       " differ from the backup(" + _backupPath + ")");
        // Moved to a local first, so `report` may call watchRestart again without replacing the
        // function that is running.
        auto report = std::move(_back);
        if (report)
            report(differences);
    });
}

void ParameterKeeper::restore(std::function<void(const WriteConfirmation&)> done) {
    if (!_backup) {
        // Here `done` runs before restore returns, so callers must be ready for it inside the
        // call.
        if (done)
            done(WriteConfirmation{});
        return;
    }
    _motor.writeAndConfirm(*_backup,
                           _guard.wrap([done = std::move(done)](const WriteConfirmation& o) {
                               if (done)
                                   done(o);
                           }));
}

}  // namespace rovanta
