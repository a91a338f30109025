#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace zd {

// One person or channel found on a platform, whichever platform it was.
struct DiscoveredProfile {
    QString name;
    QString externalID;                       // the platform's id
    QString profileURL;                       // the public profile page
    QString avatarURL;                        // empty when there is no picture
    QString bio;
    std::optional<qint64> followers;
    std::optional<qint64> contentCount;       // published videos or posts
    std::optional<QDateTime> lastActivityAt;  // the latest post
    QString query;                            // what the run looked for
    QString sourceURL;                        // where the profile was found; empty for a search

    bool operator==(const DiscoveredProfile&) const = default;
};

} // namespace zd
