#include "services/Community/PollLoop.h"

namespace zd {

PollLoop::PollLoop(Load load, std::chrono::milliseconds interval)
    : load_(std::move(load))
    , interval_(interval)
{
}

PollLoop::~PollLoop() { stop(); }

void PollLoop::start()
{
    if (running_)
        return;
    running_ = Cancellation();
    run(load_, interval_, *running_);
}

void PollLoop::stop()
{
    if (!running_)
        return;
    // Cancelling wakes the sleep and aborts the request within cancel() itself, so the loop ends
    // even when no event loop runs after its owner has gone.
    const Cancellation cancellation = *running_;
    running_.reset();
    cancellation.cancel();
}

QCoro::Task<> PollLoop::run(Load load, std::chrono::milliseconds interval, Cancellation cancellation)
{
    try {
        co_await load(cancellation);
        while (!cancellation.isCancelled()) {
            co_await sleepUnlessCancelled(interval, cancellation);
            co_await load(cancellation);
        }
    } catch (const CancelledError&) {
    }
}

} // namespace zd
