/*
 * Drives a test server over HTTP in two ways: helpers that go through TestServer::call with JSON
 * or file bytes, and raw sockets for tests that choose the source address, the exact bytes or the
 * pace. Raw input is gathered in one string and tried from its start after each read;
 * completeReply splits off the head, framedBody decides how long the body is, and dechunked
 * unpacks chunks. All three give nullopt while bytes are still missing, which tells the caller to
 * read more. RawConnection keeps what it has read in received_ between calls and cuts off only
 * what it hands out, so several replies can follow each other on one connection.
 */
#include "ServerTestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <cerrno>
#include <thread>

namespace zd::test::server {

nlohmann::json parsed(const TestServer::Reply& reply)
{
    // With exceptions turned off, malformed text gives a discarded value instead of a throw;
    // is_object() is false for it, so the checks in the callers cover that case too.
    return nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
}

std::string errorText(const TestServer::Reply& reply)
{
    const nlohmann::json body = parsed(reply);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return body["error"].get<std::string>();
    return {};
}

TestServer::Reply send(TestServer& server, const char* method, const std::string& path, const nlohmann::json& body,
                       const std::string& token)
{
    // dump() produces UTF-8, and throws if a string in the body is not valid UTF-8.
    return server.call(QString::fromLatin1(method), QString::fromStdString(path), QByteArray::fromStdString(body.dump()),
                       QString::fromStdString(token));
}

TestServer::Reply get(TestServer& server, const std::string& path, const std::string& token)
{
    return server.call(QStringLiteral("GET"), QString::fromStdString(path), {}, QString::fromStdString(token));
}

TestServer::Reply uploadMedia(TestServer& server, const std::string& token, const QString& name, const QByteArray& bytes,
                              const QString& purpose)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("purpose"), purpose);
    // Full encoding keeps the request line plain ASCII whatever the file name holds: a space goes
    // out as %20, a Cyrillic letter as its percent-encoded UTF-8 bytes.
    return server.call(QStringLiteral("POST"), QStringLiteral("/media/upload?") + query.toString(QUrl::FullyEncoded),
                       bytes, QString::fromStdString(token), "application/octet-stream");
}

nlohmann::json registrationBody(const std::string& email, const std::string& code, const std::string& pass)
{
    // A braced list becomes a JSON object only if each element is a pair that starts with a
    // string. One entry of another shape would silently turn the whole level into an array.
    return {
        { "email", email },
        { "password", pass },
        { "name", "Beatmaker" },
        { "profile", { { "legalName", "Иван Петров" }, { "studio", "Night Lab" }, { "telegram", "@night" }, { "instagram", "" } } },
        { "acceptedDataPolicy", true },
        { "verificationCode", code },
        { "ownerKey", "" },
    };
}

std::string requestCode(TestServer& server, const std::string& email)
{
    const auto reply = send(server, "POST", "/auth/registration-code", { { "email", email } });
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    // Runs even after a refusal, since EXPECT_EQ records the failure without leaving the function.
    return server.lastCode(QString::fromStdString(email)).toStdString();
}

Session registerAccount(TestServer& server, const std::string& email, const std::string& pass)
{
    // The code has to be requested first, because the registration body carries it.
    const std::string code = requestCode(server, email);
    const auto reply = send(server, "POST", "/auth/register", registrationBody(email, code, pass));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    const nlohmann::json body = parsed(reply);
    // A refusal gets this far, and reading a missing key of a const json is undefined, so the
    // token is looked for before it is read. The caller then goes on with an empty Session.
    if (!body.is_object() || !body.contains("token"))
        return {};
    return { body["token"].get<std::string>(), body["user"] };
}

Session login(TestServer& server, const std::string& email, const std::string& pass)
{
    const auto reply = send(server, "POST", "/auth/login", { { "email", email }, { "password", pass } });
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    const nlohmann::json body = parsed(reply);
    if (!body.is_object() || !body.contains("token"))
        return {};
    return { body["token"].get<std::string>(), body["user"] };
}

