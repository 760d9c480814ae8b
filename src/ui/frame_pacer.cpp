/*
 * Runs a value's show function at once while no frame is being timed, and otherwise keeps the
 * newest one per key until the timer fires. The end of a frame runs the kept functions first and
 * the frame listeners after them. Another frame starts only if there was something to show or
 * someone listens.
 */
#include "ui/frame_pacer.h"

#include <utility>

namespace rovanta {

FramePacer::FramePacer(EventLoop& loop, Micros frame) : _loop(loop), _frame(frame) {}

void FramePacer::set(std::size_t key, std::function<void()> show) {
    if (_timer.active()) {
        if (_held.size() <= key)
            _held.resize(key + 1);
        if (!_held[key])
            ++_heldCount;
        _held[key] = std::move(show);
        return;
    }
    show();
    _startFrame();
}

void FramePacer::drop(std::size_t key) {
    if (key < _held.size() && _held[key]) {
        _held[key] = nullptr;
        --_heldCount;
    }
}

bool FramePacer::holding() const {
    return _heldCount > 0;
}

Signal<>::Connection FramePacer::everyFrame(std::function<void()> onFrame) {
    auto connection = _frames.connect(std::move(onFrame));
    if (!_timer.active())
        _startFrame();
    return connection;
}

void FramePacer::_startFrame() {
    _timer.start(_loop, _frame, [this] { _onFrame(); });
}

void FramePacer::_onFrame() {
    // Read before flush() empties the slots, or a frame that showed values would look quiet.
    const bool shown = holding();
    flush();
    _frames.notify();
    // A quiet frame without an animation ends the pacing: the next value is shown at once.
    if (shown || _frames.listenerCount() > 0)
        _startFrame();
}

void FramePacer::flush() {
    for (std::size_t key = 0; key < _held.size() && _heldCount > 0; ++key) {
        if (!_held[key])
            continue;
        // Taken out and uncounted before the call, so a show() that itself calls set() or drop()
        // finds slots and count in agreement.
        std::function<void()> show = std::exchange(_held[key], nullptr);
        --_heldCount;
        show();
    }
}

}  // namespace rovanta
