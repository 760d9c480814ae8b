#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/signal.h"

namespace rovanta {

// Hands live values to the widgets at most once a frame. The full data-log stream brings a batch
// every few milliseconds, so a gauge that repainted for each one would repaint and flush the
// window hundreds of times a second; the eye sees thirty.
//
// The first value after a quiet frame is shown at once (nothing waits for a frame that may never
// come); values arriving within the frame after it replace one another per key, and the newest of
// each key is shown when the frame ends.
//
// One pacer serves a whole window: the live values, the charts' redraws and the animations
// (everyFrame) then all change in the same turn of the loop, and the window is painted and
// flushed to the screen once a frame rather than once for each of them. While an animation
// listens, frames keep running and every value waits for the frame's end. Runs on the loop's
// thread.
class FramePacer {
public:
    static constexpr Micros kFrame = 33 * kMillis;

    explicit FramePacer(EventLoop& loop, Micros frame = kFrame);
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // A key no other user of this pacer has, for a widget that shares it.
    [[nodiscard]] std::size_t newKey() { return _nextKey++; }
    // Shows a value of `key` (one key per signal of a widget): runs `show` now, or with the newest
    // value of the same key when the current frame ends.
    void set(std::size_t key, std::function<void()> show);
    // Forgets the value held under `key`, for a widget that goes before the frame ends.
    void drop(std::size_t key);
    // Shows every value held back, now.
    void flush();
    [[nodiscard]] bool holding() const;
    // Calls `onFrame` at the end of every frame, after the held values are shown, for as long as
    // the connection lives; frames run meanwhile even when no value comes.
    [[nodiscard]] Signal<>::Connection everyFrame(std::function<void()> onFrame);

private:
    void _onFrame();
    void _startFrame();

    EventLoop& _loop;
    Micros _frame;
    std::size_t _nextKey = 0;
    // Held values by key; a key without a value holds an empty function. Kept, not erased, so a
    // frame allocates nothing once every key has been seen.
    std::vector<std::function<void()>> _held;
    std::size_t _heldCount = 0;
    Signal<> _frames;
    TimerHandle _timer;  // active while a frame is running
};

}  // namespace rovanta
