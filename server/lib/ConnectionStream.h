#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zd::server {

struct Connection;

// One request of a connection as httplib reads it and its reply as httplib writes it. The
// request has already arrived whole (ConnectionReactor read it), so httplib is given its head from
// memory and its body by handBodyTo(); the reply is written into the connection's OutgoingReply,
// which ConnectionReactor sends as the client takes it: the worker never waits on the client.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(Connection& connection);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // The connection the calling worker is serving; null on any other thread.
    static ConnectionStream* serving();

    // httplib percent-decodes header values; this puts back every value as the client sent it,
    // so that a token, a length or a type is compared byte for byte.
    void restoreHeaderValuesAsSent(httplib::Request& request) const;
    // Moves the body the transport read into httplib's request, which never reads one itself.
    void handBodyTo(const httplib::Request& request);
    // Frees the body once the request has been handled, and its share of the body budget.
    void dropBody(const httplib::Request& request);
    // Once the reply's head is settled and before httplib writes it: a body in memory is moved
    // into the reply instead of copied, and content from a provider is left to be asked for a
    // piece at a time as the client takes it, rather than all of it now.
    void deferContent(const httplib::Request& request, httplib::Response& response);
    // After httplib has written the reply: adds the body deferContent() took.
    void completeReply();

    // The status the transport refused the request with (timed out, too large, badly framed);
    // 0 when it came whole.
    int refusal() const;
    // The route's own text for that refusal (an upload too large, say); empty: the general one.
    const std::string& refusalText() const;
    // Whose the reply is, for its share of the memory replies in flight may hold: a member's id.
    void chargeReplyTo(const std::string& member);
    void chargeReplyToNobody();
    // Ends the connection once the reply at hand is written: the rest of the request (or where
    // the next one begins) cannot be trusted.
    void closeAfterReply() { closeAfterReply_ = true; }
    bool closing() const { return closeAfterReply_ || refusal() != 0; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    void deferProduced(const httplib::Request& request, httplib::Response& response);

    Connection& connection_;
    ConnectionStream* previous_;

    std::string_view head_;
    std::size_t offset_ = 0;
    bool closeAfterReply_ = false;
    std::string body_;              // taken by deferContent()
    std::size_t providedToSkip_ = 0; // bytes httplib writes for a deferred stretch, which the reply provides later
    bool producedLater_ = false;     // content of no known length was deferred: httplib writes nothing more of the reply
};

} // namespace zd::server
