#include "ConnectionPool.h"

#include <system_error>

namespace zd::server {

ConnectionPool::ConnectionPool(std::size_t maxWorkers)
    : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1)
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
    }
    ready_.notify_one();
}

void ConnectionPool::startAhead()
{
    std::lock_guard lock(mutex_);
    if (starter_.joinable() || shuttingDown_)
        return;
    starter_ = std::thread([this] {
        for (;;) {
            std::lock_guard lock(mutex_);
            if (shuttingDown_ || workers_.size() >= maxWorkers_ || !startWorker())
                return;
        }
    });
}

void ConnectionPool::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_ && workers_.empty() && !starter_.joinable())
            return;
        shuttingDown_ = true;
    }
    ready_.notify_all();
    if (starter_.joinable())
        starter_.join();
    // No worker is started once shuttingDown_ is set, so the list no longer changes.
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

// Called with mutex_ held. A worker counts as idle from its start, so that a second job does
// not start a second worker while the first one's thread starts.
void ConnectionPool::startWorkerIfNeeded()
{
    if (shuttingDown_ || idle_ >= jobs_.size() || workers_.size() >= maxWorkers_)
        return;
    startWorker();
}

// Called with mutex_ held; false when no thread can be had.
bool ConnectionPool::startWorker()
{
    ++idle_;
    try {
        workers_.emplace_back([this] { work(); });
        return true;
    } catch (const std::system_error&) {
        // Out of threads: the connection waits for a worker already running.
        --idle_;
        return false;
    }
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
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        ++idle_;
    }
}

} // namespace zd::server
