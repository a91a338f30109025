/*
 * Keeps accounts and their sessions in SQLite and turns an account into the JSON that clients
 * receive. Reads and writes run as callbacks handed to Database, which supplies the connection,
 * and the callback's result is passed on to the caller. Account rows are selected with one shared
 * column list and built by readAccount, so the two must change together. A session row holds the
 * SHA-256 of its token; opening, looking up and closing a session must hash the token alike, or
 * stored sessions would no longer be found.
 */
#include "Accounts.h"

#include "Crypto.h"
#include "TextMatch.h"
#include "TextUtil.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

namespace zd::server {

namespace {

// Activity is recorded at most once a minute, so busy clients do not write on every request.
constexpr double activityResolutionMs = 60.0 * 1000;

// readAccount takes these by position, so a column added in the middle shifts the ones after it.
// password_hash is not among them: an Account, and the JSON made from it, does not carry the hash,
// and passwordHash() fetches it apart.
constexpr const char* accountColumns
    = "id, email, name, role, profile, blocked, created_at, last_active, lead_count";

Account readAccount(SQLite::Statement& row)
{
    Account account;
    account.id = row.getColumn(0).getString();
    account.email = row.getColumn(1).getString();
    account.name = row.getColumn(2).getString();
    account.role = row.getColumn(3).getString();
    // With exceptions off, text that is not JSON parses to a discarded value, which is not an
    // object; the check below then turns it into {}, so one bad profile does not make the account
    // unreadable.
    account.profile = nlohmann::json::parse(row.getColumn(4).getString(), nullptr, false);
    if (!account.profile.is_object())
        account.profile = nlohmann::json::object();
    account.blocked = row.getColumn(5).getInt() != 0;
    account.createdAt = row.getColumn(6).getDouble();
    account.lastActive = row.getColumn(7).getDouble();
    // NULL leaves leadCount empty, which differs from 0: cloudUserJson then omits the member
    // instead of sending a number.
    if (!row.getColumn(8).isNull())
        account.leadCount = row.getColumn(8).getInt64();
    return account;
}

// The condition becomes part of the SQL text, so callers pass a fixed string with one placeholder;
// the value itself is bound.
std::optional<Account> findOne(SQLite::Database& db, const std::string& where, const std::string& value)
{
    SQLite::Statement query(db, std::string("SELECT ") + accountColumns + " FROM users WHERE " + where);
    query.bind(1, value);
    if (!query.executeStep())
        return std::nullopt;
    return readAccount(query);
}

} // namespace

// "inactive" is not stored but worked out for nowMs, with the same strict limit as page(): exactly
// 30 days (2,592,000,000 ms) without activity still counts as active, one millisecond more does
// not.
nlohmann::json cloudUserJson(const Account& account, double nowMs)
{
    nlohmann::json user {
        { "id", account.id },
        { "email", account.email },
        { "name", account.name },
        { "role", account.role },
        { "profile", account.profile },
        { "blocked", account.blocked },
        { "inactive", nowMs - account.lastActive > inactiveAfterMs },
        { "createdAt", account.createdAt },
        { "lastActive", account.lastActive },
    };
    if (account.leadCount)
        user["leadCount"] = *account.leadCount;
    return user;
}

std::string normalizeEmail(std::string_view email)
{
    std::string out = trimWhitespace(email);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool isPlausibleEmail(std::string_view email)
{
    // Three bytes is the shortest form that can pass, as in "a@b"; no dot is asked of the domain.
    if (email.size() < 3 || email.size() > 254)
        return false;
    const auto at = email.find('@');
    // Exactly one "@", with something on both sides: "@b.c", "ab@" and "a@b@c" all fail.
    if (at == std::string_view::npos || at == 0 || at + 1 == email.size() || email.find('@', at + 1) != std::string_view::npos)
        return false;
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and
    // count as control characters.
    return std::none_of(email.begin(), email.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

AccountStore::AccountStore(Database& db, const Clock& clock)
    : db_(db)
    , clock_(clock)
{
}

std::optional<Account> AccountStore::findByEmail(const std::string& email)
{
    return db_.reading([&](SQLite::Database& db) { return findOne(db, "email = ?", email); });
}

std::optional<Account> AccountStore::findById(const std::string& id)
{
    return db_.reading([&](SQLite::Database& db) { return findOne(db, "id = ?", id); });
}

std::optional<std::string> AccountStore::passwordHash(const std::string& userId)
{
    return db_.reading([&](SQLite::Database& db) -> std::optional<std::string> {
        SQLite::Statement query(db, "SELECT password_hash FROM users WHERE id = ?");
        query.bind(1, userId);
        if (!query.executeStep())
            return std::nullopt;
        return query.getColumn(0).getString();
    });
}

std::optional<Account> AccountStore::create(const NewAccount& fresh)
{
    const double now = clock_.nowMs();
    return db_.locked([&](SQLite::Database& db) -> std::optional<Account> {
        // OR IGNORE makes a row that breaks a uniqueness constraint count as zero changes instead
        // of an exception, so two registrations racing for one address end with one account and
        // one empty result. Role and block state are literals: a new account starts as an
        // unblocked "user" whatever the caller passes.
        SQLite::Statement insert(db, "INSERT OR IGNORE INTO users (id, email, name, role, profile, blocked, password_hash, "
                                     "created_at, last_active) VALUES (?, ?, ?, 'user', ?, 0, ?, ?, ?)");
        const std::string id = crypto::randomHex(16);
        insert.bind(1, id);
        insert.bind(2, fresh.email);
        insert.bind(3, fresh.name);
        insert.bind(4, fresh.profile.dump());
        insert.bind(5, fresh.passwordHash);
        insert.bind(6, now);
        insert.bind(7, now);
        if (insert.exec() == 0)
            return std::nullopt;
        // Read back through the connection already held, inside the same lock, so the result is
        // the row as stored.
        return findOne(db, "id = ?", id);
    });
}

// Leaves the account's sessions open; a caller that wants them ended, as the password reset does,
// calls closeAllSessions as well.
void AccountStore::setPasswordHash(const std::string& userId, const std::string& hash)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement update(db, "UPDATE users SET password_hash = ? WHERE id = ?");
        update.bind(1, hash);
        update.bind(2, userId);
        update.exec();
    });
}

void AccountStore::setNameAndProfile(const std::string& userId, const std::string& name, const nlohmann::json& profile)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement update(db, "UPDATE users SET name = ?, profile = ? WHERE id = ?");
        update.bind(1, name);
        update.bind(2, profile.dump());
        update.bind(3, userId);
        update.exec();
    });
}

