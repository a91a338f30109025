#include "Crypto.h"

#include <sodium.h>

#include <array>
#include <semaphore>
#include <stdexcept>

namespace zd::server::crypto {

namespace {

// Argon2id at libsodium's interactive limits takes 64 MiB per hash; a burst of sign-ins must not
// multiply that by the number of server threads.
std::counting_semaphore<4> hashingSlots(4);

class HashingSlot {
public:
    HashingSlot() { hashingSlots.acquire(); }
    ~HashingSlot() { hashingSlots.release(); }
    HashingSlot(const HashingSlot&) = delete;
    HashingSlot& operator=(const HashingSlot&) = delete;
};

std::string toHex(const unsigned char* data, std::size_t size)
{
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.resize(size * 2);
    return hex;
}

} // namespace

void initialize()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string randomHex(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    const std::string hex = toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

std::string randomDigits(std::size_t count)
{
    std::string digits;
    digits.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        digits.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    return digits;
}

std::string sha256Hex(std::string_view text)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return toHex(digest.data(), digest.size());
}

std::string hashPassword(std::string_view password)
{
    HashingSlot slot;
    std::array<char, crypto_pwhash_STRBYTES> out {};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out.data());
}

bool verifyPassword(const std::string& hash, std::string_view password)
{
    HashingSlot slot;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool equalsConstantTime(std::string_view a, std::string_view b)
{
    // Comparing fixed-size digests hides the lengths as well as the contents.
    std::array<unsigned char, crypto_generichash_BYTES> da {}, db {};
    crypto_generichash(da.data(), da.size(), reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
    crypto_generichash(db.data(), db.size(), reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
    return sodium_memcmp(da.data(), db.data(), da.size()) == 0;
}

} // namespace zd::server::crypto
