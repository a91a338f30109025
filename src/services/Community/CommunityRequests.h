#pragma once

#include "services/Cancellation.h"
#include "services/Cloud/CommunityAttachment.h"
#include "services/Community/CommunityRecords.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class CloudAccount;

// The community's writes and reads as the screens send them: bodies are JSON objects built here,
// replies decoded as the community's records. Each throws what CloudAccount::request throws. The
// account must outlive the task (it is the application's one account).
namespace CommunityRequests {

QCoro::Task<BeatFeedReply> beats(CloudAccount& account);
QCoro::Task<> publishBeat(CloudAccount& account, QString title, QString text, QString link);
// PUT when `liked`, else DELETE of the like.
QCoro::Task<> setLike(CloudAccount& account, QString postID, bool liked);

// "news" or "forum".
QCoro::Task<CommunityFeed> feed(CloudAccount& account, QString kind, std::optional<Cancellation> cancellation = std::nullopt);
QCoro::Task<> publishNews(CloudAccount& account, QString text, QString link);
QCoro::Task<> postToForum(CloudAccount& account, QString text, QStringList attachmentIDs);

QCoro::Task<> removePost(CloudAccount& account, QString postID);
QCoro::Task<> report(CloudAccount& account, QString postID, QString reason);

QCoro::Task<ConversationID> openSupportConversation(CloudAccount& account);
QCoro::Task<MessagesReply> messages(CloudAccount& account, QString conversationID,
                                    std::optional<Cancellation> cancellation = std::nullopt);
QCoro::Task<> sendMessage(CloudAccount& account, QString conversationID, QString text);

} // namespace CommunityRequests

} // namespace zd
