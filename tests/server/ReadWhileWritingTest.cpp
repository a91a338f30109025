// The server has one connection for writes, taken by one request at a time; reads take connections
// of their own and never wait for it.

#include "CommunityTestSupport.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace zd::test;
using namespace zd::test::server;

namespace {

bool waitingAtTheWrite(TestServer& server)
{
    return parsed(get(server, "/__test/pause?at=workspace-write")).value("waiting", false);
}

// Lets the held write go and waits for its request, however the test ends.
struct HeldWrite {
    TestServer& server;
    std::thread request;

    ~HeldWrite()
    {
        send(server, "POST", "/__test/release", { { "hold", "writing" } });
        if (request.joinable())
            request.join();
    }
};

} // namespace

// The feed, the sale proofs and every other list used to be read on the write connection: with
// fifty of one member's connections reading his feed, another member's upload waited 24 s. Every
// read is now answered while a write holds the write connection.
TEST_F(CommunityServerTest, ReadsAreAnsweredWhileAWriteIsUnderWay)
{
    const Member owner = member("owner", "Владелец", "owner");
    const Member writer = member("writer", "Автор");
    json("POST", "/community/feed", owner, { { "kind", "news" }, { "text", "Новость" } });
    json("POST", "/community/feed", owner, { { "kind", "forum" }, { "text", "Привет" } });
    json("POST", "/community/beats", owner, { { "title", "Бит" }, { "text", "", }, { "link", "https://youtu.be/abcdefghijk" } });
    json("POST", "/rewards/sales", owner, { { "title", "Бит" }, { "evidence", "https://store.example/receipt" }, { "soldAt", 1000 } });
    const std::string chat = json("POST", "/community/conversations", owner, { { "support", true } }).value("id", "");
    ASSERT_FALSE(chat.empty());

    // The writer's upload stops inside its write transaction, holding the write connection.
    ASSERT_EQ(send(server, "POST", "/__test/pause", { { "at", "workspace-write" }, { "hold", "writing" } }).status, 200);
    const std::string workspace = R"({"version":0,"data":{"contacts":[],"tasks":[]}})";
    HeldWrite upload { server, std::thread([&] {
        RawConnection put(server.port());
        put.send("PUT /workspace HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + writer.token
                 + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(workspace.size()) + "\r\n\r\n"
                 + workspace);
        const auto stored = put.readReply(std::chrono::seconds(90));
        EXPECT_TRUE(stored && stored->status == 200);
    }) };
    for (int polls = 0; !waitingAtTheWrite(server) && polls < 600; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitingAtTheWrite(server)) << "the upload never reached its write";

    const std::vector<std::string> reads {
        "/me", "/workspace", "/community/beats", "/community/feed?kind=news", "/community/feed?kind=forum",
        "/community/reports", "/rewards/sales", "/community/leaderboard", "/membership", "/community/people?q=",
        "/community/friends", "/community/conversations", "/community/conversations/" + chat + "/messages",
        "/notifications/telegram", "/admin/users?q=&inactive=0&offset=0",
    };
    for (const std::string& path : reads) {
        SCOPED_TRACE(path);
        RawConnection connection(server.port());
        connection.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " + owner.token + "\r\n\r\n");
        // Far longer than any read takes: a read that waited for the write would wait a minute.
        const auto reply = connection.readReply(std::chrono::seconds(20));
        EXPECT_TRUE(reply) << "the read waited for the write";
        if (reply) {
            EXPECT_EQ(reply->status, 200) << reply->error();
        }
    }
}
