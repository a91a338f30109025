#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace zd {

namespace wire {
struct Path;
}

// One file in the server's media store, as an upload returns it and community posts list it.
struct CommunityAttachment {
    QString id;     // the server's opaque id, which the download takes
    QString name;   // the file name
    QString mime;   // the media type
    qint64 size = 0;

    bool operator==(const CommunityAttachment&) const = default;
};

// All four members are required; anything else fails with DecodingError.
void from_json(const nlohmann::json& json, CommunityAttachment& attachment);
// The same for an attachment inside a larger reply; the error names its place there.
CommunityAttachment readCommunityAttachment(const nlohmann::json& json, const wire::Path& path);
// The same four members.
void to_json(nlohmann::json& json, const CommunityAttachment& attachment);

} // namespace zd
