/*
 * Counts request-body bytes against one shared total without a lock: a reservation takes only its
 * growth from the budget and gives its whole share back on reset, destruction or being assigned
 * over.
 */
#include "BodyBudget.h"

#include <utility>

namespace zd::server {

bool BodyBudget::take(std::size_t bytes)
{
    std::size_t used = used_.load();
    do {
        // Comparing with total_ - bytes keeps used + bytes from overflowing, and the first test
        // keeps that subtraction from wrapping: total 100, used 70, bytes 40 gives 70 > 60,
        // refused.
        if (bytes > total_ || used > total_ - bytes)
            return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void BodyBudget::give(std::size_t bytes)
{
    used_.fetch_sub(bytes);
}

BodyReservation::BodyReservation(BodyReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
    , bytes_(std::exchange(other.bytes_, 0))
{
}

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept
{
    if (this != &other) {
        reset();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool BodyReservation::growTo(BodyBudget& budget, std::size_t bytes)
{
    if (bytes <= bytes_)
        return true;
    if (budget_ && budget_ != &budget)
        return false;
    if (!budget.take(bytes - bytes_))
        return false;
    budget_ = &budget;
    bytes_ = bytes;
    return true;
}

void BodyReservation::reset()
{
    if (budget_ && bytes_ > 0)
        budget_->give(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

} // namespace zd::server
