#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// `depth` arrays, one inside the other.
std::string nestedArrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

std::string workspaceWithNesting(int depth)
{
    return R"({"version":0,"data":{"contacts":[],"tasks":[],"x":)" + nestedArrays(depth) + "}}";
}

struct RawReply {
    int status = 0;
    std::string contentType;
    std::string body;
};

// The reply once its header and the body its Content-Length announces are in; none before.
std::optional<RawReply> completeReply(const std::string& received)
{
    const auto headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return std::nullopt;
    const std::string headers = received.substr(0, headerEnd);
    const auto headerValue = [&](const std::string& name) -> std::string {
        const auto at = headers.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return {};
        const auto start = at + name.size() + 4;
        return headers.substr(start, headers.find("\r\n", start) - start);
    };
    const std::string length = headerValue("Content-Length");
    const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
    if (received.size() < headerEnd + 4 + bodySize)
        return std::nullopt;
    RawReply reply;
    if (headers.rfind("HTTP/1.1 ", 0) == 0)
        reply.status = std::stoi(headers.substr(9, 3));
    reply.contentType = headerValue("Content-Type");
    reply.body = received.substr(headerEnd + 4, bodySize);
    return reply;
}

// Sends bytes as they stand over a new connection (QNetworkAccessManager always adds a length)
// and reads the reply.
RawReply exchangeRaw(TestServer& server, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    std::optional<RawReply> reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (!reply && std::chrono::steady_clock::now() < deadline) {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
        reply = completeReply(received);
    }
    ::close(fd);
    return reply.value_or(RawReply {});
}

std::string errorOf(const RawReply& reply)
{
    const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>() : "";
}

} // namespace

// A few hundred kilobytes of brackets used to exhaust the stack of a worker and end the process.
TEST(ServerHostileRequests, DeeplyNestedJsonIsRefusedAndTheServerStaysUp)
{
    TestServer server;
    const Session session = registerAccount(server, "nested@example.com");
    const QString token = QString::fromStdString(session.token);

    const auto workspace = server.call(QStringLiteral("PUT"), QStringLiteral("/workspace"),
                                       QByteArray::fromStdString(workspaceWithNesting(50'000)), token);
    EXPECT_EQ(workspace.status, 400);
    EXPECT_EQ(errorText(workspace), "Неверный формат рабочего пространства");

    // Every route that reads a JSON body reads it through the same limit.
    const std::string deep = nestedArrays(50'000);
    const std::vector<std::pair<const char*, std::string>> routes {
        { "POST", "/auth/login" },       { "POST", "/auth/registration-code" }, { "POST", "/auth/register" },
        { "POST", "/auth/reset/request" }, { "POST", "/auth/reset/confirm" },  { "PATCH", "/me" },
        { "POST", "/owner/claim" },
    };
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(std::string(method) + " " + path);
        const auto reply = server.call(QString::fromLatin1(method), QString::fromStdString(path),
                                       QByteArray::fromStdString(R"({"email":"a@b.co","profile":)" + deep + "}"), token);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(errorText(reply), "Неверный формат запроса");
    }

    const auto after = get(server, "/workspace", session.token);
    ASSERT_EQ(after.status, 200) << "the server is still up";
    EXPECT_EQ(parsed(after).at("version"), 0) << "nothing was stored";
}

TEST(ServerHostileRequests, NestingUpToTheLimitIsStoredAsSent)
{
    TestServer server;
    const Session session = registerAccount(server, "depth@example.com");
    const QString token = QString::fromStdString(session.token);
    // The body and "data" are the first two levels; 62 arrays inside "x" make 64 in all.
    const auto deepest = server.call(QStringLiteral("PUT"), QStringLiteral("/workspace"),
                                     QByteArray::fromStdString(workspaceWithNesting(62)), token);
    ASSERT_EQ(deepest.status, 200) << deepest.body.toStdString();
    EXPECT_EQ(parsed(get(server, "/workspace", session.token)).at("data").at("x"), nlohmann::json::parse(nestedArrays(62)));

    const auto tooDeep = server.call(QStringLiteral("PUT"), QStringLiteral("/workspace"),
                                     QByteArray::fromStdString(workspaceWithNesting(63)), token);
    EXPECT_EQ(tooDeep.status, 400);
    EXPECT_EQ(errorText(tooDeep), "Неверный формат рабочего пространства");
}

// httplib refuses these itself, before any route runs; the client still needs a text to show.
TEST(ServerHostileRequests, RefusalsOfTheHttpLayerCarryAJsonError)
{
    TestServer server;
    struct Case {
        const char* label;
        std::string request;
        int status;
        const char* error;
    };
    const std::vector<Case> cases {
        { "a body over 64 MiB",
          "POST /auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
          "Content-Length: 67108865\r\n\r\n"
              + std::string(64 * 1024 * 1024 + 1, ' '),
          413, "Слишком большой запрос" },
        { "a form body over 8 KiB",
          "POST /auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9000\r\n\r\n"
              + std::string(9000, 'a'),
          413, "Слишком большой запрос" },
        // Without a length the end of the body is unknown; the server must not wait for the
        // client to close the connection.
        { "a POST without Content-Length",
          "POST /auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n\r\n",
          400, "Неверный формат запроса" },
        { "a request line over 8 KiB", "GET /me?q=" + std::string(9000, 'q') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
          414, "Слишком длинный адрес запроса" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RawReply reply = exchangeRaw(server, c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
        EXPECT_EQ(errorOf(reply), c.error) << reply.body;
    }
    EXPECT_EQ(get(server, "/me").status, 401) << "the server still answers";
}
