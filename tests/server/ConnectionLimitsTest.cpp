// The limits on how long and how much one connection holds a worker, with the server in this
// process and its limits shortened so that each shows within a second or two.

#include "Crypto.h"
#include "Http.h"
#include "Server.h"
#include "ServerTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>

using namespace zd::test::server;
using namespace std::chrono_literals;

namespace {

zd::server::ConnectionLimits shortLimits()
{
    zd::server::ConnectionLimits limits;
    limits.requestReadTime = 1s;
    limits.silence = 5s;
    limits.idleTime = 2s;
    limits.requestsPerConnection = 3;
    limits.workers = 4;
    // A connection's pace is judged from its first byte: the tests put connections behind theirs on
    // purpose, and at once.
    limits.paceGrace = 0s;
    return limits;
}

class InProcessServer {
public:
    explicit InProcessServer(const zd::server::ConnectionLimits& limits, bool testHooks = false)
    {
        zd::server::crypto::initialize();
        zd::server::ServerOptions options;
        options.port = 0;
        options.dataDir = data_.filePath(QStringLiteral("data")).toStdString();
        options.connections = limits;
        options.testHooks = testHooks;
        // The members the tests register sign in at once.
        options.testCheapHashing = testHooks;
        server_ = std::make_unique<zd::server::Server>(options);
        port_ = static_cast<quint16>(server_->bind());
        thread_ = std::thread([this] { server_->run(); });
        // Answered once it serves: stopping before then would leave run() waiting.
        RawConnection probe(port_);
        probe.send("GET /me HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(probe.readReply());
    }

    ~InProcessServer()
    {
        server_->stop();
        thread_.join();
    }

    quint16 port() const { return port_; }

private:
    QTemporaryDir data_;
    std::unique_ptr<zd::server::Server> server_;
    quint16 port_ = 0;
    std::thread thread_;
};

const std::string meRequest = "GET /me HTTP/1.1\r\nHost: x\r\n\r\n";

// Sends one more byte every 200 ms, far inside the allowed silence, until a reply comes or 10 s
// pass.
std::optional<RawReply> dripUntilAnswered(RawConnection& connection)
{
    for (int i = 0; i < 50; ++i) {
        connection.send("a");
        if (auto reply = connection.readReply(200ms))
            return reply;
    }
    return std::nullopt;
}

// Kept-alive connections that have each had one request answered, one after the other.
std::vector<std::unique_ptr<RawConnection>> answeredConnections(quint16 port, std::size_t count)
{
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (std::size_t i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<RawConnection>(port));
        connections.back()->send(meRequest);
        EXPECT_TRUE(connections.back()->readReply());
    }
    return connections;
}

// A new connection's request is answered (401: no session) while the others hold theirs; the
// bound only tells "answered" from "left waiting" behind limits of a minute.
void expectANewcomerAnswered(quint16 port)
{
    RawConnection newcomer(port);
    newcomer.send(meRequest);
    const auto reply = newcomer.readReply(20s);
    ASSERT_TRUE(reply) << "the newcomer was left waiting";
    EXPECT_EQ(reply->status, 401);
}

} // namespace

TEST(ServerConnectionLimits, ARequestThatArrivesTooSlowlyIsCutAtItsReadTime)
{
    InProcessServer server(shortLimits());
    const std::vector<std::pair<const char*, std::string>> starts {
        { "its head", "GET /me HTTP/1.1\r\nHost: x\r\nX-Slow: " },
        { "its body", "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n" },
    };
    for (const auto& [label, start] : starts) {
        SCOPED_TRACE(label);
        RawConnection connection(server.port());
        connection.send(start);
        const auto reply = dripUntilAnswered(connection);
        ASSERT_TRUE(reply) << "still reading after 10 s";
        EXPECT_EQ(reply->status, 408);
        EXPECT_EQ(reply->error(), "Запрос передавался слишком долго");
        EXPECT_EQ(reply->header("Connection"), "close");
        EXPECT_TRUE(connection.closedWithin(5s));
    }
}

TEST(ServerConnectionLimits, AKeptAliveConnectionEndsAfterItsIdleTimeOrItsLastRequest)
{
    InProcessServer server(shortLimits());
    RawConnection idle(server.port());
    idle.send(meRequest);
    const auto first = idle.readReply();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header("Keep-Alive"), "timeout=2, max=3");
    EXPECT_TRUE(idle.closedWithin(10s)) << "the idle connection was kept";

    RawConnection busy(server.port());
    for (int request = 1; request <= 3; ++request) {
        SCOPED_TRACE("request " + std::to_string(request));
        busy.send(meRequest);
        const auto reply = busy.readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
        EXPECT_EQ(reply->header("Connection"), request == 3 ? "close" : "");
    }
    EXPECT_TRUE(busy.closedWithin(5s));
}

// Connections idle between requests used to keep their workers, and a newcomer waited until one
// of them timed out. Now they hold no worker, so nobody has to give way.
TEST(ServerConnectionLimits, IdleKeptAliveConnectionsDoNotHoldUpANewcomer)
{
    zd::server::ConnectionLimits limits = shortLimits();
    limits.idleTime = 60s;
    InProcessServer server(limits);
    auto kept = answeredConnections(server.port(), limits.workers);
    expectANewcomerAnswered(server.port());
    for (auto& connection : kept) {
        connection->send(meRequest);
        const auto again = connection->readReply(10s);
        ASSERT_TRUE(again) << "a kept-alive connection was closed for the newcomer";
        EXPECT_EQ(again->status, 401);
    }
}

