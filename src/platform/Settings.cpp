/*
 * Keeps the settings as one JSON object in memory, values_, which load() fills once at
 * construction and write() saves whole after each real change. Callers see SettingValue only:
 * fromJson() converts on the way out and toJson() on the way in. setValue() is the single path for
 * changes, removals included, so the comparison with the stored value, the write and the changed
 * signal happen there in that order.
 */
#include "platform/Settings.h"

#include "platform/AppPaths.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtDebug>

namespace zd {

namespace {

std::unique_ptr<Settings>& sharedInstance()
{
    // Held by pointer so that resetShared() can replace the store; a reference taken from shared()
    // before that is left dangling.
    static std::unique_ptr<Settings> instance;
    return instance;
}

bool isStorable(const nlohmann::json& value)
{
    // Null, arrays and objects are left out, so keys() lists just the keys for which contains() is
    // true.
    return value.is_string() || value.is_boolean() || value.is_number();
}

} // namespace

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent)
    , filePath_(filePath)
{
    load();
}

Settings::~Settings() = default;

QString Settings::defaultFilePath()
{
    return QDir(AppPaths::appDataDir()).filePath(QStringLiteral("Settings.json"));
}

Settings& Settings::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<Settings>(defaultFilePath());
    return *instance;
}

void Settings::resetShared(const QString& filePath)
{
    auto& instance = sharedInstance();
    instance.reset();
    instance = std::make_unique<Settings>(filePath.isEmpty() ? defaultFilePath() : filePath);
}

nlohmann::json Settings::toJson(const SettingValue& value)
{
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            // Null stands for an absent value, and setValue() takes it as a removal.
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<T, QString>)
                return v.toStdString();
            else
                return v;
        },
        value);
}

SettingValue Settings::fromJson(const nlohmann::json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>();
    // The number's JSON form decides the type: 1 reads as the integer 1, 1.0 as a double.
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_float())
        return value.get<double>();
    return std::monostate{};
}

SettingValue Settings::value(const QString& key) const
{
    // An array or object in the file reads as absent here, yet it stays in values_ and goes back
    // to the file with the next write.
    const auto it = values_.find(key.toStdString());
    return it == values_.end() ? SettingValue() : fromJson(*it);
}

bool Settings::contains(const QString& key) const
{
    return !std::holds_alternative<std::monostate>(value(key));
}

QStringList Settings::keys() const
{
    QStringList out;
    for (const auto& [key, value] : values_.items()) {
        if (isStorable(value))
            out.append(QString::fromStdString(key));
    }
    return out;
}

void Settings::setValue(const QString& key, const SettingValue& value)
{
    const std::string name = key.toStdString();
    const nlohmann::json stored = toJson(value);
    const auto it = values_.find(name);
    if (stored.is_null()) {
        // Removing a key that is not there neither writes nor signals.
        if (it == values_.end())
            return;
        values_.erase(it);
    } else {
        // Compare as settings, not as JSON: 1 and 1.0 are different settings, and JSON calls them equal.
        if (it != values_.end() && fromJson(*it) == value)
            return;
        values_[name] = stored;
    }
    // A failed write does not hold back changed(), since the new value already counts in memory;
    // writeFailed, if due, comes first.
    write();
    Q_EMIT changed(key);
}

void Settings::load()
{
    QFile file(filePath_);
    if (!file.exists())
        return;
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        // With exceptions turned off, broken text gives a discarded value, which is no object.
        // Valid JSON of another kind, such as [1], is set aside in the same way.
        nlohmann::json parsed = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (parsed.is_object()) {
            values_ = std::move(parsed);
            return;
        }
        problem = QStringLiteral("не объект JSON");
        file.close();
        // Keep the unreadable file for the user instead of overwriting it with the next change.
        const QFileInfo info(filePath_);
        // The fresh UUID keeps files set aside earlier from clashing with this one: Settings.json
        // becomes Settings-invalid-<UUID>.json.
        const QString aside = info.dir().filePath(
            QStringLiteral("%1-invalid-%2.json").arg(info.completeBaseName(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        if (QFile::rename(filePath_, aside))
            problem += QStringLiteral("; файл сохранён как %1").arg(aside);
    }
    qWarning().noquote() << QStringLiteral("Настройки %1 не прочитаны (%2), используются значения по умолчанию").arg(filePath_, problem);
}

void Settings::write()
{
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    const std::string text = values_.dump(2);
    const std::error_code error = FileSystem::writeAtomically(filePath_, QByteArray::fromStdString(text));
    // The previous outcome must be read before failing_ is overwritten. For writes that fail,
    // fail, succeed and fail, the signal goes out at the first and the fourth.
    const bool toldAlready = failing_;
    failing_ = bool(error);
    if (!error || toldAlready)
        return;
    const QString message = QStringLiteral("Не удалось сохранить настройки в %1: %2").arg(filePath_, FileSystem::reasonOf(error));
    qWarning().noquote() << message;
    Q_EMIT writeFailed(message);
}

} // namespace zd
