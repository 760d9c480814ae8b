#pragma once

#include <cstddef>
#include <functional>
#include <map>

#include "base/event_loop.h"
#include "base/lifetime.h"

namespace rovanta {

// Hands live values to the widgets at most once a frame. The full data-log stream brings a batch
// every few milliseconds, each in an event-loop turn of its own, so a gauge that repainted for
// each one would repaint and flush the window hundreds of times a second; the eye sees thirty.
//
// The first value after a quiet frame is shown at once (nothing waits for a frame that may never
// come); values arriving within the frame after it replace one another per key, and the newest of
// each key is shown when the frame ends. Runs on the loop's thread.
class FramePacer {
public:
    static constexpr Micros kFrame = 33 * kMillis;

    explicit FramePacer(EventLoop& loop, Micros frame = kFrame);
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Shows a value of `key` (one key per signal of a widget): runs `show` now, or with the newest
    // value of the same key when the current frame ends.
    void set(std::size_t key, std::function<void()> show);
    // Shows every value held back, now.
    void flush();
    [[nodiscard]] bool holding() const { return !_held.empty(); }

private:
    void _onFrame();

    EventLoop& _loop;
    Micros _frame;
    TimerHandle _timer;  // active while a frame is running
    std::map<std::size_t, std::function<void()>> _held;
};

}  // namespace rovanta
