/*
 * Turns the backend's JSON replies into typed records and writes the account record back to JSON.
 * The from_json and to_json overloads are the hooks nlohmann finds by argument type; wherever an
 * account appears, alone or under "user", it goes through CloudUser::read, so the same rules apply
 * to it.
 */
#include "services/Cloud/CloudReplies.h"

namespace zd {

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// An object whose members are all texts.
QMap<QString, QString> textMap(const nlohmann::json& value, const wire::Path& at)
{
    if (!value.is_object())
        wire::failMistyped(at);
    QMap<QString, QString> out;
    for (const auto& member : value.items()) {
        // One value that is no string rejects the whole map: {"a": "x", "b": 5} fails with the
        // path of "b" instead of dropping it.
        if (!member.value().is_string())
            wire::failMistyped(at.member(member.key().c_str()));
        out.insert(QString::fromStdString(member.key()), QString::fromStdString(member.value().get<std::string>()));
    }
    return out;
}

} // namespace

CloudUser CloudUser::read(const nlohmann::json& value, const wire::Path& path)
{
    const wire::ObjectReader object(value, path);
    CloudUser user;
    user.id = object.text("id");
    user.email = object.text("email");
    user.name = object.text("name");
    user.role = object.text("role");
    user.profile = object.record<QMap<QString, QString>>("profile", textMap);
    user.blocked = object.flag("blocked");
    user.inactive = object.flag("inactive");
    user.createdAt = object.timestamp("createdAt");
    user.lastActive = object.timestamp("lastActive");
    user.leadCount = object.optionalInteger("leadCount");
    return user;
}

void from_json(const nlohmann::json& json, CloudUser& user)
{
    // The account is read completely before the assignment, so a failed read leaves `user` as it
    // was.
    user = CloudUser::read(json, wire::Path {});
}

void to_json(nlohmann::json& json, const CloudUser& user)
{
    // Starts as an object so that an empty profile is written as {}; a null would be refused by
    // textMap on the way back.
    nlohmann::json profile = nlohmann::json::object();
    for (auto it = user.profile.constBegin(); it != user.profile.constEnd(); ++it)
        profile[utf8(it.key())] = utf8(it.value());
    json = { { "id", utf8(user.id) },       { "email", utf8(user.email) },   { "name", utf8(user.name) },
             { "role", utf8(user.role) },   { "profile", profile },          { "blocked", user.blocked },
             { "inactive", user.inactive }, { "createdAt", user.createdAt }, { "lastActive", user.lastActive } };
    // A count of 0 is still written; only an absent one is left out.
    if (user.leadCount)
        json["leadCount"] = *user.leadCount;
}

void from_json(const nlohmann::json& json, UserReply& reply)
{
    reply.user = wire::ObjectReader(json, wire::Path {}).record<CloudUser>("user", CloudUser::read);
}

void from_json(const nlohmann::json& json, AuthReply& reply)
{
    const wire::ObjectReader object(json, wire::Path {});
    // The token is stored before the account is read, so a failure in "user" leaves the reply half
    // filled.
    reply.token = object.text("token");
    reply.user = object.record<CloudUser>("user", CloudUser::read);
}

void from_json(const nlohmann::json& json, OKReply& reply)
{
    // An "ok" of false is no failure here: it is stored like true and nothing is thrown.
    reply.ok = wire::ObjectReader(json, wire::Path {}).flag("ok");
}

} // namespace zd
