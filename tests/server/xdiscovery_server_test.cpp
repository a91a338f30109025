/*
 * Checks the /discovery/x reply as its source file goes from absent to valid to broken, on one
 * running server with one signed-in account.
 */
#include "ServerTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// Replaces the whole file, since WriteOnly truncates. The text is flushed when file goes out of
// scope, so the next request reads all of it.
void writePostsFile(TestServer& server, const QByteArray& text)
{
    QFile file(server.dataDir() + QStringLiteral("/x-discovery.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(ServerXDiscovery, PostsComeFromTheDataFolderOnEveryRequest)
{
    TestServer server;
    EXPECT_EQ(get(server, "/discovery/x", {}).status, 401);
    const Session session = registerAccount(server, "x@example.com");

    EXPECT_EQ(parsed(get(server, "/discovery/x", session.token)),
              nlohmann::json({ { "configured", false }, { "posts", nlohmann::json::array() } }));

    // The extra likes member must not reach the reply, which carries id, text and url.
    writePostsFile(server, R"({"posts": [{"id": "1", "text": "need beats", "url": "https://x.com/a/status/1", "likes": 3}]})");
    EXPECT_EQ(parsed(get(server, "/discovery/x", session.token)),
              nlohmann::json({ { "configured", true },
                               { "posts", { { { "id", "1" }, { "text", "need beats" }, { "url", "https://x.com/a/status/1" } } } } }));

    // A broken file gives 500, not the unconfigured reply, whether it is no JSON, has a post
    // without a url or has posts that are no array.
    for (const char* broken : { "not json", R"({"posts": [{"id": "1", "text": "no link"}]})", R"({"posts": 3})" }) {
        writePostsFile(server, broken);
        const auto reply = get(server, "/discovery/x", session.token);
        EXPECT_EQ(reply.status, 500) << broken;
        EXPECT_EQ(errorText(reply), "Источник X недоступен");
    }
}
