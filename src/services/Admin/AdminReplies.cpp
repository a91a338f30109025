/*
 * Converts between the administration's JSON and its types: account pages are read in, access
 * changes are written out, and roles become display labels.
 */
#include "services/Admin/AdminReplies.h"

namespace zd {

AdminUsersReply AdminUsersReply::read(const nlohmann::json& value, const wire::Path& path)
{
    const wire::ObjectReader object(value, path);
    AdminUsersReply reply;
    reply.users = object.list<CloudUser>("users", CloudUser::read);
    reply.nextOffset = object.optionalInteger("nextOffset");
    return reply;
}

// Hook that nlohmann finds by argument-dependent lookup for get<AdminUsersReply>(); it reads from
// an empty path.
void from_json(const nlohmann::json& json, AdminUsersReply& reply)
{
    reply = AdminUsersReply::read(json, wire::Path {});
}

QString roleLabel(const QString& role)
{
    if (role == QLatin1String("owner"))
        return QStringLiteral("Владелец");
    if (role == QLatin1String("admin"))
        return QStringLiteral("Администратор");
    // Any other text lands here too, including "Admin" with a capital.
    return QStringLiteral("Пользователь");
}

QByteArray accessBody(const QString& role, bool blocked)
{
    const nlohmann::json body { { "role", role.toStdString() }, { "blocked", blocked } };
    return QByteArray::fromStdString(body.dump());
}

} // namespace zd
