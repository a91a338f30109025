/*
 * Holds the community's table definitions, the paged reader behind long lists and small helpers
 * for the route handlers. newestFirst wraps a NewestFirstReader in a callback: each call gives one
 * entry as JSON text, and the reader returns to the database for a few more rows when its queue
 * runs dry. Between reads it keeps only the position of the last row, so its query does not stay
 * open while a reply is sent.
 */
#include "CommunityStore.h"

#include "Crypto.h"
#include "HttpError.h"
#include "TextUtil.h"
#include "Texts.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <deque>

namespace zd::server::community {

// Can run at every start, since IF NOT EXISTS skips what is already there. For the same reason,
// editing a column here does not change a table that exists.
void createSchema(Database& db)
{
    db.locked([](SQLite::Database& connection) {
        // Creates all of the tables and indexes or none: a failing statement throws before commit
        // and the transaction rolls back.
        SQLite::Transaction transaction(connection);
        // The upserts elsewhere rely on the keys here, such as one row per user in memberships,
        // avatars and telegram_links. In conversations an unset second_id is '' and not NULL,
        // which keeps the UNIQUE rule effective, as SQLite treats NULLs as distinct. The media_id
        // columns reference no table, so a row may name a record that is gone.
        connection.exec(R"sql(
            CREATE TABLE IF NOT EXISTS community_posts (
                id TEXT PRIMARY KEY,
                kind TEXT NOT NULL,
                author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                title TEXT NOT NULL DEFAULT '',
                text TEXT NOT NULL,
                link TEXT NOT NULL DEFAULT '',
                video_id TEXT NOT NULL DEFAULT '',
                created_at REAL NOT NULL,
                removed INTEGER NOT NULL DEFAULT 0);
            CREATE INDEX IF NOT EXISTS community_posts_feed ON community_posts(kind, removed, created_at);
            CREATE TABLE IF NOT EXISTS community_post_attachments (
                post_id TEXT NOT NULL REFERENCES community_posts(id) ON DELETE CASCADE,
                position INTEGER NOT NULL,
                media_id TEXT NOT NULL,
                name TEXT NOT NULL,
                mime TEXT NOT NULL,
                size INTEGER NOT NULL,
                PRIMARY KEY (post_id, position));
            CREATE TABLE IF NOT EXISTS community_likes (
                post_id TEXT NOT NULL REFERENCES community_posts(id) ON DELETE CASCADE,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                PRIMARY KEY (post_id, user_id));
            CREATE TABLE IF NOT EXISTS community_reports (
                id TEXT PRIMARY KEY,
                post_id TEXT NOT NULL REFERENCES community_posts(id) ON DELETE CASCADE,
                reporter_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                reason TEXT NOT NULL,
                created_at REAL NOT NULL,
                hidden INTEGER NOT NULL DEFAULT 0);
            CREATE INDEX IF NOT EXISTS community_reports_newest ON community_reports(created_at);
            CREATE TABLE IF NOT EXISTS memberships (
                user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
                discoverable INTEGER NOT NULL DEFAULT 0);
            CREATE TABLE IF NOT EXISTS friendships (
                sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                recipient_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                accepted INTEGER NOT NULL DEFAULT 0,
                created_at REAL NOT NULL,
                PRIMARY KEY (sender_id, recipient_id));
            CREATE TABLE IF NOT EXISTS conversations (
                id TEXT PRIMARY KEY,
                support INTEGER NOT NULL,
                first_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                second_id TEXT NOT NULL DEFAULT '',
                created_at REAL NOT NULL,
                last_at REAL NOT NULL,
                UNIQUE (support, first_id, second_id));
            CREATE TABLE IF NOT EXISTS messages (
                id TEXT PRIMARY KEY,
                conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
                sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                text TEXT NOT NULL,
                created_at REAL NOT NULL);
            CREATE INDEX IF NOT EXISTS messages_conversation ON messages(conversation_id, created_at);
            CREATE TABLE IF NOT EXISTS sale_proofs (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                title TEXT NOT NULL,
                evidence TEXT NOT NULL,
                sold_at INTEGER NOT NULL,
                status TEXT NOT NULL DEFAULT 'pending',
                created_at REAL NOT NULL,
                reviewed_by TEXT,
                reviewed_at REAL);
            CREATE INDEX IF NOT EXISTS sale_proofs_newest ON sale_proofs(created_at);
            CREATE INDEX IF NOT EXISTS sale_proofs_by_member ON sale_proofs(user_id, created_at);
            CREATE TABLE IF NOT EXISTS telegram_links (
                user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
                chat_id TEXT NOT NULL,
                linked_at REAL NOT NULL);
            CREATE TABLE IF NOT EXISTS telegram_codes (
                code_hash TEXT PRIMARY KEY,
                user_id TEXT NOT NULL UNIQUE REFERENCES users(id) ON DELETE CASCADE,
                created_at REAL NOT NULL);
            CREATE TABLE IF NOT EXISTS avatars (
                user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
                media_id TEXT NOT NULL);
        )sql");
        transaction.commit();
    });
}

namespace {

// Rows a list reads at once: each entry is tens of kilobytes at most, and a piece of the reply takes
// a few of them.
constexpr int rowsPerRead = 4;

// Walks a list from newest to oldest in short reads, remembering created_at and rowid of the last
// row. Unlike an OFFSET, this position does not shift when newer rows arrive, so they cause no
// repeats. The state has no lock of its own, so calls to next must follow one another.
class NewestFirstReader {
public:
    NewestFirstReader(Database& db, NewestFirst list)
        : db_(db)
        , list_(std::move(list))
    {
    }

