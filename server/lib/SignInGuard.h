#pragma once

#include "Clock.h"
#include "Database.h"
#include "ServerOptions.h"

#include <optional>
#include <string>

namespace zd::server {

// Failed sign-ins, counted over the last 15 minutes per source address and per account address.
// Past either limit the sign-in is refused before the password is looked at, until enough old
// failures have left the window. The per-address limit stops one guesser; the per-account limit,
// higher, stops many addresses guessing one password together. Neither holds anyone back for
// longer than the window after the guessing stops. The right password clears the failures made on
// that account from that address (the owner's typos): neither the owner signing in elsewhere nor a
// guesser signing in to an account of his own clears what was guessed against another.
//
// Sign-ins still being checked count against the account and against the account from that
// address as if they had failed, so that guesses sent in parallel cannot all pass before the first
// has failed; they do not count against the address as a whole, so that many people behind one
// address can sign in to their accounts at once.
class SignInGuard {
public:
    static constexpr double windowMs = 15.0 * 60 * 1000;

    struct Admission {
        std::optional<long long> waitSeconds;  // set: refused, try again after this many seconds
        long long attempt = 0;                 // otherwise: the attempt to report on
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
