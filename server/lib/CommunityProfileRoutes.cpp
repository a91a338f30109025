/*
 * Manages a member's avatar and the link between the account and a Telegram chat. An avatar is a
 * reference to an uploaded media record, set and cleared by the member and served to anyone by
 * user id. Linking takes two steps: telegramLink stores the hash of a fresh code and hands out the
 * code in a URL, then telegramStart trades that code for a telegram_links row. The remaining
 * Telegram handlers report or delete that row.
 */
#include "CommunityRoutes.h"

#include "CommunityStore.h"
#include "Crypto.h"
#include "Http.h"
#include "HttpError.h"
#include "MediaStore.h"
#include "Texts.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace zd::server {

namespace {

// With a start position of 0, rfind can match at index 0 only, which makes this a prefix test:
// "image/png" passes, "text/image/x" does not. Case counts, so "IMAGE/PNG" fails.
bool isImageType(const std::string& mime) { return mime.rfind("image/", 0) == 0; }

// Only the caller's own upload made for the profile, of an image type, becomes the avatar.
void setAvatar(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    const auto media = findMedia(context, stringMember(body, "id"));
    if (!media)
        throw HttpError(404, texts::fileNotFound);
    // Ownership is tested before purpose and type, so another member's file gives 403 whatever it
    // holds.
    if (media->ownerId != me.id)
        throw HttpError(403, texts::avatarNotOwn);
    if (media->purpose != "avatar" || !isImageType(media->mime))
        throw HttpError(400, texts::avatarNotImage);
    context.db.locked([&](SQLite::Database& db) {
        // There is one row per member, so a new picture replaces the reference to the old one. The
        // earlier media record itself is not touched here.
        SQLite::Statement upsert(db, "INSERT INTO avatars (user_id, media_id) VALUES (?, ?) "
                                     "ON CONFLICT (user_id) DO UPDATE SET media_id = excluded.media_id");
        upsert.bind(1, me.id);
        upsert.bind(2, media->id);
        upsert.exec();
    });
    replyOk(call.response);
}

void removeAvatar(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    context.db.locked([&](SQLite::Database& db) {
        // Having no avatar is not an error: the delete then matches nothing and the reply is the
        // same, so the request can be repeated.
        SQLite::Statement erase(db, "DELETE FROM avatars WHERE user_id = ?");
        erase.bind(1, me.id);
        erase.exec();
    });
    replyOk(call.response);
}

// Public, without a token: the picture views load it by address. Served with its recorded type and
// nosniff, so a browser never reads it as anything else.
void publicAvatar(ServerContext& context, Call& call)
{
    // The path segment is a user id, not a media id, so the address stays the same when the member
    // changes his picture.
    const auto mediaId = context.db.reading([&](SQLite::Database& db) -> std::optional<std::string> {
        SQLite::Statement query(db, "SELECT media_id FROM avatars WHERE user_id = ?");
        query.bind(1, call.captures.at(0));
        if (!query.executeStep())
            return std::nullopt;
        return query.getColumn(0).getString();
    });
    const auto media = mediaId ? findMedia(context, *mediaId) : std::nullopt;
    // The conditions run left to right, so replyWithMedia is reached only for a record that exists
    // and is an image. No avatar, a missing record, another type and a failed reply all end in the
    // same 404.
    if (!media || !isImageType(media->mime) || !replyWithMedia(context, *media, call.response))
        throw HttpError(404, texts::avatarNotFound);
}

bool telegramConnected(ServerContext& context, const std::string& userId)
{
    return context.db.reading([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT 1 FROM telegram_links WHERE user_id = ?");
        query.bind(1, userId);
        // The row's existence is the whole answer; no column is read.
        return query.executeStep();
    });
}

void telegramStatus(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    replyJson(call.response, 200, { { "connected", telegramConnected(context, me.id) } });
}

// A start link for the bot with a single-use code; a new link replaces the caller's previous code.
// Only the code's hash is kept.
void telegramLink(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const std::string code = crypto::randomHex(16);
    context.db.locked([&](SQLite::Database& db) {
        // The conflict is on user_id, which is unique in this table, so a member has at most one
        // code. Asking again overwrites the hash, and the earlier link no longer matches anything.
        SQLite::Statement upsert(db, "INSERT INTO telegram_codes (code_hash, user_id, created_at) VALUES (?, ?, ?) "
                                     "ON CONFLICT (user_id) DO UPDATE SET code_hash = excluded.code_hash, "
                                     "created_at = excluded.created_at");
        upsert.bind(1, crypto::sha256Hex(code));
        upsert.bind(2, me.id);
        upsert.bind(3, context.clock.nowMs());
        upsert.exec();
    });
    // The plain code leaves the server here and cannot be read back from the table, so a member
    // who loses the link has to ask for a new one.
    replyJson(call.response, 200, { { "url", "https://t.me/" + context.options.telegramBot + "?start=" + code } });
}

void telegramUnlink(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    context.db.locked([&](SQLite::Database& db) {
        // Unlinking an account that has no link also ends in ok.
        SQLite::Statement erase(db, "DELETE FROM telegram_links WHERE user_id = ?");
        erase.bind(1, me.id);
        erase.exec();
    });
    replyOk(call.response);
}

// Test hook: what the bot does when a user presses Start with a code. Spends the code.
void telegramStart(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    // Hashed the same way as in telegramLink, because the table holds hashes and can be searched
    // by hash only.
    const std::string codeHash = crypto::sha256Hex(stringMember(body, "code"));
    std::string chat = stringMember(body, "chatID");
    if (chat.empty())
        chat = "test-chat";
    const bool linked = context.db.locked([&](SQLite::Database& db) {
        // Spending the code and writing the link succeed or fail together: an exception before
        // commit rolls both back and leaves the code usable.
        SQLite::Transaction transaction(db);
        SQLite::Statement query(db, "SELECT user_id FROM telegram_codes WHERE code_hash = ?");
        query.bind(1, codeHash);
        if (!query.executeStep())
            return false;
        // Copied out before the delete below, since the code's row is the only thing that tells
        // whose code this is.
        const std::string userId = query.getColumn(0).getString();
        SQLite::Statement spend(db, "DELETE FROM telegram_codes WHERE code_hash = ?");
        spend.bind(1, codeHash);
        spend.exec();
        // A member who links again moves to the new chat. Nothing makes chat_id unique, so one
        // chat may serve several members.
        SQLite::Statement link(db, "INSERT INTO telegram_links (user_id, chat_id, linked_at) VALUES (?, ?, ?) "
                                   "ON CONFLICT (user_id) DO UPDATE SET chat_id = excluded.chat_id, "
                                   "linked_at = excluded.linked_at");
        link.bind(1, userId);
        link.bind(2, chat);
        link.bind(3, context.clock.nowMs());
        link.exec();
        transaction.commit();
        return true;
    });
    // Unknown, spent and replaced codes cannot be told apart by now, so they share one answer.
    if (!linked)
        throw HttpError(404, texts::telegramCodeNotFound);
    replyOk(call.response);
}

} // namespace

void addCommunityProfileRoutes(Router& router, ServerContext& context)
{
    router.add("PUT", "/me/avatar", withContext(context, setAvatar));
    router.add("DELETE", "/me/avatar", withContext(context, removeAvatar));
    router.add("GET", "/public/avatar/([^/]+)", withContext(context, publicAvatar));
    router.add("GET", "/notifications/telegram", withContext(context, telegramStatus));
    router.add("POST", "/notifications/telegram", withContext(context, telegramLink));
    router.add("DELETE", "/notifications/telegram", withContext(context, telegramUnlink));
    // The handler asks for no account, so its route exists only when test hooks are switched on.
    if (context.options.testHooks)
        router.add("POST", "/__test/telegram/start", withContext(context, telegramStart));
}

} // namespace zd::server