// Beyond the last worker a connection waits in the queue; clients that never finish a request
// hold it there only until their read time is over.
TEST(ServerConnectionLimits, AConnectionQueuedBehindSlowClientsIsServedAfterTheirReadTime)
{
    const zd::server::ConnectionLimits limits = shortLimits();
    InProcessServer server(limits);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (std::size_t i = 0; i < limits.workers; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        slow.back()->send("GET /me HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    }
    std::atomic<bool> dripping = true;
    std::thread drip([&] {
        while (dripping) {
            for (auto& connection : slow)
                connection->send("a");
            std::this_thread::sleep_for(200ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    RawConnection newcomer(server.port());
    newcomer.send(meRequest);
    const auto reply = newcomer.readReply(10s);
    dripping = false;
    drip.join();
    ASSERT_TRUE(reply) << "the queued connection was never served";
    EXPECT_EQ(reply->status, 401);
}

namespace {

// Limits no attacker below reaches: a server that gave each of these clients a worker until one
// of them ran out would leave the member waiting a minute.
zd::server::ConnectionLimits patientLimits()
{
    zd::server::ConnectionLimits limits = shortLimits();
    limits.requestReadTime = 60s;
    limits.silence = 60s;
    limits.idleTime = 60s;
    return limits;
}

// Eight workers and a body budget split as the server splits it: a mebibyte for strangers, four for
// each member, `total` in all.
zd::server::ConnectionLimits budgetedLimits(std::size_t total)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    zd::server::ConnectionLimits limits = patientLimits();
    limits.workers = 8;
    limits.memoryBudget = total;
    limits.strangersMemoryBudget = mebibyte;
    limits.memberMemoryBudget = 4 * mebibyte;
    return limits;
}

std::vector<std::unique_ptr<RawConnection>> openConnections(quint16 port, std::size_t count, const std::string& start)
{
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (std::size_t i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<RawConnection>(port));
        EXPECT_TRUE(connections.back()->isOpen());
        connections.back()->send(start);
    }
    return connections;
}

} // namespace

// A connection used to hold a worker from its first byte (or before it) to its reply: ten times as
// many idle, slowly sending or slowly uploading clients as workers left a member unanswered.
// Now a request reaches a worker only once it has arrived whole.
TEST(ServerConnectionLimits, ClientsThatSendNothingOrSendSlowlyHoldNoWorker)
{
    const zd::server::ConnectionLimits limits = patientLimits();
    InProcessServer server(limits);
    const std::vector<std::pair<const char*, std::string>> attacks {
        { "idle connections", "" },
        { "heads sent slowly", "GET /me HTTP/1.1\r\nHost: x\r\nX-Slow: " },
        { "bodies sent slowly",
          "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{" },
    };
    for (const auto& [label, start] : attacks) {
        SCOPED_TRACE(label);
        const auto held = openConnections(server.port(), limits.workers * 10, start);
        expectANewcomerAnswered(server.port());
    }
}

// Connections the server holds are bounded; beyond the bound the one idle longest is closed for
// the newcomer, instead of the newcomer waiting.
TEST(ServerConnectionLimits, BeyondTheConnectionBoundTheLongestIdleGivesWay)
{
    zd::server::ConnectionLimits limits = patientLimits();
    limits.maxConnections = 8;
    InProcessServer server(limits);
    // Each has had a request answered, one after the other: they have idled for different times.
    auto idle = answeredConnections(server.port(), limits.maxConnections);
    expectANewcomerAnswered(server.port());
    EXPECT_TRUE(idle.front()->closedWithin(10s)) << "the longest idle connection was kept";
    idle.back()->send(meRequest);
    EXPECT_TRUE(idle.back()->readReply()) << "a newer idle connection was closed";
}

namespace {

std::string bodyHead(const std::string& requestLine, std::size_t length, const std::string& more = {})
{
    return requestLine + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + more
        + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string loginHead(std::size_t length, const std::string& more = {})
{
    return bodyHead("POST /auth/login", length, more);
}

const std::string expectContinue = "Expect: 100-continue\r\n";

// A connection whose request's head the server has read: its "100 Continue" has come.
std::unique_ptr<RawConnection> startedUpload(quint16 port, std::size_t length, const std::string& requestLine = "POST /auth/login",
                                             const std::string& more = {})
{
    auto connection = std::make_unique<RawConnection>(port);
    connection->send(bodyHead(requestLine, length, more + expectContinue));
    const auto interim = connection->readReply();
    EXPECT_TRUE(interim && interim->status == 100) << "no 100 Continue";
    return connection;
}

} // namespace

// Clients that each declared a large body and sent a byte now and then filled the connection bound
// for good: a connection in the middle of a body was never chosen to give way, and every newcomer
// was closed. Now the one furthest behind its pace gives way, whatever it is doing, and a client
// that keeps its pace keeps its place.
TEST(ServerConnectionLimits, AtTheBoundTheConnectionFurthestBehindItsPaceGivesWay)
{
    zd::server::ConnectionLimits limits = patientLimits();
    limits.maxConnections = 8;
    // Only the pace of a declared length counts here: 500 bytes within the read time.
    limits.minimumRate = 1;
    const std::size_t length = 500;

    {
        SCOPED_TRACE("every connection is in the middle of a body");
        InProcessServer server(limits);
        std::vector<std::unique_ptr<RawConnection>> uploads;
        for (std::size_t i = 0; i < limits.maxConnections; ++i)
            uploads.push_back(startedUpload(server.port(), length));
        expectANewcomerAnswered(server.port());
        EXPECT_TRUE(uploads.front()->closedWithin(10s)) << "the upload furthest behind was kept";
        uploads.back()->send(std::string(length, ' '));
        const auto reply = uploads.back()->readReply();
        ASSERT_TRUE(reply) << "an upload that had come later was closed";
        EXPECT_EQ(reply->status, 400);
    }
    {
        SCOPED_TRACE("the oldest connection uploads at its pace");
        InProcessServer server(limits);
        auto upload = startedUpload(server.port(), length);
        upload->send(std::string(length - 1, ' '));
        // Each has had a request answered after the upload began: they idle, behind any pace.
        auto idle = answeredConnections(server.port(), limits.maxConnections - 1);
        expectANewcomerAnswered(server.port());
        EXPECT_TRUE(idle.front()->closedWithin(10s)) << "the connection idle longest was kept";
        upload->send(" ");
        const auto reply = upload->readReply();
        ASSERT_TRUE(reply) << "the upload keeping its pace was closed";
        EXPECT_EQ(reply->status, 400);
    }
}

// A route's own bound on its body used to apply only once the whole body had been read, up to the
// transport's 64 MiB: sixty clients each sending a sign-in of 64 MiB took the server to 3 GB. The
// bound now holds as soon as the head has come, before "100 Continue" is sent.
TEST(ServerConnectionLimits, ARoutesBoundOnItsBodyHoldsAsSoonAsItsHeadHasCome)
{
    InProcessServer server(patientLimits());
    struct Case {
        const char* label;
        std::string head;
        const char* error;
    };
    const std::vector<Case> cases {
        { "a sign-in over 8 KiB", loginHead(8 * 1024 + 1, expectContinue), "Слишком большой запрос" },
        { "a registration over 64 KiB", bodyHead("POST /auth/register", 64 * 1024 + 1, expectContinue),
          "Слишком большой запрос" },
        // "100 Continue" used to come first for a length past the largest bound of all.
        { "a body just over the largest bound", bodyHead("POST /auth/login", 64 * 1024 * 1024 + 1, expectContinue),
          "Слишком большой запрос" },
        { "a body far over the largest bound", bodyHead("PUT /workspace", 70'000'000, expectContinue),
          "Слишком большой запрос" },
        { "an upload over 10 MiB",
          "POST /media/upload?name=a.mp3&purpose=attachment HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
              + expectContinue + "Content-Length: 10485761\r\n\r\n",
          "Файл больше 10 МБ" },
        { "a workspace over 48 MiB",
          "PUT /workspace HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + expectContinue
              + "Content-Length: " + std::to_string(48 * 1024 * 1024 + 1) + "\r\n\r\n",
          "Слишком большой запрос" },
        { "an unknown path", "POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(1024 * 1024 + 1) + "\r\n\r\n",
          "Слишком большой запрос" },
        { "a form over 8 KiB",
          "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 9000\r\n\r\n",
          "Слишком большой запрос" },
        { "a chunk past the sign-in's bound",
          "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n" + expectContinue + "\r\n100001\r\n",
          "Слишком большой запрос" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawConnection connection(server.port());
        connection.send(c.head);
        const auto reply = connection.readReply();
        ASSERT_TRUE(reply) << "the body was waited for";
        EXPECT_EQ(reply->status, 413) << "no 100 Continue before the refusal";
        EXPECT_EQ(reply->error(), c.error);
        EXPECT_EQ(reply->header("Connection"), "close");
    }

    SCOPED_TRACE("a body within its route's bound");
    RawConnection connection(server.port());
    const std::string body = R"({"email":"nobody@example.com","password":"0123456789"})";
    connection.send(loginHead(body.size(), expectContinue));
    const auto interim = connection.readReply();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    connection.send(body);
    const auto reply = connection.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
}

namespace {

// The requests the server has logged for a method and path so far.
int loggedRequests(quint16 port, const std::string& method, const std::string& path)
{
    RawConnection connection(port);
    connection.send("GET /__test/requests HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto reply = connection.readReply();
    if (!reply)
        return -1;
    int count = 0;
    for (const auto& entry : nlohmann::json::parse(reply->body, nullptr, false))
        count += entry.value("method", "") == method && entry.value("path", "") == path ? 1 : 0;
    return count;
}

RawReply postJson(quint16 port, const std::string& path, const nlohmann::json& body)
{
    RawConnection connection(port);
    const std::string text = body.dump();
    connection.send("POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
                    + "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
    return connection.readReply().value_or(RawReply {});
}

} // namespace

// Bodies in flight had no bound together: sixty sign-ins of 64 MiB each took 3 GB. They now share a
// budget: a body that would pass it takes the place of bodies that lag behind their pace, and is
// refused with 503 and Retry-After when those in it keep theirs (or are being answered).
TEST(ServerConnectionLimits, BodiesInFlightShareABudget)
{
    const std::size_t mebibyte = 1024 * 1024;
    const std::string post = "POST /community/feed";
    zd::server::ConnectionLimits limits = patientLimits();
    limits.workers = 8;
    // Three posts of 1 MiB with the documents parsed from them, and room for small bodies besides;
    // every one of them a stranger's.
    limits.memoryBudget = (3 * mebibyte + 64 * 1024) * zd::server::jsonHeldPerByte;
    limits.strangersMemoryBudget = limits.memoryBudget;
    InProcessServer server(limits, true);
    const std::string body = nlohmann::json { { "text", "a" }, { "pad", std::string(mebibyte - 21, 'p') } }.dump();
    ASSERT_EQ(body.size(), mebibyte);

    // Three whole posts held while they are answered fill the budget.
    ASSERT_EQ(postJson(server.port(), "/__test/script",
                       { { "method", "POST" }, { "path", "/community/feed" }, { "status", 200 }, { "body", "{}" }, { "times", 3 },
                         { "hold", "answering" } })
                  .status,
              200);
    std::vector<std::unique_ptr<RawConnection>> answered;
    for (int i = 0; i < 3; ++i) {
        answered.push_back(std::make_unique<RawConnection>(server.port()));
        answered.back()->send(bodyHead(post, body.size()) + body);
    }
    for (int polls = 0; loggedRequests(server.port(), "POST", "/community/feed") < 3 && polls < 600; ++polls)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(loggedRequests(server.port(), "POST", "/community/feed"), 3);

    RawConnection refused(server.port());
    refused.send(bodyHead(post, mebibyte, expectContinue));
    const auto busy = refused.readReply();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->error(), "Сервер занят. Повторите запрос через несколько секунд");
    EXPECT_EQ(busy->header("Retry-After"), "5");

    ASSERT_EQ(postJson(server.port(), "/__test/release", { { "hold", "answering" } }).status, 200);
    for (auto& connection : answered) {
        const auto reply = connection->readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }

    // Three bodies begun and stalled fill it again; a new one takes the place of the one furthest
    // behind, which is refused as the server being busy.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 3; ++i)
        stalled.push_back(startedUpload(server.port(), mebibyte, post));
    auto newcomer = startedUpload(server.port(), mebibyte, post);
    const auto gaveWay = stalled.front()->readReply();
    ASSERT_TRUE(gaveWay) << "the body furthest behind was closed without a reply";
    EXPECT_EQ(gaveWay->status, 503);
    EXPECT_EQ(gaveWay->header("Retry-After"), "5");
    EXPECT_TRUE(stalled.front()->closedWithin(10s)) << "the body furthest behind kept its place";
    newcomer->send(body);
    const auto reply = newcomer->readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
}

// A body refused while it was still coming used to be read to its end within the read time: eight
// chunked uploads of 500 MB kept the reading thread busy for half a minute each. What still comes
// of a body past the largest bound (or of no declared length) is now dropped up to 16 MiB only,
// and then the connection ends.
TEST(ServerConnectionLimits, ARefusedBodyIsDrainedOnlyBriefly)
{
    InProcessServer server(patientLimits());
    RawConnection connection(server.port());
    connection.send(loginHead(100 * 1024 * 1024));
    const auto reply = connection.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    const std::size_t sent = connection.sendUntilRefused(512 * 1024 * 1024);
    EXPECT_LT(sent, 128u * 1024 * 1024) << "the refused body was read on";
}

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// A request over a connection of its own; a body goes with its type and length.
RawReply requestOver(quint16 port, const std::string& method, const std::string& target, const std::string& token = {},
                     const std::string& body = {}, const std::string& type = "application/json")
{
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!token.empty())
        head += "Authorization: Bearer " + token + "\r\n";
    if (method != "GET")
        head += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    RawConnection connection(port);
    connection.send(head + "\r\n" + body);
    return connection.readReply(60s).value_or(RawReply {});
}

nlohmann::json parsedBody(const RawReply& reply)
{
    return nlohmann::json::parse(reply.body, nullptr, false);
}

struct Member {
    std::string token;
    std::string id;
};

Member registerMember(quint16 port, const std::string& email)
{
    EXPECT_EQ(requestOver(port, "POST", "/auth/registration-code", {}, nlohmann::json { { "email", email } }.dump()).status, 200);
    const nlohmann::json outbox = parsedBody(requestOver(port, "GET", "/__test/outbox?email=" + email));
    const std::string code = outbox.is_object() ? outbox.value("code", "") : "";
    const nlohmann::json registered = parsedBody(requestOver(port, "POST", "/auth/register", {}, registrationBody(email, code).dump()));
    if (!registered.is_object() || !registered.contains("token")) {
        ADD_FAILURE() << "the registration was refused";
        return {};
    }
    return { registered["token"].get<std::string>(), registered["user"].value("id", "") };
}

std::string randomBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

RawReply getRaw(quint16 port, const std::string& target)
{
    RawConnection connection(port);
    connection.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return connection.readReply().value_or(RawReply {});
}

// A member registered with the code the hooks' outbox holds; the session's token.
std::string registeredMember(quint16 port, const std::string& email)
{
    EXPECT_EQ(postJson(port, "/auth/registration-code", { { "email", email } }).status, 200);
    const std::string code = nlohmann::json::parse(getRaw(port, "/__test/outbox?email=" + email).body, nullptr, false)
                                 .value("code", "");
    const RawReply reply = postJson(port, "/auth/register", registrationBody(email, code));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return nlohmann::json::parse(reply.body, nullptr, false).value("token", "");
}

std::string bearer(const std::string& token)
{
    return "Authorization: Bearer " + token + "\r\n";
}

// A first workspace upload of `size` bytes.
std::string workspaceBody(std::size_t size)
{
    const std::string start = R"({"version":0,"data":{"contacts":[],"tasks":[],"note":")";
    const std::string end = R"("}})";
    return start + std::string(size - start.size() - end.size(), 'n') + end;
}

std::string workspacePut(const std::string& token, const std::string& body, const std::string& more = {})
{
    return bodyHead("PUT /workspace", body.size(), bearer(token) + more) + body;
}

} // namespace

// A worker used to send its reply itself and wait while the client took it: strangers who fetched
// a member's 10 MiB photo and read it slowly held every worker for minutes, and the member's own
// requests timed out. A worker now hands its reply to the thread that waits for every client, which
// sends it as the client takes it; a client that does not read costs a socket and a bounded buffer.
TEST(ServerConnectionLimits, ClientsThatDoNotTakeTheirRepliesHoldNoWorker)
{
    const zd::server::ConnectionLimits limits = patientLimits();
    InProcessServer server(limits, true);
    const quint16 port = server.port();
    const Member member = registerMember(port, "member@example.com");
    ASSERT_FALSE(member.token.empty());
    const std::size_t readers = limits.workers * 4;

    // Any bytes named as a picture pass for a photo.
    const std::string photo = randomBytes(10 * mebibyte);
    const nlohmann::json uploaded = parsedBody(
        requestOver(port, "POST", "/media/upload?name=me.png&purpose=avatar", member.token, photo, "application/octet-stream"));
    ASSERT_TRUE(uploaded.is_object() && uploaded.contains("id"));
    ASSERT_EQ(requestOver(port, "PUT", "/me/avatar", member.token, nlohmann::json { { "id", uploaded["id"] } }.dump()).status, 200);
    const nlohmann::json workspace { { "contacts", nlohmann::json::array() },
                                     { "tasks", nlohmann::json::array() },
                                     { "schemaVersion", 2 },
                                     { "notes", std::string(4 * mebibyte, 'n') } };
    ASSERT_EQ(requestOver(port, "PUT", "/workspace", member.token, nlohmann::json { { "version", 0 }, { "data", workspace } }.dump())
                  .status,
              200);
    const std::string memoryReply(4 * mebibyte, 'r');
    ASSERT_EQ(requestOver(port, "POST", "/__test/script", {},
                          nlohmann::json { { "method", "GET" },
                                           { "path", "/releases/latest" },
                                           { "status", 200 },
                                           { "body", memoryReply },
                                           { "times", readers + 1 } }
                              .dump())
                  .status,
              200);

    struct Case {
        const char* label;
        std::string request;
        std::function<void(const std::string& body)> checkBody;
    };
    const std::string authorization = "Authorization: Bearer " + member.token + "\r\n";
    const Case cases[] = {
        { "a photo fetched from a file by strangers", "GET /public/avatar/" + member.id + " HTTP/1.1\r\nHost: x\r\n\r\n",
          [&](const std::string& body) { EXPECT_TRUE(body == photo) << "the photo came changed"; } },
        { "a workspace sent from its shared copy", "GET /workspace HTTP/1.1\r\nHost: x\r\n" + authorization + "\r\n",
          [&](const std::string& body) {
              const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
              EXPECT_TRUE(reply.is_object() && reply.value("data", nlohmann::json()) == workspace) << "the workspace came changed";
          } },
        { "a reply made in memory", "GET /releases/latest HTTP/1.1\r\nHost: x\r\n\r\n",
          [&](const std::string& body) { EXPECT_TRUE(body == memoryReply) << "the reply came changed"; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Four times as many clients as workers ask, take the reply's head and read no further.
        std::vector<std::unique_ptr<RawConnection>> stalled;
        for (std::size_t i = 0; i < readers; ++i) {
            stalled.push_back(std::make_unique<RawConnection>(port));
            stalled.back()->send(c.request);
        }
        for (std::size_t i = 0; i < readers; ++i) {
            const auto head = stalled[i]->readHead();
            ASSERT_TRUE(head) << "client " << i << " was left waiting behind those that do not read";
            EXPECT_EQ(head->status, 200);
        }

        // Meanwhile the member is answered at once, and another client takes the whole reply.
        RawConnection reader(port);
        reader.send(c.request);
        RawConnection newcomer(port);
        newcomer.send("GET /me HTTP/1.1\r\nHost: x\r\n" + authorization + "\r\n");
        const auto me = newcomer.readReply(20s);
        ASSERT_TRUE(me) << "the member was left waiting";
        EXPECT_EQ(me->status, 200);
        const auto whole = reader.readReply(60s);
        ASSERT_TRUE(whole) << "the reply did not come whole";
        EXPECT_EQ(whole->status, 200);
        c.checkBody(whole->body);
        // Its connection goes on with the next request.
        reader.send("GET /me HTTP/1.1\r\nHost: x\r\n" + authorization + "\r\n");
        const auto next = reader.readReply();
        ASSERT_TRUE(next) << "the connection ended after the reply";
        EXPECT_EQ(next->status, 200);
    }
}

// However long a reply takes, a client that takes none of it for the silence loses it.
TEST(ServerConnectionLimits, AReplyItsClientStopsTakingIsAbandonedAfterTheSilence)
{
    zd::server::ConnectionLimits limits = patientLimits();
    limits.silence = 1s;
    InProcessServer server(limits, true);
    ASSERT_EQ(requestOver(server.port(), "POST", "/__test/script", {},
                          nlohmann::json { { "method", "GET" },
                                           { "path", "/releases/latest" },
                                           { "status", 200 },
                                           { "body", std::string(4 * mebibyte, 'r') } }
                              .dump())
                  .status,
              200);
    RawConnection connection(server.port());
    connection.send("GET /releases/latest HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(connection.readReply()) << "the reply waited for its client";
}

// Strangers could hold the whole budget: connections each declaring a sign-in of 1 MiB, sending all
// but a few bytes of it and so keeping ahead of its pace, had members' uploads refused with 503 for
// as long as they kept on. A sign-in now takes 8 KiB at most, bodies without a session share a
// small part of the budget, and each member's bodies a part of their own, so that neither the
// strangers nor one member can keep another member's upload out.
TEST(ServerConnectionLimits, NoStrangerAndNoOneMemberKeepsAnotherMembersUploadOut)
{
    const std::size_t mebibyte = 1024 * 1024;
    InProcessServer server(budgetedLimits(12 * mebibyte), true);
    const std::string member = registeredMember(server.port(), "member@example.com");
    const std::string greedy = registeredMember(server.port(), "greedy@example.com");
    ASSERT_FALSE(member.empty());
    ASSERT_FALSE(greedy.empty());

    // Strangers declare the largest sign-ins they can, and more than the old budget held, and send
    // all of them but a few bytes.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (const std::size_t length : { mebibyte, std::size_t(8 * 1024) }) {
        for (int i = 0; i < 16; ++i) {
            held.push_back(std::make_unique<RawConnection>(server.port()));
            held.back()->send(loginHead(length) + std::string(length - 8, ' '));
        }
    }
    // One member starts more workspace uploads than the budget holds, each a few bytes short.
    const std::string large = workspacePut(greedy, workspaceBody(mebibyte));
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port()));
        held.back()->send(std::string_view(large).substr(0, large.size() - 8));
    }

    RawConnection media(server.port());
    media.send("POST /media/upload?name=beat.mp3&purpose=attachment HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
               + bearer(member) + "Content-Type: application/octet-stream\r\nContent-Length: 200000\r\n\r\n"
               + std::string(200'000, 'b'));
    const auto uploaded = media.readReply();
    ASSERT_TRUE(uploaded) << "the member's file was left waiting";
    EXPECT_EQ(uploaded->status, 200) << uploaded->error();
    RawConnection put(server.port());
    put.send(workspacePut(member, workspaceBody(200'000), "Connection: close\r\n"));
    const auto stored = put.readReply();
    ASSERT_TRUE(stored) << "the member's upload was left waiting";
    EXPECT_EQ(stored->status, 200) << stored->error();

    // A stranger signing in is still answered: the stalled sign-ins have fallen behind their pace.
    const RawReply signIn = postJson(server.port(), "/auth/login", { { "email", "member@example.com" }, { "password", "wrong-password" } });
    EXPECT_EQ(signIn.status, 401) << signIn.error();
}

// The budget counted the bytes a body declared, not the memory its handling took: one member's six
// workspace uploads of 48 MiB took the server to 770 MB, six members' at once to 514 MB. A body now
// counts with what its route holds beside it until its request has been answered (an upload: its
// stored copy and the row SQLite builds from it), so uploads the memory cannot take together are
// refused with 503 and Retry-After, and go through once the others are done.
TEST(ServerConnectionLimits, ABodyCountsWithWhatItsHandlingHolds)
{
    const std::size_t mebibyte = 1024 * 1024;
    // Room for the handling of one upload of 1 MiB, though for the bytes of four.
    InProcessServer server(budgetedLimits(5 * mebibyte), true);
    const std::string first = registeredMember(server.port(), "first@example.com");
    const std::string second = registeredMember(server.port(), "second@example.com");
    const std::string upload = workspaceBody(mebibyte);

    ASSERT_EQ(postJson(server.port(), "/__test/pause", { { "at", "workspace-write" }, { "hold", "writing" } }).status, 200);
    RawConnection writing(server.port());
    writing.send(workspacePut(first, upload));
    const auto waiting = [&] {
        return nlohmann::json::parse(getRaw(server.port(), "/__test/pause?at=workspace-write").body, nullptr, false)
            .value("waiting", false);
    };
    for (int polls = 0; !waiting() && polls < 600; ++polls)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(waiting()) << "the first upload never reached its write";

    RawConnection refused(server.port());
    refused.send(bodyHead("PUT /workspace", upload.size(), bearer(second) + expectContinue));
    const auto busy = refused.readReply();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503) << "the second upload was let in beside the first";
    EXPECT_EQ(busy->header("Retry-After"), "5");

    ASSERT_EQ(postJson(server.port(), "/__test/release", { { "hold", "writing" } }).status, 200);
    const auto written = writing.readReply();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 200);
    RawConnection retried(server.port());
    retried.send(workspacePut(second, upload));
    const auto stored = retried.readReply();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200) << stored->error();
}

// At the connection bound a head counted as far ahead of its pace as its bytes made it: strangers
// each sending 56 KiB of a head they never finished stood seven seconds ahead, and a member's
// upload keeping its pace was closed for them. A body on its pace now never gives way to a
// connection still sending its head; the heads give way to each other.
TEST(ServerConnectionLimits, ABodyOnItsPaceNeverGivesWayToHeads)
{
    zd::server::ConnectionLimits limits = patientLimits();
    limits.maxConnections = 8;
    // Heads are paced at 1 KiB a second: 56 KiB of one stands 56 s ahead, while the upload below,
    // half sent, stands 30 s ahead of its own pace.
    limits.minimumRate = 1024;
    limits.strangersMemoryBudget = limits.memoryBudget;
    InProcessServer server(limits);
    const std::size_t length = 600 * 1024;
    auto upload = startedUpload(server.port(), length, "POST /community/feed");
    upload->send(std::string(length / 2, ' '));

    std::string head = "GET /me HTTP/1.1\r\nHost: x\r\n";
    while (head.size() < 56 * 1024)
        head += "X-Pad: " + std::string(8000, 'p') + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> heads;
    for (std::size_t i = 0; i < 2 * limits.maxConnections; ++i) {
        heads.push_back(std::make_unique<RawConnection>(server.port()));
        heads.back()->send(head);
        // Read before the next one comes: a head the server has not read yet stands nowhere ahead.
        std::this_thread::sleep_for(50ms);
    }
    upload->send(std::string(length - length / 2, ' '));
    const auto reply = upload->readReply();
    ASSERT_TRUE(reply) << "the upload keeping its pace was closed for the heads";
    EXPECT_EQ(reply->status, 401);
    EXPECT_TRUE(heads.front()->closedWithin(10s)) << "the heads never gave way to each other";
}

namespace {

// A sign-in's body as the sign-in screen sends it.
std::string signInBody(const std::string& email)
{
    return nlohmann::json { { "email", email }, { "password", password } }.dump();
}

// The next reply on a connection, however long a loaded machine takes; none when the connection
// ends first.
std::optional<RawReply> awaitReply(RawConnection& connection)
{
    return connection.readReply(60s);
}

} // namespace

// A body whose head had come and whose bytes had not counted as behind its pace at once: strangers'
// sign-ins filling their part of the budget had a member's sign-in, sent as a head and then a body
// as many clients send them, closed without a reply for the next stranger's. A request's pace is
// now judged only once it has had time to keep it.
TEST(ServerConnectionLimits, ASignInIsNotBehindItsPaceBeforeItHasHadTimeToKeepIt)
{
    zd::server::ConnectionLimits limits = budgetedLimits(64 * mebibyte);
    // Bodies of a declared length are paced by it alone: the strangers' nearly whole sign-ins
    // stand a minute ahead of theirs.
    limits.minimumRate = 1;
    // Longer than this test takes on any machine: no request in it has had time to fall behind.
    limits.paceGrace = 60s;
    InProcessServer server(limits, true);
    ASSERT_FALSE(registeredMember(server.port(), "member@example.com").empty());

    // Seven strangers' sign-ins of 8 KiB, each held with what its parsed document would take,
    // nearly fill the strangers' mebibyte.
    const std::size_t signIn = 8 * 1024;
    std::vector<std::unique_ptr<RawConnection>> strangers;
    for (int i = 0; i < 7; ++i) {
        strangers.push_back(std::make_unique<RawConnection>(server.port()));
        strangers.back()->send(loginHead(signIn) + std::string(signIn - 8, ' '));
    }
    const std::string body = signInBody("member@example.com");
    RawConnection member(server.port());
    member.send(loginHead(body.size(), expectContinue));
    const auto interim = awaitReply(member);
    ASSERT_TRUE(interim);
    ASSERT_EQ(interim->status, 100) << "the member's sign-in found no room";

    // The next stranger finds no room: none of the bodies has fallen behind its pace.
    RawConnection late(server.port());
    late.send(loginHead(signIn) + std::string(signIn - 8, ' '));
    const auto busy = awaitReply(late);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);

    member.send(body);
    const auto reply = awaitReply(member);
    ASSERT_TRUE(reply) << "the member's sign-in was closed for a stranger's";
    EXPECT_EQ(reply->status, 200) << reply->error();
}

// The read time counted what the server had read: with the reading thread busy elsewhere, an upload
// whose client had sent it all in time was refused with 408. It now counts what the client sent.
TEST(ServerConnectionLimits, AnUploadOnItsPaceLandsWhileTheReadingThreadIsBehind)
{
    zd::server::ConnectionLimits limits = patientLimits();
    limits.requestReadTime = 1s;
    InProcessServer server(limits, true);
    const std::string token = registeredMember(server.port(), "member@example.com");
    const std::string file(8 * mebibyte, 'b');
    RawConnection upload(server.port());
    upload.send("POST /media/upload?name=beat.mp3&purpose=attachment HTTP/1.1\r\nHost: x\r\n" + bearer(token)
                + "Content-Type: application/octet-stream\r\n" + expectContinue + "Content-Length: " + std::to_string(file.size())
                + "\r\n\r\n");
    const auto interim = awaitReply(upload);
    ASSERT_TRUE(interim);
    ASSERT_EQ(interim->status, 100);

    // The reading thread stops at the next body's head for twice the read time; meanwhile the
    // upload is sent whole, and the kernel holds what the thread has not read.
    ASSERT_EQ(postJson(server.port(), "/__test/pause", { { "at", "request-head" }, { "ms", 2000 } }).status, 200);
    RawConnection other(server.port());
    other.send(loginHead(signInBody("other@example.com").size()));
    std::thread sender([&] { upload.send(file); });
    const auto reply = awaitReply(upload);
    sender.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->error();
}

namespace {

// The first upload of a workspace, or the one after `version`, of about `size` bytes.
std::string workspaceAfter(long long version, std::size_t size, char fill)
{
    const std::string start = R"({"version":)" + std::to_string(version) + R"(,"data":{"contacts":[],"tasks":[],"note":")";
    const std::string end = R"("}})";
    return start + std::string(size - start.size() - end.size(), fill) + end;
}

} // namespace

