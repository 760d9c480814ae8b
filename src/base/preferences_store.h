#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rovanta {

class EventLoop;

// The per-user preferences store: ints, bools, texts and text lists under text keys. It becomes
// ready asynchronously (whenReady); reload() asks it to re-read storage without waiting, so a value
// read right after may still be the one held before. Called on the event loop's thread only.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // Runs `ready` once the store has loaded, on a later turn of the loop (at once if already ready
    // is allowed only where no loop exists).
    virtual void whenReady(std::function<void()> ready) = 0;
    [[nodiscard]] virtual bool isReady() const = 0;

    [[nodiscard]] virtual bool contains(const std::string& key) const = 0;
    [[nodiscard]] virtual std::optional<long long> getInt(const std::string& key) const = 0;
    [[nodiscard]] virtual std::optional<bool> getBool(const std::string& key) const = 0;
    [[nodiscard]] virtual std::optional<std::string> getString(const std::string& key) const = 0;
    [[nodiscard]] virtual std::optional<std::vector<std::string>> getStringList(
        const std::string& key) const = 0;

    virtual void setInt(const std::string& key, long long value) = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setStringList(const std::string& key, const std::vector<std::string>& value) = 0;
    virtual void remove(const std::string& key) = 0;

    virtual void reload() = 0;
};

// In-memory store for tests and for runs that must not touch the user's settings. With a loop it
// becomes ready on the loop's next turn, as the real store does; without one, at once.
class InMemoryPreferencesStore final : public PreferencesStore {
public:
    using Value = std::variant<long long, bool, std::string, std::vector<std::string>>;

    explicit InMemoryPreferencesStore(EventLoop* loop = nullptr);

    void whenReady(std::function<void()> ready) override;
    bool isReady() const override { return _ready; }
    bool contains(const std::string& key) const override { return _values.count(key) != 0; }
    std::optional<long long> getInt(const std::string& key) const override;
    std::optional<bool> getBool(const std::string& key) const override;
    std::optional<std::string> getString(const std::string& key) const override;
    std::optional<std::vector<std::string>> getStringList(const std::string& key) const override;
    void setInt(const std::string& key, long long value) override { _values[key] = value; }
    void setBool(const std::string& key, bool value) override { _values[key] = value; }
    void setString(const std::string& key, const std::string& value) override {
        _values[key] = value;
    }
    void setStringList(const std::string& key, const std::vector<std::string>& value) override {
        _values[key] = value;
    }
    void remove(const std::string& key) override { _values.erase(key); }
    void reload() override { ++reloadCount; }

    int reloadCount = 0;

private:
    template <class T>
    std::optional<T> get(const std::string& key) const {
        auto it = _values.find(key);
        if (it == _values.end())
            return std::nullopt;
        if (auto* v = std::get_if<T>(&it->second))
            return *v;
        return std::nullopt;
    }
    EventLoop* _loop;
    bool _ready;
    std::map<std::string, Value> _values;
};

}  // namespace rovanta
