// The limits on how long and how much one connection holds a worker, with the server in this
// process and its limits shortened so that each shows within a second or two.

#include "Crypto.h"
#include "Server.h"
#include "ServerTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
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
    return limits;
}

class InProcessServer {
public:
    explicit InProcessServer(const zd::server::ConnectionLimits& limits)
    {
        zd::server::crypto::initialize();
        zd::server::ServerOptions options;
        options.port = 0;
        options.dataDir = data_.filePath(QStringLiteral("data")).toStdString();
        options.connections = limits;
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
