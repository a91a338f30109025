/*
 * Slows down password guessing with one table, login_failures, in which each admitted attempt is a
 * row. admit either returns a wait or inserts a pending row and returns its id; the caller then
 * checks the password and reports that id to failed or succeeded. A pending row counts like a
 * failure until it is settled, so an attempt that is never reported holds its place until it
 * leaves the window.
 */
#include "SignInGuard.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>

namespace zd::server {

namespace {

// Failures (and sign-ins still being checked) on the account from the source since `since`, and
// when the latest of them was made.
struct PairFailures {
    int count = 0;
    // Reads as 0 when there are no rows, and is used only once count has reached a limit of at
    // least 1.
    double latest = 0;
};

PairFailures pairFailures(SQLite::Database& db, const std::string& source, const std::string& email, double since)
{
    SQLite::Statement query(db, "SELECT COUNT(*), MAX(at) FROM login_failures WHERE source = ? AND email = ? AND at > ?");
    query.bind(1, source);
    query.bind(2, email);
    query.bind(3, since);
    query.executeStep();
    return { query.getColumn(0).getInt(), query.getColumn(1).getDouble() };
}

// When the account falls below its ceiling again: when the oldest of its newest `limit` failures
// leaves the window; none while it has fewer already.
std::optional<double> ceilingHeldUntil(SQLite::Database& db, const std::string& email, double since, int limit)
{
    // Counts across all sources. With a limit of 50 the offset is 49: if there are 52 failures,
    // this finds the third oldest, and once that one expires 49 are left.
    SQLite::Statement query(db, "SELECT at FROM login_failures WHERE email = ? AND at > ? ORDER BY at DESC LIMIT 1 OFFSET ?");
    query.bind(1, email);
    query.bind(2, since);
    query.bind(3, limit - 1);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn(0).getDouble() + SignInGuard::windowMs;
}

// Covers all accounts tried from the source. Pending rows are left out, so the attempt just
// admitted does not count against itself.
int settledFailuresOfSource(SQLite::Database& db, const std::string& source, double since)
{
    SQLite::Statement query(db, "SELECT COUNT(*) FROM login_failures WHERE source = ? AND pending = 0 AND at > ?");
    query.bind(1, source);
    query.bind(2, since);
    query.executeStep();
    return query.getColumn(0).getInt();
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
    const double now = clock_.steadyMs();
    const double since = now - windowMs;
    return db_.locked([&](SQLite::Database& db) -> Admission {
        SQLite::Statement prune(db, "DELETE FROM login_failures WHERE at <= ?");
        prune.bind(1, since);
        prune.exec();
        const PairFailures failures = pairFailures(db, source, email, since);
        double until = now;
        if (failures.count >= limits_.loginFailuresBeforeDelay) {
            // With a limit of 5, the fifth failure gives 0 doublings and a wait of firstDelayMs,
            // and the seventh gives 2 and four times that. The cap of 20 keeps the factor bounded,
            // and the wait itself never exceeds the window. It runs from the latest failure, so
            // time already passed counts towards it.
            const int doublings = std::min(failures.count - limits_.loginFailuresBeforeDelay, 20);
            until = failures.latest + std::min(windowMs, firstDelayMs * std::ldexp(1.0, doublings));
        }
        // The account's ceiling applies only to a source with a failure of its own on that
        // account, so other people's failures do not hold up a source that has none. The later of
        // the two times wins.
        if (failures.count > 0)
            until = std::max(until, ceilingHeldUntil(db, email, since, limits_.loginFailuresPerAccount).value_or(now));
        // A refused attempt leaves no row, so trying again during the wait does not lengthen it.
        if (until > now)
            return { static_cast<long long>(std::ceil((until - now) / 1000)), 0, 0 };
        // Inserted before the password is checked, so attempts made in parallel see each other in
        // the count and cannot all pass on the same old number.
        SQLite::Statement insert(db, "INSERT INTO login_failures (source, email, at, pending) VALUES (?, ?, ?, 1)");
        insert.bind(1, source);
        insert.bind(2, email);
        insert.bind(3, now);
        insert.exec();
        return { std::nullopt, db.getLastInsertRowid(), settledFailuresOfSource(db, source, since) };
    });
}

// The row keeps the time of its admission, so both the window and the delay run from when the
// attempt was made, not from when the check ended.
void SignInGuard::failed(long long attempt)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement settle(db, "UPDATE login_failures SET pending = 0 WHERE rowid = ?");
        settle.bind(1, static_cast<int64_t>(attempt));
        settle.exec();
    });
}

// Clears the settled failures of this source on this account along with the attempt itself.
// Failures from other sources stay and still count towards the account's ceiling.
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

// Drops the account's rows from every source, pending ones included, which lifts both the delays
// and the ceiling at once.
void SignInGuard::passwordChanged(const std::string& email)
{
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement remove(db, "DELETE FROM login_failures WHERE email = ?");
        remove.bind(1, email);
        remove.exec();
    });
}

} // namespace zd::server
