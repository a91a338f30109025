#pragma once

#include "RequestFraming.h"
#include "ServerOptions.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zd::server {

// A request as the transport took it off the connection: whole, or cut short by a refusal.
struct ReceivedRequest {
    std::string head;        // as sent; for a request cut short in its head, what had come
    std::string parserHead;  // the head httplib is given when it differs from `head`
    std::string body;        // decoded
    bool chunked = false;
    int refusal = 0;         // the status the transport refuses the request with; 0: none
};

// One client connection. The reactor holds it while the client sends a request or idles; a worker
// holds it only while a request that has arrived whole is answered.
struct Connection {
    using Clock = std::chrono::steady_clock;
    // Closing: the worker is done with it. Lingering: refused before the client stopped sending;
    // what still comes is read and dropped for a while, so that the client gets to read the refusal
    // instead of a reset.
    enum class Phase { Idle, Head, Body, Lingering, Closing };

    explicit Connection(int socket);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int socket;
    std::string input;  // received and not yet taken by a request (a pipelined one, say)
    std::size_t served = 0;
    bool peerClosed = false;
    ReceivedRequest request;
    Phase phase = Phase::Idle;

    // The reactor's own.
    Clock::time_point since {};     // the phase began (a request: its first byte)
    Clock::time_point lastByte {};
    Clock::time_point deadline {};
    HeadScanner head;
    Framing framing;
    std::optional<ChunkedDecoder> chunks;
    bool continued = false;         // "100 Continue" sent
};

// The one thread that waits for every connection's client (epoll): it accepts connections, reads
// each request whole (head and body, with the bounds of ConnectionLimits) and only then hands it
// to `serve`, which runs it on a worker and gives the connection back with finish(). An idle or
// slow client therefore costs a file descriptor and a few bytes, never a worker. Beyond
// maxConnections the oldest connection without a request under way is closed for a new one.
class ConnectionReactor {
public:
    using Serve = std::function<void(std::unique_ptr<Connection>)>;

    ConnectionReactor(int listener, const ConnectionLimits& limits, Serve serve);
    ~ConnectionReactor();
    ConnectionReactor(const ConnectionReactor&) = delete;
    ConnectionReactor& operator=(const ConnectionReactor&) = delete;

    // Serves until stop(); then closes every connection it holds.
    void run();
    // From any thread, also before run().
    void stop();
    // From a worker, with the connection's phase set: Idle waits for the next request, Lingering
    // drains, Closing closes. After stop() the connection is closed at once.
    void finish(std::unique_ptr<Connection> connection);

private:
    using Clock = Connection::Clock;
    using Entry = std::pair<Clock::time_point, int>;
    enum class Next { Wait, Serve, Close };

    bool stopped() const;
    void acceptAll();
    void pauseAccepting();
    bool evictOldest();
    void add(std::unique_ptr<Connection> connection);
    void takeFinished();
    void read(int socket);
    Next advance(Connection& connection);
    Next readBody(Connection& connection);
    Next refuse(Connection& connection, int status);
    void enter(Connection& connection, Connection::Phase phase);
    void updateDeadline(Connection& connection);
    void expire();
    void apply(int socket, Next next);
    void handOver(int socket);
    void close(int socket);
    int waitMilliseconds() const;

    const int listener_;
    const ConnectionLimits limits_;
    const std::size_t maxConnections_;
    Serve serve_;
    int epoll_ = -1;
    int wake_ = -1;

    std::unordered_map<int, std::unique_ptr<Connection>> held_;
    std::set<Entry> deadlines_;
    std::set<Entry> evictable_;  // idle, reading a head, lingering; the oldest first
    std::size_t withWorkers_ = 0;
    std::optional<Clock::time_point> acceptResumes_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> finished_;
    bool stopped_ = false;
};

} // namespace zd::server
