#pragma once

#include "Clock.h"
#include "Database.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>
#include <string>

namespace zd::server {

struct Account {
    std::string id;
    std::string email;
    std::string name;
    std::string role;                 // "owner", "admin" or "user"
    nlohmann::json profile;           // object of strings
    bool blocked = false;
    double createdAt = 0;             // ms since 1970
    double lastActive = 0;
    std::optional<long long> leadCount;
};

struct NewAccount {
    std::string email;                // normalised
    std::string name;
    nlohmann::json profile;
    std::string passwordHash;
};

// An account is inactive when it has shown no activity for longer than this.
inline constexpr double inactiveAfterMs = 30.0 * 24 * 60 * 60 * 1000;

// One page of the administration's account list: accounts whose name or e-mail contains `text`
// (TextMatch rules; empty: all), only the inactive ones when asked, in order of registration.
struct AccountPageQuery {
    std::string text;
    bool inactiveOnly = false;
    long long offset = 0;
    long long limit = 50;
};

// The account as the client decodes it (`CloudUser`).
nlohmann::json cloudUserJson(const Account& account, double nowMs);

// Trims white space and lower-cases ASCII letters, so that one address is one account whatever
// its spelling.
std::string normalizeEmail(std::string_view email);
bool isPlausibleEmail(std::string_view normalized);

// Accounts and their sessions. Tokens are handed out once and kept only as hashes.
class AccountStore {
public:
    AccountStore(Database& db, const Clock& clock);

    std::optional<Account> findByEmail(const std::string& email);
    std::optional<Account> findById(const std::string& id);
    std::optional<std::string> passwordHash(const std::string& userId);

    // None when the address is already used.
    std::optional<Account> create(const NewAccount& account);
    void setPasswordHash(const std::string& userId, const std::string& hash);
    void setNameAndProfile(const std::string& userId, const std::string& name, const nlohmann::json& profile);
    void setRole(const std::string& userId, const std::string& role);
    void setBlocked(const std::string& userId, bool blocked);
    // Sets role and block state together, unless the account is an owner's (checked in the same
    // statement, so a role granted meanwhile is never overwritten); blocking also ends every
    // session of the account. False when nothing was changed.
    bool setAccessUnlessOwner(const std::string& userId, const std::string& role, bool blocked);

    // Up to query.limit accounts from query.offset on; `nowMs` decides who is inactive.
    std::vector<Account> page(const AccountPageQuery& query, double nowMs);

    // A new session token (64 lower-case hex characters).
    std::string openSession(const std::string& userId);
    // The account of a live session; marks the account active.
    std::optional<Account> sessionAccount(const std::string& token);
    // The id of the account a session token opens, "" when none, read on a connection kept aside
    // for the thread that reads requests: a quick lookup that waits for no other read and no write,
    // and marks nothing. "" as well when the data cannot be read at once.
    std::string sessionOwner(const std::string& token);
    void closeSession(const std::string& token);
    void closeAllSessions(const std::string& userId);

private:
    Database& db_;
    const Clock& clock_;
};

} // namespace zd::server
