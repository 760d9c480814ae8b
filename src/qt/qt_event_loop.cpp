#include "qt/qt_event_loop.h"

#include <QTimerEvent>

#include <chrono>

namespace rovanta {

namespace {

int toMillisCeil(Micros micros) {
    if (micros <= 0)
        return 0;
    Micros ms = (micros + kMillis - 1) / kMillis;
    constexpr Micros kMax = 0x7fffffff;
    return static_cast<int>(ms > kMax ? kMax : ms);
}

}  // namespace

class QtEventLoop::Context final : public QObject {
public:
    explicit Context(QtEventLoop& loop) : _loop(loop) {}

protected:
    void timerEvent(QTimerEvent* event) override { _loop.fire(event->timerId()); }

private:
    QtEventLoop& _loop;
};

QtEventLoop::QtEventLoop() : _context(std::make_unique<Context>(*this)) {}

// The context's timers die with it, and with it any task posted but not yet run.
QtEventLoop::~QtEventLoop() = default;
Micros QtEventLoop::now() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Micros QtEventLoop::wallClock() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void QtEventLoop::post(Task task) {
    QMetaObject::invokeMethod(
        _context.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

TimerId QtEventLoop::startTimer(Micros delay, Task task) {
    return start(delay, false, std::move(task));
}

TimerId QtEventLoop::startPeriodic(Micros period, Task task) {
    // A period of zero would turn the loop on itself; one millisecond is the shortest.
    return start(period < kMillis ? kMillis : period, true, std::move(task));
}

TimerId QtEventLoop::start(Micros interval, bool periodic, Task task) {
    const int qtTimer = _context->startTimer(toMillisCeil(interval), Qt::PreciseTimer);
    if (qtTimer == 0)
        return 0;  // Qt could not start it; a cancel of 0 is ignored like any unknown id
    const TimerId id = _nextId++;
    _timers.emplace(id, Entry{qtTimer, std::make_shared<const Task>(std::move(task)), periodic});
    _byQtTimer[qtTimer] = id;
    return id;
}

void QtEventLoop::fire(int qtTimer) {
    const auto byQt = _byQtTimer.find(qtTimer);
    if (byQt == _byQtTimer.end())
        return;
    const auto it = _timers.find(byQt->second);
    if (it == _timers.end())
        return;
    std::shared_ptr<const Task> task = it->second.task;  // the task may cancel its own timer
    if (!it->second.periodic) {
        // Finished before it runs, so cancelling itself is a no-op.
        _context->killTimer(qtTimer);
        _byQtTimer.erase(byQt);
        _timers.erase(it);
    }
    (*task)();
}

void QtEventLoop::cancel(TimerId id) {
    const auto it = _timers.find(id);
    if (it == _timers.end())
        return;
    _context->killTimer(it->second.qtTimer);
    _byQtTimer.erase(it->second.qtTimer);
    _timers.erase(it);
}

}  // namespace rovanta
