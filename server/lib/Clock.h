#pragma once

#include <atomic>
#include <chrono>
#include <ctime>

namespace zd::server {

// The server's two clocks. The wall clock (milliseconds since 1970) is for what is stored and
// shown: when an account was made, last active, a post written. Waits and windows (a code's life,
// how many requests fell within the last minutes, how long a guesser waits) are measured on the
// steady clock, which the system clock being set never moves: set back an hour, the wall clock
// would stretch every wait by that hour.
//
// The steady clock is the time since the machine started (CLOCK_BOOTTIME, which counts suspend
// too), the same for every process, so two servers on one data folder read each other's windows
// alike; rows timed on it are dropped when the machine has restarted (Database).
//
// The test hooks move the clocks: time passing moves both, setting the system clock only the
// wall clock.
class Clock {
public:
    double nowMs() const { return sinceEpochMs() + static_cast<double>(wallOffsetMs_.load()); }
    double steadyMs() const { return sinceBootMs() + static_cast<double>(steadyOffsetMs_.load()); }

    // Time passes by `ms` (at least 0).
    void advance(long long ms)
    {
        wallOffsetMs_ += ms;
        steadyOffsetMs_ += ms;
    }
    // The system clock is set by `ms`, either way.
    void setWallBy(long long ms) { wallOffsetMs_ += ms; }

private:
    static double sinceEpochMs()
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double, std::milli>(now).count();
    }

    static double sinceBootMs()
    {
        timespec now {};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    std::atomic<long long> wallOffsetMs_ { 0 };
    std::atomic<long long> steadyOffsetMs_ { 0 };
};

} // namespace zd::server
