#pragma once

#include <atomic>
#include <cstddef>

namespace zd::server {

// The bytes of request bodies the server holds at once, every connection together: bodies being
// read and bodies whose requests are being answered. Each connection's bound keeps one body small;
// this keeps many of them from adding up to more memory than the machine has.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t total)
        : total_(total)
    {
    }
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // Takes `bytes` when they fit; false (and nothing taken) when they would pass the total.
    bool take(std::size_t bytes);
    void give(std::size_t bytes);
    std::size_t inUse() const { return used_.load(); }
    std::size_t total() const { return total_; }

private:
    const std::size_t total_;
    std::atomic<std::size_t> used_ { 0 };
};

// One request's share of the budget, given back when the request goes, on whichever thread.
class BodyReservation {
public:
    BodyReservation() = default;
    ~BodyReservation() { reset(); }
    BodyReservation(BodyReservation&& other) noexcept;
    BodyReservation& operator=(BodyReservation&& other) noexcept;
    BodyReservation(const BodyReservation&) = delete;
    BodyReservation& operator=(const BodyReservation&) = delete;

    // Widens the share to `bytes` in all; false when the budget has no room for the difference.
    bool growTo(BodyBudget& budget, std::size_t bytes);
    std::size_t bytes() const { return bytes_; }
    void reset();

private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace zd::server