// Nothing bounded what replies in flight held: readers that stopped taking each old version of a
// 40 MB workspace kept all twenty alive (895 MB), and a thousand unread requests for a long feed
// held 353 MB. Replies now take their share of the memory budget, each member's within the
// member's part, and when it is full the replies furthest behind their pace give way to his newest
// request.
TEST(ServerConnectionLimits, AMembersStalledReadersGiveWayToHisNewestRequests)
{
    zd::server::ConnectionLimits limits = budgetedLimits(64 * mebibyte);
    limits.memberMemoryBudget = 12 * mebibyte;
    // A reply whose client has stopped taking it falls behind its pace at once.
    limits.minimumRate = mebibyte;
    InProcessServer server(limits, true);
    const std::string token = registeredMember(server.port(), "member@example.com");
    const std::size_t size = 2 * mebibyte;

    struct Case {
        const char* label;
        std::function<void(int)> before;  // what changes before each request
        std::string request;
        int requests;                     // more than the member's part holds
    };
    const std::vector<Case> cases {
        { "each version of a workspace",
          [&](int version) {
              RawConnection put(server.port());
              put.send(workspacePut(token, workspaceAfter(version, size, static_cast<char>('a' + version))));
              const auto stored = awaitReply(put);
              ASSERT_TRUE(stored);
              ASSERT_EQ(stored->status, 200) << stored->error();
          },
          "GET /workspace HTTP/1.1\r\nHost: x\r\n" + bearer(token) + "\r\n", 8 },
        { "a long feed",
          [&](int version) {
              if (version > 0)
                  return;
              // Two hundred posts of 4,000 letters: a reply of more than a megabyte and a half.
              std::string text;
              for (int i = 0; i < 4000; ++i)
                  text += "я";
              for (int i = 0; i < 200; ++i)
                  ASSERT_EQ(requestOver(server.port(), "POST", "/community/feed", token,
                                        nlohmann::json { { "kind", "forum" }, { "text", text } }.dump())
                                .status,
                            200);
          },
          "GET /community/feed?kind=forum HTTP/1.1\r\nHost: x\r\n" + bearer(token) + "\r\n", 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::unique_ptr<RawConnection>> stalled;
        for (int version = 0; version < c.requests; ++version) {
            c.before(version);
            stalled.push_back(std::make_unique<RawConnection>(server.port()));
            stalled.back()->send(c.request);
            const auto head = stalled.back()->readHead(60s);
            ASSERT_TRUE(head) << "request " << version << " was left waiting";
            ASSERT_EQ(head->status, 200) << "request " << version;
        }
        EXPECT_TRUE(stalled.front()->closedWithin(10s)) << "the reader furthest behind kept what it held";
        // The member's next request is answered whole.
        RawConnection reader(server.port());
        reader.send(c.request);
        const auto whole = awaitReply(reader);
        ASSERT_TRUE(whole) << "the member's newest request found no room";
        EXPECT_EQ(whole->status, 200);
        EXPECT_TRUE(nlohmann::json::parse(whole->body, nullptr, false).is_object()) << "the reply came cut short";
    }
}

namespace {

// Holds the server's thread that reads requests and sends replies at a moment it names
// (ConnectionLimits::testStall), as a busy machine holds it elsewhere, while the test's clients send.
class ReadingThreadGate {
public:
    // Set into the limits before the server starts; the gate outlives the server.
    std::function<void(std::string_view)> hook()
    {
        return [this](std::string_view moment) { holdAt(moment); };
    }
    // The next time the thread reaches `moment` with `when` true it waits there until release(),
    // a minute at most.
    void arm(std::string moment, std::function<bool()> when = [] { return true; })
    {
        std::lock_guard lock(mutex_);
        armed_ = std::move(moment);
        when_ = std::move(when);
        released_ = false;
    }
    bool awaitHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [this] { return holding_; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            armed_.clear();
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    void holdAt(std::string_view moment)
    {
        std::unique_lock lock(mutex_);
        if (armed_.empty() || moment != armed_ || !when_())
            return;
        armed_.clear();
        holding_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 60s, [this] { return released_; });
        holding_ = false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string armed_;
    std::function<bool()> when_;
    bool holding_ = false;
    bool released_ = false;
};

// Chunks of a mebibyte at most, the last chunk, and no trailers.
std::string chunkedBody(std::string_view body)
{
    constexpr std::size_t chunk = 1024 * 1024;
    std::string framed;
    framed.reserve(body.size() + body.size() / chunk * 16 + 32);
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::string_view piece = body.substr(at, chunk);
        char size[24];
        const int length = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        framed.append(size, static_cast<std::size_t>(length)).append(piece).append("\r\n");
    }
    return framed + "0\r\n\r\n";
}

} // namespace

// A chunked workspace upload past 32 MiB was refused with 503 on every retry: the budget counted
// the body's buffer, which doubled to 64 MiB, three times over. The same bytes with a length were
// stored. A body's buffer now grows no further than its bound, and the bound holds alike however the
// body is framed; a client that sends the body whole before it reads reads the refusal.
TEST(ServerConnectionLimits, AWorkspacesBoundHoldsHoweverItsBodyIsFramed)
{
    zd::server::ConnectionLimits limits;
    limits.workers = 8;
    InProcessServer server(limits, true);
    const std::string token = registeredMember(server.port(), "member@example.com");
    ASSERT_FALSE(token.empty());
    // The whole request goes before its reply is read, as the application sends it.
    const auto exchange = [&](bool chunked, const std::string& body) {
        const std::string head = "PUT /workspace HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + bearer(token);
        RawConnection connection(server.port());
        EXPECT_TRUE(connection.send(chunked ? head + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(body)
                                            : head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
            << "the connection ended before the body was sent";
        // Storing 48 MiB takes a minute under the sanitizers on a busy machine.
        return connection.readReply(180s);
    };

    // What the transport takes: a scripted reply stands in for storing each body it lets through,
    // the bound and the budget being the route's.
    struct Case {
        const char* label;
        std::size_t size;
        int status;
    };
    const Case cases[] = {
        { "past 32 MiB, where a buffer left to double takes 64", 33 * mebibyte, 200 },
        { "the bound", 48 * mebibyte, 200 },
        { "a byte past the bound", 48 * mebibyte + 1, 413 },
    };
    ASSERT_EQ(postJson(server.port(), "/__test/script",
                       { { "method", "PUT" }, { "path", "/workspace" }, { "status", 200 }, { "body", "{}" }, { "times", 4 } })
                  .status,
              200);
    for (const bool chunked : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(chunked ? "chunked, " : "with its length, ") + c.label);
            const std::string body = workspaceAfter(0, c.size, 'w');
            ASSERT_EQ(body.size(), c.size);
            const auto reply = exchange(chunked, body);
            ASSERT_TRUE(reply) << "no reply";
            EXPECT_EQ(reply->status, c.status) << reply->error();
            if (c.status == 413) {
                EXPECT_EQ(reply->error(), "Слишком большой запрос");
            }
            if (reply->status != 200)
                continue;
            const nlohmann::json logged = nlohmann::json::parse(getRaw(server.port(), "/__test/requests").body, nullptr, false);
            ASSERT_TRUE(logged.is_array() && !logged.empty());
            EXPECT_EQ(logged.back().value("bodySize", std::size_t(0)), c.size) << "the body did not come whole";
        }
    }

    // The case as it was met, stored.
    const auto stored = exchange(true, workspaceAfter(0, 33 * mebibyte, 's'));
    ASSERT_TRUE(stored) << "no reply";
    EXPECT_EQ(stored->status, 200) << stored->error();
    EXPECT_EQ(nlohmann::json::parse(stored->body, nullptr, false).value("version", 0), 1);
}

// A refused body used to be drained for 2 s only, and then the connection ended: a client that
// reads its reply only once it has sent its request whole (as the application's network library
// does) got its upload of a byte over 10 MiB cut with a reset, and no reply (status 0), whenever
// the machine was slow enough to take 2 s over the upload. What is left of a body of a declared
// length is now drained within the time the request had, and its client reads the refusal.
TEST(ServerConnectionLimits, AClientThatSendsItsBodyWholeBeforeItReadsReadsTheRefusal)
{
    zd::server::ConnectionLimits limits = patientLimits();
    limits.lingerTime = 200ms;
    limits.strangersMemoryBudget = 8 * mebibyte;
    InProcessServer server(limits, true);
    const auto upload = [](std::size_t size) {
        return "POST /media/upload?name=beat.wav&purpose=attachment HTTP/1.1\r\nHost: x\r\n"
               "Content-Type: application/octet-stream\r\nContent-Length: "
            + std::to_string(size) + "\r\n\r\n";
    };
    struct Case {
        const char* label;
        std::size_t size;  // more than the sockets' buffers hold, so that a send on a closed connection fails
        int status;
        const char* error;
    };
    const Case cases[] = {
        { "an upload a byte over its bound", 10 * mebibyte + 1, 413, "Файл больше 10 МБ" },
        { "a stranger's upload past the strangers' part of the budget", 10 * mebibyte, 503,
          "Сервер занят. Повторите запрос через несколько секунд" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.send(upload(c.size)));
        // The refusal has gone out and the drain begun; the body comes later than its old grace.
        ASSERT_TRUE(connection.awaitBytes());
        std::this_thread::sleep_for(limits.lingerTime * 2);
        EXPECT_TRUE(connection.send(std::string(c.size, 'b'))) << "the connection ended before the body was sent";
        const auto reply = connection.readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->error(), c.error);
        EXPECT_TRUE(connection.closedWithin(10s)) << "the connection outlived its body";
    }
}

