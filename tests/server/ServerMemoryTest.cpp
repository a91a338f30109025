// What the server holds while strangers send large heads and members send JSON bodies that build
// large documents, and what it still holds once they have gone.

#include "ServerTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace zd::test;
using namespace zd::test::server;
using namespace std::chrono_literals;

namespace {

constexpr long long megabyte = 1000 * 1000;
// The process under load, and the process a few seconds after its clients have gone.
constexpr long long loadedBound = 500 * megabyte;
constexpr long long settledBound = 100 * megabyte;
constexpr auto settleTime = 10s;

// A GET /studio of a stranger whose head comes near its 64 KiB bound: eight header lines of
// nearly 8 KiB each.
std::string largeHead()
{
    std::string head = "GET /studio HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int line = 0; line < 8; ++line)
        head += "X-Fill-" + std::to_string(line) + ": " + std::string(7900, 'h') + "\r\n";
    return head + "\r\n";
}

// A member's PATCH /me whose body is a megabyte of empty objects: the document built from it is
// many times the size of its text, and the route refuses it only once it has been read.
std::string profileOfEmptyObjects(const std::string& token)
{
    std::string body = R"({"profile":[)";
    while (body.size() < 1024 * 1024 - 16)
        body += "{},";
    body.back() = ']';
    body += "}";
    return "PATCH /me HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: close\r\n"
           "Authorization: Bearer "
        + token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The server writes a line for every request to a pipe this thread's event loop drains.
void drainServerConsole()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The server's resident memory once it has had `settleTime` to give back what it no longer uses.
long long settledResident(const TestServer& server)
{
    const auto deadline = std::chrono::steady_clock::now() + settleTime;
    long long resident = server.residentBytes();
    while (resident >= settledBound && std::chrono::steady_clock::now() < deadline) {
        drainServerConsole();
        std::this_thread::sleep_for(100ms);
        resident = server.residentBytes();
    }
    return resident;
}

void expectBoundsHeld(const TestServer& server)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed memory in quarantine by design.
    (void)server;
#else
    const long long peak = server.peakResidentBytes();
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, loadedBound) << "held at most " << peak / megabyte << " MB under load";
    const long long settled = settledResident(server);
    EXPECT_LT(settled, settledBound) << "still held " << settled / megabyte << " MB after the clients had gone";
#endif
}

} // namespace

// Strangers sending heads near their bound took the server to 500-680 MB, and it kept 500 MB
// after they had gone: the test hooks' log kept 5000 of those heads whole, outside its bound, and
// no head counted in the memory budget. A large head now counts in the strangers' part of it
// (those that find no room are refused with 503), and the log's bound counts heads too.
TEST(ServerMemory, StrangersLargeHeadsLeaveTheServerSmall)
{
    struct Case {
        int connections;
        int rounds;
    };
    const std::string head = largeHead();
    for (const Case& c : { Case { 10, 200 }, Case { 200, 10 }, Case { 500, 4 } }) {
        SCOPED_TRACE(std::to_string(c.connections) + " connections");
        TestServer server;
        const Session member = registerAccount(server, "member@example.com");
        {
            std::vector<std::unique_ptr<RawConnection>> connections(static_cast<std::size_t>(c.connections));
            int served = 0;
            int busy = 0;
            for (int round = 0; round < c.rounds; ++round) {
                std::vector<bool> reused;
                for (auto& connection : connections) {
                    // A connection ends after its hundredth request, and after a refusal.
                    reused.push_back(connection != nullptr);
                    if (!connection)
                        connection = std::make_unique<RawConnection>(server.port());
                    ASSERT_TRUE(connection->send(head));
                }
                for (std::size_t i = 0; i < connections.size(); ++i) {
                    auto& connection = connections[i];
                    auto reply = connection->readReply();
                    // A kept-alive connection ends once it has idled for its idle time: on a loaded
                    // machine reading the other replies takes that long. As any client of HTTP does,
                    // the request goes again on a new connection.
                    if (!reply && reused[i] && connection->endedUnanswered()) {
                        connection = std::make_unique<RawConnection>(server.port());
                        ASSERT_TRUE(connection->send(head));
                        reply = connection->readReply();
                    }
                    ASSERT_TRUE(reply.has_value());
                    served += reply->status == 200;
                    busy += reply->status == 503;
                    if (reply->header("Connection") == "close")
                        connection.reset();
                }
                drainServerConsole();
            }
            EXPECT_EQ(served + busy, c.connections * c.rounds) << "every head is served, or refused as the server being busy";
            EXPECT_GT(served, 0);
        }
        expectBoundsHeld(server);
        EXPECT_EQ(get(server, "/me", member.token).status, 200);
    }
}

// The budget charged a JSON body 18 bytes a byte, while a body of empty objects builds 25 and
// more: three members' megabyte bodies took the server to 650 MB.
TEST(ServerMemory, MembersBodiesOfSmallValuesStayWithinTheBudget)
{
    constexpr int perMember = 8;
    constexpr int rounds = 6;
    for (const int members : { 1, 3 }) {
        SCOPED_TRACE(std::to_string(members) + " members");
        TestServer server;
        std::vector<std::string> requests;
        for (int i = 0; i < members; ++i)
            requests.push_back(profileOfEmptyObjects(registerAccount(server, "m" + std::to_string(i) + "@example.com").token));
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<RawConnection>> connections;
            for (int i = 0; i < perMember * members; ++i) {
                connections.push_back(std::make_unique<RawConnection>(server.port()));
                connections.back()->send(requests[static_cast<std::size_t>(i % members)]);
            }
            for (auto& connection : connections) {
                const auto reply = connection->readReply();
                ASSERT_TRUE(reply.has_value());
                // Refused as no profile once read, or kept out while the budget is full.
                EXPECT_TRUE(reply->status == 400 || reply->status == 503) << reply->status;
            }
            drainServerConsole();
        }
        expectBoundsHeld(server);
    }
}
