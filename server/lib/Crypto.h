#pragma once

#include <string>
#include <string_view>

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

// Argon2id in libsodium's self-describing string form (salt and parameters inside).
// Few hashes run at once: each one holds tens of megabytes.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);

// Equality whose running time does not depend on where the texts differ.
bool equalsConstantTime(std::string_view a, std::string_view b);

} // namespace zd::server::crypto
