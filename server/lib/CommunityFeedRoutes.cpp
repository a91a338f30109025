/*
 * Serves the community's posts over HTTP: beats, which need a title and a video link, the news and
 * forum feeds, which may carry attachments, and the likes, removals and reports of posts.
 * Publishing handlers fill a NewPost, check it and hand it to insertPost, which writes the post
 * and its attachment rows in one transaction. Lists go through community::newestFirst, each giving
 * a query, a binder for its own parameters and a function that turns a row into JSON. Handlers
 * that act on an existing post fetch it with requireVisiblePost first. Removal only sets flags,
 * which the feed queries filter on and the report list shows.
 */
#include "CommunityRoutes.h"

#include "CommunityStore.h"
#include "Http.h"
#include "HttpError.h"
#include "MediaStore.h"
#include "MemberTexts.h"
#include "Texts.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <regex>
#include <set>

namespace zd::server {

namespace {

using community::hasContent;

constexpr std::size_t maxAttachments = 4;

// The video id of a link to a video on the video platform: https only, one of its hosts, no user
// part in the address; watch, shorts, embed, live and short links.
std::optional<std::string> videoIdOf(const std::string& link)
{
    // The pattern is matched by a recursive engine: a long text would exhaust the stack.
    if (link.size() > textLimits::link)
        return std::nullopt;
    // Compiled once, on first use, and matched against the whole link. The id is exactly eleven
    // characters, followed by the end or by one of ? & # /, so a twelfth id character makes the
    // link fail. In a watch link v= may come after other parameters: the query
    // list=x&v=abcdefghijk&t=5 gives abcdefghijk. Ignoring case affects the comparison only; the
    // captured id keeps its letters as sent.
    static const std::regex pattern(
        R"(https://(?:(?:www\.|m\.|music\.)?youtube\.com/(?:watch\?(?:[^#]*&)?v=|shorts/|embed/|live/)|(?:www\.)?youtu\.be/)([A-Za-z0-9_-]{11})(?:[?&#/].*)?)",
        std::regex::icase);
    std::smatch match;
    if (!std::regex_match(link, match, pattern))
        return std::nullopt;
    return match[1].str();
}

// Attachments of a new post, as their ids: at most four, each an "attachment" upload of the caller.
std::vector<MediaRecord> requireOwnAttachments(ServerContext& context, const Account& me, const nlohmann::json& body)
{
    // A missing member and an explicit null both mean a post without attachments; any other value
    // that is not an array is a bad request.
    const auto found = body.find("attachments");
    if (found == body.end() || found->is_null())
        return {};
    if (!found->is_array())
        throw HttpError(400, texts::badRequest);
    if (found->size() > maxAttachments)
        throw HttpError(400, texts::tooManyAttachments);
    std::vector<MediaRecord> out;
    std::set<std::string> seen;
    for (const auto& value : *found) {
        if (!value.is_string())
            throw HttpError(400, texts::badRequest);
        const std::string id = value.get<std::string>();
        const auto record = findMedia(context, id);
        // The insert into seen comes last in the condition, so only ids of real attachment uploads
        // are recorded, and its second is false when the id was already there. Sending the same id
        // twice is therefore refused with 400 rather than stored twice or quietly merged.
        if (!record || record->purpose != "attachment" || !seen.insert(id).second)
            throw HttpError(400, texts::attachmentInvalid);
        if (record->ownerId != me.id)
            throw HttpError(403, texts::attachmentNotOwn);
        // The whole record is kept, not just the id, because insertPost copies its name, mime and
        // size into the attachment row.
        out.push_back(*record);
    }
    return out;
}

// One shape for the three kinds "beat", "news" and "forum". Beats leave attachments empty; the
// other two leave title and videoId empty, and those are stored as empty strings.
struct NewPost {
    std::string kind;
    std::string title;
    std::string text;
    std::string link;
    std::string videoId;
    std::vector<MediaRecord> attachments;
};

// The texts of a new post within their limits (the title only where the kind has one).
void requireTextsWithinLimits(const NewPost& post)
{
    requireAtMost(post.title, textLimits::title, texts::beatTitleTooLong);
    requireAtMost(post.text, textLimits::body, texts::postTextTooLong);
    requireAtMost(post.link, textLimits::link, texts::linkTooLong);
}

void insertPost(ServerContext& context, const Account& author, const NewPost& post)
{
    // Made here rather than inside the insert because the attachment rows need the same id as
    // their post_id.
    const std::string id = community::newId();
    context.db.locked([&](SQLite::Database& db) {
        // Until the commit nothing is kept, so a failing attachment insert leaves no post behind
        // with part of its attachments.
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db, "INSERT INTO community_posts (id, kind, author_id, title, text, link, video_id, "
                                     "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, post.kind);
        insert.bind(3, author.id);
        insert.bind(4, post.title);
        insert.bind(5, post.text);
        insert.bind(6, post.link);
        insert.bind(7, post.videoId);
        insert.bind(8, context.clock.nowMs());
        insert.exec();
        // The index becomes the stored position, by which attachmentsOf sorts, so attachments come
        // back in the order the author sent them.
        for (std::size_t i = 0; i < post.attachments.size(); ++i) {
            const MediaRecord& media = post.attachments[i];
            SQLite::Statement attach(db, "INSERT INTO community_post_attachments (post_id, position, media_id, name, "
                                         "mime, size) VALUES (?, ?, ?, ?, ?, ?)");
            attach.bind(1, id);
            attach.bind(2, static_cast<int>(i));
            attach.bind(3, media.id);
            attach.bind(4, media.name);
            attach.bind(5, media.mime);
            attach.bind(6, static_cast<int64_t>(media.size));
            attach.exec();
        }
        transaction.commit();
    });
}

community::PostInfo requireVisiblePost(ServerContext& context, const std::string& id)
{
    auto post = community::findVisiblePost(context, id);
    if (!post)
        throw HttpError(404, texts::postNotFound);
    return *post;
}

void listBeats(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    // The pair (created_at, rowid) is both the sort key and the page boundary. Comparing it as a
    // pair keeps posts of the same millisecond apart: before (500, 7), the row (500, 6) still
    // qualifies and (500, 7) does not. The last two selected columns repeat that key and are not
    // read by the row function below, so a new output column belongs before them.
    replyListAsSent(call.response, "posts", community::newestFirst(context.db, {
        R"sql(
            SELECT p.id, p.text, p.link, u.name, p.author_id, p.title, p.video_id, p.created_at,
                   (SELECT COUNT(*) FROM community_likes l WHERE l.post_id = p.id),
                   EXISTS (SELECT 1 FROM community_likes l WHERE l.post_id = p.id AND l.user_id = :me),
                   p.created_at, p.rowid
            FROM community_posts p JOIN users u ON u.id = p.author_id
            WHERE p.kind = 'beat' AND p.removed = 0 AND (p.created_at, p.rowid) < (:before_at, :before_row)
            ORDER BY p.created_at DESC, p.rowid DESC
            LIMIT :rows)sql",
        [id = me.id](SQLite::Statement& query) { query.bind(":me", id); },
        [](SQLite::Database&, SQLite::Statement& query) {
            // Columns are read by number, so this list and the SELECT must change together. likes
            // counts all members' likes of the post, while liked is 1 or 0 for the caller alone.
            return nlohmann::json { { "id", query.getColumn(0).getString() },
                                    { "text", query.getColumn(1).getString() },
                                    { "link", query.getColumn(2).getString() },
                                    { "name", query.getColumn(3).getString() },
                                    { "authorID", query.getColumn(4).getString() },
                                    { "title", query.getColumn(5).getString() },
                                    { "videoID", query.getColumn(6).getString() },
                                    { "createdAt", query.getColumn(7).getDouble() },
                                    { "likes", query.getColumn(8).getInt64() },
                                    { "liked", query.getColumn(9).getInt() } };
        },
        static_cast<std::size_t>(context.options.limits.feedLength) }));
}

void publishBeat(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    NewPost post { "beat", stringMember(body, "title"), stringMember(body, "text"), stringMember(body, "link"), {}, {} };
    if (!hasContent(post.title))
        throw HttpError(400, texts::beatTitleRequired);
    // The limits come before the link is parsed: videoIdOf also turns down an overlong link, and
    // the caller would then be told that the link is invalid instead of too long.
    requireTextsWithinLimits(post);
    const auto videoId = videoIdOf(post.link);
    if (!videoId)
        throw HttpError(400, texts::beatLinkInvalid);
    post.videoId = *videoId;
    insertPost(context, me, post);
    replyOk(call.response);
}

// Beats are refused here although they share the posts table, so they can be neither listed nor
// published through the feed routes, where the title and link checks of publishBeat would not run.
// The kind is returned unchanged so that the call can stand inside an initialiser.
std::string requireFeedKind(const std::string& kind)
{
    if (kind != "news" && kind != "forum")
        throw HttpError(400, texts::unknownFeed);
    return kind;
}

// Runs one query for each listed post, on the same connection that listFeed's query is being
// stepped on. A post without attachments gives an empty array, not null.
nlohmann::json attachmentsOf(SQLite::Database& db, const std::string& postId)
{
    SQLite::Statement query(db, "SELECT media_id, name, mime, size FROM community_post_attachments "
                                "WHERE post_id = ? ORDER BY position");
    query.bind(1, postId);
    nlohmann::json out = nlohmann::json::array();
    while (query.executeStep()) {
        out.push_back({ { "id", query.getColumn(0).getString() },
                        { "name", query.getColumn(1).getString() },
                        { "mime", query.getColumn(2).getString() },
                        { "size", query.getColumn(3).getInt64() } });
    }
    return out;
}

void listFeed(ServerContext& context, Call& call)
{
    // The returned account is not used, since the rows do not depend on who asks; the call is made
    // for its check.
    context.requireAccount(call.request);
    const std::string kind = requireFeedKind(call.request.get_param_value("kind"));
    // Pages by the same key as listBeats. The kind is captured by value, so the binder holds its
    // own copy.
    replyListAsSent(call.response, "posts", community::newestFirst(context.db, {
        R"sql(
            SELECT p.id, p.text, p.link, u.name, p.author_id, p.created_at, p.created_at, p.rowid
            FROM community_posts p JOIN users u ON u.id = p.author_id
            WHERE p.kind = :kind AND p.removed = 0 AND (p.created_at, p.rowid) < (:before_at, :before_row)
            ORDER BY p.created_at DESC, p.rowid DESC
            LIMIT :rows)sql",
        [kind](SQLite::Statement& query) { query.bind(":kind", kind); },
        [](SQLite::Database& db, SQLite::Statement& query) {
            const std::string id = query.getColumn(0).getString();
            return nlohmann::json { { "id", id },
                                    { "text", query.getColumn(1).getString() },
                                    { "link", query.getColumn(2).getString() },
                                    { "name", query.getColumn(3).getString() },
                                    { "authorID", query.getColumn(4).getString() },
                                    { "createdAt", query.getColumn(5).getDouble() },
                                    { "attachments", attachmentsOf(db, id) } };
        },
        static_cast<std::size_t>(context.options.limits.feedLength) }));
}

