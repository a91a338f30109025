#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zd::server {

// The workers that answer requests, one request each. Workers are started as requests arrive, up
// to maxWorkers; beyond that a request waits in the queue.
class ConnectionPool {
public:
    explicit ConnectionPool(std::size_t maxWorkers);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> job);
    // Runs the jobs still queued, then joins every worker.
    void shutdown();

private:
    void work();
    void startWorkerIfNeeded();

    const std::size_t maxWorkers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool shuttingDown_ = false;
};

} // namespace zd::server
