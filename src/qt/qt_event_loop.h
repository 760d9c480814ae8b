#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

#include "base/event_loop.h"

namespace rovanta {

// The programs' event loop: Qt's own, on the thread that creates this object (normally the main
// thread, after the QCoreApplication exists). now() reads a monotonic clock, so ages and time-outs
// survive the system clock being set; wallClock() reads the system clock for printed stamps.
// Timers are QTimers with millisecond precision (delays are rounded up to whole milliseconds).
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
    TimerId start(Micros interval, bool periodic, Task task);
    void fire(TimerId id);

    struct Entry {
        std::unique_ptr<QTimer, void (*)(QTimer*)> timer;
        Task task;
        bool periodic;
    };

    // Queued calls from other threads land on this object; it lives on the loop's thread.
    std::unique_ptr<QObject> _context;
    TimerId _nextId = 1;
    std::map<TimerId, Entry> _timers;
};

}  // namespace rovanta