void publishToFeed(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    NewPost post { requireFeedKind(stringMember(body, "kind")), {}, stringMember(body, "text"),
                   stringMember(body, "link"), {}, {} };
    // Asked before the attachments are looked up, so a member who may not publish news gets this
    // 403 whatever else the body holds.
    if (post.kind == "news" && !community::isModerator(me))
        throw HttpError(403, texts::newsForbidden);
    post.attachments = requireOwnAttachments(context, me, body);
    // News needs text even when it has attachments, while a forum post needs one or the other:
    // blank text with one attachment passes as "forum" and fails as "news".
    if (post.kind == "news" && !hasContent(post.text))
        throw HttpError(400, texts::newsTextRequired);
    if (post.kind == "forum" && !hasContent(post.text) && post.attachments.empty())
        throw HttpError(400, texts::forumMessageRequired);
    requireTextsWithinLimits(post);
    insertPost(context, me, post);
    replyOk(call.response);
}

// Removal takes the post out of every feed and marks its reports as dealt with; the row stays, so
// that the moderators' list still shows what was reported.
void removePost(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const community::PostInfo post = requireVisiblePost(context, call.captures.at(0));
    if (post.authorId != me.id && !community::isModerator(me))
        throw HttpError(403, texts::postRemovalForbidden);
    // Both flags change in one transaction, so a post cannot vanish from the feeds while its
    // reports still stand as open.
    context.db.locked([&](SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement hide(db, "UPDATE community_posts SET removed = 1 WHERE id = ?");
        hide.bind(1, post.id);
        hide.exec();
        SQLite::Statement reports(db, "UPDATE community_reports SET hidden = 1 WHERE post_id = ?");
        reports.bind(1, post.id);
        reports.exec();
        transaction.commit();
    });
    replyOk(call.response);
}

