/*
 * Keeps preferences in a QSettings object and converts between its variants and the program's
 * plain types. A value set in this run keeps its type, but one read from a settings file may come
 * back as text, so the getters accept both forms and answer nullopt when the key is absent or the
 * value does not convert. Readiness is a flag raised by a task on the event loop; the getters and
 * setters do not look at it. _guard wraps those tasks because they use `this`.
 */
#include "qt/qt_preferences_store.h"

#include <QStringList>
#include <QVariant>

#include "base/event_loop.h"

namespace rovanta {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QtPreferencesStore::QtPreferencesStore(EventLoop& loop)
    : _loop(loop),
      _settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Rovanta"), QStringLiteral("Rovanta"))) {
    becomeReadyLater();
}

QtPreferencesStore::QtPreferencesStore(EventLoop& loop, const std::string& iniPath)
    : _loop(loop), _settings(std::make_unique<QSettings>(q(iniPath), QSettings::IniFormat)) {
    becomeReadyLater();
}

QtPreferencesStore::~QtPreferencesStore() = default;

void QtPreferencesStore::becomeReadyLater() {
    _loop.post(_guard.wrap([this] { _ready = true; }));
}

void QtPreferencesStore::whenReady(std::function<void()> ready) {
    // Once the store has gone, nobody waits for it any more.
    _loop.post(_guard.wrap([this, ready = std::move(ready)] {
        // Set here as well, so isReady() is true inside `ready` without relying on the task from
        // the constructor having run first.
        _ready = true;
        ready();
    }));
}

bool QtPreferencesStore::contains(const std::string& key) const {
    return _settings->contains(q(key));
}

std::optional<long long> QtPreferencesStore::getInt(const std::string& key) const {
    QVariant value = _settings->value(q(key));
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    // toLongLong also parses text, so the number 42 and the text "42" from a file give the same
    // result, while "abc" clears `ok`.
    long long number = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<bool> QtPreferencesStore::getBool(const std::string& key) const {
    QVariant value = _settings->value(q(key));
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Read back from a file, a flag is the text "true" or "false".
    QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    // A number counts as a flag too: 0 is false, and 1 or 7 is true. Other words, such as "yes",
    // end as nullopt.
    bool ok = false;
    long long number = value.toLongLong(&ok);
    if (ok)
        return number != 0;
    return std::nullopt;
}

std::optional<std::string> QtPreferencesStore::getString(const std::string& key) const {
    QVariant value = _settings->value(q(key));
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<std::vector<std::string>> QtPreferencesStore::getStringList(
    const std::string& key) const {
    // Asked first, because an invalid value alone cannot tell a missing key, which gives nullopt,
    // from a stored empty list, which gives an empty vector.
    if (!_settings->contains(q(key)))
        return std::nullopt;
    QVariant value = _settings->value(q(key));
    std::vector<std::string> list;
    // An empty list reads back as nothing, a one-element list as a plain text.
    if (!value.isValid())
        return list;
    if (value.typeId() == QMetaType::QString) {
        list.push_back(value.toString().toStdString());
        return list;
    }
    if (!value.canConvert<QStringList>())
        return std::nullopt;
    const QStringList texts = value.toStringList();
    list.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) list.push_back(text.toStdString());
    return list;
}

void QtPreferencesStore::setInt(const std::string& key, long long value) {
    _settings->setValue(q(key), QVariant::fromValue<qlonglong>(value));
}

void QtPreferencesStore::setBool(const std::string& key, bool value) {
    _settings->setValue(q(key), value);
}

void QtPreferencesStore::setString(const std::string& key, const std::string& value) {
    _settings->setValue(q(key), q(value));
}

void QtPreferencesStore::setStringList(const std::string& key,
                                       const std::vector<std::string>& value) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(value.size()));
    for (const std::string& text : value) texts.append(q(text));
    _settings->setValue(q(key), texts);
}

void QtPreferencesStore::remove(const std::string& key) {
    _settings->remove(q(key));
}

void QtPreferencesStore::reload() {
    // sync works both ways: it writes changes still pending here and picks up those made to the
    // storage by others.
    _settings->sync();
}

}  // namespace rovanta
