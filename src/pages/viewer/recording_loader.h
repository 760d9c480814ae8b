#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "pages/viewer/recording_traces.h"
#include "records/data_logger.h"

namespace rovanta {

// Opens recordings away from the event loop: the file is read and its lines prepared on a file
// job (a background thread in the program), and only the outcome comes back to the loop, so the
// window stays responsive however long the file. One recording at a time: a new load abandons the
// one before, whose outcome is then never told. Loop thread only.
class RecordingLoader {
public:
    // The share of the work done, from 0 to 1.
    using Progress = std::function<void(double done)>;
    // The lines drawn from the recording, or null and why the file was refused.
    using Done = std::function<void(std::shared_ptr<const RecordingTraces> traces,
                                    const std::string& error)>;

    // `loop` must outlive the loader. Without a job queue the loader makes its own thread.
    explicit RecordingLoader(EventLoop& loop, std::unique_ptr<FileJobQueue> jobs = nullptr);
    // Abandons a load in progress; waits only for the reader's current piece.
    ~RecordingLoader();
    RecordingLoader(const RecordingLoader&) = delete;
    RecordingLoader& operator=(const RecordingLoader&) = delete;

    // Starts reading `path`; `progress` and `done` are called on the loop.
    void load(const std::string& path, Progress progress, Done done);
    // Abandons the load in progress, if any; nothing more is told of it.
    void cancel();
    [[nodiscard]] bool loading() const { return _loading; }

private:
    EventLoop& _loop;
    std::shared_ptr<std::atomic<bool>> _abandon;  // of the load in progress
    std::uint64_t _generation = 0;
    bool _loading = false;
    LifeGuard _guard;                     // revoked first: no outcome reaches a loader going
    std::unique_ptr<FileJobQueue> _jobs;  // last: joined before the rest goes
};

}  // namespace rovanta
