#pragma once

#include <QSettings>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/lifetime.h"
#include "base/preferences_store.h"

namespace rovanta {

class EventLoop;

// The per-user preferences over QSettings (organisation and application "Rovanta"). Ready on the
// loop's next turn after construction; reload() syncs with storage. Text lists are QStringLists.
// Called on the loop's thread only; the loop must outlive the store.
class QtPreferencesStore final : public PreferencesStore {
public:
    explicit QtPreferencesStore(EventLoop& loop);
    // A store in an INI file of its own, for tests and separate profiles.
    QtPreferencesStore(EventLoop& loop, const std::string& iniPath);
    ~QtPreferencesStore() override;

    void whenReady(std::function<void()> ready) override;
    bool isReady() const override { return _ready; }

    bool contains(const std::string& key) const override;
    std::optional<long long> getInt(const std::string& key) const override;
    std::optional<bool> getBool(const std::string& key) const override;
    std::optional<std::string> getString(const std::string& key) const override;
    std::optional<std::vector<std::string>> getStringList(const std::string& key) const override;

    void setInt(const std::string& key, long long value) override;
    void setBool(const std::string& key, bool value) override;
    void setString(const std::string& key, const std::string& value) override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;
    void remove(const std::string& key) override;

    void reload() override;

private:
    void becomeReadyLater();

    EventLoop& _loop;
    std::unique_ptr<QSettings> _settings;
    bool _ready = false;
    // The tasks posted to the loop may come after the store has gone.
    LifeGuard _guard;
};

}  // namespace rovanta
