#include "ui/frame_pacer.h"

#include <utility>

namespace rovanta {

FramePacer::FramePacer(EventLoop& loop, Micros frame) : _loop(loop), _frame(frame) {}

void FramePacer::set(std::size_t key, std::function<void()> show) {
    if (_timer.active()) {
        _held[key] = std::move(show);
        return;
    }
    show();
    _timer.start(_loop, _frame, [this] { _onFrame(); });
}

void FramePacer::_onFrame() {
    if (_held.empty())
        return;  // a quiet frame: the next value is shown at once
    flush();
    _timer.start(_loop, _frame, [this] { _onFrame(); });
}

void FramePacer::flush() {
    auto held = std::exchange(_held, {});
    for (auto& [key, show] : held) show();
}

}  // namespace rovanta
