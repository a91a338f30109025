#pragma once

#include "ServerOptions.h"

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace zd::server {

class WakeSignal;

// One client connection as httplib reads and writes it, with the server's limits: a request must
// arrive whole within the request read time, the client may fall silent only briefly in the
// middle of a request or of its reply, and a kept-alive connection may idle only so long
// between requests. httplib's own socket stream renews its time-out with every byte, so a client
// sending a byte now and then would hold its worker for ever.
class ConnectionStream : public httplib::Stream {
public:
    // The request head (request line and headers) is kept for restoreHeaderValuesAsSent; a longer
    // one ends the request as if the client had stopped sending.
    static constexpr std::size_t maxHeadBytes = 64 * 1024;

    ConnectionStream(int socket, const ConnectionLimits& limits, const WakeSignal& stopping,
                     const WakeSignal& crowded);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // The connection the calling worker is serving; null on any other thread.
    static ConnectionStream* serving();

    // Waits for the next request to begin. False when the client closed the connection or kept
    // silent for the idle time, when the server stops, and, except before the first request,
    // as soon as another connection waits for a worker.
    bool awaitRequest(bool first);
    // Starts the next request's read time.
    void beginRequest();

    // httplib percent-decodes header values; this puts back every value as the client sent it,
    // so that a token, a length or a type is compared byte for byte.
    void restoreHeaderValuesAsSent(httplib::Request& request) const;

    // The request being read ran out of time.
    bool timedOut() const { return timedOut_; }
    // Ends the connection once the reply at hand is written: the rest of the request (or where
    // the next one begins) cannot be trusted.
    void closeAfterReply() { closeAfterReply_ = true; }
    bool closing() const { return closeAfterReply_ || timedOut_ || headOverflow_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

private:
    using Clock = std::chrono::steady_clock;

    enum class Wait { Ready, TimedOut, Ended };
    Wait waitReadable() const;
    bool fill();
    void recordHead(const char* data, std::size_t size);

    int socket_;
    const ConnectionLimits& limits_;
    const WakeSignal& stopping_;
    const WakeSignal& crowded_;
    ConnectionStream* previous_;

    std::array<char, 16 * 1024> buffer_ {};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    Clock::time_point requestDeadline_ {};
    std::string head_;
    bool headComplete_ = false;
    bool headOverflow_ = false;
    bool timedOut_ = false;
    bool ended_ = false;
    bool closeAfterReply_ = false;
};

} // namespace zd::server
