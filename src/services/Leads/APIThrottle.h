#pragma once

#include "services/Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace zd {

// Spaces the video-platform calls of one run: a call is let through at least `interval` after the
// previous one was let through (not after its reply). Callers that arrive while another is
// asleep compute the same wait and are let through together; there is no queue.
//
// Time is read from the monotonic clock, so a wall clock set back cannot stretch a wait.
class APIThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Environment {
        std::function<Clock::time_point()> now;  // null: the steady clock
        // Sleeps for the given time or throws CancelledError when the token is cancelled.
        // null: the event loop's timers (sleepUnlessCancelled).
        std::function<QCoro::Task<>(std::chrono::nanoseconds, Cancellation)> sleep;
    };

    explicit APIThrottle(double requestsPerSecond = 4, Environment environment = {});

    // Returns once the next call may go out. Throws CancelledError when the token is cancelled
    // during the wait; the last-request time then stays as it was.
    QCoro::Task<> wait(Cancellation cancellation = {});

    std::chrono::nanoseconds interval() const { return interval_; }
    // When the last call was let through; none before the first.
    std::optional<Clock::time_point> lastRequest() const { return lastRequest_; }

private:
    Clock::time_point now() const;

    std::chrono::nanoseconds interval_;
    Environment environment_;
    std::optional<Clock::time_point> lastRequest_;
};

} // namespace zd