namespace {

std::string lowerCase(std::string text)
{
    // tolower is undefined for negative values, which a plain char may hold, hence the unsigned
    // char. The length stays the same, and RawReply::header relies on that.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

sockaddr_in loopbackAddress(const std::string& address, int port)
{
    sockaddr_in out {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &out.sin_addr) != 1)
        ADD_FAILURE() << "not an address: " << address;
    return out;
}

// A chunked body at the start of `bytes` once its last chunk is in: the body and how many bytes it
// took.
std::optional<std::pair<std::string, std::size_t>> dechunked(std::string_view bytes)
{
    std::string body;
    std::size_t at = 0;
    for (;;) {
        const std::size_t lineEnd = bytes.find("\r\n", at);
        if (lineEnd == std::string_view::npos)
            return std::nullopt;
        // The size is hexadecimal, so "1a" means 26 bytes; stoul stops at the first other
        // character, which skips a chunk extension after ";", and throws if the line has no number
        // at all.
        const std::size_t size = std::stoul(std::string(bytes.substr(at, lineEnd - at)), nullptr, 16);
        at = lineEnd + 2;
        // A chunk counts only with its closing CRLF. For "4\r\nWiki\r\n0\r\n\r\n" the data starts
        // at 3 and 3 + 4 + 2 = 9 bytes are needed; the zero chunk then moves on to 12 and the
        // result is "Wiki" with 14 bytes taken.
        if (bytes.size() < at + size + 2)
            return std::nullopt;
        if (size == 0)
            return std::make_pair(std::move(body), at + 2);
        body.append(bytes.substr(at, size));
        at += size + 2;
    }
}

// The body that `head` frames at the start of `bytes` once it is in (as long as its Content-Length
// announces, or its chunks up to the last), and how many bytes it took.
std::optional<std::pair<std::string, std::size_t>> framedBody(const RawReply& head, std::string_view bytes)
{
    // Chunked framing is looked at first, so a Content-Length beside it is ignored.
    if (lowerCase(head.header("Transfer-Encoding")) == "chunked")
        return dechunked(bytes);
    const std::string length = head.header("Content-Length");
    // Without a Content-Length the body is taken to be empty, so such a reply is complete as soon
    // as its head is.
    const std::size_t size = length.empty() ? 0 : std::stoul(length);
    if (bytes.size() < size)
        return std::nullopt;
    return std::make_pair(std::string(bytes.substr(0, size)), size);
}

// The reply at the start of `received` once its head and its body are in, and how many bytes it
// took.
std::optional<std::pair<RawReply, std::size_t>> completeReply(const std::string& received)
{
    const auto headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return std::nullopt;
    RawReply reply;
    // Keeps the CRLF of the last header line and drops the blank line, so that header() finds a
    // line end after each value, the last one included.
    reply.head = received.substr(0, headEnd + 2);
    auto body = framedBody(reply, std::string_view(received).substr(headEnd + 4));
    if (!body)
        return std::nullopt;
    reply.body = std::move(body->first);
    // The blank-line mark is 4 bytes long: with headEnd at 40 and a body that took 10, the next
    // reply starts at 54.
    const std::size_t total = headEnd + 4 + body->second;
    // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at 9. With any
    // other beginning the status stays 0.
    if (reply.head.rfind("HTTP/1.1 ", 0) == 0)
        reply.status = std::stoi(reply.head.substr(9, 3));
    reply.contentType = reply.header("Content-Type");
    return std::make_pair(std::move(reply), total);
}


} // namespace

std::string errorText(const RawReply& reply)
{
    return reply.error();
}

RawReply exchangeRaw(const TestServer& server, const std::string& bytes, const std::string& source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = loopbackAddress(source, 0);
    const sockaddr_in to = loopbackAddress("127.0.0.1", server.port());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ADD_FAILURE() << "cannot connect from " << source;
        ::close(fd);
        return {};
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end
        // the whole test process. A failed send still goes on to the reading below, as the server
        // may have answered before taking in the whole request.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // However long the server takes on a busy machine: the reply, or the connection's end.
    std::string received;
    std::optional<RawReply> reply;
    char buffer[4096];
    while (!reply) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
        // Stops at the first whole reply without waiting for the connection to end, so a
        // connection the server keeps open does not hang the test.
        if (auto complete = completeReply(received))
            reply = std::move(complete->first);
    }
    ::close(fd);
    // No whole reply shows as status 0.
    return reply.value_or(RawReply {});
}

RawReply sendFrom(const TestServer& server, const std::string& source, const char* method, const std::string& path,
                  const nlohmann::json& body)
{
    const std::string content = body.dump();
    // The length is in bytes, as HTTP wants, because content is already UTF-8.
    return exchangeRaw(server,
                       std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           + "Connection: close\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content,
                       source);
}

void advanceClock(TestServer& server, long long ms)
{
    // ASSERT_EQ leaves only this helper, and needs it to return void; the calling test carries on
    // after a failure unless it checks for one.
    ASSERT_EQ(send(server, "POST", "/__test/clock", { { "advanceMs", ms } }).status, 200);
}

void setBlocked(TestServer& server, const std::string& email, bool blocked)
{
    ASSERT_EQ(send(server, "POST", "/__test/account", { { "email", email }, { "blocked", blocked } }).status, 200);
}

void setRole(TestServer& server, const std::string& email, const std::string& role)
{
    ASSERT_EQ(send(server, "POST", "/__test/account", { { "email", email }, { "role", role } }).status, 200);
}

std::vector<std::string> createAccounts(TestServer& server, const std::vector<std::pair<std::string, std::string>>& accounts)
{
    // A default json is null; an explicit array makes an empty list of accounts go out as [].
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [email, name] : accounts)
        list.push_back({ { "email", email }, { "name", name } });
    const auto reply = send(server, "POST", "/__test/accounts", { { "accounts", list } });
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    // A missing "ids" gives an empty list, but value() throws if the reply is not a JSON object.
    const nlohmann::json ids = parsed(reply).value("ids", nlohmann::json::array());
    return ids.get<std::vector<std::string>>();
}


