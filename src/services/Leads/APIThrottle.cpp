#include "services/Leads/APIThrottle.h"

#include <cmath>

namespace zd {

APIThrottle::APIThrottle(double requestsPerSecond, Environment environment)
    : interval_(std::chrono::nanoseconds(std::llround(1e9 / requestsPerSecond)))
    , environment_(std::move(environment))
{
}

APIThrottle::Clock::time_point APIThrottle::now() const
{
    return environment_.now ? environment_.now() : Clock::now();
}

QCoro::Task<> APIThrottle::wait(Cancellation cancellation)
{
    // Read before the sleep and written only after it: callers that come in meanwhile compute the
    // same wait, and a cancelled sleep leaves the time of the last call untouched.
    if (lastRequest_) {
        const auto remaining = interval_ - (now() - *lastRequest_);
        if (remaining > std::chrono::nanoseconds::zero()) {
            if (environment_.sleep)
                co_await environment_.sleep(remaining, cancellation);
            else
                co_await sleepUnlessCancelled(remaining, cancellation);
        }
    }
    lastRequest_ = now();
}

} // namespace zd