void setLike(ServerContext& context, Call& call, bool liked)
{
    const Account me = context.requireAccount(call.request);
    const community::PostInfo post = requireVisiblePost(context, call.captures.at(0));
    context.db.locked([&](SQLite::Database& db) {
        // Both statements take the post and then the member, so one pair of binds serves either.
        // Repeating a request is no error: an insert the table refuses as a duplicate is ignored,
        // a delete that finds no row changes nothing, and the answer is OK both times.
        SQLite::Statement change(db, liked ? "INSERT OR IGNORE INTO community_likes (post_id, user_id) VALUES (?, ?)"
                                           : "DELETE FROM community_likes WHERE post_id = ? AND user_id = ?");
        change.bind(1, post.id);
        change.bind(2, me.id);
        change.exec();
    });
    replyOk(call.response);
}

void like(ServerContext& context, Call& call) { setLike(context, call, true); }
void unlike(ServerContext& context, Call& call) { setLike(context, call, false); }

void report(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    // The post is looked up before the reason is checked, so reporting an unknown post answers 404
    // even when the reason is blank.
    const community::PostInfo post = requireVisiblePost(context, stringMember(body, "postID"));
    const std::string reason = stringMember(body, "reason");
    if (!hasContent(reason))
        throw HttpError(400, texts::reportReasonRequired);
    requireAtMost(reason, textLimits::body, texts::reportReasonTooLong);
    context.db.locked([&](SQLite::Database& db) {
        // The hidden flag is not set here and takes the column's default; removePost later sets it
        // to 1 on the reports of the post.
        SQLite::Statement insert(db, "INSERT INTO community_reports (id, post_id, reporter_id, reason, created_at) "
                                     "VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, community::newId());
        insert.bind(2, post.id);
        insert.bind(3, me.id);
        insert.bind(4, reason);
        insert.bind(5, context.clock.nowMs());
        insert.exec();
    });
    replyOk(call.response);
}

// The reported post's text as the moderators read it; a beat is known by its title too.
void listReports(ServerContext& context, Call& call)
{
    context.requireRole(call.request, { "owner", "admin" }, texts::moderatorsOnly);
    // A beat titled "A" with text "B" reads as "A", a line break, "B"; with empty text it is just
    // "A", and other kinds show their text. Removed posts are not filtered out, unlike in the
    // feeds. The name is that of the post's author, not of the member who reported it. The empty
    // braces stand for having no parameters of its own to bind, and no page length is passed, so
    // newestFirst's own default applies.
    replyListAsSent(call.response, "reports", community::newestFirst(context.db, {
        R"sql(
            SELECT r.id, r.post_id, r.reason,
                   CASE WHEN p.kind = 'beat' AND p.text <> '' THEN p.title || char(10) || p.text
                        WHEN p.kind = 'beat' THEN p.title ELSE p.text END,
                   u.name, r.hidden, r.created_at, r.rowid
            FROM community_reports r
            JOIN community_posts p ON p.id = r.post_id
            JOIN users u ON u.id = p.author_id
            WHERE (r.created_at, r.rowid) < (:before_at, :before_row)
            ORDER BY r.created_at DESC, r.rowid DESC
            LIMIT :rows)sql",
        {},
        [](SQLite::Database&, SQLite::Statement& query) {
            return nlohmann::json { { "id", query.getColumn(0).getString() },
                                    { "postID", query.getColumn(1).getString() },
                                    { "reason", query.getColumn(2).getString() },
                                    { "text", query.getColumn(3).getString() },
                                    { "name", query.getColumn(4).getString() },
                                    { "hidden", query.getColumn(5).getInt() } };
        } }));
}

} // namespace

// The id group stops at a slash, so the captured id cannot take in the /like ending. It is the
// only group in each of these patterns, which is why the handlers read captures.at(0).
void addCommunityFeedRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/community/beats", withContext(context, listBeats));
    router.add("POST", "/community/beats", withContext(context, publishBeat));
    router.add("GET", "/community/feed", withContext(context, listFeed));
    router.add("POST", "/community/feed", withContext(context, publishToFeed));
    router.add("DELETE", "/community/posts/([^/]+)", withContext(context, removePost));
    router.add("PUT", "/community/posts/([^/]+)/like", withContext(context, like));
    router.add("DELETE", "/community/posts/([^/]+)/like", withContext(context, unlike));
    router.add("POST", "/community/report", withContext(context, report));
    router.add("GET", "/community/reports", withContext(context, listReports));
}

} // namespace zd::server
