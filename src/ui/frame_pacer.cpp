#include "ui/frame_pacer.h"

#include <utility>

namespace rovanta {

FramePacer::FramePacer(EventLoop& loop, Micros frame) : _loop(loop), _frame(frame) {}

FramePacer::~FramePacer() {
    if (_timer)
        _loop.cancel(_timer);
}

void FramePacer::set(std::size_t key, std::function<void()> show) {
    if (_timer) {
        _held[key] = std::move(show);
        return;
    }
    show();
    _timer = _loop.startTimer(_frame, [this] { _onFrame(); });
}

void FramePacer::_onFrame() {
    _timer = 0;
    if (_held.empty())
        return;  // a quiet frame: the next value is shown at once
    flush();
    _timer = _loop.startTimer(_frame, [this] { _onFrame(); });
}

void FramePacer::flush() {
    auto held = std::exchange(_held, {});
    for (auto& [key, show] : held) show();
}

}  // namespace rovanta
