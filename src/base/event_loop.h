#pragma once

#include <cstdint>
#include <functional>

namespace rovanta {

// Microseconds. Ages and time-outs are differences of two now() readings.
using Micros = std::int64_t;
using TimerId = std::uint64_t;

constexpr Micros kMillis = 1000;
constexpr Micros kSeconds = 1000 * kMillis;

// The one event loop the core runs on. Every task runs to its end before the next begins, so
// core state needs no lock. Only post() may be called from another thread; everything else is
// called on the loop's own thread.
class EventLoop {
public:
    using Task = std::function<void()>;

    virtual ~EventLoop() = default;

    // Monotonic time in microseconds, for ages and time-outs. Never goes back.
    [[nodiscard]] virtual Micros now() const = 0;
    // Local wall clock in microseconds since the Unix epoch, for printed time stamps only.
    [[nodiscard]] virtual Micros wallClock() const = 0;

    // Runs the task on the loop as soon as the current task has ended. Thread-safe.
    virtual void post(Task task) = 0;
    // Runs the task once, `delay` microseconds from now (0: on a later turn of the loop).
    virtual TimerId startTimer(Micros delay, Task task) = 0;
    // Runs the task every `period` microseconds; the first run comes one period from now.
    virtual TimerId startPeriodic(Micros period, Task task) = 0;
    // Stops a timer. Unknown or finished ids are ignored; a timer may cancel itself.
    virtual void cancel(TimerId id) = 0;
};

}  // namespace rovanta
