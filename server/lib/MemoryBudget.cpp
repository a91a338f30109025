/*
 * Counts bytes in use against the whole budget and against each owner's part, with both counters
 * changed under one mutex. A reservation remembers what it took and for whom, and returns exactly
 * that when reset, overwritten or destroyed.
 */
#include "MemoryBudget.h"

#include <utility>

namespace zd::server {

MemoryBudget::Shortage MemoryBudget::take(const std::string& owner, std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    // Subtracting from the total instead of adding to used_ avoids overflow: with 100 in all and
    // 80 used, 30 is refused because 80 > 70. The first test keeps the subtraction from wrapping.
    if (bytes > shares_.total || used_ > shares_.total - bytes)
        return Shortage::Total;
    const auto found = usedBy_.find(owner);
    const std::size_t held = found == usedBy_.end() ? 0 : found->second;
    const std::size_t share = shareOf(owner);
    if (bytes > share || held > share - bytes)
        return Shortage::Share;
    used_ += bytes;
    if (bytes > 0)
        usedBy_[owner] = held + bytes;
    return Shortage::None;
}

void MemoryBudget::give(const std::string& owner, std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    const auto found = usedBy_.find(owner);
    if (found == usedBy_.end())
        return;
    found->second -= bytes;
    // Dropping empty entries keeps the map from growing with every owner ever seen.
    if (found->second == 0)
        usedBy_.erase(found);
}

std::size_t MemoryBudget::inUse() const
{
    std::lock_guard lock(mutex_);
    return used_;
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
    , owner_(std::move(other.owner_))
    , bytes_(std::exchange(other.bytes_, 0))
{
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept
{
    if (this != &other) {
        // Its own bytes go back first, while budget_ and owner_ still say where they belong.
        reset();
        budget_ = std::exchange(other.budget_, nullptr);
        owner_ = std::move(other.owner_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Shortage MemoryReservation::growTo(MemoryBudget& budget, const std::string& owner, std::size_t bytes)
{
    if (bytes <= bytes_)
        return MemoryBudget::Shortage::None;
    if (budget_ && budget_ != &budget)
        return MemoryBudget::Shortage::Total;
    const std::string& holder = budget_ ? owner_ : owner;
    // Only the difference is taken: growing from 40 to 100 asks for 60. On a shortage the
    // reservation stays as it was.
    if (const auto shortage = budget.take(holder, bytes - bytes_); shortage != MemoryBudget::Shortage::None)
        return shortage;
    if (!budget_)
        owner_ = owner;
    budget_ = &budget;
    bytes_ = bytes;
    return MemoryBudget::Shortage::None;
}

void MemoryReservation::reset()
{
    if (budget_ && bytes_ > 0)
        budget_->give(owner_, bytes_);
    budget_ = nullptr;
    owner_.clear();
    bytes_ = 0;
}

} // namespace zd::server
