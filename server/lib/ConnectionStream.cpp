#include "ConnectionStream.h"

#include "ConnectionReactor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace zd::server {

namespace {

thread_local ConnectionStream* servingNow = nullptr;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

using AddressReader = int (*)(int, sockaddr*, socklen_t*);

void readAddress(int socket, AddressReader reader, std::string& ip, int& port)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (reader(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    char text[INET6_ADDRSTRLEN] {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text))
            ip = text;
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text))
            ip = text;
        port = ntohs(v6.sin6_port);
    }
}

} // namespace

ConnectionStream::ConnectionStream(Connection& connection)
    : connection_(connection)
    , previous_(servingNow)
{
    servingNow = this;
    const ReceivedRequest& request = connection.request;
    head_ = request.parserHead.empty() ? request.head : request.parserHead;
}

ConnectionStream::~ConnectionStream()
{
    servingNow = previous_;
}

ConnectionStream* ConnectionStream::serving()
{
    return servingNow;
}

int ConnectionStream::refusal() const
{
    return connection_.request.refusal;
}

const std::string& ConnectionStream::refusalText() const
{
    return connection_.request.refusalText;
}

socket_t ConnectionStream::socket() const
{
    return connection_.socket;
}

// Past the head the stream ends: the body goes to httplib by handBodyTo(), and what the client
// sent after the request is the reactor's.
ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    const std::size_t count = std::min(size, head_.size() - offset_);
    std::memcpy(ptr, head_.data() + offset_, count);
    offset_ += count;
    return static_cast<ssize_t>(count);
}

bool ConnectionStream::is_readable() const
{
    return offset_ < head_.size();
}

// httplib hands a handler its request as const, yet the request is a local object of its own that
// nothing else reads meanwhile; taking the body by move keeps a request body from being held twice.
void ConnectionStream::handBodyTo(const httplib::Request& request)
{
    const_cast<httplib::Request&>(request).body = std::move(connection_.request.body);
    connection_.request.body.clear();
}

void ConnectionStream::chargeReplyTo(const std::string& member)
{
    connection_.replyOwner = member;
}

void ConnectionStream::chargeReplyToNobody()
{
    connection_.replyUncounted = true;
}

void ConnectionStream::dropBody(const httplib::Request& request)
{
    std::string().swap(const_cast<httplib::Request&>(request).body);
    connection_.request.reservation.reset();
}

// The reply goes into memory (or stays with its provider), never straight to the client.
bool ConnectionStream::is_writable() const
{
    return true;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    if (producedLater_)
        return static_cast<ssize_t>(size);
    if (providedToSkip_ > 0) {
        const std::size_t skipped = std::min(size, providedToSkip_);
        providedToSkip_ -= skipped;
        return static_cast<ssize_t>(skipped);
    }
    connection_.reply.append(ptr, size);
    return static_cast<ssize_t>(size);
}

void ConnectionStream::deferContent(const httplib::Request& request, httplib::Response& response)
{
    if (request.method == "HEAD")
        return; // httplib writes no body
    if (!response.body.empty()) {
        body_ = std::move(response.body);
        response.body.clear();
        return;
    }
    if (response.content_provider_ && response.is_chunked_content_provider_) {
        deferProduced(request, response);
        return;
    }
    if (!response.content_provider_ || response.content_length_ == 0)
        return;
    // httplib asks the provider for each stretch the reply sends (the whole content, or the
    // ranges asked for) and writes what it hands over. The stand-in records the stretch and hands
    // over as many bytes, which write() then takes without reading them.
    response.content_provider_ = [this, provider = std::move(response.content_provider_)](
                                     std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        static const char unread = 0;
        connection_.reply.appendProvided(provider, offset, length);
        providedToSkip_ += length;
        return sink.write(&unread, length);
    };
}

// Content of no known length (a list made as it is sent) is asked for a piece at a time as the
// client takes the reply. httplib asks for it once here, and the reply takes the provider instead;
// what httplib then writes of it (the last, empty chunk) the reply writes itself.
void ConnectionStream::deferProduced(const httplib::Request& request, httplib::Response& response)
{
    // HTTP/1.0 knows no chunks: the content ends with the connection.
    const bool chunked = request.version != "HTTP/1.0";
    if (!chunked) {
        response.headers.erase("Transfer-Encoding");
        response.headers.erase("Keep-Alive");
        response.set_header("Connection", "close");
        closeAfterReply();
    }
    response.content_provider_ = [this, chunked, provider = std::move(response.content_provider_)](
                                     std::size_t, std::size_t, httplib::DataSink& sink) {
        connection_.reply.appendProduced(provider, chunked);
        producedLater_ = true;
        sink.done();
        return true;
    };
}

void ConnectionStream::completeReply()
{
    connection_.reply.append(std::move(body_));
    body_.clear();
    providedToSkip_ = 0;
    producedLater_ = false;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    readAddress(connection_.socket, ::getpeername, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    readAddress(connection_.socket, ::getsockname, ip, port);
}

// httplib takes a header line as: the name up to the first ':', then the value without the
// spaces and tabs around it; a line without CR, without ':' or with an empty value is left out.
// The same lines give the same entries in the same order, so the n-th value of a name here is
// the n-th value of that name in the request.
void ConnectionStream::restoreHeaderValuesAsSent(httplib::Request& request) const
{
    std::map<std::string, std::size_t, httplib::Headers::key_compare> seen;
    std::string_view rest(connection_.request.head);
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1)); // the request line
    while (!rest.empty()) {
        const std::size_t lineEnd = rest.find('\n');
        std::string_view line = rest.substr(0, lineEnd);
        rest.remove_prefix(lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
        if (line.empty() || line.back() != '\r')
            continue;
        line.remove_suffix(1);
        if (line.empty())
            break;
        while (!line.empty() && isSpaceOrTab(line.back()))
            line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && isSpaceOrTab(value.front()))
            value.remove_prefix(1);
        if (value.empty())
            continue;
        const std::string name(line.substr(0, colon));
        auto [entry, last] = request.headers.equal_range(name);
        for (std::size_t skip = seen[name]++; skip > 0 && entry != last; --skip)
            ++entry;
        if (entry != last)
            entry->second.assign(value);
    }
}

} // namespace zd::server
