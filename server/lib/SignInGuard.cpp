#include "SignInGuard.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>

namespace zd::server {

namespace {

// When the oldest of the newest `limit` failures selected by `filter` leaves the window, that is
// when fewer than `limit` remain; none while there are fewer already. `filter` binds ?1 (the
// source) and ?2 (the account).
std::optional<double> heldUntil(SQLite::Database& db, const char* filter, const std::string& source,
                                const std::string& email, double since, int limit)
{
    SQLite::Statement query(db, std::string("SELECT at FROM login_failures WHERE ") + filter
                                    + " AND at > ?3 ORDER BY at DESC LIMIT 1 OFFSET ?4");
    query.bind(1, source);
    query.bind(2, email);
    query.bind(3, since);
    query.bind(4, limit - 1);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn(0).getDouble() + SignInGuard::windowMs;
}

} // namespace

SignInGuard::SignInGuard(Database& db, const Clock& clock, const ServerLimits& limits)
    : db_(db)
    , clock_(clock)
    , limits_(limits)
{
}

SignInGuard::Admission SignInGuard::admit(const std::string& source, const std::string& email)
{
    const double now = clock_.nowMs();
    const double since = now - windowMs;
    return db_.locked([&](SQLite::Database& db) -> Admission {
        SQLite::Statement prune(db, "DELETE FROM login_failures WHERE at <= ?");
        prune.bind(1, since);
        prune.exec();
        const double until = std::max({
            heldUntil(db, "source = ?1 AND pending = 0", source, email, since, limits_.loginFailuresPerSource).value_or(now),
            heldUntil(db, "source = ?1 AND email = ?2", source, email, since, limits_.loginFailuresPerSource).value_or(now),
            heldUntil(db, "email = ?2", source, email, since, limits_.loginFailuresPerAccount).value_or(now),
        });
        if (until > now)
            return { static_cast<long long>(std::ceil((until - now) / 1000)), 0 };
        SQLite::Statement insert(db, "INSERT INTO login_failures (source, email, at, pending) VALUES (?, ?, ?, 1)");
        insert.bind(1, source);
        insert.bind(2, email);
        insert.bind(3, now);
        insert.exec();
        return { std::nullopt, db.getLastInsertRowid() };
    });
}

void SignInGuard::failed(long long attempt)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement settle(db, "UPDATE login_failures SET pending = 0 WHERE rowid = ?");
        settle.bind(1, static_cast<int64_t>(attempt));
        settle.exec();
    });
}

void SignInGuard::succeeded(long long attempt, const std::string& source, const std::string& email)
{
    db_.locked([&](SQLite::Database& db) {
        // Other attempts still being checked stay: each reports on itself.
        SQLite::Statement remove(db, "DELETE FROM login_failures WHERE rowid = ?1 OR (source = ?2 AND email = ?3 AND pending = 0)");
        remove.bind(1, static_cast<int64_t>(attempt));
        remove.bind(2, source);
        remove.bind(3, email);
        remove.exec();
    });
}

void SignInGuard::passwordChanged(const std::string& email)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement remove(db, "DELETE FROM login_failures WHERE email = ?");
        remove.bind(1, email);
        remove.exec();
    });
}

} // namespace zd::server
