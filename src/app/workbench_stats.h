#pragma once

#include <string>

#include "base/event_loop.h"
#include "base/lifetime.h"

namespace rovanta {

class HomePageState;

// The workbench's own counts as JSON, for a soak run to compare with what the drive says it sent:
// the link's health, data-log records decoded, charted, handed to the recording and written, the
// motor's state, and how long chart redraws took. Nothing in it is estimated from timing.
// `startedAt` is when the counting began, on the same clock as `now`.
[[nodiscard]] std::string workbenchStatsJson(HomePageState& home, Micros now, Micros startedAt);

// Writes workbenchStatsJson to a file once a second and when it goes, each time beside the file
// and renamed over it, so a reader never sees half of one. Runs on the event loop's thread.
class WorkbenchStatsFile {
public:
    WorkbenchStatsFile(EventLoop& loop, HomePageState& home, std::string path);
    ~WorkbenchStatsFile();
    WorkbenchStatsFile(const WorkbenchStatsFile&) = delete;
    WorkbenchStatsFile& operator=(const WorkbenchStatsFile&) = delete;

    // False, with the reason logged once, when the file cannot be written.
    bool write();

private:
    void schedule();

    EventLoop& _loop;
    HomePageState& _home;
    std::string _path;
    Micros _startedAt;
    TimerHandle _timer;
    bool _failed = false;
};

}  // namespace rovanta
