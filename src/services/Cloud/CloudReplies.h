#pragma once

// The backend's account record and the small replies of the session and of write calls.

#include "services/Cloud/WireFormat.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace zd {

// An account as the server describes it.
struct CloudUser {
    QString id;
    QString email;
    QString name;
    QString role;
    QMap<QString, QString> profile;
    bool blocked = false;
    bool inactive = false;
    double createdAt = 0;   // milliseconds since 1970
    double lastActive = 0;  // milliseconds since 1970
    std::optional<qint64> leadCount;

    bool operator==(const CloudUser&) const = default;
};

struct UserReply {
    CloudUser user;
};

struct AuthReply {
    QString token;
    CloudUser user;
};

// The reply of write calls without a payload: "ok" must be there, its value is never examined.
struct OKReply {
    bool ok = false;
};

// For CloudAccount::request. Every member is required except leadCount (absent or null); other
// members are ignored.
void from_json(const nlohmann::json& json, CloudUser& user);
void to_json(nlohmann::json& json, const CloudUser& user);
void from_json(const nlohmann::json& json, UserReply& reply);
void from_json(const nlohmann::json& json, AuthReply& reply);
void from_json(const nlohmann::json& json, OKReply& reply);

} // namespace zd
