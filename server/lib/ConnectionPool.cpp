#include "ConnectionPool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace zd::server {

WakeSignal::WakeSignal()
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeSignal::~WakeSignal()
{
    ::close(fd_);
}

void WakeSignal::set(bool raised)
{
    std::lock_guard lock(mutex_);
    if (raised == raised_)
        return;
    // The counter is 1 while raised and 0 otherwise; reading it takes it back to 0.
    std::uint64_t value = 1;
    const ssize_t done = raised ? ::write(fd_, &value, sizeof value) : ::read(fd_, &value, sizeof value);
    if (done == sizeof value)
        raised_ = raised;
}

bool WakeSignal::raised() const
{
    std::lock_guard lock(mutex_);
    return raised_;
}

ConnectionPool::ConnectionPool(std::size_t maxWorkers, WakeSignal& crowded)
    : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1)
    , crowded_(crowded)
{
}

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

void ConnectionPool::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        startWorkerIfNeeded();
        updateCrowded();
    }
    ready_.notify_one();
}

void ConnectionPool::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_ && workers_.empty())
            return;
        shuttingDown_ = true;
    }
    ready_.notify_all();
    // No worker is started once shuttingDown_ is set, so the list no longer changes.
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    crowded_.set(false);
}

// Called with mutex_ held. A worker counts as idle from its start, so a connection that gets a
// new worker does not make the pool look crowded while the thread starts.
void ConnectionPool::startWorkerIfNeeded()
{
    if (shuttingDown_ || idle_ >= jobs_.size() || workers_.size() >= maxWorkers_)
        return;
    ++idle_;
    try {
        workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Out of threads: the connection waits for a worker already running.
        --idle_;
    }
}

// Called with mutex_ held: crowded while a connection waits and no worker is free for it.
void ConnectionPool::updateCrowded()
{
    crowded_.set(jobs_.size() > idle_);
}

void ConnectionPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return shuttingDown_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty())
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        updateCrowded();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        ++idle_;
        updateCrowded();
    }
}

} // namespace zd::server
