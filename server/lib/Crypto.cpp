#include "Crypto.h"

#include <sodium.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zd::server::crypto {

namespace {

// Argon2id at libsodium's interactive limits takes 64 MiB per hash; a burst of sign-ins must not
// multiply that by the number of server threads.
HashingSlots hashingSlots(4);

class HashingSlot {
public:
    explicit HashingSlot(int priority) { hashingSlots.acquire(priority); }
    ~HashingSlot() { hashingSlots.release(); }
    HashingSlot(const HashingSlot&) = delete;
    HashingSlot& operator=(const HashingSlot&) = delete;
};

std::atomic<bool> cheapHashing { false };

unsigned long long opsLimit()
{
    return cheapHashing ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

std::size_t memLimit()
{
    return cheapHashing ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

// How long the latest verification took, in nanoseconds; 0 before the first.
std::atomic<long long> lastVerificationNs { 0 };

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

HashingSlots::HashingSlots(int slots)
    : free_(slots)
{
}

void HashingSlots::acquire(int priority)
{
    std::unique_lock lock(mutex_);
    const auto ticket = waiting_.emplace(priority, nextTicket_++).first;
    changed_.wait(lock, [&] { return free_ > 0 && waiting_.begin() == ticket; });
    waiting_.erase(ticket);
    --free_;
    // The next in line may find a slot free as well.
    changed_.notify_all();
}

void HashingSlots::release()
{
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    changed_.notify_all();
}

std::size_t HashingSlots::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::string hashPassword(std::string_view password, int priority)
{
    HashingSlot slot(priority);
    std::array<char, crypto_pwhash_STRBYTES> out {};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), opsLimit(), memLimit()) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out.data());
}

bool verifyPassword(const std::string& hash, std::string_view password, int priority)
{
    HashingSlot slot(priority);
    const auto started = std::chrono::steady_clock::now();
    const bool matches = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    lastVerificationNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    return matches;
}

void imitateVerification()
{
    // Before any password has been checked there is no time to imitate: one real check is made to
    // learn it, once. Every sign-in that comes meanwhile waits for that one instead of making its
    // own: a crowd of strangers' sign-ins to unknown addresses would otherwise fill the hashing
    // slots that members' sign-ins need.
    static std::once_flag calibrated;
    bool checked = false;
    std::call_once(calibrated, [&checked] {
        if (lastVerificationNs != 0)
            return;
        verifyPassword(hashPassword(randomHex(16)), randomHex(16));
        checked = true;
    });
    if (!checked)
        std::this_thread::sleep_for(std::chrono::nanoseconds(lastVerificationNs.load()));
}

void useCheapHashing()
{
    cheapHashing = true;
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
