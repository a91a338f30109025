/*
 * Lets members opt in to being found, search for one another and manage friendships over HTTP.
 * Each handler resolves the caller's account first, then works on the memberships and friendships
 * tables through context.db, with reading for queries and locked for changes, and answers in JSON
 * or throws an HttpError. A friendship is one row that keeps its direction: the sender invites,
 * the recipient accepts, and either of them may delete it. Since the row between two people may
 * lie in either direction, the lookups for a pair test both orders.
 */
#include "CommunityRoutes.h"

#include "CommunityStore.h"
#include "Http.h"
#include "HttpError.h"
#include "TextMatch.h"
#include "Texts.h"

#include <SQLiteCpp/Statement.h>

namespace zd::server {

namespace {

// Upper bound on one search reply. There is no paging, so matches past the first 50 by name stay
// out until the search text is narrowed.
constexpr int maxPeople = 50;

// A member without a memberships row counts as not discoverable, so being listed takes an explicit
// opt-in. The step is tested first because a column can be read only while the query stands on a
// row.
bool isDiscoverable(ServerContext& context, const std::string& userId)
{
    return context.db.reading([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT discoverable FROM memberships WHERE user_id = ?");
        query.bind(1, userId);
        return query.executeStep() && query.getColumn(0).getInt() != 0;
    });
}

// The id comes from the caller's account and not from a parameter, so a member can ask about his
// own setting only.
void getMembership(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    replyJson(call.response, 200, { { "discoverable", isDiscoverable(context, me.id) } });
}

void patchMembership(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    const auto found = body.find("discoverable");
    // Takes a JSON true or false and nothing looser: a missing key, the number 1 or the text
    // "true" gives 400 and leaves the stored setting alone.
    if (found == body.end() || !found->is_boolean())
        throw HttpError(400, texts::badRequest);
    context.db.locked([&](SQLite::Database& db) {
        // One statement covers the first choice and later changes: user_id is the primary key, so
        // a second insert for the same member becomes an update.
        SQLite::Statement upsert(db, "INSERT INTO memberships (user_id, discoverable) VALUES (?, ?) "
                                     "ON CONFLICT (user_id) DO UPDATE SET discoverable = excluded.discoverable");
        upsert.bind(1, me.id);
        upsert.bind(2, found->get<bool>() ? 1 : 0);
        upsert.exec();
    });
    replyOk(call.response);
}

// Discoverable members other than the caller whose name holds the query, ignoring case.
void searchPeople(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const std::string query = call.request.get_param_value("q");
    nlohmann::json people = nlohmann::json::array();
    context.db.reading([&](SQLite::Database& db) {
        // Only the function's name is spliced into the SQL; the search text is bound as a
        // parameter and so is not parsed as SQL. The inner join drops people who have no
        // memberships row. Ordering by id after name keeps namesakes in a stable order, which
        // matters because LIMIT cuts the list.
        SQLite::Statement select(db, std::string(R"sql(
            SELECT u.id, u.name FROM users u JOIN memberships m ON m.user_id = u.id
            WHERE m.discoverable = 1 AND u.blocked = 0 AND u.id <> ? AND )sql")
                                         + textContainsFunction + R"sql((u.name, ?)
            ORDER BY u.name, u.id LIMIT ?)sql");
        select.bind(1, me.id);
        select.bind(2, query);
        select.bind(3, maxPeople);
        while (select.executeStep())
            people.push_back({ { "id", select.getColumn(0).getString() }, { "name", select.getColumn(1).getString() } });
    });
    replyJson(call.response, 200, { { "people", people } });
}

// One friendships row. While accepted is false it is a pending invitation, so finding a row does
// not yet mean that the two are friends.
struct Friendship {
    std::string senderId;
    std::string recipientId;
    bool accepted = false;
};

// The friendship or invitation between two members, in whichever direction it was sent.
std::optional<Friendship> friendshipBetween(ServerContext& context, const std::string& a, const std::string& b)
{
    return context.db.reading([&](SQLite::Database& db) -> std::optional<Friendship> {
        // Numbered parameters let each id be bound once and used in both orders. With a = A and b
        // = B, a row sent by B to A matches the second half.
        SQLite::Statement query(db, "SELECT sender_id, recipient_id, accepted FROM friendships "
                                    "WHERE (sender_id = ?1 AND recipient_id = ?2) OR (sender_id = ?2 AND recipient_id = ?1)");
        query.bind(1, a);
        query.bind(2, b);
        if (!query.executeStep())
            return std::nullopt;
        return Friendship { query.getColumn(0).getString(), query.getColumn(1).getString(),
                            query.getColumn(2).getInt() != 0 };
    });
}

void listFriends(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    nlohmann::json friends = nlohmann::json::array();
    context.db.reading([&](SQLite::Database& db) {
        // The CASE picks the other person: for caller A and a row from B to A, the sender is not
        // A, so the join lands on B and returns B's name. Pending invitations are listed too, sent
        // and received alike. The rowid settles the order of rows with the same created_at.
        SQLite::Statement query(db, R"sql(
            SELECT u.id, u.name, f.sender_id, f.recipient_id, f.accepted
            FROM friendships f
            JOIN users u ON u.id = CASE WHEN f.sender_id = ?1 THEN f.recipient_id ELSE f.sender_id END
            WHERE f.sender_id = ?1 OR f.recipient_id = ?1
            ORDER BY f.created_at DESC, f.rowid DESC)sql");
        query.bind(1, me.id);
        while (query.executeStep()) {
            // Both ids go out so that the client can tell a sent invitation from a received one.
            // The accepted value is sent as the stored number, not as a JSON boolean.
            friends.push_back({ { "id", query.getColumn(0).getString() },
                                { "name", query.getColumn(1).getString() },
                                { "senderID", query.getColumn(2).getString() },
                                { "recipientID", query.getColumn(3).getString() },
                                { "accepted", query.getColumn(4).getInt() } });
        }
    });
    replyJson(call.response, 200, { { "friends", friends } });
}

std::string requireMemberId(const nlohmann::json& body)
{
    const std::string id = stringMember(body, "userID");
    // Stops an empty id before any lookup. Whether the id belongs to anyone is left to the
    // callers, which answer 404 in their own ways.
    if (id.empty())
        throw HttpError(400, texts::memberRequired);
    return id;
}

// Turns a pending invitation from senderId to the caller into a friendship. The lookup also finds
// an invitation the caller sent himself, hence the separate recipient test: no row or an accepted
// one gives 404, the caller's own invitation 403.
void accept(ServerContext& context, const Account& me, const std::string& senderId)
{
    const auto friendship = friendshipBetween(context, me.id, senderId);
    if (!friendship || friendship->accepted)
        throw HttpError(404, texts::invitationNotFound);
    if (friendship->recipientId != me.id)
        throw HttpError(403, texts::acceptByRecipientOnly);
    context.db.locked([&](SQLite::Database& db) {
        // The direction is settled by the checks above, so one order of the ids is enough here.
        SQLite::Statement update(db, "UPDATE friendships SET accepted = 1 WHERE sender_id = ? AND recipient_id = ?");
        update.bind(1, senderId);
        update.bind(2, me.id);
        update.exec();
    });
}

// An invitation that exists in either direction, pending or accepted, is left as it is.
void invite(ServerContext& context, const Account& me, const std::string& recipientId)
{
    if (recipientId == me.id)
        throw HttpError(400, texts::selfInvitation);
    // Gives an unknown id its own 404 instead of leaving it to the insert.
    if (!context.accounts.findById(recipientId))
        throw HttpError(404, texts::memberNotFound);
    context.db.locked([&](SQLite::Database& db) {
        // Test and insert are one statement, so no other invitation can slip in between them. The
        // primary key alone would stop a second A to B but not a B to A beside it. If B has
        // already invited A, A's own invitation selects no row, inserts nothing and is still
        // answered with ok. New rows start as pending through the column's default.
        SQLite::Statement insert(db, R"sql(
            INSERT INTO friendships (sender_id, recipient_id, created_at)
            SELECT ?1, ?2, ?3 WHERE NOT EXISTS (
                SELECT 1 FROM friendships
                WHERE (sender_id = ?1 AND recipient_id = ?2) OR (sender_id = ?2 AND recipient_id = ?1)))sql");
        insert.bind(1, me.id);
        insert.bind(2, recipientId);
        insert.bind(3, context.clock.nowMs());
        insert.exec();
    });
}

void postFriend(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    const std::string other = requireMemberId(body);
    // The flag also decides what userID means: the sender of the invitation when accepting, its
    // recipient when inviting.
    if (boolMember(body, "accept"))
        accept(context, me, other);
    else
        invite(context, me, other);
    replyOk(call.response);
}

void removeFriend(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    const std::string other = requireMemberId(body);
    // Works in both directions and whatever the accepted value, so the same call ends a
    // friendship, withdraws an invitation or declines one. The number of deleted rows tells
    // whether there was anything to remove.
    const int removed = context.db.locked([&](SQLite::Database& db) {
        SQLite::Statement erase(db, "DELETE FROM friendships "
                                    "WHERE (sender_id = ?1 AND recipient_id = ?2) OR (sender_id = ?2 AND recipient_id = ?1)");
        erase.bind(1, me.id);
        erase.bind(2, other);
        return erase.exec();
    });
    if (removed == 0)
        throw HttpError(404, texts::friendshipNotFound);
    replyOk(call.response);
}

} // namespace

// False for strangers and for a pending invitation; the order of the two ids makes no difference.
bool community::areFriends(ServerContext& context, const std::string& a, const std::string& b)
{
    const auto friendship = friendshipBetween(context, a, b);
    return friendship && friendship->accepted;
}

void addCommunityPeopleRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/membership", withContext(context, getMembership));
    router.add("PATCH", "/membership", withContext(context, patchMembership));
    router.add("GET", "/community/people", withContext(context, searchPeople));
    router.add("GET", "/community/friends", withContext(context, listFriends));
    router.add("POST", "/community/friends", withContext(context, postFriend));
    router.add("DELETE", "/community/friends", withContext(context, removeFriend));
}

} // namespace zd::server
