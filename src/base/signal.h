#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rovanta {

// An event with any number of listeners, called in the order they connected.
//
// `connect` returns a Connection; the listener stays until the Connection is destroyed or
// `disconnect`ed, so a screen that holds its Connections as members stops listening when it goes.
// A Connection may outlive its Signal. During `notify` a listener may connect or disconnect others
// (itself included): one disconnected during the notify is not called after that, one connected
// during it is first called by the next notify. Single-threaded: the event loop's thread only.
template <typename... Args>
class Signal {
    struct Slot {
        std::function<void(Args...)> call;
        bool connected = true;
    };
    using Slots = std::vector<std::shared_ptr<Slot>>;

public:
    class Connection {
    public:
        Connection() = default;
        Connection(Connection&& other) noexcept = default;
        Connection& operator=(Connection&& other) noexcept {
            if (this != &other) {
                disconnect();
                _slots = std::move(other._slots);
                _slot = std::move(other._slot);
            }
            return *this;
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        ~Connection() { disconnect(); }

        void disconnect() {
            if (auto slot = _slot.lock()) {
                slot->connected = false;
                if (auto list = _slots.lock())
                    std::erase(*list, slot);
            }
            _slot.reset();
            _slots.reset();
        }
        [[nodiscard]] bool connected() const { return !_slot.expired(); }

    private:
        friend class Signal;
        Connection(std::weak_ptr<Slots> list, std::weak_ptr<Slot> slot)
            : _slots(std::move(list)), _slot(std::move(slot)) {}
        std::weak_ptr<Slots> _slots;
        std::weak_ptr<Slot> _slot;
    };

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(std::function<void(Args...)> listener) {
        auto slot = std::make_shared<Slot>(Slot{std::move(listener)});
        _slots->push_back(slot);
        return Connection(_slots, slot);
    }

    // Calls every listener connected before this call, in order.
    void notify(const Args&... args) const {
        if (_slots->empty())
            return;
        // A copy, so listeners may connect and disconnect while this runs; the slots are shared,
        // so one disconnected meanwhile is seen as such.
        const Slots snapshot = *_slots;
        for (const auto& slot : snapshot) {
            if (slot->connected && slot->call)
                slot->call(args...);
        }
    }

    [[nodiscard]] std::size_t listenerCount() const { return _slots->size(); }

private:
    std::shared_ptr<Slots> _slots = std::make_shared<Slots>();
};

}  // namespace rovanta
