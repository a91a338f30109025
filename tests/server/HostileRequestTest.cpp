#include "ServerTestSupport.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(errorText(reply), c.error) << reply.body;
    }
    EXPECT_EQ(get(server, "/me").status, 401) << "the server still answers";
}
