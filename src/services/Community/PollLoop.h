#pragma once

#include "services/Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace zd {

// Keeps a view's list fresh while the view is on screen: loads at once, then again `interval`
// after each load has ended (measured on the monotonic clock), so a slow reply delays the next
// and two loads of the loop never overlap. A failed load neither slows nor stops it: the load
// reports its own failures. stop() (and the owner's end) cancels the load in flight and the
// sleep at once; no request follows. Main thread only.
class PollLoop {
public:
    // One load; it must stop touching its view once `cancellation` is cancelled, and never throw
    // anything but CancelledError.
    using Load = std::function<QCoro::Task<>(Cancellation cancellation)>;

    static constexpr std::chrono::milliseconds defaultInterval { 5000 };

    explicit PollLoop(Load load, std::chrono::milliseconds interval = defaultInterval);
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // Starts the loop unless it runs.
    void start();
    void stop();
    bool running() const { return running_.has_value(); }
    std::chrono::milliseconds interval() const { return interval_; }
    // Taken at the next start (tests poll faster).
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }

private:
    static QCoro::Task<> run(Load load, std::chrono::milliseconds interval, Cancellation cancellation);

    Load load_;
    std::chrono::milliseconds interval_;
    std::optional<Cancellation> running_;
};

// Which of overlapping loads of one list may still show its reply: each load takes a ticket when
// it starts, and a reply is taken only when no load started later has been taken already. So a
// poll sent before a message, and answered after the reload that follows the message, cannot
// hide the message again.
class RequestOrder {
public:
    quint64 begin() { return ++issued_; }
    // Whether the reply of `ticket` may be shown; taking it makes every earlier ticket stale.
    bool take(quint64 ticket)
    {
        if (ticket <= taken_)
            return false;
        taken_ = ticket;
        return true;
    }
    // Whether a failure of `ticket` may still be shown (nothing later has been shown).
    bool current(quint64 ticket) const { return ticket > taken_; }

private:
    quint64 issued_ = 0;
    quint64 taken_ = 0;
};

} // namespace zd
