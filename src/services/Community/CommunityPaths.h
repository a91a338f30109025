#pragma once

#include "services/UrlText.h"

#include <QString>

// Every path of the community's requests, formed in one place: ids from the server and text from
// the user enter as one encoded path segment or query value each.
namespace zd::CommunityPaths {

inline QString beats() { return QStringLiteral("/community/beats"); }
inline QString post(const QString& postID) { return QStringLiteral("/community/posts/") + UrlText::pathSegment(postID); }
inline QString like(const QString& postID) { return post(postID) + QStringLiteral("/like"); }
inline QString report() { return QStringLiteral("/community/report"); }
// The feed to post to; feed(kind) reads one ("news" or "forum").
inline QString feed() { return QStringLiteral("/community/feed"); }
inline QString feed(const QString& kind) { return feed() + QStringLiteral("?kind=") + UrlText::queryValue(kind); }
inline QString people(const QString& query)
{
    return QStringLiteral("/community/people?q=") + UrlText::queryValue(query);
}
inline QString membership() { return QStringLiteral("/membership"); }
inline QString friends() { return QStringLiteral("/community/friends"); }
inline QString conversations() { return QStringLiteral("/community/conversations"); }
inline QString messages(const QString& conversationID)
{
    return conversations() + u'/' + UrlText::pathSegment(conversationID) + QStringLiteral("/messages");
}
inline QString leaderboard() { return QStringLiteral("/community/leaderboard"); }
inline QString reports() { return QStringLiteral("/community/reports"); }
inline QString sales() { return QStringLiteral("/rewards/sales"); }
inline QString salesReview() { return QStringLiteral("/rewards/sales/review"); }
inline QString telegram() { return QStringLiteral("/notifications/telegram"); }
inline QString media(const QString& mediaID) { return QStringLiteral("/media/") + UrlText::pathSegment(mediaID); }
inline QString ownAvatar() { return QStringLiteral("/me/avatar"); }
inline QString publicAvatar(const QString& userID)
{
    return QStringLiteral("/public/avatar/") + UrlText::pathSegment(userID);
}
inline QString xDiscovery() { return QStringLiteral("/discovery/x"); }

} // namespace zd::CommunityPaths
