#pragma once

#include "ConnectionPool.h"
#include "ServerOptions.h"

#include <httplib.h>

#include <string>

namespace zd::server {

class ConnectionStream;

// httplib's server with the connection handling the stand-in needs: the port is bound for this
// process alone, workers are started as connections come (a queue beyond the last one), and each
// connection is served under ConnectionLimits.
class HttpServer : public httplib::Server {
public:
    explicit HttpServer(const ConnectionLimits& limits);

    // Binds 127.0.0.1 and the port (0: a free one) and returns the port; std::runtime_error
    // with the reason when the port cannot be had (another server on it, say).
    int bindLoopback(int port);
    // Wakes every connection waiting for its client, so that stop() does not wait on them.
    void stopConnections();

private:
    bool process_and_close_socket(socket_t socket) override;
    void serve(ConnectionStream& connection);
    void widenBacklog();

    ConnectionLimits limits_;
    WakeSignal stopping_;
    WakeSignal crowded_;
};

} // namespace zd::server