void AccountStore::setRole(const std::string& userId, const std::string& role)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement update(db, "UPDATE users SET role = ? WHERE id = ?");
        update.bind(1, role);
        update.bind(2, userId);
        update.exec();
    });
}

// Changes the flag alone and keeps the sessions, unlike setAccessUnlessOwner, which deletes them
// when it blocks.
void AccountStore::setBlocked(const std::string& userId, bool blocked)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement update(db, "UPDATE users SET blocked = ? WHERE id = ?");
        update.bind(1, blocked ? 1 : 0);
        update.bind(2, userId);
        update.exec();
    });
}

bool AccountStore::setAccessUnlessOwner(const std::string& userId, const std::string& role, bool blocked)
{
    return db_.locked([&](SQLite::Database& db) {
        // Ties the access change to the deletion of sessions: if the deletion throws, the
        // destructor rolls the update back too, and the account is not left blocked with its
        // sessions still stored.
        SQLite::Transaction transaction(db);
        SQLite::Statement update(db, "UPDATE users SET role = ?, blocked = ? WHERE id = ? AND role != 'owner'");
        update.bind(1, role);
        update.bind(2, blocked ? 1 : 0);
        update.bind(3, userId);
        // No row changed means the id is unknown or belongs to an owner; the two are not told
        // apart. An update to the values already stored still counts as a change and returns true.
        if (update.exec() == 0)
            return false;
        if (blocked) {
            SQLite::Statement remove(db, "DELETE FROM sessions WHERE user_id = ?");
            remove.bind(1, userId);
            remove.exec();
        }
        transaction.commit();
        return true;
    });
}