std::string RawReply::header(std::string_view name) const
{
    // The line break in front and the colon behind make the whole name match: "Type" does not find
    // "Content-Type", and the status line cannot match. If a header is repeated, the first one
    // wins.
    const std::string wanted = "\r\n" + lowerCase(std::string(name)) + ":";
    const auto found = lowerCase(head).find(wanted);
    if (found == std::string::npos)
        return {};
    // The position found in the lowercase copy holds for head as well. An empty value stops at its
    // own CRLF and gives an empty string.
    const auto start = head.find_first_not_of(' ', found + wanted.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string RawReply::error() const
{
    const nlohmann::json parsedBody = nlohmann::json::parse(body, nullptr, false);
    if (parsedBody.is_object() && parsedBody.contains("error") && parsedBody["error"].is_string())
        return parsedBody["error"].get<std::string>();
    return {};
}

RawConnection::RawConnection(quint16 port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, the mark that isOpen() and the other methods test, and
    // that keeps the destructor from closing twice.
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawConnection::send(std::string_view bytes)
{
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    // True means the kernel accepted the bytes, not that the server has them; awaitDelivered()
    // tells that. Sending nothing on a closed connection is still false.
    return fd_ >= 0;
}

bool RawConnection::receive(std::chrono::milliseconds wait)
{
    if (fd_ < 0 || ended_)
        return false;
    pollfd ready { fd_, POLLIN, 0 };
    // A timeout or an interrupted poll also returns true: true means only that the connection has
    // not ended, so callers keep their own deadline.
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
        return true;
    char buffer[16 * 1024];
    // MSG_DONTWAIT keeps this from blocking past the wait should the data poll announced be gone.
    // A call does one recv, so it either adds bytes or finds the end, never both.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0)
        received_.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        ended_ = true;
    return !ended_;
}

std::optional<RawReply> RawConnection::readReply(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The buffer is tried before the socket, so a reply that came together with the previous
        // one is returned without waiting.
        if (auto reply = completeReply(received_)) {
            received_.erase(0, reply->second);
            return std::move(reply->first);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Waits in slices of at most 100 ms. Giving up when receive() is false loses nothing,
        // since the last bytes came in an earlier call that returned true and were tried then.
        if (left.count() <= 0 || !receive(std::min(left, std::chrono::milliseconds(100))))
            return std::nullopt;
    }
}

std::optional<RawReply> RawConnection::readHead(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (const auto headEnd = received_.find("\r\n\r\n"); headEnd != std::string::npos) {
            RawReply reply;
            reply.head = received_.substr(0, headEnd + 2);
            if (reply.head.rfind("HTTP/1.1 ", 0) == 0)
                reply.status = std::stoi(reply.head.substr(9, 3));
            reply.contentType = reply.header("Content-Type");
            // The body's bytes stay at the front of received_, so readBody() with this head must
            // come before the next readReply() or readHead(), which would take them for a head.
            received_.erase(0, headEnd + 4);
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !receive(std::min(left, std::chrono::milliseconds(100))))
            return std::nullopt;
    }
}

std::optional<std::string> RawConnection::readBody(const RawReply& head, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Nothing is cut off until the body is whole, so after a timeout a second call can pick up
        // where this one stopped.
        if (auto body = framedBody(head, received_)) {
            received_.erase(0, body->second);
            return std::move(body->first);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !receive(std::min(left, std::chrono::milliseconds(100))))
            return std::nullopt;
    }
}

std::size_t RawConnection::sendUntilRefused(std::size_t total, char fill)
{
    const std::string piece(64 * 1024, fill);
    std::size_t sent = 0;
    while (sent < total && fd_ >= 0) {
        // Blocks while the socket buffers are full, until the server reads or ends the connection.
        // The last piece is shortened: a total of 100000 is offered as 65536 and then 34464 if the
        // first is taken whole.
        const ssize_t n = ::send(fd_, piece.data(), std::min(piece.size(), total - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

bool RawConnection::closedWithin(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // With a wait of zero the loop never runs and the answer is false, even on a connection that
    // has ended.
    while (std::chrono::steady_clock::now() < deadline) {
        received_.clear();
        if (!receive(std::chrono::milliseconds(50)))
            return true;
    }
    return false;
}

void RawConnection::drain()
{
    receive(std::chrono::milliseconds(0));
    received_.clear();
}

bool RawConnection::awaitBytes(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Bytes left from an earlier read count at once; to wait for new ones, call drain() first.
    while (received_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !receive(std::min(left, std::chrono::milliseconds(100))))
            return !received_.empty();
    }
    return true;
}

bool RawConnection::hasUnreadBytes() const
{
    int waiting = 0;
    // FIONREAD counts what waits in the socket without taking it. received_ is not looked at,
    // which is what lets another thread ask.
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool RawConnection::awaitDelivered(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int unacknowledged = 0;
        // On Linux SIOCOUTQ gives the bytes in the send queue that are unsent or not yet
        // acknowledged, so zero means all have arrived at the other side.
        if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0)
            return false;
        if (unacknowledged == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The queue is polled every millisecond, and looked at before the deadline is, so even a
        // zero wait gets one true answer if all is delivered.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace zd::test::server
