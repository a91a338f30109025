/*
 * Issues and redeems mailed codes, with two tables behind it: codes holds the hash of the current
 * code for an address and purpose, and code_events holds timed requests and wrong tries. A caller
 * first asks admitRequest, then calls send, and later passes what the user typed to redeem.
 * Requests are counted under the key from mailboxOf, while codes and wrong tries are kept under
 * the address as given, so send and redeem must get the same spelling of it.
 */
#include "SignInCodes.h"

#include "Crypto.h"
#include "HttpError.h"
#include "Texts.h"

#include <SQLiteCpp/Statement.h>
#include <unicode/unistr.h>

#include <cmath>

namespace zd::server {

namespace {

// The name goes into the table rows and into the hash, so changing it would make codes already
// stored impossible to redeem.
const char* purposeName(CodePurpose purpose)
{
    return purpose == CodePurpose::Registration ? "register" : "reset";
}

const char* subjectFor(CodePurpose purpose)
{
    return purpose == CodePurpose::Registration ? "Код подтверждения регистрации VELMORA CRM"
                                                : "Код для смены пароля VELMORA CRM";
}

// The address and purpose are part of the hash, so one code's hash says nothing about another's.
std::string codeHash(const std::string& email, CodePurpose purpose, const std::string& code)
{
    return crypto::sha256Hex(std::string(purposeName(purpose)) + "\n" + email + "\n" + code);
}

void forget(SQLite::Database& db, const std::string& email, CodePurpose purpose)
{
    SQLite::Statement remove(db, "DELETE FROM codes WHERE email = ? AND purpose = ?");
    remove.bind(1, email);
    remove.bind(2, purposeName(purpose));
    remove.exec();
}

constexpr const char* requestEvent = "request";
constexpr const char* failureEvent = "failure";

// The address's events of a kind since `since`: how many, and when the oldest was made. Older
// events of that kind, of every address, go (each kind has a window of its own).
struct RecentEvents {
    int count = 0;
    // Stays 0 when there are no events: MIN over no rows is NULL, which SQLite reads as 0. Use it
    // only when count is above 0.
    double oldest = 0;
};

RecentEvents recentEvents(SQLite::Database& db, const std::string& email, CodePurpose purpose, const char* kind, double since)
{
    // The count below has no time condition and depends on this deletion to leave out expired
    // events. For that reason a kind must be asked for with one window length throughout: a
    // shorter one would delete events that a longer one still needs.
    SQLite::Statement prune(db, "DELETE FROM code_events WHERE kind = ? AND at <= ?");
    prune.bind(1, kind);
    prune.bind(2, since);
    prune.exec();
    SQLite::Statement count(db, "SELECT COUNT(*), MIN(at) FROM code_events WHERE email = ? AND purpose = ? AND kind = ?");
    count.bind(1, email);
    count.bind(2, purposeName(purpose));
    count.bind(3, kind);
    count.executeStep();
    return { count.getColumn(0).getInt(), count.getColumn(1).getDouble() };
}

void recordEvent(SQLite::Database& db, const std::string& email, CodePurpose purpose, const char* kind, double at)
{
    SQLite::Statement insert(db, "INSERT INTO code_events (email, purpose, kind, at) VALUES (?, ?, ?, ?)");
    insert.bind(1, email);
    insert.bind(2, purposeName(purpose));
    insert.bind(3, kind);
    insert.bind(4, at);
    insert.exec();
}

// The local part without one pair of quotes around it ("dave"@host reaches dave@host).
std::string_view unquoted(std::string_view local)
{
    if (local.size() >= 2 && local.front() == '"' && local.back() == '"')
        return local.substr(1, local.size() - 2);
    return local;
}

// The text with Unicode case folded, so that letters other than ASCII ones meet their other case.
std::string foldedCase(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

} // namespace

std::string mailboxOf(const std::string& email)
{
    const auto at = email.rfind('@');
    if (at == std::string::npos)
        return foldedCase(email);
    std::string_view local = unquoted(std::string_view(email).substr(0, at));
    // A plus in first place is kept, since cutting there would leave an empty local part and give
    // all such addresses of a host one key.
    if (const auto plus = local.find('+'); plus != std::string_view::npos && plus > 0)
        local = local.substr(0, plus);
    std::string_view domain = std::string_view(email).substr(at + 1);
    while (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    return foldedCase(std::string(local) + "@" + std::string(domain));
}

SignInCodes::SignInCodes(Database& db, const Clock& clock, Outbox& outbox)
    : db_(db)
    , clock_(clock)
    , outbox_(outbox)
{
}

std::optional<long long> SignInCodes::admitRequest(const std::string& email, CodePurpose purpose)
{
    const double now = clock_.steadyMs();
    const double since = now - requestWindowMs;
    const std::string mailbox = mailboxOf(email);
    // Counting and recording share one locked call, so the decision and the row it leads to belong
    // together.
    return db_.locked([&](SQLite::Database& db) -> std::optional<long long> {
        const RecentEvents requests = recentEvents(db, mailbox, purpose, requestEvent, since);
        // With requests at 0, 60 and 100 seconds, a fourth at 200 gets 0 + 300 - 200 = 100
        // seconds. Events at or before the window's start are already deleted, so the wait is
        // above zero and rounds up to at least 1.
        if (requests.count >= maxRequestsPerWindow)
            return static_cast<long long>(std::ceil((requests.oldest + requestWindowMs - now) / 1000));
        recordEvent(db, mailbox, purpose, requestEvent, now);
        return std::nullopt;
    });
}

// Does not check or count the request limit itself; that holds only if the caller has been through
// admitRequest.
void SignInCodes::send(const std::string& email, CodePurpose purpose)
{
    const std::string code = crypto::randomDigits(6);
    const double expiresAt = clock_.steadyMs() + lifetimeMs;
    db_.locked([&](SQLite::Database& db) {
        // Replacing the row also sets its wrong tries back to 0. The failure events stay, so
        // asking for new codes does not clear the hourly count.
        SQLite::Statement upsert(db, "INSERT OR REPLACE INTO codes (email, purpose, code_hash, expires_at, failed_attempts) "
                                     "VALUES (?, ?, ?, ?, 0)");
        upsert.bind(1, email);
        upsert.bind(2, purposeName(purpose));
        upsert.bind(3, codeHash(email, purpose, code));
        upsert.bind(4, expiresAt);
        upsert.exec();
    });
    // Sent only after the hash is stored, so a code that arrives can already be redeemed.
    outbox_.sendCode(email, subjectFor(purpose), code);
}

void SignInCodes::redeem(const std::string& email, CodePurpose purpose, const std::string& code)
{
    const double now = clock_.steadyMs();
    const std::string presented = codeHash(email, purpose, code);
    // Several paths below write and then throw, and they rely on the locked call keeping those
    // writes when an exception passes through it.
    db_.locked([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT code_hash, expires_at, failed_attempts FROM codes WHERE email = ? AND purpose = ?");
        query.bind(1, email);
        query.bind(2, purposeName(purpose));
        // A code that was never sent and one already spent get the same answer, and neither try is
        // recorded as a failure.
        if (!query.executeStep())
            throw HttpError(400, texts::codeMissing);
        const std::string stored = query.getColumn(0).getString();
        const double expiresAt = query.getColumn(1).getDouble();
        const int failed = query.getColumn(2).getInt();
        // Ends the read of the row before the statements below delete or update it.
        query.reset();
        if (now > expiresAt) {
            forget(db, email, purpose);
            throw HttpError(400, texts::codeExpired);
        }
        // Compared before any wrong tries are counted, so the right code works whatever the counts
        // are. The constant-time comparison keeps the response time from showing how much of the
        // hash matched.
        if (crypto::equalsConstantTime(stored, presented)) {
            forget(db, email, purpose);
            return;
        }
        // Past the hour's wrong tries, a wrong try spends its code at once: a guesser gets one
        // guess for each code, while the owner's right code is taken as ever.
        const bool pastHourlyTries
            = recentEvents(db, email, purpose, failureEvent, now - limitWindowMs).count >= maxFailuresPerWindow;
        // Recorded after the count was taken, so the tenth wrong try in an hour still sees 9 and
        // the eleventh is the first to see 10. The try that spends a code is recorded as well.
        recordEvent(db, email, purpose, failureEvent, now);
        // failed is the number before this try: with 4 stored, this is the fifth, and 4 + 1
        // reaches the limit.
        if (pastHourlyTries || failed + 1 >= maxFailedAttempts) {
            forget(db, email, purpose);
            throw HttpError(400, texts::codeAttemptsExceeded);
        }
        SQLite::Statement count(db, "UPDATE codes SET failed_attempts = failed_attempts + 1 WHERE email = ? AND purpose = ?");
        count.bind(1, email);
        count.bind(2, purposeName(purpose));
        count.exec();
        throw HttpError(400, texts::codeWrong);
    });
}

} // namespace zd::server
