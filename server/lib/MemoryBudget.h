#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zd::server {

// The memory that requests' bodies and replies hold at once, every connection together: bodies
// being read and bodies whose requests are being answered, each counted with what its route builds
// from it (a parsed document, a stored copy), and replies being sent, with what they hold (their
// bytes, a piece of what their provider hands over, a text several of them share). Each
// connection's bounds keep one body and one reply small; this keeps many of them from adding up to
// more memory than the machine has.
//
// The budget is shared out by whose the memory is: requests without a valid session (an owner of
// "") share a small part of it, and each member's requests a part of their own. One member, or
// every stranger together, can therefore fill only their own part, and the rest stays for the
// others.
class MemoryBudget {
public:
    struct Shares {
        std::size_t total = 0;
        std::size_t strangers = 0;   // requests without a valid session, together
        std::size_t eachMember = 0;  // one member's requests, together
    };
    // Why bytes could not be taken: the budget as a whole, or the owner's part of it, is full.
    enum class Shortage { None, Total, Share };

    explicit MemoryBudget(Shares shares)
        : shares_(shares)
    {
    }
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Takes `bytes` for `owner` (a member's id; "" for a stranger) when they fit; nothing is taken
    // otherwise.
    Shortage take(const std::string& owner, std::size_t bytes);
    void give(const std::string& owner, std::size_t bytes);
    std::size_t inUse() const;
    std::size_t total() const { return shares_.total; }

private:
    std::size_t shareOf(const std::string& owner) const { return owner.empty() ? shares_.strangers : shares_.eachMember; }

    const Shares shares_;
    mutable std::mutex mutex_;
    std::size_t used_ = 0;
    std::unordered_map<std::string, std::size_t> usedBy_;  // owners holding anything
};

// One body's or one reply's share of the budget, given back when it goes, on whichever thread.
class MemoryReservation {
public:
    MemoryReservation() = default;
    ~MemoryReservation() { reset(); }
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

    // Widens the share to `bytes` in all, taken for `owner`; the shortage when the budget has no
    // room for the difference. A share keeps the owner it was first taken for.
    MemoryBudget::Shortage growTo(MemoryBudget& budget, const std::string& owner, std::size_t bytes);
    std::size_t bytes() const { return bytes_; }
    const std::string& owner() const { return owner_; }
    void reset();

private:
    MemoryBudget* budget_ = nullptr;
    std::string owner_;
    std::size_t bytes_ = 0;
};

} // namespace zd::server
