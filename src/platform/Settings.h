#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace zd {

// One stored setting. Text, boolean, integer, double and absent (std::monostate) stay distinct:
// a boolean false is not an absent key, and an integer is not a text.
using SettingValue = std::variant<std::monostate, QString, bool, qint64, double>;

// A known setting: its dotted name and the one default every reader gets while it is absent.
// Declare each key once, next to the code that owns it, and read it only through that declaration.
// T is QString, bool, qint64, double, or std::optional of one of them (absent reads as nullopt).
template <class T>
struct SettingKey {
    const char* name;
    T defaultValue{};
};

// The application's settings: dotted keys, typed values, a signal on every change, kept as a JSON
// file in the application data folder and rewritten atomically on each change. Main thread only.
class Settings : public QObject {
    Q_OBJECT
public:
    // Loads the file at filePath; a missing file is an empty store. A file that cannot be read as
    // settings is set aside beside it (so nothing the user had is lost) and the store starts empty.
    explicit Settings(const QString& filePath, QObject* parent = nullptr);
    ~Settings() override;

    // The one store of the process, "Settings.json" in the application data folder, made on first use.
    static Settings& shared();
    // Replaces the shared store with a fresh one read from filePath (empty: the default file).
    // For tests, which point it at their own temporary home.
    static void resetShared(const QString& filePath = {});
    static QString defaultFilePath();

    const QString& filePath() const { return filePath_; }

    // Raw access, for code that must carry values over unchanged (the profile file).
    SettingValue value(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;
    // Stores the value; std::monostate removes the key. Setting the stored value again changes nothing.
    void setValue(const QString& key, const SettingValue& value);
    void remove(const QString& key) { setValue(key, std::monostate{}); }

    // Typed access through a key's declaration: a stored value of another type reads as the default.
    template <class T>
    T get(const SettingKey<T>& key) const
    {
        if constexpr (IsOptional<T>::value) {
            if (auto stored = typed<typename T::value_type>(QString::fromUtf8(key.name)))
                return *stored;
            return key.defaultValue;
        } else {
            return typed<T>(QString::fromUtf8(key.name)).value_or(key.defaultValue);
        }
    }
    template <class T>
    void set(const SettingKey<T>& key, const std::type_identity_t<T>& value)
    {
        if constexpr (IsOptional<T>::value) {
            if (value)
                setValue(QString::fromUtf8(key.name), SettingValue(*value));
            else
                remove(QString::fromUtf8(key.name));
        } else {
            setValue(QString::fromUtf8(key.name), SettingValue(value));
        }
    }
    template <class T>
    void remove(const SettingKey<T>& key) { remove(QString::fromUtf8(key.name)); }

    // Conversions between a setting and JSON (strings, booleans, integers, doubles; anything else is absent).
    static nlohmann::json toJson(const SettingValue& value);
    static SettingValue fromJson(const nlohmann::json& value);

Q_SIGNALS:
    // A key was set, changed or removed. Emitted after the value is in memory and written.
    void changed(const QString& key);
    // The file could not be written; the value is kept in memory and the next change writes again.
    // Told once for a run of failed writes (a full disk fails each change alike), again after a
    // write that went through.
    void writeFailed(const QString& message);

private:
    template <class T> struct IsOptional : std::false_type {};
    template <class U> struct IsOptional<std::optional<U>> : std::true_type {};

    template <class T>
    std::optional<T> typed(const QString& key) const
    {
        const SettingValue stored = value(key);
        if (const T* v = std::get_if<T>(&stored))
            return *v;
        if constexpr (std::is_same_v<T, double>) {
            if (const qint64* i = std::get_if<qint64>(&stored))
                return static_cast<double>(*i);
        }
        return std::nullopt;
    }

    void load();
    void write();

    QString filePath_;
    nlohmann::json values_ = nlohmann::json::object();
    bool failing_ = false;  // the last write failed, and writeFailed has told it
};

} // namespace zd
