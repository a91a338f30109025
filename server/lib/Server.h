#pragma once

#include "HttpServer.h"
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

    // Binds to 127.0.0.1 and the configured port (0: a free one); returns the port. Throws
    // std::runtime_error when the port is taken: it is this process's alone.
    int bind();
    // Serves until stop() is called.
    void run();
    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    bool answerScripted(const httplib::Request& request, httplib::Response& response);
    void seedAccount();

    std::unique_ptr<ServerContext> context_;
    Router router_;
    HttpServer http_;
};

} // namespace zd::server
