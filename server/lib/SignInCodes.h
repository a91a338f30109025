#pragma once

#include "Clock.h"
#include "Database.h"
#include "Outbox.h"
#include "ServerOptions.h"

#include <string>

namespace zd::server {

enum class CodePurpose { Registration, PasswordReset };

// Six-digit codes mailed to an address, valid ten minutes, one live code per address and purpose
// (a new one replaces the old). Kept only as hashes; five wrong tries spend a code.
//
// Spending a code alone would not stop guessing: new codes could be asked for without end, five
// guesses each. So an address (per purpose) gets at most five codes an hour and at most ten
// wrong tries an hour, whichever codes they were made against. The five codes are counted per
// mailbox: "name+anything@host" is the mailbox of "name@host", so tags do not multiply them.
//
// Codes are mail to addresses nobody has proven to own: one source address may ask for only so
// many an hour, and all sources together for only so many, so the server cannot be made to flood
// mailboxes.
class SignInCodes {
public:
    static constexpr double lifetimeMs = 10.0 * 60 * 1000;
    static constexpr int maxFailedAttempts = 5;
    static constexpr double limitWindowMs = 60.0 * 60 * 1000;
    static constexpr int maxRequestsPerWindow = 5;
    static constexpr int maxFailuresPerWindow = 10;

    SignInCodes(Database& db, const Clock& clock, Outbox& outbox, const ServerLimits& limits);

    // Counts a request for a code from `source`, whether or not one is then sent, so that the
    // limits answer alike for addresses with and without an account. HttpError 429 beyond a limit;
    // a refused request is not counted.
    void admitRequest(const std::string& email, CodePurpose purpose, const std::string& source);
    void send(const std::string& email, CodePurpose purpose);
    // Spends the code when it matches; otherwise throws HttpError 400 with the reason, or 429
    // while the address has used up its wrong tries.
    void redeem(const std::string& email, CodePurpose purpose, const std::string& code);

private:
    Database& db_;
    const Clock& clock_;
    Outbox& outbox_;
    ServerLimits limits_;
};

// The mailbox an address reaches: the address without the "+tag" of its local part.
std::string mailboxOf(const std::string& email);

} // namespace zd::server
