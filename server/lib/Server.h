#pragma once

#include "Router.h"
#include "ServerContext.h"
#include "ServerOptions.h"

#include <httplib.h>

#include <memory>

namespace zd::server {

// The stand-in backend: JSON over HTTP on 127.0.0.1, data in SQLite under the data folder.
class Server {
public:
    explicit Server(const ServerOptions& options);
    ~Server();

    // Binds to 127.0.0.1 and the configured port (0: a free one); returns the port.
    int bind();
    // Serves until stop() is called.
    void run();
    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    bool answerScripted(const httplib::Request& request, httplib::Response& response);
    void seedAccount();

    // httplib listens with a backlog of five connections; a burst of clients connecting at once
    // would overflow it and see their connections reset.
    class HttpServer : public httplib::Server {
    public:
        void widenBacklog();
    };

    std::unique_ptr<ServerContext> context_;
    Router router_;
    HttpServer http_;
};

} // namespace zd::server
