/*
 * Checks the test server's own hooks: scripted replies, held replies, the request log and the
 * codes read back from sent mail. A test queues a reply for a method and path with script(), sends
 * the request and compares what comes back with what was queued. Each test starts its own
 * TestServer, so no script or log entry carries over to another. A script has to be queued before
 * its request is sent.
 */
#include "ServerTestSupport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace zd::test;
using namespace zd::test::server;

TEST(ServerTestHooks, ScriptedRepliesComeFirstForTheirCountThenTheRealHandler)
{
    TestServer server;
    const Session session = registerAccount(server, "scripted@example.com");

    // The last two numbers are the delay in milliseconds and how many requests the reply serves.
    // With a count of 2 the loop below uses up the 401s, and the third request meets the script
    // queued next.
    server.script(QStringLiteral("GET"), QStringLiteral("/me"), 401, R"({"error":"Сессия истекла"})", 0, 2);
    server.script(QStringLiteral("GET"), QStringLiteral("/me"), 200, "not json", 0, 1, QStringLiteral("text/html"));
    for (int i = 0; i < 2; ++i) {
        const auto reply = get(server, "/me", session.token);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(errorText(reply), "Сессия истекла");
    }
    const auto malformed = get(server, "/me", session.token);
    EXPECT_EQ(malformed.status, 200);
    EXPECT_EQ(malformed.body, "not json");
    // Three requests have used up both scripts, so this one reaches the real handler, which
    // accepts the session's token.
    EXPECT_EQ(get(server, "/me", session.token).status, 200);
    EXPECT_TRUE(parsed(get(server, "/me", session.token)).contains("user"));

    // Paths without a handler can be scripted too, and the query does not take part in matching.
    server.script(QStringLiteral("GET"), QStringLiteral("/youtube/search"), 200, R"({"items":[]})");
    const auto relay = get(server, "/youtube/search?q=drill&maxResults=5", session.token);
    EXPECT_EQ(relay.status, 200);
    EXPECT_EQ(parsed(relay), nlohmann::json({ { "items", nlohmann::json::array() } }));
    // A method that was not scripted is not affected.
    server.script(QStringLiteral("PUT"), QStringLiteral("/workspace"), 409, R"({"error":"conflict"})");
    EXPECT_EQ(get(server, "/workspace", session.token).status, 200);
    // Version 0 with both lists is an upload a new account could store, so the 409 can come only
    // from the script.
    EXPECT_EQ(send(server, "PUT", "/workspace", { { "version", 0 }, { "data", { { "contacts", nlohmann::json::array() }, { "tasks", nlohmann::json::array() } } } }, session.token).status, 409);
}

TEST(ServerTestHooks, ScriptedDelayHoldsTheReply)
{
    TestServer server;
    server.script(QStringLiteral("POST"), QStringLiteral("/auth/login"), 200, R"({"slow":true})", 700);
    QElapsedTimer timer;
    // Started before the call, so the measured time spans the whole round trip and cannot fall
    // short of a delay that was kept.
    timer.start();
    const auto reply = server.call(QStringLiteral("POST"), QStringLiteral("/auth/login"), "{}");
    EXPECT_GE(timer.elapsed(), 700);
    EXPECT_EQ(reply.body, R"({"slow":true})");
}

