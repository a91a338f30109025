#pragma once

#include "Clock.h"
#include "Database.h"
#include "Outbox.h"

#include <optional>
#include <string>

namespace zd::server {

enum class CodePurpose { Registration, PasswordReset };

// Six-digit codes mailed to an address, valid ten minutes, one live code per address and purpose
// (a new one replaces the old). Kept only as hashes; five wrong tries spend a code.
//
// Spending a code after five alone would let a guesser go on with new codes, five guesses each. So
// past ten wrong tries within an hour on an address (per purpose), whichever codes they were made
// against, a wrong try spends its code at once: one guess a code. The right code is taken all the
// same, so a stranger's guesses never keep the owner out of a code he has just been mailed.
//
// Codes are mail to addresses nobody has proven to own, so a mailbox gets only a few codes within a
// few minutes, whoever asks for them. They are counted per mailbox, not per address: tags, quotes,
// a trailing dot and letter case do not multiply them. Nothing is counted per source address or
// for all mailboxes together: every client of a server on loopback shares one address, and a count
// one asker can use up would let him stop everyone else from registering or recovering an account.
class SignInCodes {
public:
    static constexpr double lifetimeMs = 10.0 * 60 * 1000;
    static constexpr int maxFailedAttempts = 5;
    static constexpr double limitWindowMs = 60.0 * 60 * 1000;   // wrong tries
    static constexpr int maxFailuresPerWindow = 10;
    static constexpr double requestWindowMs = 5.0 * 60 * 1000;  // code requests per mailbox
    static constexpr int maxRequestsPerWindow = 3;

    SignInCodes(Database& db, const Clock& clock, Outbox& outbox);

    // Counts a request for a code, whether or not one is then sent, so that the limit answers
    // alike for addresses with and without an account. Beyond the limit the request is not
    // counted, and the answer is the seconds until the mailbox's oldest request leaves the window.
    std::optional<long long> admitRequest(const std::string& email, CodePurpose purpose);
    void send(const std::string& email, CodePurpose purpose);
    // Spends the code when it matches; otherwise throws HttpError 400 with the reason.
    void redeem(const std::string& email, CodePurpose purpose, const std::string& code);

private:
    Database& db_;
    const Clock& clock_;
    Outbox& outbox_;
};

// The mailbox an address reaches, as a key: the address without quotes around its local part,
// without the "+tag" of it, without dots at the end of the host, case folded.
std::string mailboxOf(const std::string& email);

} // namespace zd::server
