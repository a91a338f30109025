#include "HttpServer.h"

#include "ConnectionReactor.h"
#include "ConnectionStream.h"
#include "base/Sanitizers.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>

namespace zd::server {

namespace {

// Under AddressSanitizer the heap is the sanitizer's, not glibc's: glibc's trim there walks arenas
// it never set up, and crashed a worker doing so.
void giveBackHeap()
{
#ifndef ZD_ADDRESS_SANITIZER
    ::malloc_trim(0);
#endif
}

constexpr const char* host = "127.0.0.1";
// A body from which on the heap is trimmed once its request has been answered.
constexpr std::size_t largeBodyBytes = 1024 * 1024;
// How often what requests freed goes back to the system while requests come.
constexpr auto heapReturnInterval = std::chrono::seconds(1);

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

std::string decodedPath(const Framing& framing)
{
    return httplib::detail::decode_url(framing.target.substr(0, framing.target.find('?')), false);
}

} // namespace

HttpServer::HttpServer(const ConnectionLimits& limits)
    : limits_(limits)
    , budget_({ limits.memoryBudget, limits.strangersMemoryBudget, limits.memberMemoryBudget })
    , workers_(limits.workers)
{
    set_socket_options(reuseAddressOnly);
    set_payload_max_length(limits_.maxBodyBytes);
    // Only announced in the Keep-Alive reply header: the reactor keeps the limits itself.
    set_keep_alive_timeout(wholeSeconds(limits_.idleTime));
    set_keep_alive_max_count(limits_.requestsPerConnection);
    // Called for every reply once its head is settled, before httplib writes it.
    set_post_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        // httplib offers ranges on every HEAD reply; the transport never lets it serve one.
        response.headers.erase("Accept-Ranges");
        if (ConnectionStream* stream = ConnectionStream::serving())
            stream->deferContent(request, response);
    });
}

HttpServer::~HttpServer()
{
    workers_.shutdown();
    reactor_.reset();
    if (svr_sock_ != INVALID_SOCKET)
        ::close(svr_sock_.exchange(INVALID_SOCKET));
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
    reactor_ = std::make_unique<ConnectionReactor>(
        svr_sock_, limits_, budget_, [this](const Framing& framing) { return boundFor(framing); },
        [this](std::unique_ptr<Connection> connection) {
            // std::function wants a copyable job; the holder closes the connection should the job
            // never run.
            auto held = std::make_shared<std::unique_ptr<Connection>>(std::move(connection));
            workers_.enqueue([this, held] { serve(std::move(*held)); });
        });
    reactor_->setBodyOwners([this](const Framing& framing) { return ownerOf(framing); });
    return bound;
}

BodyBound HttpServer::boundFor(const Framing& framing) const
{
    BodyBound bound { limits_.maxBodyBytes, {} };
    if (routeBounds_)
        bound = routeBounds_(framing.method, decodedPath(framing));
    return bound;
}

std::string HttpServer::ownerOf(const Framing& framing) const
{
    static constexpr std::string_view scheme = "Bearer ";
    if (!bodyOwners_)
        return {};
    const std::string& authorization = framing.authorization;
    const std::string token = authorization.compare(0, scheme.size(), scheme) == 0 ? authorization.substr(scheme.size())
                                                                                   : std::string();
    return bodyOwners_(decodedPath(framing), token);
}

void HttpServer::handleAll(Handler handler)
{
    // A handler that takes a content reader is called before httplib reads the body, and httplib
    // then reads none: the body the transport read is moved in, never copied.
    const auto withBody = [handler](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader&) {
        ConnectionStream* stream = ConnectionStream::serving();
        if (stream)
            stream->handBodyTo(request);
        handler(request, response);
        // The request's body is done with: it goes before the reply is sent.
        if (stream)
            stream->dropBody(request);
    };
    Get(".*", handler);
    Options(".*", handler);
    Post(".*", withBody);
    Put(".*", withBody);
    Patch(".*", withBody);
    Delete(".*", withBody);
}

// httplib listens with a backlog of five connections; a burst of clients connecting at once
// would overflow it and see their connections reset. Listening again on a listening socket only
// changes its backlog.
void HttpServer::widenBacklog()
{
    if (::listen(svr_sock_, SOMAXCONN) != 0)
        throw std::runtime_error(std::string("cannot listen on ") + host);
}

void HttpServer::run()
{
    workers_.startAhead();
    heapReturner_ = std::jthread([this](std::stop_token stop) { giveBackHeapWhileServing(stop); });
    if (reactor_)
        reactor_->run();
    workers_.shutdown();
    heapReturner_ = {};
}

// What a request's handling frees (a head's fields, a parsed document, the pieces of a reply) goes
// back to the heap of the worker's arena, where it stays for that arena's next requests: heads
// near their bound from hundreds of strangers left every arena holding megabytes nobody used.
// Once a second after requests were answered, every arena's free pages go back to the system.
void HttpServer::giveBackHeapWhileServing(std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        never.wait_for(lock, stop, heapReturnInterval, [] { return false; });
        if (!stop.stop_requested() && answeredSinceTrim_.exchange(false))
            giveBackHeap();
    }
}

void HttpServer::stop()
{
    if (reactor_)
        reactor_->stop();
}

void HttpServer::serve(std::unique_ptr<Connection> connection)
{
    const auto prepare = [](httplib::Request& request) {
        ConnectionStream* stream = ConnectionStream::serving();
        stream->restoreHeaderValuesAsSent(request);
        if (leavesBodyUnread(request)) {
            // The reply then says so too.
            request.headers.erase("Connection");
            request.set_header("Connection", "close");
            stream->closeAfterReply();
        }
    };
    connection->replyOwner.clear();
    connection->replyUncounted = false;
    const bool last = connection->served + 1 >= limits_.requestsPerConnection;
    const bool largeBody = connection->request.reservation.bytes() >= largeBodyBytes;
    bool keep = false;
    {
        ConnectionStream stream(*connection);
        bool closedByClient = false;
        const bool answered = process_request(stream, last, closedByClient, prepare);
        stream.completeReply();
        keep = answered && !closedByClient && !stream.closing() && !last && !connection->peerClosed;
    }
    ++connection->served;
    answeredSinceTrim_.store(true, std::memory_order_relaxed);
    const bool cutShort = connection->request.refusal != 0;
    // The request line stays: should the reply find no room among those in flight, the request is
    // refused from it.
    std::string requestLine = requestLineHead(connection->request.head);
    connection->request = {};
    connection->request.head = std::move(requestLine);
    // What a large body took while it was read into objects (a JSON document, say) lies in the
    // heap in small pieces; they go back to the system rather than stay with the worker's heap.
    if (largeBody)
        giveBackHeap();
    if (keep)
        connection->afterReply = Connection::Phase::Idle;
    else if (cutShort && !connection->peerClosed)
        connection->afterReply = Connection::Phase::Lingering;
    else
        connection->afterReply = Connection::Phase::Closing;
    // The reply goes out from the reactor as the client takes it; this worker is free.
    connection->phase = Connection::Phase::Sending;
    reactor_->finish(std::move(connection));
}

} // namespace zd::server
