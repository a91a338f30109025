#pragma once

#include "services/Cloud/CommunityAttachment.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

// The community's replies as the server sends them. Every member is required and of its JSON
// type (a missing member, null or another type fails the whole reply with DecodingError naming
// the member); only CommunityPost::attachments may be absent or null. Members nobody reads are
// ignored. Flags the server sends as 0/1 stay integers: a JSON true or false in their place fails.
namespace zd {

// One beat of the beat feed.
struct BeatFeedPost {
    QString id;
    QString text;
    QString link;       // the video's address
    QString name;       // the author's display name
    QString authorID;
    QString title;
    QString videoID;
    double createdAt = 0;  // ms since 1970
    qint64 likes = 0;
    qint64 liked = 0;      // exactly 1: the signed-in user likes it

    bool isLiked() const { return liked == 1; }
    bool operator==(const BeatFeedPost&) const = default;
};

// One post of the news ("news") or the general chat ("forum").
struct CommunityPost {
    QString id;
    QString text;
    QString link;
    QString name;
    QString authorID;
    double createdAt = 0;
    std::vector<CommunityAttachment> attachments;  // absent or null on the wire: none

    bool operator==(const CommunityPost&) const = default;
};

// A member found by the nickname search.
struct CommunityPerson {
    QString id;
    QString name;

    bool operator==(const CommunityPerson&) const = default;
};

// A friendship or invitation; id and name are the other member's.
struct Friend {
    QString id;
    QString name;
    QString senderID;
    QString recipientID;
    qint64 accepted = 0;  // exactly 1: accepted; anything else: pending

    bool isAccepted() const { return accepted == 1; }
    bool operator==(const Friend&) const = default;
};

// A direct chat of the signed-in user.
struct Conversation {
    QString id;
    QString name;    // what the row shows
    QString userID;  // whose avatar the row shows
    qint64 support = 0;

    bool operator==(const Conversation&) const = default;
};

struct ChatMessage {
    QString id;
    QString text;
    QString name;  // the sender's display name
    QString senderID;
    double createdAt = 0;

    bool operator==(const ChatMessage&) const = default;
};

// The reply to opening a conversation.
struct ConversationID {
    QString id;
};

// The conversation a chat sheet shows (no wire record).
struct ConversationIDItem {
    QString id;

    bool operator==(const ConversationIDItem&) const = default;
};

struct Leader {
    QString id;
    QString name;
    qint64 sales = 0;

    bool operator==(const Leader&) const = default;
};

struct ModerationReport {
    QString id;
    QString postID;
    QString reason;
    QString text;  // the reported post's text
    QString name;
    qint64 hidden = 0;  // exactly 0: the post is still visible and the report listed

    bool isListed() const { return hidden == 0; }
    bool operator==(const ModerationReport&) const = default;
};

// A sale proof submitted for the leaderboard.
struct VerifiedSaleItem {
    QString id;
    QString title;
    QString evidence;
    QString status;  // "pending", "approved", "rejected" or whatever the server sends
    QString name;
    double soldAt = 0;

    // The status in the user's words ("На проверке", "Подтверждена", "Отклонена"); a status the
    // client does not know is shown as the server sent it.
    static QString statusText(const QString& status);

    bool operator==(const VerifiedSaleItem&) const = default;
};

struct TelegramStatus {
    bool connected = false;
};

struct TelegramURL {
    QString url;
};

// GET "/membership" as the community reads it.
struct ProfileVisibilityReply {
    bool discoverable = false;
};

// A public request for beats found on X.
struct XDiscoveryPost {
    QString id;
    QString text;
    QString url;

    bool operator==(const XDiscoveryPost&) const = default;
};

// Replies that wrap a list.
struct BeatFeedReply {
    std::vector<BeatFeedPost> posts;
};
struct CommunityFeed {
    std::vector<CommunityPost> posts;
};
struct PeopleReply {
    std::vector<CommunityPerson> people;
};
struct FriendsReply {
    std::vector<Friend> friends;
};
struct ConversationsReply {
    std::vector<Conversation> conversations;
};
struct MessagesReply {
    std::vector<ChatMessage> messages;
};
struct LeaderboardReply {
    QString month;
    std::vector<Leader> leaders;
};
struct ReportsReply {
    std::vector<ModerationReport> reports;
};
struct VerifiedSalesReply {
    std::vector<VerifiedSaleItem> sales;
};
struct XDiscoveryReply {
    bool configured = false;
    std::vector<XDiscoveryPost> posts;
};

// The decoders CloudAccount::request<T> uses. Each throws DecodingError.
void from_json(const nlohmann::json& json, BeatFeedPost& record);
void from_json(const nlohmann::json& json, CommunityPost& record);
void from_json(const nlohmann::json& json, CommunityPerson& record);
void from_json(const nlohmann::json& json, Friend& record);
void from_json(const nlohmann::json& json, Conversation& record);
void from_json(const nlohmann::json& json, ChatMessage& record);
void from_json(const nlohmann::json& json, ConversationID& record);
void from_json(const nlohmann::json& json, Leader& record);
void from_json(const nlohmann::json& json, ModerationReport& record);
void from_json(const nlohmann::json& json, VerifiedSaleItem& record);
void from_json(const nlohmann::json& json, TelegramStatus& record);
void from_json(const nlohmann::json& json, TelegramURL& record);
void from_json(const nlohmann::json& json, ProfileVisibilityReply& record);
void from_json(const nlohmann::json& json, XDiscoveryPost& record);
void from_json(const nlohmann::json& json, BeatFeedReply& reply);
void from_json(const nlohmann::json& json, CommunityFeed& reply);
void from_json(const nlohmann::json& json, PeopleReply& reply);
void from_json(const nlohmann::json& json, FriendsReply& reply);
void from_json(const nlohmann::json& json, ConversationsReply& reply);
void from_json(const nlohmann::json& json, MessagesReply& reply);
void from_json(const nlohmann::json& json, LeaderboardReply& reply);
void from_json(const nlohmann::json& json, ReportsReply& reply);
void from_json(const nlohmann::json& json, VerifiedSalesReply& reply);
void from_json(const nlohmann::json& json, XDiscoveryReply& reply);

} // namespace zd
