/*
 * Turns the server's JSON replies into the community's records. A from_json overload starts the
 * decoding with an empty Path, since the reply is the top of the document, and hands the value to
 * the reader of its record, which pulls the members out through an ObjectReader. Replies that wrap
 * a list pass that same reader on as a function pointer, so a record is decoded by one function
 * whether it comes alone or as a list element. Failures leave as exceptions; nothing here catches
 * them or fills in a default for a required member.
 */
#include "services/Community/CommunityRecords.h"

#include "services/Cloud/WireFormat.h"

namespace zd {

namespace {

using wire::ObjectReader;
using wire::Path;
using Json = nlohmann::json;

// Each reader asks for the members in the order of the record, so the first missing or mistyped
// member is the one the error names.

BeatFeedPost readBeatFeedPost(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    BeatFeedPost post;
    post.id = object.text("id");
    post.text = object.text("text");
    post.link = object.text("link");
    post.name = object.text("name");
    post.authorID = object.text("authorID");
    post.title = object.text("title");
    post.videoID = object.text("videoID");
    post.createdAt = object.timestamp("createdAt");
    post.likes = object.integer("likes");
    // Kept as the number that was sent; isLiked() compares it with 1, so 0 and 2 both read as not
    // liked.
    post.liked = object.integer("liked");
    return post;
}

CommunityPost readCommunityPost(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    CommunityPost post;
    post.id = object.text("id");
    post.text = object.text("text");
    post.link = object.text("link");
    post.name = object.text("name");
    post.authorID = object.text("authorID");
    post.createdAt = object.timestamp("createdAt");
    // The one member here that may be missing: absent or null becomes an empty vector, so a post
    // without attachments looks the same as one sent with an empty list. The fallback covers the
    // list as a whole, not a member missing inside an attachment.
    post.attachments = object.optionalList<CommunityAttachment>("attachments", readCommunityAttachment)
                           .value_or(std::vector<CommunityAttachment> {});
    return post;
}

CommunityPerson readCommunityPerson(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    CommunityPerson person;
    person.id = object.text("id");
    person.name = object.text("name");
    return person;
}

Friend readFriend(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    Friend entry;
    entry.id = object.text("id");
    entry.name = object.text("name");
    entry.senderID = object.text("senderID");
    entry.recipientID = object.text("recipientID");
    // Read as a number, not a JSON boolean. Friend::isAccepted() takes only 1 as accepted, so any
    // other value leaves the entry pending.
    entry.accepted = object.integer("accepted");
    return entry;
}

Conversation readConversation(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    Conversation conversation;
    conversation.id = object.text("id");
    conversation.name = object.text("name");
    conversation.userID = object.text("userID");
    conversation.support = object.integer("support");
    return conversation;
}

ChatMessage readChatMessage(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    ChatMessage message;
    message.id = object.text("id");
    message.text = object.text("text");
    message.name = object.text("name");
    message.senderID = object.text("senderID");
    message.createdAt = object.timestamp("createdAt");
    return message;
}

ConversationID readConversationID(const Json& value, const Path& path)
{
    // The reply is reduced to its id; other members the server may send with it are not looked at.
    return ConversationID { ObjectReader(value, path).text("id") };
}

Leader readLeader(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    Leader leader;
    leader.id = object.text("id");
    leader.name = object.text("name");
    leader.sales = object.integer("sales");
    return leader;
}

ModerationReport readModerationReport(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    ModerationReport report;
    report.id = object.text("id");
    report.postID = object.text("postID");
    report.reason = object.text("reason");
    report.text = object.text("text");
    report.name = object.text("name");
    // The test runs the other way from liked and accepted: ModerationReport::isListed() asks for
    // exactly 0, so an unexpected value such as 2 takes the report off the list.
    report.hidden = object.integer("hidden");
    return report;
}

VerifiedSaleItem readVerifiedSaleItem(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    VerifiedSaleItem item;
    item.id = object.text("id");
    item.title = object.text("title");
    item.evidence = object.text("evidence");
    // Stored as sent, without checking it against the known words, so a new status does not make
    // the whole reply fail. statusText() translates it for display.
    item.status = object.text("status");
    item.name = object.text("name");
    item.soldAt = object.timestamp("soldAt");
    return item;
}

TelegramStatus readTelegramStatus(const Json& value, const Path& path)
{
    // Unlike the 0/1 members of the other records, this one has to be a JSON true or false; a 1 in
    // its place is refused.
    return TelegramStatus { ObjectReader(value, path).flag("connected") };
}

TelegramURL readTelegramURL(const Json& value, const Path& path)
{
    return TelegramURL { ObjectReader(value, path).text("url") };
}

ProfileVisibilityReply readProfileVisibility(const Json& value, const Path& path)
{
    return ProfileVisibilityReply { ObjectReader(value, path).flag("discoverable") };
}

XDiscoveryPost readXDiscoveryPost(const Json& value, const Path& path)
{
    const ObjectReader object(value, path);
    XDiscoveryPost post;
    post.id = object.text("id");
    post.text = object.text("text");
    post.url = object.text("url");
    return post;
}

// A reply that is an object with one required list.
template <class T>
std::vector<T> readWrappedList(const Json& value, const char* key, T (*read)(const Json&, const Path&))
{
    // T is deduced from the reader, so readFriend yields a vector of Friend and a reader of the
    // wrong record does not compile at the assignment in from_json. The key is the member of the
    // reply that holds the list.
    return ObjectReader(value, Path {}).list<T>(key, read);
}

} // namespace

// The comparison is exact, case included: "approved" gives "Подтверждена", while "Approved" falls
// through and is returned unchanged, as is an empty status.
QString VerifiedSaleItem::statusText(const QString& status)
{
    if (status == QLatin1String("pending"))
        return QStringLiteral("На проверке");
    if (status == QLatin1String("approved"))
        return QStringLiteral("Подтверждена");
    if (status == QLatin1String("rejected"))
        return QStringLiteral("Отклонена");
    return status;
}

// nlohmann::json finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the records and outside the anonymous one. Each assigns the record only after its
// reader has returned, so an exception leaves the caller's record as it was.
void from_json(const Json& json, BeatFeedPost& record) { record = readBeatFeedPost(json, Path {}); }
void from_json(const Json& json, CommunityPost& record) { record = readCommunityPost(json, Path {}); }
void from_json(const Json& json, CommunityPerson& record) { record = readCommunityPerson(json, Path {}); }
void from_json(const Json& json, Friend& record) { record = readFriend(json, Path {}); }
void from_json(const Json& json, Conversation& record) { record = readConversation(json, Path {}); }
void from_json(const Json& json, ChatMessage& record) { record = readChatMessage(json, Path {}); }
void from_json(const Json& json, ConversationID& record) { record = readConversationID(json, Path {}); }
void from_json(const Json& json, Leader& record) { record = readLeader(json, Path {}); }
void from_json(const Json& json, ModerationReport& record) { record = readModerationReport(json, Path {}); }
void from_json(const Json& json, VerifiedSaleItem& record) { record = readVerifiedSaleItem(json, Path {}); }
void from_json(const Json& json, TelegramStatus& record) { record = readTelegramStatus(json, Path {}); }
void from_json(const Json& json, TelegramURL& record) { record = readTelegramURL(json, Path {}); }
void from_json(const Json& json, ProfileVisibilityReply& record) { record = readProfileVisibility(json, Path {}); }
void from_json(const Json& json, XDiscoveryPost& record) { record = readXDiscoveryPost(json, Path {}); }

// The key has to match the server's name for the list. The member is replaced as a whole once all
// elements are read; one bad element throws before the assignment, so no shortened list is ever
// stored.
void from_json(const Json& json, BeatFeedReply& reply) { reply.posts = readWrappedList(json, "posts", readBeatFeedPost); }
void from_json(const Json& json, CommunityFeed& reply) { reply.posts = readWrappedList(json, "posts", readCommunityPost); }
void from_json(const Json& json, PeopleReply& reply) { reply.people = readWrappedList(json, "people", readCommunityPerson); }
void from_json(const Json& json, FriendsReply& reply) { reply.friends = readWrappedList(json, "friends", readFriend); }
void from_json(const Json& json, ConversationsReply& reply)
{
    reply.conversations = readWrappedList(json, "conversations", readConversation);
}
void from_json(const Json& json, MessagesReply& reply)
{
    reply.messages = readWrappedList(json, "messages", readChatMessage);
}
void from_json(const Json& json, ReportsReply& reply)
{
    reply.reports = readWrappedList(json, "reports", readModerationReport);
}
void from_json(const Json& json, VerifiedSalesReply& reply)
{
    reply.sales = readWrappedList(json, "sales", readVerifiedSaleItem);
}

// Read by hand because a second member stands beside the list. The month is assigned before the
// leaders are read, so if the list throws, the reply holds the new month with its previous leaders
// and must not be used.
void from_json(const Json& json, LeaderboardReply& reply)
{
    const ObjectReader object(json, Path {});
    reply.month = object.text("month");
    reply.leaders = object.list<Leader>("leaders", readLeader);
}

// Both members are required, even when configured is false: {"configured": false, "posts": []}
// decodes, and the same object without posts throws. As with the leaderboard, a failure in the
// list leaves the first member already changed.
void from_json(const Json& json, XDiscoveryReply& reply)
{
    const ObjectReader object(json, Path {});
    reply.configured = object.flag("configured");
    reply.posts = object.list<XDiscoveryPost>("posts", readXDiscoveryPost);
}

} // namespace zd
