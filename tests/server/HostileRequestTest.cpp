#include "ServerTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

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

std::string percentEncoded(char c)
{
    char encoded[4];
    std::snprintf(encoded, sizeof encoded, "%%%02X", static_cast<unsigned char>(c));
    return encoded;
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

    // Every route that reads a JSON body reads it through the same limit; the sign-in calls, whose
    // bodies are bounded to a few KiB, with as deep a body as their bound lets through.
    const std::string deep = nestedArrays(50'000);
    const std::string deepWithinSignIn = nestedArrays(3'000);
    const std::vector<std::tuple<const char*, std::string, const std::string*>> routes {
        { "POST", "/auth/login", &deepWithinSignIn },         { "POST", "/auth/registration-code", &deepWithinSignIn },
        { "POST", "/auth/register", &deepWithinSignIn },      { "POST", "/auth/reset/request", &deepWithinSignIn },
        { "POST", "/auth/reset/confirm", &deepWithinSignIn }, { "PATCH", "/me", &deep },
        { "POST", "/owner/claim", &deep },
    };
    for (const auto& [method, path, nesting] : routes) {
        SCOPED_TRACE(std::string(method) + " " + path);
        const auto reply = server.call(QString::fromLatin1(method), QString::fromStdString(path),
                                       QByteArray::fromStdString(R"({"email":"a@b.co","profile":)" + *nesting + "}"), token);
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

// httplib took the first of two lengths and the digits a value begins with; a body whose end is
// a guess is refused, and the connection ends, since where the next request begins is a guess too.
TEST(ServerHostileRequests, ABodyLengthThatIsNotOneNumberIsRefused)
{
    TestServer server;
    const std::string login = R"({"email":"a@b.co","password":"0123456789"})";
    const std::string length = std::to_string(login.size());
    const std::vector<std::pair<const char*, std::string>> lengths {
        { "two equal lengths", "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n" },
        { "two different lengths", "Content-Length: " + length + "\r\nContent-Length: 2\r\n" },
        { "a list of lengths", "Content-Length: " + length + ", " + length + "\r\n" },
        { "digits and more", "Content-Length: " + length + "abc\r\n" },
        { "a percent-encoded length", "Content-Length: %3" + length.substr(0, 1) + length.substr(1) + "\r\n" },
    };
    for (const auto& [label, header] : lengths) {
        SCOPED_TRACE(label);
        RawConnection connection(server.port());
        connection.send("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + header + "\r\n"
                        + login);
        const auto reply = connection.readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(reply->error(), "Неверный формат запроса");
        EXPECT_EQ(reply->header("Connection"), "close");
        EXPECT_TRUE(connection.closedWithin(std::chrono::seconds(10)));
    }
    const auto single = exchangeRaw(server, "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                            "Content-Length: " + length + "\r\n\r\n" + login);
    EXPECT_EQ(single.status, 401) << "one plain length reaches the route";
}

// Header values used to be percent-decoded and then cut at the first NUL byte, so a token with
// anything after "%00" passed as the token itself.
TEST(ServerHostileRequests, TheTokenIsComparedAsSent)
{
    TestServer server;
    const Session session = registerAccount(server, "exact@example.com");
    const std::string& token = session.token;
    const auto meWith = [&](const std::string& authorization) {
        return exchangeRaw(server, "GET /me HTTP/1.1\r\nHost: x\r\nAuthorization: " + authorization + "\r\n\r\n").status;
    };
    EXPECT_EQ(meWith("Bearer " + token), 200);
    const std::vector<std::pair<const char*, std::string>> forged {
        { "an encoded NUL after it", "Bearer " + token + "%00" },
        { "an encoded NUL and more", "Bearer " + token + "%00anything" },
        { "a NUL byte after it", "Bearer " + token + std::string(1, '\0') + "x" },
        { "its first character percent-encoded", "Bearer " + percentEncoded(token[0]) + token.substr(1) },
    };
    for (const auto& [label, authorization] : forged) {
        SCOPED_TRACE(label);
        EXPECT_EQ(meWith(authorization), 401);
    }
}

// httplib reads no body for a GET; left in the connection, it would be taken for the start of the
// next request.
TEST(ServerHostileRequests, ABodyOnAGetEndsItsConnection)
{
    TestServer server;
    RawConnection connection(server.port());
    connection.send("GET /me HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}GET /me HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto reply = connection.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(connection.closedWithin(std::chrono::seconds(10)));
}

namespace {

const std::string loginBody = R"({"email":"nobody@example.com","password":"0123456789"})";

std::string hex(std::size_t size)
{
    char text[32];
    std::snprintf(text, sizeof text, "%zx", size);
    return text;
}

std::string chunkedLogin(const std::string& encoding, const std::string& body)
{
    return "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: " + encoding
        + "\r\n\r\n" + body;
}

// A request any client may send next on the same connection; a server that misjudged where the
// one before ended answers it (the issue's smuggled GET /me with a token got 200).
const std::string pipelinedMe = "GET /me HTTP/1.1\r\nHost: x\r\n\r\n";

} // namespace

// Every case leaves the body's end in doubt: a server that guessed took the rest of a body for the
// next request, or swallowed the next request as body. Each is refused, and nothing sent after it
// on that connection is served.
TEST(ServerHostileRequests, BadlyFramedRequestsAreRefusedAndEndTheirConnection)
{
    TestServer server;
    const std::string size = hex(loginBody.size());
    const std::string chunks = size + "\r\n" + loginBody + "\r\n0\r\n\r\n";
    const std::vector<std::pair<const char*, std::string>> requests {
        { "chunked together with a length",
          "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" },
        { "a chunk size with 0x", chunkedLogin("chunked", "0x" + size + "\r\n" + loginBody + "\r\n0\r\n\r\n") },
        { "a chunk size with a sign", chunkedLogin("chunked", " +" + size + "\r\n" + loginBody + "\r\n0\r\n\r\n") },
        { "a chunk size with letters after it", chunkedLogin("chunked", size + "ZZ\r\n" + loginBody + "\r\n0\r\n\r\n") },
        { "chunk data longer than its size", chunkedLogin("chunked", "2\r\nabc\r\n0\r\n\r\n") },
        { "a bare LF after a chunk size", chunkedLogin("chunked", size + "\n" + loginBody + "\r\n0\r\n\r\n") },
        { "space before the colon of a length", "GET /me HTTP/1.1\r\nHost: x\r\nContent-Length : 5\r\n\r\nGET /" },
        { "a continuation line", "GET /me HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n Content-Length: 5\r\n\r\nGET /" },
        { "chunked, identity", chunkedLogin("chunked, identity", chunks) },
        { "gzip, chunked", chunkedLogin("gzip, chunked", chunks) },
        { "xchunked", chunkedLogin("xchunked", chunks) },
        { "chunked twice", chunkedLogin("chunked, chunked", chunks) },
        { "chunked in HTTP/1.0", "POST /auth/login HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks },
        { "HTTP/1.1 without Host", "GET /me HTTP/1.1\r\n\r\n" },
        { "two Hosts", "GET /me HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" },
    };
    for (const auto& [label, request] : requests) {
        SCOPED_TRACE(label);
        RawConnection connection(server.port());
        connection.send(request + pipelinedMe);
        const auto reply = connection.readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(reply->error(), "Неверный формат запроса");
        EXPECT_EQ(reply->header("Connection"), "close");
        const auto next = connection.readReply();
        EXPECT_FALSE(next) << "the pipelined request was served: " << next->status;
    }
    EXPECT_EQ(get(server, "/me").status, 401) << "the server still answers";
}

// What RFC 9112 allows reaches the route with the body as sent, and the request after it on the
// same connection is served as one of its own.
TEST(ServerHostileRequests, SoundChunkedBodiesReachTheRouteWhole)
{
    TestServer server;
    const std::string first = loginBody.substr(0, 20);
    const std::string rest = loginBody.substr(20);
    const std::vector<std::pair<const char*, std::string>> bodies {
        { "upper-case CHUNKED", "CHUNKED" },
        { "trailers", "chunked" },
        { "extensions and upper-case digits", "chunked" },
    };
    const std::vector<std::string> encoded {
        hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n",
        hex(loginBody.size()) + "\r\n" + loginBody + "\r\n0\r\nX-Checksum: 1\r\nX-Other: two\r\n\r\n",
        "000" + hex(first.size()) + " ;a=b\r\n" + first + "\r\n" + hex(rest.size()).insert(0, "0") + ";name=\"v\"\r\n" + rest
            + "\r\n0;last\r\n\r\n",
    };
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(bodies[i].first);
        server.clearRequests();
        RawConnection connection(server.port());
        connection.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                        + bodies[i].second + "\r\n\r\n" + encoded[i] + pipelinedMe);
        const auto reply = connection.readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404) << "the unknown path was looked up, the body read";
        const auto next = connection.readReply();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 401);
        const QJsonArray seen = server.requests().array();
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0].toObject()[QStringLiteral("body")].toString().toStdString(), loginBody);
    }
}

// A chunked body was read whole before its size was looked at: three 1 GB bodies took the server
// past 2.8 GB. The body and every line of its framing are bounded while they arrive.
TEST(ServerHostileRequests, AChunkedBodyIsBoundedWhileItArrives)
{
    TestServer server;
    const std::size_t limit = 64 * 1024 * 1024;
    const std::string mebibyte(1024 * 1024, 'a');
    std::string pastTheLimit;
    for (std::size_t sent = 0; sent <= limit; sent += mebibyte.size())
        pastTheLimit += hex(mebibyte.size()) + "\r\n" + mebibyte + "\r\n";
    // Each request is whole before its connection opens: copying tens of megabytes can take a busy
    // machine longer than the server lets a new connection idle before its first byte.
    struct Case {
        const char* label;
        std::string request; // its body never ended: the refusal must come before the client stops
        int status;
        const char* error;
    };
    const std::vector<Case> cases {
        { "data past the limit", chunkedLogin("chunked", pastTheLimit), 413, "Слишком большой запрос" },
        { "one chunk larger than the limit", chunkedLogin("chunked", hex(limit + 1) + "\r\n" + mebibyte), 413,
          "Слишком большой запрос" },
        { "a chunk size of many digits", chunkedLogin("chunked", std::string(10'000, '0') + "1\r\n"), 400,
          "Неверный формат запроса" },
        { "a long chunk extension", chunkedLogin("chunked", "1;" + std::string(2 * mebibyte.size(), 'e')), 400,
          "Неверный формат запроса" },
        { "a long trailer line", chunkedLogin("chunked", "0\r\nX-T: " + std::string(mebibyte.size(), 't')), 400,
          "Неверный формат запроса" },
        { "many trailer lines", chunkedLogin("chunked", "0\r\n" + [] {
              std::string lines;
              for (int i = 0; i < 100; ++i)
                  lines += "X-T" + std::to_string(i) + ": " + std::string(1000, 't') + "\r\n";
              return lines;
          }()),
          400, "Неверный формат запроса" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawConnection connection(server.port());
        connection.send(c.request);
        const auto reply = connection.readReply();
        ASSERT_TRUE(reply) << "no refusal while the body was still open";
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->error(), c.error);
        EXPECT_EQ(reply->header("Connection"), "close");
    }
    EXPECT_EQ(get(server, "/me").status, 401) << "the server still answers";
}
