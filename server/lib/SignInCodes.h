#pragma once

#include "Clock.h"
#include "Database.h"
#include "Outbox.h"

#include <string>

namespace zd::server {

enum class CodePurpose { Registration, PasswordReset };

// Six-digit codes mailed to an address, valid ten minutes, one live code per address and purpose
// (a new one replaces the old). Kept only as hashes; five wrong tries spend a code.
//
// Spending a code alone would not stop guessing: new codes could be asked for without end, five
// guesses each. So an address (per purpose) gets at most five codes an hour and at most ten
// wrong tries an hour, whichever codes they were made against.
class SignInCodes {
public:
    static constexpr double lifetimeMs = 10.0 * 60 * 1000;
    static constexpr int maxFailedAttempts = 5;
    static constexpr double limitWindowMs = 60.0 * 60 * 1000;
    static constexpr int maxRequestsPerWindow = 5;
    static constexpr int maxFailuresPerWindow = 10;

    SignInCodes(Database& db, const Clock& clock, Outbox& outbox);

    // Counts a request for a code, whether or not one is then sent, so that the limit answers
    // alike for addresses with and without an account. HttpError 429 beyond the limit.
    void admitRequest(const std::string& email, CodePurpose purpose);
    void send(const std::string& email, CodePurpose purpose);
    // Spends the code when it matches; otherwise throws HttpError 400 with the reason, or 429
    // while the address has used up its wrong tries.
    void redeem(const std::string& email, CodePurpose purpose, const std::string& code);

private:
    Database& db_;
    const Clock& clock_;
    Outbox& outbox_;
};

} // namespace zd::server
