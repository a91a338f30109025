#pragma once

#include "Clock.h"
#include "Database.h"
#include "ServerOptions.h"

#include <optional>
#include <string>

namespace zd::server {

// Failed sign-ins, counted over the last 15 minutes per account and source address together.
// Guesses are slowed down, never locked out: after a few failures on an account from one address,
// each further sign-in to it from there waits twice as long after the latest failure as the one
// before (half a minute, a minute, two, ... at most the window). So an owner's typos cost him a
// short wait, and nobody else's failures, on other accounts or from other addresses, hold him back: a sign-in
// from an address without failures on its account always goes on to the password.
//
// Many addresses guessing one password together meet the account's ceiling: past it, every
// address that has failed on that account waits until enough failures have left the window; an
// address that has not is still let through, so the owner at home is never held back by a
// stranger.
//
// The right password clears the failures made on that account from that address (the owner's
// typos): neither the owner signing in elsewhere nor a guesser signing in to an account of his own
// clears what was guessed against another. Sign-ins still being checked count as failures, so
// that guesses sent in parallel cannot all pass before the first has failed.
class SignInGuard {
public:
    static constexpr double windowMs = 15.0 * 60 * 1000;
    static constexpr double firstDelayMs = 30'000;

    struct Admission {
        std::optional<long long> waitSeconds;  // set: refused, try again after this many seconds
        long long attempt = 0;                 // otherwise: the attempt to report on
        int hashingPriority = 0;               // and the failures of its source on any account
    };

    SignInGuard(Database& db, const Clock& clock, const ServerLimits& limits);

    Admission admit(const std::string& source, const std::string& email);
    void failed(long long attempt);
    // The right password: the attempt and the earlier failures on the account from this source go.
    void succeeded(long long attempt, const std::string& source, const std::string& email);
    // A new password set through the mailbox: what was guessed against the old one no longer counts.
    void passwordChanged(const std::string& email);

private:
    Database& db_;
    const Clock& clock_;
    ServerLimits limits_;
};

} // namespace zd::server
