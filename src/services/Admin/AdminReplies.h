#pragma once

#include "services/Cloud/CloudReplies.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace zd {

// One page of the administration's account list.
struct AdminUsersReply {
    std::vector<CloudUser> users;
    std::optional<qint64> nextOffset;   // none: no further page

    // "users" is required and every element must be a whole account; "nextOffset" may be absent
    // or null. Throws DecodingError naming the member.
    static AdminUsersReply read(const nlohmann::json& value, const wire::Path& path);
};

void from_json(const nlohmann::json& json, AdminUsersReply& reply);

// The role as the console labels it, compared exactly: "Владелец", "Администратор" or "Пользователь".
QString roleLabel(const QString& role);

// The body of an access change: both members always present.
QByteArray accessBody(const QString& role, bool blocked);

} // namespace zd
