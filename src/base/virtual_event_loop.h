#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/event_loop.h"

namespace rovanta {

// An event loop on virtual time for tests: nothing happens until the test advances the clock, and
// a three-second silence takes microseconds to test. Due timers run in time order (ties in the
// order they were started); posted tasks run before timers due at the same instant.
class VirtualEventLoop final : public EventLoop {
public:
    // wallEpoch: the wall-clock reading at virtual time 0 (microseconds since the Unix epoch).
    explicit VirtualEventLoop(Micros wallEpoch = 1'700'000'000'000'000);

    Micros now() const override { return _now; }
    Micros wallClock() const override { return _wallEpoch + _now; }
    void post(Task task) override;
    TimerId startTimer(Micros delay, Task task) override;
    TimerId startPeriodic(Micros period, Task task) override;
    void cancel(TimerId id) override;

    // Runs everything due up to now + duration, moving the clock to each due time in turn, and
    // leaves the clock at now + duration.
    void advanceBy(Micros duration);
    // Runs posted tasks and timers due now (including zero-delay timers they start) until none is
    // left. The clock does not move.
    void runUntilIdle();
    // Advances to the next due timer and runs it; false when no timer is pending.
    bool runNext();
    // Count of pending timers (one-shot and periodic) plus posted tasks.
    [[nodiscard]] std::size_t pendingCount() const;

private:
    struct Timer {
        Micros due;
        Micros period;  // 0 for a one-shot timer
        std::uint64_t sequence;
        Task task;
    };
    bool runOneDue(Micros limit);
    void drainPosted();

    Micros _now = 0;
    Micros _wallEpoch;
    TimerId _nextId = 1;
    std::uint64_t _sequence = 0;
    // (due, sequence) -> id, so timers due at the same time run in the order they were started.
    std::map<std::pair<Micros, std::uint64_t>, TimerId> _queue;
    std::map<TimerId, Timer> _timers;
    mutable std::mutex _postedMutex;
    std::vector<Task> _posted;
};

}  // namespace rovanta
