/*
 * Saves an edited account name and profile to the server, then mirrors them into local settings.
 * save() serialises the input with body(), awaits the request, offers the returned user to the
 * account, and calls writeLocalProfile() only if the account adopts it. The result reaches the
 * caller as an Outcome.
 */
#include "services/Account/AccountProfileSave.h"

#include "core/ProducerProfile.h"
#include "platform/Settings.h"
#include "services/Cloud/CloudAccount.h"

#include <nlohmann/json.hpp>

namespace zd::AccountProfileSave {

namespace {

// Its length is what writeLocalProfile() cuts from a setting's name: "profile.x" looks up "x" in
// the working copy.
constexpr QLatin1StringView profilePrefix("profile.");

bool isKey(const SettingKey<QString>& key, const char* name)
{
    // Compares characters; == on two C strings would compare their addresses.
    return qstrcmp(key.name, name) == 0;
}

} // namespace

QByteArray body(const QString& name, const QMap<QString, QString>& profile)
{
    // Starts as an explicit object so that an empty profile is sent as {} and not as null.
    nlohmann::json values = nlohmann::json::object();
    for (auto it = profile.cbegin(); it != profile.cend(); ++it)
        values[it.key().toStdString()] = it.value().toStdString();
    const nlohmann::json object { { "name", name.toStdString() }, { "profile", std::move(values) } };
    return QByteArray::fromStdString(object.dump());
}

void writeLocalProfile(const QString& savedName, const QMap<QString, QString>& workingCopy)
{
    Settings& settings = Settings::shared();
    for (const SettingKey<QString>& field : ProducerProfileKeys::profileFields()) {
        if (isKey(field, "profile.email"))
            continue;
        if (isKey(field, "profile.producerName")) {
            settings.set(field, savedName);
            continue;
        }
        settings.set(field, workingCopy.value(QString::fromUtf8(field.name).mid(profilePrefix.size())));
    }
}

QCoro::Task<Outcome> save(CloudAccount& account, QString name, QMap<QString, QString> profile)
{
    if (!account.user())
        co_return Outcome { Outcome::Kind::Dropped, {} };
    // Taken before the request suspends, because the account may hold another session on
    // resumption; adoptUpdatedUser() gets both values to judge that.
    const QUuid generation = account.generation();
    const QString userId = account.user()->id;
    QByteArray payload;
    try {
        payload = body(name, profile);
    } catch (const std::exception& error) {
        co_return Outcome { Outcome::Kind::Failed, describe(error) };
    }
    try {
        UserReply reply = co_await account.request<UserReply>(QStringLiteral("/me"), QStringLiteral("PATCH"), payload);
        // Copied first, since the next statement moves reply.user away.
        const QString savedName = reply.user.name;
        if (!account.adoptUpdatedUser(generation, userId, std::move(reply.user)))
            co_return Outcome { Outcome::Kind::Dropped, {} };
        writeLocalProfile(savedName, profile);
        co_return Outcome { Outcome::Kind::Saved, savedText };
    } catch (const std::exception& error) {
        co_return Outcome { Outcome::Kind::Failed, describe(error) };
    }
}

} // namespace zd::AccountProfileSave
