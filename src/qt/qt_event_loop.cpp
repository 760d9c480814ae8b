#include "qt/qt_event_loop.h"

#include <chrono>

namespace rovanta {

namespace {

// A timer is never deleted inside its own timeout signal: it is stopped and left to the loop.
void releaseTimer(QTimer* timer) {
    if (!timer)
        return;
    timer->stop();
    timer->disconnect();
    timer->deleteLater();
}

int toMillisCeil(Micros micros) {
    if (micros <= 0)
        return 0;
    Micros ms = (micros + kMillis - 1) / kMillis;
    constexpr Micros kMax = 0x7fffffff;
    return static_cast<int>(ms > kMax ? kMax : ms);
}

}  // namespace

QtEventLoop::QtEventLoop() : _context(std::make_unique<QObject>()) {}

// The timer entries go first (stopped, deleted later); the context then deletes what is left,
// and with it any task posted but not yet run.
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
    TimerId id = _nextId++;
    auto* timer = new QTimer(_context.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!periodic);
    timer->setInterval(toMillisCeil(interval));
    QObject::connect(timer, &QTimer::timeout, _context.get(), [this, id] { fire(id); });
    _timers.emplace(id, Entry{std::unique_ptr<QTimer, void (*)(QTimer*)>(timer, &releaseTimer),
                              std::move(task), periodic});
    timer->start();
    return id;
}

void QtEventLoop::fire(TimerId id) {
    auto it = _timers.find(id);
    if (it == _timers.end())
        return;
    if (it->second.periodic) {
        Task task = it->second.task;  // a copy: the task may cancel its own timer
        task();
    } else {
        Task task = std::move(it->second.task);
        _timers.erase(it);  // finished before it runs, so cancelling itself is a no-op
        task();
    }
}

void QtEventLoop::cancel(TimerId id) {
    _timers.erase(id);  // the entry's deleter stops the timer and deletes it later
}

}  // namespace rovanta
