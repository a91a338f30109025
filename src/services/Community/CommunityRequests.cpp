/*
 * Builds the community's requests and sends them through CloudAccount. Paths come from
 * CommunityPaths and bodies are made here as JSON text. Reads return the account's task for a
 * typed reply, while writes go through one helper that waits for the reply and drops it.
 */
#include "services/Community/CommunityRequests.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"

#include <nlohmann/json.hpp>

namespace zd::CommunityRequests {

namespace {

const QString get = QStringLiteral("GET");
const QString post = QStringLiteral("POST");

// nlohmann::json holds its strings as UTF-8, and dump() throws on other encodings, so QString text
// passes through here before it enters a body.
std::string utf8(const QString& text) { return text.toStdString(); }

QByteArray body(const nlohmann::json& object) { return QByteArray::fromStdString(object.dump()); }

// A write whose reply carries nothing but {"ok": …}.
QCoro::Task<> write(CloudAccount& account, QString path, QString method, std::optional<QByteArray> data = std::nullopt)
{
    // This is a coroutine, so path, method and data are taken by value and live in its frame until
    // the reply arrives; only the account is a reference. An exception from the request passes on
    // to whoever awaits the task.
    co_await account.request<OKReply>(std::move(path), std::move(method), std::move(data));
}

} // namespace

QCoro::Task<BeatFeedReply> beats(CloudAccount& account)
{
    return account.request<BeatFeedReply>(CommunityPaths::beats(), get);
}

QCoro::Task<> publishBeat(CloudAccount& account, QString title, QString text, QString link)
{
    return write(account, CommunityPaths::beats(), post,
                 body({ { "title", utf8(title) }, { "text", utf8(text) }, { "link", utf8(link) } }));
}

QCoro::Task<> setLike(CloudAccount& account, QString postID, bool liked)
{
    // The wanted state picks the method, so the caller passes the state to reach, not a toggle. No
    // body is sent.
    return write(account, CommunityPaths::like(postID), liked ? QStringLiteral("PUT") : QStringLiteral("DELETE"));
}

QCoro::Task<CommunityFeed> feed(CloudAccount& account, QString kind, std::optional<Cancellation> cancellation)
{
    return account.request<CommunityFeed>(CommunityPaths::feed(kind), get, std::nullopt, std::move(cancellation));
}

QCoro::Task<> publishNews(CloudAccount& account, QString text, QString link)
{
    return write(account, CommunityPaths::feed(), post,
                 body({ { "kind", "news" }, { "text", utf8(text) }, { "link", utf8(link) } }));
}

QCoro::Task<> postToForum(CloudAccount& account, QString text, QStringList attachmentIDs)
{
    // Created as an array explicitly: a default json value is null, so a post without attachments
    // would otherwise send null instead of [].
    nlohmann::json ids = nlohmann::json::array();
    for (const QString& id : attachmentIDs)
        ids.push_back(utf8(id));
    return write(account, CommunityPaths::feed(), post,
                 body({ { "kind", "forum" }, { "text", utf8(text) }, { "attachments", ids } }));
}

QCoro::Task<> removePost(CloudAccount& account, QString postID)
{
    return write(account, CommunityPaths::post(postID), QStringLiteral("DELETE"));
}

QCoro::Task<> report(CloudAccount& account, QString postID, QString reason)
{
    return write(account, CommunityPaths::report(), post, body({ { "postID", utf8(postID) }, { "reason", utf8(reason) } }));
}

QCoro::Task<ConversationID> openSupportConversation(CloudAccount& account)
{
    // The flag goes out as a JSON true, although Conversation::support is read back as an integer.
    // The returned id is what messages() and sendMessage() take as conversationID.
    return account.request<ConversationID>(CommunityPaths::conversations(), post, body({ { "support", true } }));
}

QCoro::Task<MessagesReply> messages(CloudAccount& account, QString conversationID, std::optional<Cancellation> cancellation)
{
    return account.request<MessagesReply>(CommunityPaths::messages(conversationID), get, std::nullopt,
                                          std::move(cancellation));
}

QCoro::Task<> sendMessage(CloudAccount& account, QString conversationID, QString text)
{
    return write(account, CommunityPaths::messages(conversationID), post, body({ { "text", utf8(text) } }));
}

} // namespace zd::CommunityRequests
