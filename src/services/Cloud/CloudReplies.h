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

    // Every member required except leadCount (absent or null); other members are ignored.
    // Throws DecodingError naming the member.
    static CloudUser read(const nlohmann::json& value, const wire::Path& path);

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

// A success whatever the body holds, for the calls whose callers count any 2xx reply as done
// (the registration code and the password reset).
struct AcceptedReply {
    static AcceptedReply fromReplyBody(const QByteArray&) { return {}; }
};

// For CloudAccount::request: the strict reading of the wire, failing with DecodingError.
void from_json(const nlohmann::json& json, CloudUser& user);
void to_json(nlohmann::json& json, const CloudUser& user);
void from_json(const nlohmann::json& json, UserReply& reply);
void from_json(const nlohmann::json& json, AuthReply& reply);
void from_json(const nlohmann::json& json, OKReply& reply);

} // namespace zd
