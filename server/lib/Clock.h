#pragma once

#include <atomic>
#include <chrono>

namespace zd::server {

// Wall-clock time in milliseconds since 1970. The test hooks can move it forward, so that a test
// sees a code expire without waiting ten minutes.
class Clock {
public:
    double nowMs() const
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double, std::milli>(now).count() + static_cast<double>(offsetMs_.load());
    }

    void advance(long long ms) { offsetMs_ += ms; }

private:
    std::atomic<long long> offsetMs_ { 0 };
};

} // namespace zd::server
