#include "services/Cloud/CloudReplies.h"

#include <cmath>
#include <map>

namespace zd {

namespace {

QString text(const nlohmann::json& json, const char* key)
{
    return QString::fromStdString(json.at(key).get<std::string>());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// An integer member that may also arrive as a number with no fraction (3.0), as JSON allows.
qint64 integer(const nlohmann::json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::trunc(number) == number && std::abs(number) < 9.2e18)
            return static_cast<qint64>(number);
    }
    throw DecodingError(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
}

} // namespace

void from_json(const nlohmann::json& json, CloudUser& user)
{
    user.id = text(json, "id");
    user.email = text(json, "email");
    user.name = text(json, "name");
    user.role = text(json, "role");
    user.profile.clear();
    for (const auto& [key, value] : json.at("profile").get<std::map<std::string, std::string>>())
        user.profile.insert(QString::fromStdString(key), QString::fromStdString(value));
    user.blocked = json.at("blocked").get<bool>();
    user.inactive = json.at("inactive").get<bool>();
    user.createdAt = json.at("createdAt").get<double>();
    user.lastActive = json.at("lastActive").get<double>();
    user.leadCount.reset();
    if (const auto leadCount = json.find("leadCount"); leadCount != json.end() && !leadCount->is_null())
        user.leadCount = integer(*leadCount, "leadCount");
}

void to_json(nlohmann::json& json, const CloudUser& user)
{
    nlohmann::json profile = nlohmann::json::object();
    for (auto it = user.profile.constBegin(); it != user.profile.constEnd(); ++it)
        profile[utf8(it.key())] = utf8(it.value());
    json = { { "id", utf8(user.id) },       { "email", utf8(user.email) },   { "name", utf8(user.name) },
             { "role", utf8(user.role) },   { "profile", profile },          { "blocked", user.blocked },
             { "inactive", user.inactive }, { "createdAt", user.createdAt }, { "lastActive", user.lastActive } };
    if (user.leadCount)
        json["leadCount"] = *user.leadCount;
}

void from_json(const nlohmann::json& json, UserReply& reply)
{
    reply.user = json.at("user").get<CloudUser>();
}

void from_json(const nlohmann::json& json, AuthReply& reply)
{
    reply.token = text(json, "token");
    reply.user = json.at("user").get<CloudUser>();
}

void from_json(const nlohmann::json& json, OKReply& reply)
{
    reply.ok = json.at("ok").get<bool>();
}

} // namespace zd
