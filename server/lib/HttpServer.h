#pragma once

#include "MemoryBudget.h"
#include "ConnectionPool.h"
#include "RequestFraming.h"
#include "ServerOptions.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace zd::server {

class ConnectionReactor;
struct Connection;

// httplib's server with the connection handling the stand-in needs: the port is bound for this
// process alone; one thread waits for every client and reads each request whole under
// ConnectionLimits; workers (started as requests come, a queue beyond the last one) only answer
// requests that have arrived.
class HttpServer : public httplib::Server {
public:
    // The bound on the body of a request to a path (decoded, without its query).
    using RouteBodyBounds = std::function<BodyBound(const std::string& method, const std::string& path)>;
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit HttpServer(const ConnectionLimits& limits);
    ~HttpServer() override;

    // Whose a request's body is, from its path (decoded, without its query) and the bearer token
    // its head names (empty: none): a member's id, "" for nobody's. Asked on the thread that reads
    // every request, so it must answer at once.
    using BodyOwners = std::function<std::string(const std::string& path, const std::string& token)>;

    // Before bindLoopback(). Without it every body may take the largest size the limits allow.
    void setBodyBounds(RouteBodyBounds bounds) { routeBounds_ = std::move(bounds); }
    // Before bindLoopback(). Without it every body counts as a stranger's.
    void setBodyOwners(BodyOwners owners) { bodyOwners_ = std::move(owners); }
    // Every request of every method goes to `handler`, its body as the transport read it: httplib
    // never reads a body itself.
    void handleAll(Handler handler);

    // Binds 127.0.0.1 and the port (0: a free one) and returns the port; std::runtime_error
    // with the reason when the port cannot be had (another server on it, say).
    int bindLoopback(int port);
    // Serves until stop(); then waits for the requests being answered.
    void run();
    // From any thread, also before run().
    void stop();

private:
    void serve(std::unique_ptr<Connection> connection);
    BodyBound boundFor(const Framing& framing) const;
    std::string ownerOf(const Framing& framing) const;
    void widenBacklog();
    void giveBackHeapWhileServing(std::stop_token stop);

    ConnectionLimits limits_;
    MemoryBudget budget_;
    RouteBodyBounds routeBounds_;
    BodyOwners bodyOwners_;
    ConnectionPool workers_;
    std::unique_ptr<ConnectionReactor> reactor_;
    std::atomic<bool> answeredSinceTrim_ { false };
    std::jthread heapReturner_;
};

} // namespace zd::server