    // Gives the next entry, or nullopt at the limit or the end. With six rows and a higher limit,
    // the first call queues four, the fifth reads the other two and marks the end, and the seventh
    // returns nullopt without a query.
    std::optional<std::string> next()
    {
        if (given_ >= list_.most)
            return std::nullopt;
        if (ready_.empty() && !exhausted_)
            read();
        // Tested again because a read may bring nothing: with eight rows the second read is still
        // full, so only a third, empty one shows the end.
        if (ready_.empty())
            return std::nullopt;
        std::string entry = std::move(ready_.front());
        ready_.pop_front();
        ++given_;
        return entry;
    }

private:
    // Queues up to rowsPerRead entries and moves the position past them. The list's SQL must use
    // the three parameters bound here and order its rows by the same pair, newest first, or
    // entries would be skipped or repeated.
    void read()
    {
        db_.readingAside([this](SQLite::Database& db) {
            SQLite::Statement query(db, list_.sql);
            if (list_.bind)
                list_.bind(query);
            query.bind(":before_at", beforeAt_);
            query.bind(":before_row", beforeRow_);
            query.bind(":rows", rowsPerRead);
            int rows = 0;
            while (query.executeStep()) {
                // Turned into text while the query still stands on the row. The entry callback
                // also gets the connection, so it can look up related rows.
                ready_.push_back(dumpJson(list_.entry(db, query)));
                const int columns = query.getColumnCount();
                // Counted from the end, so a list may select as many columns as it needs: with the
                // eight of listSales, created_at is column 6 and rowid column 7.
                beforeAt_ = query.getColumn(columns - 2).getDouble();
                beforeRow_ = query.getColumn(columns - 1).getInt64();
                ++rows;
            }
            // A short read means that the list has ended; a full one leaves the question open.
            exhausted_ = rows < rowsPerRead;
        });
    }

    // Held by reference, so the database must outlive the reader and each callback that shares it.
    Database& db_;
    const NewestFirst list_;
    std::deque<std::string> ready_;
    // The position starts at the largest values, so the first read begins with the newest row.
    double beforeAt_ = std::numeric_limits<double>::max();
    int64_t beforeRow_ = std::numeric_limits<int64_t>::max();
    bool exhausted_ = false;
    // Counts entries handed out, not rows read, so queued entries do not use up the limit early.
    std::size_t given_ = 0;
};

} // namespace

NextEntry newestFirst(Database& db, NewestFirst list)
{
    // Copies of the callback share this one reader and its position, and the last copy to go frees
    // it.
    auto reader = std::make_shared<NewestFirstReader>(db, std::move(list));
    return [reader] { return reader->next(); };
}

std::string newId() { return crypto::randomHex(16); }

bool isModerator(const Account& account) { return ServerContext::hasRole(account, { "owner", "admin" }); }

// Text of nothing but whitespace counts as empty, unlike the title check in submitSale, which lets
// a blank title through.
bool hasContent(const std::string& text) { return !trimWhitespace(text).empty(); }

// A missing key, null or another type gives 400. An empty string passes, so a caller that needs
// actual text has to test for it.
std::string requiredString(const nlohmann::json& body, const char* key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        throw HttpError(400, texts::badRequest);
    return found->get<std::string>();
}

// A removed post and an unknown id both give nullopt, so a caller cannot tell them apart.
std::optional<PostInfo> findVisiblePost(ServerContext& context, const std::string& id)
{
    return context.db.reading([&](SQLite::Database& db) -> std::optional<PostInfo> {
        SQLite::Statement query(db, "SELECT id, kind, author_id FROM community_posts WHERE id = ? AND removed = 0");
        query.bind(1, id);
        if (!query.executeStep())
            return std::nullopt;
        return PostInfo { query.getColumn(0).getString(), query.getColumn(1).getString(),
                          query.getColumn(2).getString() };
    });
}

} // namespace zd::server::community
