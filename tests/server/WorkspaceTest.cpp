#include "ServerTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <latch>
#include <thread>

using namespace zd::test;
using namespace zd::test::server;

namespace {

nlohmann::json document(const std::string& contactName)
{
    return {
        { "contacts",
          { { { "id", "0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B" },
              { "name", contactName },
              { "leadScore", 42 },
              { "createdAt", 1700000000000.25 },
              { "comments", nlohmann::json::array() } } } },
        { "tasks", nlohmann::json::array() },
        { "credits", nlohmann::json::array() },
        { "schemaVersion", 2 },
    };
}

} // namespace

TEST(ServerWorkspace, EmptyUntilTheFirstUpload)
{
    TestServer server;
    const Session session = registerAccount(server, "fresh@example.com");
    const auto reply = get(server, "/workspace", session.token);
    ASSERT_EQ(reply.status, 200);
    const nlohmann::json workspace = parsed(reply);
    EXPECT_EQ(workspace.at("version"), 0);
    EXPECT_EQ(workspace.at("data").at("contacts"), nlohmann::json::array());
    EXPECT_EQ(workspace.at("data").at("tasks"), nlohmann::json::array());
}

TEST(ServerWorkspace, StaleVersionIsRefusedAndKeepsTheStoredCopy)
{
    TestServer server;
    const Session session = registerAccount(server, "sync@example.com");

    const auto first = send(server, "PUT", "/workspace", { { "version", 0 }, { "data", document("Первый") } }, session.token);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(parsed(first), nlohmann::json({ { "version", 1 } }));

    const auto stale = send(server, "PUT", "/workspace", { { "version", 0 }, { "data", document("Второй") } }, session.token);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(errorText(stale), "Данные на сервере изменились на другом устройстве");
    const auto ahead = send(server, "PUT", "/workspace", { { "version", 5 }, { "data", document("Третий") } }, session.token);
    EXPECT_EQ(ahead.status, 409);

    const nlohmann::json stored = parsed(get(server, "/workspace", session.token));
    EXPECT_EQ(stored.at("version"), 1);
    EXPECT_EQ(stored.at("data"), document("Первый"));
    // Fractions of a millisecond and integers come back as they were sent.
    EXPECT_EQ(stored.at("data").at("contacts").at(0).at("createdAt").get<double>(), 1700000000000.25);
    EXPECT_TRUE(stored.at("data").at("contacts").at(0).at("leadScore").is_number_integer());

    const auto next = send(server, "PUT", "/workspace", { { "version", 1 }, { "data", document("Второй") } }, session.token);
    ASSERT_EQ(next.status, 200);
    EXPECT_EQ(parsed(next).at("version"), 2);
    EXPECT_EQ(parsed(get(server, "/workspace", session.token)).at("data"), document("Второй"));
    EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("leadCount"), 1);
}

TEST(ServerWorkspace, MalformedUploadsAreRefusedAndStoreNothing)
{
    TestServer server;
    const Session session = registerAccount(server, "shape@example.com");
    nlohmann::json noTasks = document("x");
    noTasks.erase("tasks");
    nlohmann::json creditsNotList = document("x");
    creditsNotList["credits"] = "none";
    const std::vector<std::pair<const char*, std::string>> bodies {
        { "not JSON", "{" },
        { "no version", nlohmann::json({ { "data", document("x") } }).dump() },
        { "version as text", nlohmann::json({ { "version", "0" }, { "data", document("x") } }).dump() },
        { "negative version", nlohmann::json({ { "version", -1 }, { "data", document("x") } }).dump() },
        { "no data", nlohmann::json({ { "version", 0 } }).dump() },
        { "data without tasks", nlohmann::json({ { "version", 0 }, { "data", noTasks } }).dump() },
        { "credits not a list", nlohmann::json({ { "version", 0 }, { "data", creditsNotList } }).dump() },
    };
    for (const auto& [label, body] : bodies) {
        SCOPED_TRACE(label);
        const auto reply = server.call(QStringLiteral("PUT"), QStringLiteral("/workspace"), QByteArray::fromStdString(body),
                                       QString::fromStdString(session.token));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(errorText(reply), "Неверный формат рабочего пространства");
    }
    EXPECT_EQ(parsed(get(server, "/workspace", session.token)).at("version"), 0);
}

TEST(ServerWorkspace, EachAccountHasItsOwnCopy)
{
    TestServer server;
    const Session alice = registerAccount(server, "alice@example.com");
    const Session bob = registerAccount(server, "bob@example.com");
    ASSERT_EQ(send(server, "PUT", "/workspace", { { "version", 0 }, { "data", document("Alice") } }, alice.token).status, 200);
    const nlohmann::json bobs = parsed(get(server, "/workspace", bob.token));
    EXPECT_EQ(bobs.at("version"), 0);
    EXPECT_EQ(bobs.at("data").at("contacts"), nlohmann::json::array());
    // Bob's first upload starts at version 0 whatever Alice did.
    EXPECT_EQ(send(server, "PUT", "/workspace", { { "version", 0 }, { "data", document("Bob") } }, bob.token).status, 200);
}

