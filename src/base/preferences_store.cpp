/*
 * Makes the in-memory store ready through the event loop when it has one and at once otherwise,
 * and answers typed reads through the shared get template, which gives nullopt for an absent key
 * and for a value held as another type.
 */
#include "base/preferences_store.h"

#include "base/event_loop.h"

namespace rovanta {

InMemoryPreferencesStore::InMemoryPreferencesStore(EventLoop* loop)
    : _loop(loop), _ready(loop == nullptr) {
    // The task captures a bare `this`, so the store has to be alive when the loop runs it.
    if (_loop)
        _loop->post([this] { _ready = true; });
}

void InMemoryPreferencesStore::whenReady(std::function<void()> ready) {
    if (_loop) {
        _loop->post([this, ready = std::move(ready)] {
            // Set here too, so isReady() is true inside the callback.
            _ready = true;
            ready();
        });
    } else {
        ready();
    }
}

std::optional<long long> InMemoryPreferencesStore::getInt(const std::string& key) const {
    return get<long long>(key);
}
std::optional<bool> InMemoryPreferencesStore::getBool(const std::string& key) const {
    return get<bool>(key);
}
std::optional<std::string> InMemoryPreferencesStore::getString(const std::string& key) const {
    return get<std::string>(key);
}
std::optional<std::vector<std::string>> InMemoryPreferencesStore::getStringList(
    const std::string& key) const {
    return get<std::vector<std::string>>(key);
}

}  // namespace rovanta
