// The Motor's load of a whole parameter set: written, read back and confirmed value by value.

#include <memory>
#include <string>
#include <utility>

#include "base/text_forms.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

namespace rovanta {

// Runs as a chain: values become pending edits, writeEdits sends them, retrieveParameters reads
// them back, and the drive's answer is compared with the given set. `finish` is the single exit,
// reached by failure, success or the timer, whichever comes first.
void Motor::loadParameters(const ParameterMap& values,
                           std::function<void(const ParameterLoadOutcome&)> done) {
    DebugLogger::d("loadParameters()");
    using Result = ParameterLoadOutcome::Result;
    struct Load {
        ParameterMap values;
        std::function<void(const ParameterLoadOutcome&)> done;
        bool checkerWasRunning = false;
        bool written = false;  // the drive accepted the write
        bool finished = false;
        TimerId bound = 0;
    };
    auto load = std::make_shared<Load>();
    // A copy, because the comparison happens long after the caller's reference may have ended.
    load->values = values;
    load->done = std::move(done);
    // Must be noted before stopStatusChecker below, or the checker would not be started again.
    load->checkerWasRunning = statusCheckerRunning();

    auto finish = [this, load](ParameterLoadOutcome outcome) {
        if (load->finished)
            return;
        // Set before anything else, so a late reply or a second call cannot report twice.
        load->finished = true;
        _loop.cancel(load->bound);
        if (load->checkerWasRunning) {
            // The next tick re-synchronises: after an accepted write as after every one (the
            // data-log configuration goes again too), and after a failed one so that the set shows
            // the drive's values again instead of the file's.
            _synced = false;
            startStatusChecker();
        }
        if (outcome.ok()) {
            DebugLogger::i("loadParameters()=loaded");
        } else {
            DebugLogger::w([&] {
                std::string why = outcome.result == Result::writeFailed      ? "write failed"
                                  : outcome.result == Result::readBackFailed ? "read-back failed"
                                                                             : "read back differs";
                if (outcome.status)
                    why += ", status " + std::to_string(*outcome.status);
                for (const ParameterDifference& d : outcome.differences)
                    why += ", " + paramName(d.id) + ": " + formatNumber(d.drive) + " not " +
                           formatNumber(d.file);
                return "loadParameters() " + why;
            });
        }
        auto report = std::move(load->done);
        if (report)
            report(outcome);
    };

    // A status tick may read the parameters back, and takeDriveValue would then drop the edits
    // before they are written.
    stopStatusChecker();
    load->bound = _loop.startTimer(kParameterLoadTimeout, _guard.wrap([load, finish] {
        // The timer has fired, so its id is cleared before `finish` cancels what is left.
        load->bound = 0;
        finish({load->written ? Result::readBackFailed : Result::writeFailed, std::nullopt, {}});
    }));
    // Edits already pending for other ids stay and are written along with these.
    for (const auto& [id, value] : values) editParameter(id, value);
    writeEdits(_guard.wrap([this, load, finish](std::optional<int> status) {
        if (load->finished)
            return;
        if (!status || *status != 0) {
            finish({Result::writeFailed, status, {}});
            return;
        }
        // From here on a timeout counts as a failed read-back, not as a failed write.
        load->written = true;
        retrieveParameters(_guard.wrap([this, load, finish](std::optional<int> readStatus) {
            if (load->finished)
                return;
            if (!readStatus || *readStatus != 0) {
                finish({Result::readBackFailed, readStatus, {}});
                return;
            }
            // The read has just replaced _driveParameters with the drive's answer, so this
            // compares what the drive holds with what was asked.
            auto differences = diffParameters(_driveParameters, load->values);
            // Braced values are evaluated from left to right, so empty() is asked before the
            // differences are moved away.
            finish({differences.empty() ? Result::loaded : Result::readBackDiffers, std::nullopt,
                    std::move(differences)});
        }));
    }));
}

}  // namespace rovanta