// Two servers on one data folder (a second start of the application's server script, say): of
// uploads made at once from the same version, through either server, exactly one is taken.
TEST(ServerWorkspace, UploadsFromOneVersionThroughTwoServersAreTakenOnce)
{
    TestServer first;
    const Session session = registerAccount(first, "race@example.com");
    TestServer second(TestServer::Options { {}, {}, first.dataDir() });
    constexpr int rounds = 15;
    constexpr int uploads = 8;
    const std::vector<quint16> ports { first.port(), second.port() };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::latch start(uploads);
        std::vector<int> statuses(uploads, 0);
        std::vector<std::thread> clients;
        for (int i = 0; i < uploads; ++i) {
            clients.emplace_back([&, i] {
                httplib::Client http("127.0.0.1", ports[static_cast<std::size_t>(i) % ports.size()]);
                http.set_read_timeout(std::chrono::seconds(30));
                const nlohmann::json body { { "version", round }, { "data", document("upload " + std::to_string(i)) } };
                start.arrive_and_wait();
                const auto result = http.Put("/workspace", { { "Authorization", "Bearer " + session.token } }, body.dump(),
                                             "application/json");
                statuses[static_cast<std::size_t>(i)] = result ? result->status : -1;
            });
        }
        for (std::thread& client : clients)
            client.join();
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), uploads - 1);
    }
    EXPECT_EQ(parsed(get(second, "/workspace", session.token)).at("version"), rounds);
}

// The upload is read in one pass without building it, and "data" is stored byte for byte: the
// text around it (spaces, member order, a key written with escapes, a member given twice, where
// the last counts as for any JSON reader) decides nothing else.
TEST(ServerWorkspace, TheDocumentIsStoredByteForByteWhateverSurroundsIt)
{
    TestServer server;
    const Session session = registerAccount(server, "bytes@example.com");
    struct Case {
        const char* label;
        std::string body;  // `%d` stands for the version
        std::string stored;
        int contacts;
    };
    const Case cases[] = {
        { "spaces everywhere", " {\n \"version\" : %d ,\t\"data\" : { \"tasks\" : [ ] , \"contacts\" : [ { } ] } } ",
          "{ \"tasks\" : [ ] , \"contacts\" : [ { } ] }", 1 },
        { "data given twice, once with an escaped key",
          R"({"data":{"contacts":[],"tasks":[]},"version":%d,"d\u0061ta":{"contacts":[{},{}],"tasks":[],"x":"}]\"{["}})",
          R"({"contacts":[{},{}],"tasks":[],"x":"}]\"{["})", 2 },
        { "contacts given twice inside data", R"({"version":%d,"data":{"contacts":[{"a":"}]"}],"tasks":[],"contacts":[1,2,3]}})",
          R"({"contacts":[{"a":"}]"}],"tasks":[],"contacts":[1,2,3]})", 3 },
    };
    int version = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string body = c.body;
        body.replace(body.find("%d"), 2, std::to_string(version));
        const auto reply = server.call(QStringLiteral("PUT"), QStringLiteral("/workspace"), QByteArray::fromStdString(body),
                                       QString::fromStdString(session.token));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        ++version;
        const std::string read = get(server, "/workspace", session.token).body.toStdString();
        EXPECT_EQ(read, R"({"version":)" + std::to_string(version) + R"(,"data":)" + c.stored + "}");
        EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("leadCount"), c.contacts);
    }
}

namespace {

bool waitingAt(TestServer& server, const std::string& point)
{
    return parsed(get(server, "/__test/pause?at=" + point)).value("waiting", false);
}

} // namespace

// Every request took the one database lock, reads too: 30 clients fetching a 20 MB workspace left
// a member's GET /me waiting up to 21 s. Reads now have connections of their own and wait for no
// writer, here one held in the middle of its write.
TEST(ServerWorkspace, AWriteUnderWayKeepsNoReaderWaiting)
{
    TestServer server;
    const Session writer = registerAccount(server, "writer@example.com");
    const Session reader = registerAccount(server, "reader@example.com");
    ASSERT_EQ(send(server, "PUT", "/workspace", { { "version", 0 }, { "data", document("Первый") } }, writer.token).status, 200);
    // The readers' activity is due to be recorded: that write must not hold them up either.
    advanceClock(server, 2 * 60 * 1000);

    ASSERT_EQ(send(server, "POST", "/__test/pause", { { "at", "workspace-write" }, { "hold", "write" } }).status, 200);
    RawConnection upload(server.port());
    const std::string body = nlohmann::json { { "version", 1 }, { "data", document("Второй") } }.dump();
    upload.send("PUT /workspace HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + writer.token
                + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    for (int polls = 0; polls < 600 && !waitingAt(server, "workspace-write"); ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitingAt(server, "workspace-write"));

    for (const Session* session : { &reader, &writer }) {
        SCOPED_TRACE(session->user.value("email", ""));
        for (const char* path : { "/me", "/workspace" }) {
            RawConnection connection(server.port());
            connection.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + session->token
                            + "\r\n\r\n");
            const auto reply = connection.readReply();
            ASSERT_TRUE(reply) << path << " waited for the write";
            EXPECT_EQ(reply->status, 200) << path;
        }
    }
    const auto stored = parsed(get(server, "/workspace", writer.token));
    EXPECT_EQ(stored.at("version"), 1) << "the write under way is not seen before it is done";

    server.release(QStringLiteral("write"));
    const auto written = upload.readReply();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 200);
    EXPECT_EQ(parsed(get(server, "/workspace", reader.token)).at("version"), 0);
    EXPECT_EQ(parsed(get(server, "/workspace", writer.token)).at("data").at("contacts")[0].at("name"), "Второй");
}
