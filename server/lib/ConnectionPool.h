#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zd::server {

// A flag that poll() can wait for: its descriptor reads as ready while the flag is raised, so a
// connection waiting for its client wakes at once when the server needs it to.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int fd() const { return fd_; }
    void set(bool raised);
    bool raised() const;

private:
    int fd_;
    mutable std::mutex mutex_;
    bool raised_ = false;
};

// The workers that serve connections, one connection each. Workers are started as connections
// arrive, up to maxWorkers; beyond that a connection waits in the queue, and `crowded` is raised
// for as long as one does, so that connections idling between requests give their workers up.
class ConnectionPool : public httplib::TaskQueue {
public:
    ConnectionPool(std::size_t maxWorkers, WakeSignal& crowded);
    ~ConnectionPool() override;

    void enqueue(std::function<void()> job) override;
    // Serves the connections still queued, then joins every worker.
    void shutdown() override;

private:
    void work();
    void startWorkerIfNeeded();
    void updateCrowded();

    const std::size_t maxWorkers_;
    WakeSignal& crowded_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool shuttingDown_ = false;
};

} // namespace zd::server
