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
    // Shared with the Connections, so either side may go first.
    struct Slots {
        std::vector<std::shared_ptr<Slot>> list;
        int notifying = 0;   // depth of notify calls running now
        bool dirty = false;  // disconnected slots wait in the list until no notify runs
        void sweep() {
            if (notifying == 0 && dirty) {
                std::erase_if(list, [](const auto& slot) { return !slot->connected; });
                dirty = false;
            }
        }
    };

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
                if (auto list = _slots.lock()) {
                    list->dirty = true;
                    list->sweep();
                }
            }
            _slot.reset();
            _slots.reset();
        }
        [[nodiscard]] bool connected() const {
            auto slot = _slot.lock();
            return slot && slot->connected && !_slots.expired();
        }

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
        _slots->list.push_back(slot);
        return Connection(_slots, slot);
    }

    // Calls every listener connected before this call, in order. Nothing is allocated: live data
    // goes through here thousands of times a second.
    void notify(const Args&... args) const {
        if (_slots->list.empty())
            return;
        // Held here, so a listener may even destroy the Signal while this runs.
        const std::shared_ptr<Slots> held = _slots;
        const std::size_t count = held->list.size();
        ++held->notifying;
        for (std::size_t i = 0; i < count; ++i) {
            Slot& slot = *held->list[i];
            if (slot.connected && slot.call)
                slot.call(args...);
        }
        --held->notifying;
        held->sweep();
    }

    [[nodiscard]] std::size_t listenerCount() const {
        return static_cast<std::size_t>(std::count_if(_slots->list.begin(), _slots->list.end(),
                                                      [](const auto& s) { return s->connected; }));
    }

private:
    std::shared_ptr<Slots> _slots = std::make_shared<Slots>();
};

}  // namespace rovanta