// The idle time ended a kept-alive connection whose next request had come within it but waited for
// the reading thread, busy elsewhere: the request went unanswered with its connection, before any
// worker saw it (13 of 468 of a member's requests on a loaded machine). Bytes waiting count as sent
// in time: the request is read and answered.
TEST(ServerConnectionLimits, ARequestThatCameWithinTheIdleTimeIsAnsweredHoweverLateItIsRead)
{
    ReadingThreadGate gate;
    zd::server::ConnectionLimits limits = patientLimits();
    limits.idleTime = 1s;
    limits.testStall = gate.hook();
    InProcessServer server(limits);
    RawConnection connection(server.port());
    // Held once the reply has gone: from then on the connection idles.
    gate.arm("deadlines", [&] { return connection.hasUnreadBytes(); });
    connection.send(meRequest);
    ASSERT_TRUE(gate.awaitHeld());
    ASSERT_TRUE(connection.readReply());
    std::this_thread::sleep_for(limits.idleTime);
    connection.send(meRequest);
    ASSERT_TRUE(connection.awaitDelivered());
    gate.release();
    const auto reply = connection.readReply();
    ASSERT_TRUE(reply) << "the request went unanswered with its connection";
    EXPECT_EQ(reply->status, 401);
}

// At the connection bound the connection idle longest gave way, also when its next request had
// come and waited for the reading thread: it went unanswered. A connection whose bytes wait unread
// is not idle; the next one gives way.
TEST(ServerConnectionLimits, AtTheBoundAConnectionWhoseRequestWaitsUnreadKeepsItsPlace)
{
    ReadingThreadGate gate;
    zd::server::ConnectionLimits limits = patientLimits();
    limits.maxConnections = 3;
    limits.testStall = gate.hook();
    InProcessServer server(limits);
    auto idle = answeredConnections(server.port(), limits.maxConnections);
    gate.arm("giving-way");
    RawConnection newcomer(server.port());
    newcomer.send(meRequest);
    ASSERT_TRUE(gate.awaitHeld());
    idle.front()->send(meRequest);
    ASSERT_TRUE(idle.front()->awaitDelivered());
    gate.release();
    const auto reply = idle.front()->readReply();
    ASSERT_TRUE(reply) << "the request went unanswered with its connection";
    EXPECT_EQ(reply->status, 401);
    EXPECT_TRUE(idle[1]->closedWithin(10s)) << "the next connection idle longest was kept";
    const auto answered = newcomer.readReply();
    ASSERT_TRUE(answered) << "the newcomer was closed";
    EXPECT_EQ(answered->status, 401);
}

