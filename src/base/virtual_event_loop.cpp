/*
 * Runs tasks on a clock that moves only when the caller advances it. Each timer sits in two maps,
 * by id and by (due, sequence), which must change together. The advancing calls go through
 * runOneDue, which drains posted tasks, moves the clock to the earliest due timer and runs it. The
 * lock covers only the posted tasks, so everything else must stay on one thread.
 */
#include "base/virtual_event_loop.h"

namespace rovanta {

VirtualEventLoop::VirtualEventLoop(Micros wallEpoch) : _wallEpoch(wallEpoch) {}

void VirtualEventLoop::post(Task task) {
    std::lock_guard lock(_postedMutex);
    _posted.push_back(std::move(task));
}

TimerId VirtualEventLoop::startTimer(Micros delay, Task task) {
    TimerId id = _nextId++;
    Micros due = _now + (delay < 0 ? 0 : delay);
    _timers.emplace(id, Timer{due, 0, _sequence, std::move(task)});
    _queue.emplace(std::make_pair(due, _sequence++), id);
    return id;
}

TimerId VirtualEventLoop::startPeriodic(Micros period, Task task) {
    // With a period of 0 the timer would be due again at once, and advanceBy would never end.
    if (period <= 0)
        period = 1;
    TimerId id = _nextId++;
    Micros due = _now + period;
    _timers.emplace(id, Timer{due, period, _sequence, std::move(task)});
    _queue.emplace(std::make_pair(due, _sequence++), id);
    return id;
}

void VirtualEventLoop::cancel(TimerId id) {
    auto it = _timers.find(id);
    if (it == _timers.end())
        return;
    _queue.erase(std::make_pair(it->second.due, it->second.sequence));
    _timers.erase(it);
}

void VirtualEventLoop::drainPosted() {
    for (;;) {
        std::vector<Task> batch;
        {
            std::lock_guard lock(_postedMutex);
            // Swapping the batch out lets tasks run unlocked, so they may post more; the next pass
            // picks those up.
            batch.swap(_posted);
        }
        if (batch.empty())
            return;
        for (auto& task : batch) task();
    }
}

bool VirtualEventLoop::runOneDue(Micros limit) {
    drainPosted();
    if (_queue.empty())
        return false;
    auto first = _queue.begin();
    if (first->first.first > limit)
        return false;
    TimerId id = first->second;
    Micros due = first->first.first;
    _queue.erase(first);
    if (due > _now)
        _now = due;
    auto it = _timers.find(id);
    if (it == _timers.end())
        return true;
    if (it->second.period > 0) {
        // Counted from the due time and queued before the task runs, so the task can cancel it.
        // Period 10 started at 0, then advanceBy(25): runs at 10 and 20, next due 30.
        it->second.due = due + it->second.period;
        it->second.sequence = _sequence;
        _queue.emplace(std::make_pair(it->second.due, _sequence++), id);
        Task task = it->second.task;  // copy: the task may cancel its own timer
        task();
    } else {
        Task task = std::move(it->second.task);
        // Erased first, so cancelling its own id inside the task does nothing.
        _timers.erase(it);
        task();
    }
    drainPosted();
    return true;
}

void VirtualEventLoop::advanceBy(Micros duration) {
    if (duration < 0)
        duration = 0;  // the clock never goes back
    Micros target = _now + duration;
    while (runOneDue(target)) {
    }
    _now = target;
    drainPosted();
}

void VirtualEventLoop::runUntilIdle() {
    while (runOneDue(_now)) {
    }
}

bool VirtualEventLoop::runNext() {
    drainPosted();
    if (_queue.empty())
        return false;
    return runOneDue(_queue.begin()->first.first);
}

std::size_t VirtualEventLoop::pendingCount() const {
    std::lock_guard lock(_postedMutex);
    return _timers.size() + _posted.size();
}

}  // namespace rovanta
