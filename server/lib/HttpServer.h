#pragma once

#include "ConnectionPool.h"
#include "ServerOptions.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace zd::server {

class ConnectionReactor;
struct Connection;

// httplib's server with the connection handling the stand-in needs: the port is bound for this
// process alone; one thread waits for every client and reads each request whole under
// ConnectionLimits; workers (started as requests come, a queue beyond the last one) only answer
// requests that have arrived.
class HttpServer : public httplib::Server {
public:
    explicit HttpServer(const ConnectionLimits& limits);
    ~HttpServer() override;

    // Binds 127.0.0.1 and the port (0: a free one) and returns the port; std::runtime_error
    // with the reason when the port cannot be had (another server on it, say).
    int bindLoopback(int port);
    // Serves until stop(); then waits for the requests being answered.
    void run();
    // From any thread, also before run().
    void stop();

private:
    void serve(std::unique_ptr<Connection> connection);
    void widenBacklog();

    ConnectionLimits limits_;
    ConnectionPool workers_;
    std::unique_ptr<ConnectionReactor> reactor_;
};

} // namespace zd::server
