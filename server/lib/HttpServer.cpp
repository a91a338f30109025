#include "HttpServer.h"

#include "ConnectionStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

namespace zd::server {

namespace {

constexpr const char* host = "127.0.0.1";

// httplib's default options also set SO_REUSEPORT, with which a second server binds the same
// port and takes half of the connections (and a data folder of its own). Reusing the address
// alone lets a restart bind at once while old connections linger in TIME_WAIT, and nothing more.
void reuseAddressOnly(socket_t socket)
{
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string bindFailure(int port, int error)
{
    const std::string address = std::string(host) + ":" + std::to_string(port);
    if (error == EADDRINUSE)
        return "cannot listen on " + address + ": the port is in use (is another zadudozere-server running?)";
    return "cannot listen on " + address + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

// httplib reads a body only for these methods. A body sent with any other (a GET with a
// Content-Length, say) stays unread in the connection, where it would pass for the next request.
bool leavesBodyUnread(const httplib::Request& request)
{
    static const std::set<std::string> methodsWithBody { "POST", "PUT", "PATCH", "DELETE", "PRI" };
    if (methodsWithBody.count(request.method) != 0)
        return false;
    const std::string length = request.get_header_value("Content-Length");
    return (!length.empty() && length != "0") || request.has_header("Transfer-Encoding");
}

long wholeSeconds(std::chrono::milliseconds duration)
{
    return static_cast<long>(std::chrono::ceil<std::chrono::seconds>(duration).count());
}

} // namespace

HttpServer::HttpServer(const ConnectionLimits& limits)
    : limits_(limits)
{
    set_socket_options(reuseAddressOnly);
    new_task_queue = [this] { return new ConnectionPool(limits_.workers, crowded_); };
    // Only announced in the Keep-Alive reply header: serve() keeps the limits itself.
    set_keep_alive_timeout(wholeSeconds(limits_.idleTime));
    set_keep_alive_max_count(limits_.requestsPerConnection);
}

int HttpServer::bindLoopback(int port)
{
    errno = 0;
    int bound = port;
    if (port == 0)
        bound = bind_to_any_port(host);
    else if (!bind_to_port(host, port))
        bound = -1;
    if (bound <= 0)
        throw std::runtime_error(bindFailure(port, errno));
    widenBacklog();
    return bound;
}

// httplib listens with a backlog of five connections; a burst of clients connecting at once
// would overflow it and see their connections reset. Listening again on a listening socket only
// changes its backlog.
void HttpServer::widenBacklog()
{
    if (::listen(svr_sock_, SOMAXCONN) != 0)
        throw std::runtime_error(std::string("cannot listen on ") + host);
}

void HttpServer::stopConnections()
{
    stopping_.set(true);
}

bool HttpServer::process_and_close_socket(socket_t socket)
{
    {
        ConnectionStream connection(socket, limits_, stopping_, crowded_);
        serve(connection);
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return true;
}

void HttpServer::serve(ConnectionStream& connection)
{
    const auto prepare = [&connection](httplib::Request& request) {
        connection.restoreHeaderValuesAsSent(request);
        if (leavesBodyUnread(request)) {
            // The reply then says so too.
            request.headers.erase("Connection");
            request.set_header("Connection", "close");
            connection.closeAfterReply();
        }
    };
    for (std::size_t served = 0; served < limits_.requestsPerConnection; ++served) {
        if (!connection.awaitRequest(served == 0))
            return;
        connection.beginRequest();
        const bool last = served + 1 == limits_.requestsPerConnection;
        bool closedByClient = false;
        if (!process_request(connection, last, closedByClient, prepare) || closedByClient
            || connection.closing())
            return;
    }
}

} // namespace zd::server