// When a body needed room in the budget, a member's upload whose bytes had come but waited for the
// reading thread counted as behind its pace, and was closed without a reply for it. Bytes waiting
// count as sent: the upload keeps its place and lands, and the body that found no room is refused
// with 503, which its client reads.
TEST(ServerConnectionLimits, ABodyWhoseBytesWaitUnreadIsNotBehindItsPace)
{
    ReadingThreadGate gate;
    const std::size_t size = 8 * 1024;
    // Room for one workspace upload of 8 KiB with its handling, not for two.
    zd::server::ConnectionLimits limits = budgetedLimits(5 * size);
    // A body falls behind its pace as soon as its head has come: only what waits unread keeps it on.
    limits.minimumRate = mebibyte;
    limits.testStall = gate.hook();
    InProcessServer server(limits, true);
    const std::string first = registeredMember(server.port(), "first@example.com");
    const std::string second = registeredMember(server.port(), "second@example.com");
    const std::string upload = workspaceBody(size);

    auto landing = startedUpload(server.port(), upload.size(), "PUT /workspace", bearer(first));
    gate.arm("giving-way");
    RawConnection needsRoom(server.port());
    needsRoom.send(bodyHead("PUT /workspace", upload.size(), bearer(second) + expectContinue));
    ASSERT_TRUE(gate.awaitHeld());
    landing->send(upload);
    ASSERT_TRUE(landing->awaitDelivered());
    gate.release();

    const auto busy = needsRoom.readReply();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->header("Retry-After"), "5");
    const auto stored = landing->readReply();
    ASSERT_TRUE(stored) << "the upload was closed for the other body";
    EXPECT_EQ(stored->status, 200) << stored->error();
}
