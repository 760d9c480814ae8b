#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/lifetime.h"
#include "base/signal.h"
#include "motor/parameter_confirm.h"
#include "motor/parameter_file.h"
#include "motor/parameters.h"

namespace rovanta {

class DesktopServices;
class EventLoop;
class Motor;

// Keeps the drive's configuration across a firmware update: new firmware may start from its
// default parameters, and the operator's configuration would be gone without a word. Before the
// update the parameters are read from the drive and saved as a backup in the history of
// parameter sets; once the restarted drive is linked again and its parameters are read, they are
// compared with the backup, and restored from it on request (written, read back, confirmed).
//
// Event loop thread. The Motor must outlive the keeper; a keeper that goes first calls nothing.
class ParameterKeeper {
public:
    // `loop` gives the backup's time stamp, `desktop` the documents folder it is saved under.
    ParameterKeeper(Motor& motor, EventLoop& loop, DesktopServices& desktop);
    ParameterKeeper(const ParameterKeeper&) = delete;
    ParameterKeeper& operator=(const ParameterKeeper&) = delete;

    struct Backup {
        // The drive's parameters, read now; nothing when the read failed (`error` says why).
        std::optional<ParameterMap> values;
        std::string path;   // the backup file; empty when it could not be written
        std::string error;  // why there is no backup ("no answer", "status 5", "cannot write ...")
        [[nodiscard]] bool ok() const { return values.has_value() && !path.empty(); }
    };
    // Reads the drive's parameters and saves them as a backup file under the documents folder.
    // `done` is called once.
    void backUp(std::function<void(const Backup&)> done);

    // Takes a set as the backup without reading the drive (one read before, or a file).
    void useBackup(ParameterMap values, std::string path);
    [[nodiscard]] const std::optional<ParameterMap>& backup() const { return _backup; }
    [[nodiscard]] const std::string& backupPath() const { return _backupPath; }

    // Waits for the drive to come back on a new link and for its parameters; then `back` hears
    // how they differ from the backup (in map order, `drive` the drive's value, `file` the
    // backup's; empty when the drive kept them all). Once.
    void watchRestart(std::function<void(const std::vector<ParameterDifference>&)> back);

    // Writes the backup to the drive, reads it back and confirms each value.
    void restore(std::function<void(const WriteConfirmation&)> done);

private:
    Motor& _motor;
    EventLoop& _loop;
    DesktopServices& _desktop;
    std::optional<ParameterMap> _backup;
    std::string _backupPath;
    bool _newLink = false;
    std::function<void(const std::vector<ParameterDifference>&)> _back;
    Signal<>::Connection _onConnected, _onParameters;
    LifeGuard _guard;
};

}  // namespace rovanta
