/*
 * Serves the community's chats over HTTP: opening a conversation, listing the caller's
 * conversations, and reading and sending messages in one. Handlers first resolve the account
 * behind the request; the two message handlers then put the id from the path through
 * requireParticipant before they touch any message. Writes run in a transaction inside the
 * database's locked call, lists inside its reading call. Sending a message also moves the
 * conversation's last_at, by which the list of conversations is ordered.
 */
#include "CommunityRoutes.h"

#include "CommunityStore.h"
#include "Http.h"
#include "HttpError.h"
#include "MemberTexts.h"
#include "Texts.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

namespace zd::server {

namespace {

// A direct chat is kept under its two members in a fixed order, so that a pair has one chat; a
// support chat under its member alone.
struct ConversationKey {
    bool support = false;
    std::string first;
    std::string second;  // empty for support
};

struct ConversationInfo {
    std::string id;
    ConversationKey key;
};

// The id of the conversation with this key, made when there is none yet.
std::string openConversation(ServerContext& context, const ConversationKey& key)
{
    // The insert is ignored when the table already holds a row with this key, and the select then
    // finds whichever row is there, old or new. In the first case the fresh id is simply dropped.
    // Finding the row by key rather than returning the fresh id is what makes a repeated request
    // answer with the same chat.
    return context.db.locked([&](SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        const double now = context.clock.nowMs();
        SQLite::Statement insert(db, "INSERT OR IGNORE INTO conversations (id, support, first_id, second_id, "
                                     "created_at, last_at) VALUES (?, ?, ?, ?, ?, ?)");
        insert.bind(1, community::newId());
        insert.bind(2, key.support ? 1 : 0);
        insert.bind(3, key.first);
        insert.bind(4, key.second);
        insert.bind(5, now);
        insert.bind(6, now);
        insert.exec();
        SQLite::Statement query(db, "SELECT id FROM conversations WHERE support = ? AND first_id = ? AND second_id = ?");
        query.bind(1, key.support ? 1 : 0);
        query.bind(2, key.first);
        query.bind(3, key.second);
        query.executeStep();
        std::string id = query.getColumn(0).getString();
        transaction.commit();
        return id;
    });
}

void createConversation(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    ConversationKey key;
    // A support request is keyed by the caller alone; any userID sent along with it is not read.
    if (boolMember(body, "support")) {
        key = ConversationKey { true, me.id, {} };
    } else {
        const std::string other = stringMember(body, "userID");
        if (other.empty())
            throw HttpError(400, texts::memberRequired);
        // One refusal covers naming oneself and naming someone who is not a friend. The message
        // handlers do not ask about friendship again; they go by the conversation's key.
        if (other == me.id || !community::areFriends(context, me.id, other))
            throw HttpError(403, texts::friendsOnlyChat);
        // Ordering the ids gives both members the same key: "b" writing to "a" and "a" writing to
        // "b" both yield first "a", second "b".
        key = ConversationKey { false, std::min(me.id, other), std::max(me.id, other) };
    }
    replyJson(call.response, 200, { { "id", openConversation(context, key) } });
}

// A member sees his direct chats and his own support chat; the owner and the administrators also
// see every member's support chat, under that member's name.
void listConversations(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    nlohmann::json conversations = nlohmann::json::array();
    context.db.reading([&](SQLite::Database& db) {
        // ?1 is the caller and ?2 is 1 for a moderator, which lets in support chats of other
        // members but no direct chats of theirs. The CASE picks the person shown: the member of a
        // support chat, otherwise the one of the pair who is not the caller. The join repeats the
        // CASE, so a conversation whose shown person has no users row drops out of the list.
        SQLite::Statement query(db, R"sql(
            SELECT c.id, c.support, c.first_id,
                   CASE WHEN c.support = 1 THEN c.first_id
                        WHEN c.first_id = ?1 THEN c.second_id ELSE c.first_id END AS other_id,
                   u.name
            FROM conversations c
            JOIN users u ON u.id = CASE WHEN c.support = 1 THEN c.first_id
                                        WHEN c.first_id = ?1 THEN c.second_id ELSE c.first_id END
            WHERE (c.support = 0 AND (c.first_id = ?1 OR c.second_id = ?1))
               OR (c.support = 1 AND (c.first_id = ?1 OR ?2))
            ORDER BY c.last_at DESC, c.rowid DESC)sql");
        query.bind(1, me.id);
        query.bind(2, community::isModerator(me) ? 1 : 0);
        while (query.executeStep()) {
            const bool support = query.getColumn(1).getInt() != 0;
            // The caller's own support chat carries the support name and an empty userID, since
            // the joined user would be the caller himself. A moderator opening another member's
            // support chat gets that member's name and id.
            const bool ownSupport = support && query.getColumn(2).getString() == me.id;
            conversations.push_back({ { "id", query.getColumn(0).getString() },
                                      { "name", ownSupport ? std::string(texts::supportName) : query.getColumn(4).getString() },
                                      { "userID", ownSupport ? std::string() : query.getColumn(3).getString() },
                                      { "support", support ? 1 : 0 } });
        }
    });
    replyJson(call.response, 200, { { "conversations", conversations } });
}

// The conversation when the caller takes part in it; 404 for everyone else, so that ids of other
// members' chats cannot be told from unknown ones.
ConversationInfo requireParticipant(ServerContext& context, const Account& me, const std::string& id)
{
    const auto found = context.db.reading([&](SQLite::Database& db) -> std::optional<ConversationInfo> {
        SQLite::Statement query(db, "SELECT id, support, first_id, second_id FROM conversations WHERE id = ?");
        query.bind(1, id);
        if (!query.executeStep())
            return std::nullopt;
        return ConversationInfo { query.getColumn(0).getString(),
                                  { query.getColumn(1).getInt() != 0, query.getColumn(2).getString(),
                                    query.getColumn(3).getString() } };
    });
    // The first id counts for both kinds of chat. The second counts only for direct ones, as a
    // support chat leaves it empty. Moderators are let into support chats alone, so a direct chat
    // between two others answers 404 to them too.
    const bool takesPart = found
        && (found->key.first == me.id || (!found->key.support && found->key.second == me.id)
            || (found->key.support && community::isModerator(me)));
    if (!takesPart)
        throw HttpError(404, texts::conversationNotFound);
    return *found;
}

void listMessages(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const ConversationInfo conversation = requireParticipant(context, me, call.captures.at(0));
    nlohmann::json messages = nlohmann::json::array();
    // The inner select cuts off at the newest rows and the outer one turns them round: with a
    // limit of 3 and messages 1 to 5 it takes 5, 4, 3 and sends 3, 4, 5. The rowid settles the
    // order of messages with equal times.
    context.db.reading([&](SQLite::Database& db) {
        // The newest messages, oldest first.
        SQLite::Statement query(db, R"sql(
            SELECT id, text, name, sender_id, created_at FROM (
                SELECT m.id, m.text, u.name, m.sender_id, m.created_at, m.rowid AS position
                FROM messages m JOIN users u ON u.id = m.sender_id
                WHERE m.conversation_id = ?
                ORDER BY m.created_at DESC, m.rowid DESC
                LIMIT ?)
            ORDER BY created_at, position)sql");
        query.bind(1, conversation.id);
        query.bind(2, context.options.limits.feedLength);
        while (query.executeStep()) {
            messages.push_back({ { "id", query.getColumn(0).getString() },
                                 { "text", query.getColumn(1).getString() },
                                 { "name", query.getColumn(2).getString() },
                                 { "senderID", query.getColumn(3).getString() },
                                 { "createdAt", query.getColumn(4).getDouble() } });
        }
    });
    replyJson(call.response, 200, { { "messages", messages } });
}

void sendMessage(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const ConversationInfo conversation = requireParticipant(context, me, call.captures.at(0));
    const auto body = parseJsonObject(call.request);
    const std::string text = stringMember(body, "text");
    if (!community::hasContent(text))
        throw HttpError(400, texts::messageRequired);
    requireAtMost(text, textLimits::body, texts::messageTooLong);
    context.db.locked([&](SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        // One reading of the clock serves both statements, so last_at equals the new message's
        // created_at, and the transaction keeps either from being stored without the other.
        const double now = context.clock.nowMs();
        SQLite::Statement insert(db, "INSERT INTO messages (id, conversation_id, sender_id, text, created_at) "
                                     "VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, community::newId());
        insert.bind(2, conversation.id);
        insert.bind(3, me.id);
        insert.bind(4, text);
        insert.bind(5, now);
        insert.exec();
        SQLite::Statement touch(db, "UPDATE conversations SET last_at = ? WHERE id = ?");
        touch.bind(1, now);
        touch.bind(2, conversation.id);
        touch.exec();
        transaction.commit();
    });
    replyOk(call.response);
}

} // namespace

void addCommunityChatRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/community/conversations", withContext(context, listConversations));
    router.add("POST", "/community/conversations", withContext(context, createConversation));
    router.add("GET", "/community/conversations/([^/]+)/messages", withContext(context, listMessages));
    router.add("POST", "/community/conversations/([^/]+)/messages", withContext(context, sendMessage));
}

} // namespace zd::server
