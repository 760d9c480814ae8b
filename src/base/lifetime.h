#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "base/event_loop.h"

namespace rovanta {

// Keeps callbacks from reaching an owner that is gone.
//
// A class that hands tasks to the loop, to a timer, or to another object's callback holds one
// LifeGuard as a member and passes those tasks through `wrap`: a wrapped task does nothing once the
// guard is destroyed or revoked. Put the guard last among the members, or `revoke` it first thing
// in the destructor, so no wrapped task runs while the members it uses are torn down.
//
// Threads: the guard is made, revoked and destroyed on the owner's thread (the loop's). A wrapped
// task, or a Watch, may be copied and carried to another thread and is checked when it runs; the
// check is atomic. As with any guard of this kind, an owner must not be destroyed on one thread
// while a wrapped task is running on another.
class LifeGuard {
    struct Token {};

public:
    // A weak look at a guard, for a task that must check again after a call that may have
    // destroyed its owner. Copyable; a default Watch is never alive.
    class Watch {
    public:
        Watch() = default;
        [[nodiscard]] bool alive() const { return !_token.expired(); }
        [[nodiscard]] bool expired() const { return _token.expired(); }

    private:
        friend class LifeGuard;
        explicit Watch(std::weak_ptr<const Token> token) : _token(std::move(token)) {}
        std::weak_ptr<const Token> _token;
    };

    LifeGuard() = default;
    LifeGuard(const LifeGuard&) = delete;
    LifeGuard& operator=(const LifeGuard&) = delete;
    LifeGuard(LifeGuard&&) = delete;
    LifeGuard& operator=(LifeGuard&&) = delete;
    ~LifeGuard() = default;

    // What wrap() returns: calls its task with whatever arguments it is given, but only while the
    // guard it came from lives. Copyable when the task is; returns nothing, so it fits any
    // callback whose result is void.
    template <typename Task>
    class Guarded {
    public:
        Guarded(std::weak_ptr<const Token> token, Task task)
            : _token(std::move(token)), _task(std::move(task)) {}
        template <typename... Args>
        void operator()(Args&&... args) {
            if (!_token.expired())
                _task(std::forward<Args>(args)...);
        }
        template <typename... Args>
        void operator()(Args&&... args) const {
            if (!_token.expired())
                _task(std::forward<Args>(args)...);
        }

    private:
        std::weak_ptr<const Token> _token;
        Task _task;
    };

    template <typename Task>
    [[nodiscard]] Guarded<std::decay_t<Task>> wrap(Task&& task) const {
        return Guarded<std::decay_t<Task>>(_token, std::forward<Task>(task));
    }

    [[nodiscard]] Watch watch() const { return Watch(_token); }
    // Ends the guard ahead of its destruction; from now on no wrapped task runs. Idempotent.
    void revoke() { _token.reset(); }
    [[nodiscard]] bool revoked() const { return !_token; }

private:
    std::shared_ptr<const Token> _token = std::make_shared<const Token>();
};

// One timer on an event loop, owned like a handle: it is cancelled when the handle is destroyed,
// cancelled or started again, so an owner never leaves a timer behind that points at it.
// `active()` is true from a start until a one-shot timer has fired (its id is dropped just before
// its task runs, so the task may start the handle again) or until cancel. Neither copyable nor
// movable, since the running timer refers to it. Loop thread only.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    TimerHandle(TimerHandle&&) = delete;
    TimerHandle& operator=(TimerHandle&&) = delete;
    ~TimerHandle() { cancel(); }

    // Runs the task once, `delay` microseconds from now; cancels whatever ran before.
    void start(EventLoop& loop, Micros delay, EventLoop::Task task) {
        cancel();
        _loop = &loop;
        _id = loop.startTimer(delay, [this, task = std::move(task)] {
            _id = 0;
            task();  // may destroy this handle: nothing of it is touched after
        });
    }
    // Runs the task every `period` microseconds until cancelled; cancels whatever ran before.
    void startPeriodic(EventLoop& loop, Micros period, EventLoop::Task task) {
        cancel();
        _loop = &loop;
        _id = loop.startPeriodic(period, std::move(task));
    }
    void cancel() {
        if (_id != 0 && _loop != nullptr)
            _loop->cancel(_id);
        _id = 0;
    }
    [[nodiscard]] bool active() const { return _id != 0; }

private:
    EventLoop* _loop = nullptr;
    TimerId _id = 0;
};

}  // namespace rovanta
