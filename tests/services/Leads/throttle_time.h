#pragma once

#include "services/Leads/APIThrottle.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zd::test {

// A clock for the throttle that moves only when one of its sleeps ends, so that what a test reads
// of the spacing is what the throttle decided, not how fast a busy machine ran. A sleep first
// yields to the event loop: callers started together all read the clock and enter their waits
// before any of them wakes.
struct ThrottleTime {
    using TimePoint = APIThrottle::Clock::time_point;

    TimePoint now = TimePoint(std::chrono::hours(1000));
    std::vector<std::chrono::nanoseconds> sleeps;

    APIThrottle::Environment environment()
    {
        return { [this] { return now; },
                 [this](std::chrono::nanoseconds duration, Cancellation cancellation) {
                     return sleep(duration, std::move(cancellation));
                 } };
    }

    QCoro::Task<> sleep(std::chrono::nanoseconds duration, Cancellation cancellation)
    {
        sleeps.push_back(duration);
        const TimePoint wake = now + duration;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        cancellation.throwIfCancelled();
        now = std::max(now, wake);
    }
};

} // namespace zd::test
