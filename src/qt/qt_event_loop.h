#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <unordered_map>

#include "base/event_loop.h"

namespace rovanta {

// The programs' event loop: Qt's own, on the thread that creates this object (normally the main
// thread, after the QCoreApplication exists). now() reads a monotonic clock, so ages and time-outs
// survive the system clock being set; wallClock() reads the system clock for printed stamps.
// Timers are Qt's precise timers with millisecond precision (delays are rounded up to whole
// milliseconds), all on one object: starting one allocates no QObject and ending one posts no
// deletion, so a frame timer restarted thirty times a second costs next to nothing.
// post() may be called from any thread while this object lives; everything else only on its thread.
class QtEventLoop final : public EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    Micros now() const override;
    Micros wallClock() const override;
    void post(Task task) override;
    TimerId startTimer(Micros delay, Task task) override;
    TimerId startPeriodic(Micros period, Task task) override;
    void cancel(TimerId id) override;

    // Count of timers started and neither finished nor cancelled.
    [[nodiscard]] std::size_t activeTimerCount() const { return _timers.size(); }

private:
    class Context;
    TimerId start(Micros interval, bool periodic, Task task);
    void fire(int qtTimer);

    struct Entry {
        int qtTimer;
        // Shared, so a periodic task can run while it cancels its own timer without a copy of
        // the task on every tick.
        std::shared_ptr<const Task> task;
        bool periodic;
    };

    // Queued calls from other threads land on this object, and its timer events run the timers;
    // it lives on the loop's thread.
    std::unique_ptr<Context> _context;
    TimerId _nextId = 1;
    std::map<TimerId, Entry> _timers;
    std::unordered_map<int, TimerId> _byQtTimer;  // Qt reuses its ids; ours are never reused
};

}  // namespace rovanta