// A reply scripted with a hold goes out only once the test releases it, however long that takes;
// one released before its request arrives goes out at once.
TEST(ServerTestHooks, AHeldReplyWaitsForItsRelease)
{
    TestServer server;
    TestServer::Scripted held;
    held.body = R"({"held":true})";
    held.contentType = QStringLiteral("application/json");
    held.hold = QStringLiteral("first");
    server.script(QStringLiteral("GET"), QStringLiteral("/releases/latest"), held);
    // server.call() returns only with the reply, so a request the test must watch while it is held
    // needs an asynchronous client.
    QNetworkAccessManager network;
    // The manager is the reply's parent. Declared after it, the reply is destroyed first; in the
    // other order it would be deleted twice.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(server.baseUrl().toString() + "/releases/latest"))));
    // Once the log shows the request, the check below cannot pass merely because nothing had
    // arrived yet.
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().array().size() == 1, 20000);
    // qWait keeps the event loop running; with a plain sleep a reply that came too early would go
    // unnoticed.
    QTest::qWait(300);
    EXPECT_FALSE(reply->isFinished()) << "answered before its release";
    server.release(QStringLiteral("first"));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    EXPECT_EQ(reply->readAll(), QByteArray(R"({"held":true})"));

    held.hold = QStringLiteral("second");
    server.script(QStringLiteral("GET"), QStringLiteral("/releases/latest"), held);
    // The call below blocks this thread, so the test could not release the reply once it has
    // begun.
    server.release(QStringLiteral("second"));
    EXPECT_EQ(server.call(QStringLiteral("GET"), QStringLiteral("/releases/latest")).body, QByteArray(R"({"held":true})"));
}

TEST(ServerTestHooks, RequestLogKeepsHeadersQueryAndBodyAsReceived)
{
    TestServer server;
    server.clearRequests();
    server.call(QStringLiteral("POST"), QStringLiteral("/auth/login?from=test&x=%D1%8F"), R"({"email":"log@example.com"})",
                QStringLiteral("abc123"));
    server.call(QStringLiteral("GET"), QStringLiteral("/me"));
    server.lastCode(QStringLiteral("log@example.com")); // a hook request: not logged

    const QJsonArray entries = server.requests().array();
    ASSERT_EQ(entries.size(), 2);
    const QJsonObject first = entries.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(first.value(QStringLiteral("path")).toString(), QStringLiteral("/auth/login"));
    // The query is kept undecoded: %D1%8F, one Cyrillic letter in UTF-8, stays six characters.
    EXPECT_EQ(first.value(QStringLiteral("query")).toString(), QStringLiteral("from=test&x=%D1%8F"));
    EXPECT_EQ(first.value(QStringLiteral("body")).toString(), QStringLiteral(R"({"email":"log@example.com"})"));
    const QJsonObject headers = first.value(QStringLiteral("headers")).toObject();
    // The call was given the bare token; the prefix is added on the client's side.
    EXPECT_EQ(headers.value(QStringLiteral("Authorization")).toString(), QStringLiteral("Bearer abc123"));
    EXPECT_EQ(headers.value(QStringLiteral("Content-Type")).toString(), QStringLiteral("application/json"));
    EXPECT_FALSE(headers.contains(QStringLiteral("REMOTE_ADDR")));
    EXPECT_FALSE(entries.at(1).toObject().value(QStringLiteral("headers")).toObject().contains(QStringLiteral("Authorization")));

    server.clearRequests();
    EXPECT_TRUE(server.requests().array().isEmpty());
}

TEST(ServerTestHooks, OutboxIsEmptyForAnAddressNeverMailed)
{
    TestServer server;
    EXPECT_EQ(server.lastCode(QStringLiteral("never@example.com")), QString());
}

// Pages in other encodings and redirects are scripted as raw bytes with headers of their own.
TEST(ServerTestHooks, ScriptedRawBodyAndHeaders)
{
    TestServer server;
    TestServer::Scripted moved;
    moved.status = 302;
    moved.headers.insert(QStringLiteral("Location"), QStringLiteral("/elsewhere"));
    server.script(QStringLiteral("GET"), QStringLiteral("/page"), moved);
    // The status is left unset, and the 200 checked below shows the default.
    TestServer::Scripted page;
    page.body = QByteArray("\xcd\xee\xf7\xfc", 4);  // "Ночь" in Windows-1251: not UTF-8
    page.contentType = QStringLiteral("text/html; charset=windows-1251");
    server.script(QStringLiteral("GET"), QStringLiteral("/elsewhere"), page);

    // The test client follows the redirect to the second scripted reply.
    const auto reply = server.call(QStringLiteral("GET"), QStringLiteral("/page"));
    EXPECT_EQ(reply.status, 200);
    // Compared as bytes: converting the text to UTF-8 on the way would turn these four bytes into
    // eight.
    EXPECT_EQ(reply.body, page.body);
}
