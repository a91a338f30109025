#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zd::server {

// The workers that answer requests, one request each, up to maxWorkers; beyond that a request waits
// in the queue. Starting a thread takes a millisecond or more on a busy machine: a burst of slow
// clients (readers that do not read, say) would otherwise have the thread that reads requests start
// hundreds of workers one by one, and a member's request queued behind theirs. So the workers are
// started ahead, by a thread of their own (startAhead()), and only a request that finds none idle
// before that is done starts one itself.
class ConnectionPool {
public:
    explicit ConnectionPool(std::size_t maxWorkers);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void startAhead();
    void enqueue(std::function<void()> job);
    // Runs the jobs still queued, then joins every worker.
    void shutdown();

private:
    void work();
    void startWorkerIfNeeded();
    bool startWorker();

    const std::size_t maxWorkers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::thread starter_;
    std::size_t idle_ = 0;
    bool shuttingDown_ = false;
};

} // namespace zd::server