std::vector<Account> AccountStore::page(const AccountPageQuery& query, double nowMs)
{
    return db_.reading([&](SQLite::Database& db) {
        // The numbered placeholders let ?1 serve three places with one binding. Sorting by id
        // after created_at gives accounts registered in the same millisecond a fixed order,
        // without which paging by offset could repeat or skip them.
        SQLite::Statement select(db, std::string("SELECT ") + accountColumns + " FROM users WHERE (?1 = '' OR "
                                     + textContainsFunction + "(name, ?1) OR " + textContainsFunction
                                     + "(email, ?1)) AND (?2 = 0 OR last_active < ?3) "
                                       "ORDER BY created_at, id LIMIT ?4 OFFSET ?5");
        select.bind(1, query.text);
        select.bind(2, query.inactiveOnly ? 1 : 0);
        // The same test as in cloudUserJson, rearranged: now - last_active > limit becomes
        // last_active < now - limit, so a row picked here is also shown as inactive for the same
        // nowMs.
        select.bind(3, nowMs - inactiveAfterMs);
        select.bind(4, static_cast<int64_t>(query.limit));
        select.bind(5, static_cast<int64_t>(query.offset));
        std::vector<Account> out;
        while (select.executeStep())
            out.push_back(readAccount(select));
        return out;
    });
}

std::string AccountStore::openSession(const std::string& userId)
{
    // The plain token exists only here and in the return value; the table gets its hash, so a lost
    // token cannot be read back from the database.
    const std::string token = crypto::randomHex(32);
    const double now = clock_.nowMs();
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement insert(db, "INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)");
        insert.bind(1, crypto::sha256Hex(token));
        insert.bind(2, userId);
        insert.bind(3, now);
        insert.exec();
        // Signing in counts as activity, so the new session's first requests within a minute need
        // no write of their own.
        SQLite::Statement touch(db, "UPDATE users SET last_active = ? WHERE id = ?");
        touch.bind(1, now);
        touch.bind(2, userId);
        touch.exec();
    });
    return token;
}

// Every request with a token comes here: the session is read on a connection of the request's
// own, and the activity, when it is due, is recorded only if no write is under way (the next
// request records it otherwise).
std::optional<Account> AccountStore::sessionAccount(const std::string& token)
{
    const std::string tokenHash = crypto::sha256Hex(token);
    const double now = clock_.nowMs();
    auto account = db_.reading([&](SQLite::Database& db) -> std::optional<Account> {
        // An unknown token makes the subquery NULL, and id = NULL matches no row, so the result is
        // empty without a separate check.
        SQLite::Statement query(db, std::string("SELECT ") + accountColumns
                                        + " FROM users WHERE id = (SELECT user_id FROM sessions WHERE token_hash = ?)");
        query.bind(1, tokenHash);
        if (!query.executeStep())
            return std::nullopt;
        return readAccount(query);
    });
    // Measured from the last recorded activity: 59,999 ms later writes nothing, 60,000 ms later
    // does.
    if (account && now - account->lastActive >= activityResolutionMs) {
        const bool recorded = db_.lockedIfFree([&](SQLite::Database& db) {
            SQLite::Statement touch(db, "UPDATE users SET last_active = ? WHERE id = ?");
            touch.bind(1, now);
            touch.bind(2, account->id);
            touch.exec();
        });
        // The copy is changed only when the row was, so the returned lastActive agrees with what
        // is stored.
        if (recorded)
            account->lastActive = now;
    }
    return account;
}

std::string AccountStore::sessionOwner(const std::string& token)
{
    // A request without a token is answered before any hashing or database work.
    if (token.empty())
        return {};
    const std::string tokenHash = crypto::sha256Hex(token);
    try {
        return db_.readingAside([&](SQLite::Database& db) {
            SQLite::Statement query(db, "SELECT user_id FROM sessions WHERE token_hash = ?");
            query.bind(1, tokenHash);
            return query.executeStep() ? query.getColumn(0).getString() : std::string();
        });
    } catch (const std::exception&) {
        // A failed read looks the same to the caller as a token without a session, so "" must not
        // be taken as proof that the session has ended.
        return {};
    }
}

// Closing a token that has no session deletes no row and is not an error.
void AccountStore::closeSession(const std::string& token)
{
    const std::string tokenHash = crypto::sha256Hex(token);
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement remove(db, "DELETE FROM sessions WHERE token_hash = ?");
        remove.bind(1, tokenHash);
        remove.exec();
    });
}

void AccountStore::closeAllSessions(const std::string& userId)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement remove(db, "DELETE FROM sessions WHERE user_id = ?");
        remove.bind(1, userId);
        remove.exec();
    });
}

} // namespace zd::server
