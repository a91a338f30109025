#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace zd::server::crypto {

// Initialises libsodium; safe to call more than once. Throws when the library cannot start.
void initialize();

// `bytes` random bytes from the system's secure source, as lower-case hex (2 × bytes characters).
std::string randomHex(std::size_t bytes);
// A uniformly random string of `count` decimal digits.
std::string randomDigits(std::size_t count);

// SHA-256 of the text as lower-case hex. For values that are already high-entropy secrets
// (session tokens) or short-lived ones (e-mailed codes), never for passwords.
std::string sha256Hex(std::string_view text);

// Slots for password hashing: each hash holds tens of megabytes and a core for a while, so only a
// few run at once, and a free slot goes to the waiter with the lowest priority number (then the
// longest waiting). Sign-ins from a source that keeps failing wait behind everybody else's, so
// guessing cannot starve members.
class HashingSlots {
public:
    explicit HashingSlots(int slots);
    void acquire(int priority);
    void release();
    // Waiters not yet given a slot.
    std::size_t waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int free_;
    std::uint64_t nextTicket_ = 0;
    std::set<std::pair<int, std::uint64_t>> waiting_;
};

// Argon2id in libsodium's self-describing string form (salt and parameters inside), hashed in one
// of the server's four slots (`priority` as for HashingSlots; 0 goes first).
std::string hashPassword(std::string_view password, int priority = 0);
bool verifyPassword(const std::string& hash, std::string_view password, int priority = 0);
// Takes about as long as the latest verifyPassword did (one verification first, when none has run
// yet), without holding a slot or hashing: the answer for an address without an account must not
// be told apart by its time, nor cost what a real check costs.
void imitateVerification();

// Argon2id at its smallest cost instead of libsodium's interactive limits, for a server started for
// tests only: the tests make hundreds of accounts and sign-ins. Stored hashes name their own
// parameters, so both kinds verify either way.
void useCheapHashing();

// Equality whose running time does not depend on where the texts differ.
bool equalsConstantTime(std::string_view a, std::string_view b);

} // namespace zd::server::crypto
