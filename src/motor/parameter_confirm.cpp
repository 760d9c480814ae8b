/*
 * Writes parameters to the drive, reads them back and sorts every written value into confirmed,
 * differing or not read. The free functions compare maps and summarise the result, while
 * Motor::writeAndConfirm runs the asynchronous part: hold the status checker, write, read back,
 * finish. Its callbacks and its timeout share one Run record, and whichever reaches `finish` first
 * closes it; those that come later find it finished and do nothing.
 */
#include "motor/parameter_confirm.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "motor/motor.h"
#include "motor/parameter_file.h"
#include "records/debug_logger.h"

namespace rovanta {

ParameterCheck checkParameter(int id, const Number& written,
                              const std::optional<Number>& readBack) {
    ParameterCheck check{id, written, readBack, ConfirmState::notRead};
    if (readBack)
        check.state = sameAtDrivePrecision(id, written, *readBack) ? ConfirmState::confirmed
                                                                   : ConfirmState::differs;
    return check;
}

std::vector<ParameterCheck> checkParameters(const ParameterMap& written,
                                            const std::optional<ParameterMap>& readBack) {
    std::vector<ParameterCheck> checks;
    checks.reserve(written.size());
    for (const auto& [id, value] : written) {
        std::optional<Number> drive;
        // A read-back that failed as a whole and one that merely lacks this id both leave `drive`
        // empty, which checkParameter reports as notRead.
        if (readBack) {
            if (const Number* v = readBack->find(id))
                drive = *v;
        }
        checks.push_back(checkParameter(id, value, drive));
    }
    return checks;
}

std::vector<ParameterCheck> checksIn(const std::vector<ParameterCheck>& checks,
                                     ConfirmState state) {
    std::vector<ParameterCheck> out;
    std::copy_if(checks.begin(), checks.end(), std::back_inserter(out),
                 [state](const ParameterCheck& c) { return c.state == state; });
    return out;
}

std::string unconfirmedNames(const std::vector<ParameterCheck>& checks) {
    std::string names;
    for (const ParameterCheck& c : checks) {
        if (c.state == ConfirmState::confirmed)
            continue;
        names += (names.empty() ? "" : ", ") + paramName(c.id);
    }
    return names;
}

std::size_t WriteConfirmation::count(ConfirmState state) const {
    return static_cast<std::size_t>(
        std::count_if(checks.begin(), checks.end(),
                      [state](const ParameterCheck& c) { return c.state == state; }));
}

bool WriteConfirmation::allConfirmed() const {
    // Without the test for empty checks, an outcome in which nothing was compared would pass, as
    // the counts would be 0 == 0.
    return written() && readStatus == 0 && !checks.empty() &&
           count(ConfirmState::confirmed) == checks.size();
}

void writeAndConfirm(Motor& motor, const ParameterMap& values,
                     std::function<void(const WriteConfirmation&)> done) {
    motor.writeAndConfirm(values, std::move(done));
}

void Motor::writeAndConfirm(const ParameterMap& values,
                            std::function<void(const WriteConfirmation&)> done) {
    DebugLogger::d("writeAndConfirm()");
    struct Run {
        ParameterMap written;
        std::function<void(const WriteConfirmation&)> done;
        WriteConfirmation outcome;
        bool checkerWasRunning = false;
        bool finished = false;
        TimerId bound = 0;
    };
    // Shared because the timer, write and read callbacks run after this method has returned.
    auto run = std::make_shared<Run>();
    // The write sends the Motor's whole map, so the comparison must cover edits already pending
    // there too. `values` is laid over them: a pending 1 with a 2 in `values` is checked as 2.
    run->written = editedParameters();
    for (const auto& [id, value] : values) run->written.set(id, value);
    run->done = std::move(done);
    // Noted before stopStatusChecker() below, so that `finish` restarts the checker only if it was
    // running.
    run->checkerWasRunning = statusCheckerRunning();

    // `readBack`: the drive's values, or nothing when the read-back brought none.
    auto finish = [this, run](const std::optional<ParameterMap>& readBack) {
        if (run->finished)
            return;
        run->finished = true;
        // When the timeout itself led here, its callback has already set `bound` to 0, so the id
        // of a timer that has fired is not cancelled.
        _loop.cancel(run->bound);
        if (run->checkerWasRunning) {
            // The next tick re-synchronises, as after every write; after a failed read-back it
            // also puts the drive's values in place of the written ones.
            _synced = false;
            startStatusChecker();
        }
        WriteConfirmation& o = run->outcome;
        o.checks = checkParameters(run->written, readBack);
        const std::size_t confirmed = o.count(ConfirmState::confirmed);
        if (o.allConfirmed()) {
            DebugLogger::i("writeAndConfirm()=" + std::to_string(confirmed) + " confirmed");
        } else {
            DebugLogger::w([&] {
                std::string text =
                    "writeAndConfirm() " + std::to_string(confirmed) + " confirmed, write " +
                    (o.writeStatus ? std::to_string(*o.writeStatus) : "timeout") + ", read-back " +
                    (o.readStatus ? std::to_string(*o.readStatus) : "none");
                for (const ParameterCheck& c : o.checks) {
                    // This state arises only from a value that was read back, so `drive` can be
                    // dereferenced.
                    if (c.state == ConfirmState::differs)
                        text += ", " + paramName(c.id) + ": " + formatNumber(*c.drive) + " not " +
                                formatNumber(c.written);
                }
                if (const std::size_t unread = o.count(ConfirmState::notRead); unread > 0)
                    text += ", " + std::to_string(unread) + " not read";
                return text;
            });
        }
        // Taking the callback out of Run frees what it captured once the report is made, even
        // while a late answer still holds Run.
        auto report = std::move(run->done);
        if (report)
            report(o);
    };

    stopStatusChecker();
    // Started before the write goes out, so that `bound` is already set should writeEdits answer
    // within its own call.
    run->bound = _loop.startTimer(kWriteConfirmTimeout, _guard.wrap([run, finish] {
        run->bound = 0;
        finish(std::nullopt);
    }));
    for (const auto& [id, value] : values) editParameter(id, value);
    // The caller ends with its own word on the outcome: no toast for the write alone.
    writeEdits(_guard.wrap([this, run, finish](std::optional<int> status) {
        // After a timeout the outcome has been reported: a late answer must neither change it nor
        // send another read.
        if (run->finished)
            return;
        run->outcome.writeStatus = status;
        // The status alone does not end the run: if the link is up again by now, the read-back
        // still goes out.
        if (status == mcp::kNotConnected && !isConnected()) {
            finish(std::nullopt);  // nothing was sent, and no read-back can be
            return;
        }
        retrieveParameters(_guard.wrap([this, run, finish](std::optional<int> readStatus) {
            if (run->finished)
                return;
            run->outcome.readStatus = readStatus;
            // An empty status is unequal to 0 too, so a read that timed out ends here like a
            // refused one.
            if (readStatus != 0) {
                finish(std::nullopt);
                return;
            }
            finish(_driveParameters);
        }));
    }),
               false);
}

}  // namespace rovanta
