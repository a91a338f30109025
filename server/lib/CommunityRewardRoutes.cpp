/*
 * Takes sale proofs from members, lets the owner decide on them and ranks members by approved
 * sales. A proof enters as pending through submitSale, moves once to approved or rejected in
 * reviewSale, and counts on the leaderboard only when approved. Two times are kept apart: sold_at
 * decides the month a sale counts for, created_at its place in the list.
 */
#include "CommunityRoutes.h"

#include "CommunityStore.h"
#include "Http.h"
#include "HttpError.h"
#include "MemberTexts.h"
#include "TextUtil.h"
#include "Texts.h"

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace zd::server {

namespace {

constexpr std::size_t minEvidenceLength = 10;

// The calendar month (UTC) that holds a moment: its "YYYY-MM" name and its bounds in ms.
struct Month {
    std::string name;
    long long startMs = 0;
    long long endMs = 0;  // the first millisecond of the next month
};

// Cuts the moment to a whole day, takes year and month from it and builds both bounds from the
// first of a month. For 15 December 2024 the name is "2024-12", startMs is 1 December and endMs 1
// January 2025, because adding a month to a year_month carries into the next year.
Month monthOf(double nowMs)
{
    using namespace std::chrono;
    // sys_time counts in UTC, so the server's time zone has no effect. The cast drops any fraction
    // of a millisecond.
    const sys_days today = floor<days>(sys_time<milliseconds>(milliseconds(static_cast<long long>(nowMs))));
    const year_month_day date(today);
    const year_month first = date.year() / date.month();
    const auto startOf = [](year_month month) {
        return duration_cast<milliseconds>(sys_days(month / day(1)).time_since_epoch()).count();
    };
    char name[16];
    // The zero padding gives "2024-03" for March, so the names sort as text in date order.
    std::snprintf(name, sizeof name, "%04d-%02u", static_cast<int>(first.year()),
                  static_cast<unsigned>(first.month()));
    return Month { name, startOf(first), startOf(first + months(1)) };
}

// A sale date: a whole number of ms since 1970, not negative and not later than now.
long long requireSaleDate(const nlohmann::json& body, double nowMs)
{
    const auto found = body.find("soldAt");
    if (found == body.end() || !found->is_number())
        throw HttpError(400, texts::saleDateInvalid);
    const double value = found->get<double>();
    // A whole number may also arrive written as 1000.0, which the parser holds as a double. It
    // passes because truncation leaves it unchanged; 1000.5 does not.
    const bool whole = found->is_number_integer() || std::trunc(value) == value;
    // The range test has to come before the conversion below: a double too large for long long
    // must not reach the cast, and nothing above nowMs does.
    if (!whole || value < 0 || value > nowMs)
        throw HttpError(400, texts::saleDateInvalid);
    return found->is_number_integer() ? found->get<long long>() : static_cast<long long>(value);
}

void submitSale(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    const std::string title = stringMember(body, "title");
    const std::string evidence = stringMember(body, "evidence");
    // As the form counts them: a blank title is a title; the evidence needs ten characters.
    if (title.empty())
        throw HttpError(400, texts::saleTitleRequired);
    // Counts code points, not bytes: five letters of two bytes each make 5, not 10, and are
    // refused.
    if (codePointCount(evidence) < minEvidenceLength)
        throw HttpError(400, texts::saleEvidenceTooShort);
    requireAtMost(title, textLimits::title, texts::saleTitleTooLong);
    requireAtMost(evidence, textLimits::body, texts::saleEvidenceTooLong);
    // Read once and used both as the limit for the sale date and as created_at, so a proof is
    // never stored with a sale later than its submission.
    const double now = context.clock.nowMs();
    const long long soldAt = requireSaleDate(body, now);
    context.db.locked([&](SQLite::Database& db) {
        // The status is left to the column's default, 'pending', which is the state reviewSale
        // looks for.
        SQLite::Statement insert(db, "INSERT INTO sale_proofs (id, user_id, title, evidence, sold_at, created_at) "
                                     "VALUES (?, ?, ?, ?, ?, ?)");
        insert.bind(1, community::newId());
        insert.bind(2, me.id);
        insert.bind(3, title);
        insert.bind(4, evidence);
        insert.bind(5, static_cast<int64_t>(soldAt));
        insert.bind(6, now);
        insert.exec();
    });
    replyOk(call.response);
}

// A member sees his own proofs; the owner and the administrators see everyone's. A member may send
// any number of them, so the list is made as it is sent.
void listSales(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const bool everyone = community::isModerator(me);
    // The query must fit the reader behind newestFirst, which binds :before_at, :before_row and
    // :rows and takes its position from the last two columns. The pair comparison looks at
    // created_at first and at rowid only on a tie: after (500, 7) comes (500, 6), while (500, 8)
    // is already past.
    replyListAsSent(call.response, "sales", community::newestFirst(context.db, {
        std::string(R"sql(
            SELECT s.id, s.title, s.evidence, s.status, u.name, s.sold_at, s.created_at, s.rowid
            FROM sale_proofs s JOIN users u ON u.id = s.user_id
            WHERE )sql") + (everyone ? "" : "s.user_id = :me AND ") + R"sql((s.created_at, s.rowid) < (:before_at, :before_row)
            ORDER BY s.created_at DESC, s.rowid DESC
            LIMIT :rows)sql",
        [everyone, id = me.id](SQLite::Statement& query) {
            // The :me parameter is in the SQL only when the list is limited to one member, and
            // binding a name the statement lacks would throw. The id is captured by value because
            // this runs while the reply is being sent, not while the handler builds it.
            if (!everyone)
                query.bind(":me", id);
        },
        [](SQLite::Database&, SQLite::Statement& query) {
            // The last two columns, created_at and rowid, serve the paging and are left out of the
            // entry.
            return nlohmann::json { { "id", query.getColumn(0).getString() },
                                    { "title", query.getColumn(1).getString() },
                                    { "evidence", query.getColumn(2).getString() },
                                    { "status", query.getColumn(3).getString() },
                                    { "name", query.getColumn(4).getString() },
                                    { "soldAt", query.getColumn(5).getInt64() } };
        } }));
}

// Only the owner reviews, and a proof is reviewed once.
void reviewSale(ServerContext& context, Call& call)
{
    const Account me = context.requireRole(call.request, { "owner" }, texts::saleReviewOwnerOnly);
    const auto body = parseJsonObject(call.request);
    const std::string id = stringMember(body, "id");
    const std::string status = stringMember(body, "status");
    // "pending" is refused as well, so a decision cannot be reset through this route.
    if (status != "approved" && status != "rejected")
        throw HttpError(400, texts::saleStatusInvalid);
    // This read serves to choose the right error, 404 or 409. The rule of a single review is
    // enforced by the update below.
    const auto current = context.db.reading([&](SQLite::Database& db) -> std::optional<std::string> {
        SQLite::Statement query(db, "SELECT status FROM sale_proofs WHERE id = ?");
        query.bind(1, id);
        if (!query.executeStep())
            return std::nullopt;
        return query.getColumn(0).getString();
    });
    if (!current)
        throw HttpError(404, texts::saleNotFound);
    if (*current != "pending")
        throw HttpError(409, texts::saleAlreadyReviewed);
    const int changed = context.db.locked([&](SQLite::Database& db) {
        // The status is tested again inside the update because another review may commit between
        // the read above and this write. In that case no row matches and the first decision
        // stands.
        SQLite::Statement update(db, "UPDATE sale_proofs SET status = ?, reviewed_by = ?, reviewed_at = ? "
                                     "WHERE id = ? AND status = 'pending'");
        update.bind(1, status);
        update.bind(2, me.id);
        update.bind(3, context.clock.nowMs());
        update.bind(4, id);
        return update.exec();
    });
    // Two reviews at once: the first one decided.
    if (changed == 0)
        throw HttpError(409, texts::saleAlreadyReviewed);
    replyOk(call.response);
}

// Approved proofs sold in this UTC month, counted per discoverable member, most first.
void leaderboard(ServerContext& context, Call& call)
{
    // Called for its check alone; the result is not needed, since the list is the same for every
    // caller.
    context.requireAccount(call.request);
    const Month month = monthOf(context.clock.nowMs());
    nlohmann::json leaders = nlohmann::json::array();
    context.db.reading([&](SQLite::Database& db) {
        // There is at most one memberships row per user, so the join does not inflate the count.
        // Members without an approved sale this month do not appear. The range leaves out its
        // upper bound: a sale at exactly endMs belongs to the next month.
        SQLite::Statement query(db, R"sql(
            SELECT u.id, u.name, COUNT(*) AS sales
            FROM sale_proofs s
            JOIN users u ON u.id = s.user_id
            JOIN memberships m ON m.user_id = u.id
            WHERE s.status = 'approved' AND s.sold_at >= ? AND s.sold_at < ? AND m.discoverable = 1 AND u.blocked = 0
            GROUP BY u.id
            ORDER BY sales DESC, u.name, u.id)sql");
        query.bind(1, static_cast<int64_t>(month.startMs));
        query.bind(2, static_cast<int64_t>(month.endMs));
        while (query.executeStep()) {
            leaders.push_back({ { "id", query.getColumn(0).getString() },
                                { "name", query.getColumn(1).getString() },
                                { "sales", query.getColumn(2).getInt64() } });
        }
    });
    replyJson(call.response, 200, { { "month", month.name }, { "leaders", leaders } });
}

} // namespace

void addCommunityRewardRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/rewards/sales", withContext(context, listSales));
    router.add("POST", "/rewards/sales", withContext(context, submitSale));
    router.add("POST", "/rewards/sales/review", withContext(context, reviewSale));
    router.add("GET", "/community/leaderboard", withContext(context, leaderboard));
}

} // namespace zd::server
