#include "ConnectionStream.h"

#include "ConnectionPool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace zd::server {

namespace {

thread_local ConnectionStream* servingNow = nullptr;

int pollMilliseconds(std::chrono::steady_clock::duration remaining)
{
    if (remaining <= std::chrono::steady_clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
}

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

ConnectionStream::ConnectionStream(int socket, const ConnectionLimits& limits, const WakeSignal& stopping,
                                   const WakeSignal& crowded)
    : socket_(socket)
    , limits_(limits)
    , stopping_(stopping)
    , crowded_(crowded)
    , previous_(servingNow)
{
    servingNow = this;
}

ConnectionStream::~ConnectionStream()
{
    servingNow = previous_;
}

ConnectionStream* ConnectionStream::serving()
{
    return servingNow;
}

bool ConnectionStream::awaitRequest(bool first)
{
    if (begin_ < end_)
        return true;
    const auto deadline = Clock::now() + limits_.idleTime;
    for (;;) {
        pollfd watched[3] { { socket_, POLLIN, 0 }, { stopping_.fd(), POLLIN, 0 }, { crowded_.fd(), POLLIN, 0 } };
        const int ready = ::poll(watched, first ? 2 : 3, pollMilliseconds(deadline - Clock::now()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || watched[1].revents != 0)
            return false;
        // A client that closed the connection also reads as ready; httplib then reads its end.
        if (watched[0].revents != 0)
            return true;
        // The signal may have been lowered again since poll saw it.
        if (watched[2].revents != 0 && crowded_.raised())
            return false;
    }
}

void ConnectionStream::beginRequest()
{
    requestDeadline_ = Clock::now() + limits_.requestReadTime;
    head_.clear();
    headComplete_ = false;
}

ConnectionStream::Wait ConnectionStream::waitReadable() const
{
    for (;;) {
        const auto now = Clock::now();
        if (now >= requestDeadline_)
            return Wait::TimedOut;
        const auto until = std::min(requestDeadline_, now + limits_.silence);
        pollfd watched[2] { { socket_, POLLIN, 0 }, { stopping_.fd(), POLLIN, 0 } };
        const int ready = ::poll(watched, 2, pollMilliseconds(until - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[1].revents != 0)
            return Wait::Ended;
        return ready == 0 ? Wait::TimedOut : Wait::Ready;
    }
}

bool ConnectionStream::fill()
{
    for (;;) {
        switch (waitReadable()) {
        case Wait::TimedOut:
            timedOut_ = true;
            return false;
        case Wait::Ended:
            ended_ = true;
            return false;
        case Wait::Ready:
            break;
        }
        const ssize_t received = ::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (received > 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(received);
            return true;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        ended_ = true;
        return false;
    }
}

void ConnectionStream::recordHead(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size && !headComplete_; ++i) {
        head_.push_back(data[i]);
        // The empty line that ends the head; httplib takes a header line only with its CR.
        headComplete_ = head_.size() >= 3 && head_.compare(head_.size() - 3, 3, "\n\r\n") == 0;
    }
    if (!headComplete_ && head_.size() > maxHeadBytes)
        headOverflow_ = true;
}

// Running out of time or of head room reads as the end of the stream: httplib then answers what
// it has (a refusal) instead of closing without a word.
ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    if (timedOut_ || ended_ || headOverflow_)
        return 0;
    if (begin_ == end_ && !fill())
        return 0;
    const std::size_t count = std::min(size, end_ - begin_);
    const char* data = buffer_.data() + begin_;
    if (!headComplete_) {
        recordHead(data, count);
        if (headOverflow_)
            return 0;
    }
    std::memcpy(ptr, data, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
}

bool ConnectionStream::is_readable() const
{
    return begin_ < end_ || waitReadable() == Wait::Ready;
}

bool ConnectionStream::is_writable() const
{
    pollfd watched { socket_, POLLOUT, 0 };
    for (;;) {
        const int ready = ::poll(&watched, 1, pollMilliseconds(limits_.silence));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (watched.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    for (;;) {
        if (!is_writable())
            return -1;
        const ssize_t sent = ::send(socket_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return sent;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    readAddress(socket_, ::getpeername, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    readAddress(socket_, ::getsockname, ip, port);
}

// httplib takes a header line as: the name up to the first ':', then the value without the
// spaces and tabs around it; a line without CR, without ':' or with an empty value is left out.
// The same lines give the same entries in the same order, so the n-th value of a name here is
// the n-th value of that name in the request.
void ConnectionStream::restoreHeaderValuesAsSent(httplib::Request& request) const
{
    if (!headComplete_)
        return;
    std::map<std::string, std::size_t, httplib::Headers::key_compare> seen;
    std::string_view rest(head_);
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
