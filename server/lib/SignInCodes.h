#pragma once

#include "Clock.h"
#include "Database.h"
#include "Outbox.h"

#include <string>

namespace zd::server {

enum class CodePurpose { Registration, PasswordReset };

// Six-digit codes mailed to an address, valid ten minutes, one live code per address and purpose
// (a new one replaces the old). Kept only as hashes; five wrong tries spend a code.
class SignInCodes {
public:
    static constexpr double lifetimeMs = 10.0 * 60 * 1000;
    static constexpr int maxFailedAttempts = 5;

    SignInCodes(Database& db, const Clock& clock, Outbox& outbox);

    void send(const std::string& email, CodePurpose purpose);
    // Spends the code when it matches; otherwise throws HttpError 400 with the reason.
    void redeem(const std::string& email, CodePurpose purpose, const std::string& code);

private:
    Database& db_;
    const Clock& clock_;
    Outbox& outbox_;
};

} // namespace zd::server
