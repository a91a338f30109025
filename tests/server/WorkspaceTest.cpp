#include "ServerTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <tuple>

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
    EXPECT_EQ(parsed(first).at("version"), 1);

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
        const std::string revision = parsed(reply).at("revision");
        const std::string read = get(server, "/workspace", session.token).body.toStdString();
        EXPECT_EQ(read, R"({"version":)" + std::to_string(version) + R"(,"revision":")" + revision + R"(","data":)" + c.stored + "}");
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

namespace {

SQLite::Database serverDatabase(const QString& dataDir)
{
    return SQLite::Database(QDir(dataDir).filePath(QStringLiteral("zadudozere-server.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
}

SQLite::Database serverDatabase(TestServer& server)
{
    return serverDatabase(server.dataDir());
}

// What an operator's reset (nothing stored) or restore of an account's copy leaves in the data
// folder; the names kept in the history stay as they were.
void putBack(TestServer& server, const Session& session, std::optional<nlohmann::json> copy)
{
    SQLite::Database db = serverDatabase(server);
    if (!copy) {
        SQLite::Statement reset(db, "DELETE FROM workspaces WHERE user_id = ?");
        reset.bind(1, session.user.at("id").get<std::string>());
        reset.exec();
        return;
    }
    SQLite::Statement restore(db, "INSERT OR REPLACE INTO workspaces (user_id, version, data, updated_at, revision) "
                                  "VALUES (?, ?, ?, 0, ?)");
    restore.bind(1, session.user.at("id").get<std::string>());
    restore.bind(2, copy->at("version").get<int64_t>());
    restore.bind(3, copy->at("data").dump());
    restore.bind(4, copy->at("revision").get<std::string>());
    restore.exec();
}

// Stores `contact` over the account's copy as a client of this server does, naming the copy it
// was made over; the new copy's name.
std::string storeOver(TestServer& server, const Session& session, const std::string& contact)
{
    const nlohmann::json held = parsed(get(server, "/workspace", session.token));
    nlohmann::json body { { "version", held.at("version") }, { "data", document(contact) } };
    if (held.contains("revision"))
        body["revision"] = held.at("revision");
    const auto reply = send(server, "PUT", "/workspace", body, session.token);
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return parsed(reply).value("revision", std::string());
}

TestServer::Reply lineage(TestServer& server, const Session& session, const std::string& revision, const std::string& ancestor)
{
    return get(server, "/workspace/lineage?revision=" + revision + "&ancestor=" + ancestor, session.token);
}

bool descends(TestServer& server, const Session& session, const std::string& revision, const std::string& ancestor)
{
    const auto reply = lineage(server, session, revision, ancestor);
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return parsed(reply).value("descends", false);
}

// A data folder a server left when it stopped, with three copies stored for one account.
struct EarlierFolder {
    explicit EarlierFolder(const std::string& email)
    {
        options.dataDir = folder.filePath(QStringLiteral("data"));
        TestServer earlier(options);
        session = registerAccount(earlier, email);
        for (const char* contact : { "A1", "A2", "A3" })
            names.push_back(storeOver(earlier, session, contact));
    }
    QTemporaryDir folder;
    TestServer::Options options;
    Session session;
    std::vector<std::string> names;
};

// The names an account's history keeps, lowest number first: {version, revision, parent}.
struct KeptName {
    long long version;
    std::string revision;
    std::string parent;
};
std::vector<KeptName> keptNames(const QString& dataDir, const std::string& userId)
{
    SQLite::Database db = serverDatabase(dataDir);
    SQLite::Statement query(db, "SELECT version, revision, parent FROM workspace_revisions WHERE user_id = ? ORDER BY version");
    query.bind(1, userId);
    std::vector<KeptName> names;
    while (query.executeStep())
        names.push_back({ query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getString() });
    return names;
}

// Whether the kept names form one line, each the parent of the next, that ends at `last`.
void expectOneLineEndingAt(const QString& dataDir, const std::string& userId, const std::string& last)
{
    const std::vector<KeptName> names = keptNames(dataDir, userId);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back().revision, last);
    for (std::size_t i = 1; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].revision);
        EXPECT_EQ(names[i].version, names[i - 1].version + 1);
        EXPECT_EQ(names[i].parent, names[i - 1].revision);
    }
}

} // namespace

// Each stored copy is named by its line: a copy stored again over a reset account bears another
// name than the one it replaces at the same number, and an upload made over a copy of that
// number but of another line is refused, while one that names no copy (an older client) goes by
// the number alone.
TEST(ServerWorkspace, ACopyIsNamedByItsLineAndAnUploadOverAnotherLineIsRefused)
{
    TestServer server;
    const Session session = registerAccount(server, "names@example.com");
    const std::string first = storeOver(server, session, "Первый");
    EXPECT_TRUE(first.starts_with("1-")) << first;
    const nlohmann::json held = parsed(get(server, "/workspace", session.token));
    EXPECT_EQ(held.at("revision"), first);

    putBack(server, session, std::nullopt);
    EXPECT_FALSE(parsed(get(server, "/workspace", session.token)).contains("revision")) << "nothing is stored";
    EXPECT_EQ(storeOver(server, session, "Первый"), first) << "the same text over the same parent meets its name again";
    putBack(server, session, std::nullopt);
    const std::string other = storeOver(server, session, "Другой");
    EXPECT_TRUE(other.starts_with("1-")) << other;
    EXPECT_NE(other, first);

    const auto overAnother = send(server, "PUT", "/workspace",
                                  { { "version", 1 }, { "revision", first }, { "data", document("Мой") } }, session.token);
    EXPECT_EQ(overAnother.status, 409);
    EXPECT_EQ(errorText(overAnother), "Данные на сервере изменились на другом устройстве");
    EXPECT_EQ(parsed(get(server, "/workspace", session.token)).at("revision"), other);

    const auto unnamed = send(server, "PUT", "/workspace", { { "version", 1 }, { "data", document("Старый клиент") } },
                              session.token);
    ASSERT_EQ(unnamed.status, 200);
    EXPECT_TRUE(parsed(unnamed).at("revision").get<std::string>().starts_with("2-"));
    EXPECT_TRUE(descends(server, session, parsed(unnamed).at("revision"), other));
}

// A device that agreed on a copy asks whether it lies on the line that led to the account's
// copy: after a reset or a restore another device's copies form another line, even at the same
// numbers, and another account's names are never found.
TEST(ServerWorkspace, TheLineageTellsWhetherACopyLiesOnTheLineOfAnother)
{
    TestServer server;
    const Session session = registerAccount(server, "line@example.com");
    const Session stranger = registerAccount(server, "stranger@example.com");
    std::vector<std::string> a;
    for (const char* contact : { "A1", "A2", "A3" })
        a.push_back(storeOver(server, session, contact));
    struct Case {
        const char* what;
        std::string revision;
        std::string ancestor;
        bool descends;
    };
    const auto expectAnswers = [&](const std::vector<Case>& cases) {
        for (const Case& row : cases) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(descends(server, session, row.revision, row.ancestor), row.descends);
        }
    };
    const nlohmann::json a1 = { { "version", 1 }, { "revision", a[0] }, { "data", document("A1") } };
    putBack(server, session, a1);   // restored from a backup of the first copy
    std::vector<std::string> b { a[0] };
    for (const char* contact : { "B2", "B3", "B4" })
        b.push_back(storeOver(server, session, contact));
    expectAnswers({
        { "a copy on its own line", b[3], b[3], true },
        { "its parent", b[3], b[2], true },
        { "the first copy, before the restore", b[3], a[0], true },
        { "a copy the restore left behind, at a lower number", b[3], a[1], false },
        { "a copy the restore left behind, at the same number", b[2], a[2], false },
        { "a later copy", b[1], b[3], false },
    });

    putBack(server, session, std::nullopt);   // reset
    std::vector<std::string> c;
    for (const char* contact : { "C1", "C2" })
        c.push_back(storeOver(server, session, contact));
    const std::string strangers = storeOver(server, stranger, "S1");
    expectAnswers({
        { "a copy of the line the reset ended", c[1], a[0], false },
        { "the new line's first copy", c[1], c[0], true },
        { "another account's copy", c[1], strangers, false },
        { "a name the server never gave", c[1], "1-00000000000000000000000000000000", false },
        { "a name of another form", c[1], "first", false },
    });
    EXPECT_FALSE(descends(server, stranger, c[1], c[0])) << "an account sees only its own names";

    const std::string tooLong(65, '1');
    for (const std::string& query : { std::string("/workspace/lineage?revision=") + c[1],
                                      std::string("/workspace/lineage?ancestor=") + c[0],
                                      "/workspace/lineage?revision=&ancestor=" + c[0],
                                      "/workspace/lineage?revision=" + c[1] + "&ancestor=" + tooLong }) {
        SCOPED_TRACE(query);
        const auto reply = get(server, query, session.token);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(errorText(reply), "Неверный формат рабочего пространства");
    }
    EXPECT_EQ(lineage(server, session, c[1], c[0]).status, 200);
    EXPECT_EQ(get(server, "/workspace/lineage?revision=" + c[1] + "&ancestor=" + c[0]).status, 401);
}

// An account cannot make the server keep, nor walk, a history of any length: a store keeps the
// names of the latest copies only, and drops those a restore left above the new copy's number.
// An ancestor gone from the history is told as not on the line (the device then keeps its rows).
TEST(ServerWorkspace, TheHistoryOfNamesIsBounded)
{
    constexpr long long kept = 10000;
    TestServer server;
    const Session session = registerAccount(server, "long@example.com");
    const std::string user = session.user.at("id").get<std::string>();
    const auto name = [](long long version) { return std::to_string(version) + "-seeded"; };
    {
        // A long line, and a copy a restore left above its end.
        SQLite::Database db = serverDatabase(server);
        SQLite::Transaction transaction(db);
        SQLite::Statement row(db, "INSERT INTO workspace_revisions (user_id, revision, parent, version) VALUES (?, ?, ?, ?)");
        for (long long version = 1; version <= kept; ++version) {
            row.reset();
            row.bind(1, user);
            row.bind(2, name(version));
            row.bind(3, version == 1 ? std::string() : name(version - 1));
            row.bind(4, static_cast<int64_t>(version));
            row.exec();
        }
        row.reset();
        row.bind(1, user);
        row.bind(2, std::string("10002-left"));
        row.bind(3, std::string("10001-left"));
        row.bind(4, static_cast<int64_t>(kept + 2));
        row.exec();
        transaction.commit();
    }
    putBack(server, session, nlohmann::json { { "version", kept }, { "revision", name(kept) }, { "data", document("X") } });
    EXPECT_TRUE(descends(server, session, name(kept), name(1)));

    const std::string next = storeOver(server, session, "Y");
    EXPECT_TRUE(next.starts_with("10001-")) << next;
    EXPECT_TRUE(descends(server, session, next, name(2))) << "the oldest name kept";
    EXPECT_FALSE(descends(server, session, next, name(1))) << "gone from the history";
    SQLite::Database db = serverDatabase(server);
    SQLite::Statement count(db, "SELECT count(*), max(version) FROM workspace_revisions WHERE user_id = ?");
    count.bind(1, user);
    ASSERT_TRUE(count.executeStep());
    EXPECT_EQ(count.getColumn(0).getInt64(), kept);
    EXPECT_EQ(count.getColumn(1).getInt64(), kept + 1) << "the name a restore left above is gone";
}

// A data folder an earlier server stored in keeps the name of the copy that server stored over:
// one whose number is not the copy's is no name for it.
TEST(ServerWorkspace, ANameWhoseNumberIsNotTheCopysIsNone)
{
    TestServer server;
    const Session session = registerAccount(server, "earlier@example.com");
    const std::string named = storeOver(server, session, "Первый");
    {
        SQLite::Database db = serverDatabase(server);
        SQLite::Statement over(db, "UPDATE workspaces SET version = 3 WHERE user_id = ?");
        over.bind(1, session.user.at("id").get<std::string>());
        over.exec();
    }
    const nlohmann::json held = parsed(get(server, "/workspace", session.token));
    EXPECT_EQ(held.at("version"), 3);
    EXPECT_FALSE(held.contains("revision")) << held.dump();
    const auto stored = send(server, "PUT", "/workspace", { { "version", 3 }, { "revision", named }, { "data", document("Второй") } },
                             session.token);
    ASSERT_EQ(stored.status, 200) << "an unnamed copy is stored over by its number";
    EXPECT_FALSE(descends(server, session, parsed(stored).at("revision"), named));
}

// A data folder of a server that kept the names without their numbers opens, and its history
// goes on: the names it kept still answer, and the next uploads bound it as any other.
TEST(ServerWorkspace, AHistoryKeptWithoutNumbersGoesOn)
{
    EarlierFolder earlier("numbers@example.com");
    const QString& data = earlier.options.dataDir;
    const TestServer::Options& options = earlier.options;
    const Session& session = earlier.session;
    const std::vector<std::string>& names = earlier.names;
    {
        SQLite::Database db = serverDatabase(data);
        db.exec(R"sql(
            DROP INDEX workspace_revisions_by_version;
            CREATE TABLE earlier (user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, revision TEXT NOT NULL,
                                  parent TEXT NOT NULL, PRIMARY KEY (user_id, revision)) WITHOUT ROWID;
            INSERT INTO earlier SELECT user_id, revision, parent FROM workspace_revisions;
            DROP TABLE workspace_revisions;
            ALTER TABLE earlier RENAME TO workspace_revisions;
        )sql");
    }

    TestServer server(options);
    EXPECT_TRUE(descends(server, session, names[2], names[0]));
    {
        SQLite::Database db = serverDatabase(server);
        SQLite::Statement numbers(db, "SELECT revision, version FROM workspace_revisions ORDER BY version");
        for (const std::string& name : names) {
            ASSERT_TRUE(numbers.executeStep());
            EXPECT_EQ(numbers.getColumn(0).getString(), name);
            EXPECT_EQ(std::to_string(numbers.getColumn(1).getInt64()) + "-", name.substr(0, name.find('-') + 1));
        }
    }
    putBack(server, session, nlohmann::json { { "version", 1 }, { "revision", names[0] }, { "data", document("A1") } });
    const std::string next = storeOver(server, session, "B2");
    EXPECT_TRUE(next.starts_with("2-")) << next;
    EXPECT_TRUE(descends(server, session, next, names[0]));
    EXPECT_FALSE(descends(server, session, names[2], names[0])) << "the names the restore left above are gone";
}

// A lineage is answered from the names kept without walking them, which holds only while an
// account's kept names form one line: a copy stored over one the history does not keep (an
// unnamed copy, a copy put back under a name the history never gave) begins a new line, and the
// names of the old one go. One member's lineage queries over a long line, each a walk of
// thousands of lookups, kept every other member waiting seconds for a database connection.
TEST(ServerWorkspace, TheKeptNamesFormOneLine)
{
    TestServer server;
    const Session session = registerAccount(server, "oneline@example.com");
    const std::string user = session.user.at("id").get<std::string>();
    std::vector<std::string> a;
    for (const char* contact : { "A1", "A2", "A3" })
        a.push_back(storeOver(server, session, contact));
    expectOneLineEndingAt(server.dataDir(), user, a[2]);

    struct Case {
        const char* what;
        std::optional<nlohmann::json> putBack;  // none: a reset
        const char* newLineStarts;              // the new copy's number
    };
    const Case cases[] = {
        { "a copy put back under a name the history never gave",
          nlohmann::json { { "version", 5 }, { "revision", "5-00000000000000000000000000000000" }, { "data", document("X") } },
          "6-" },
        { "a copy put back unnamed",
          nlohmann::json { { "version", 2 }, { "revision", "" }, { "data", document("Y") } }, "3-" },
        { "a reset", std::nullopt, "1-" },
    };
    std::string before = a[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putBack(server, session, c.putBack);
        const std::string first = storeOver(server, session, "B");
        const std::string second = storeOver(server, session, "C");
        EXPECT_TRUE(first.starts_with(c.newLineStarts)) << first;
        EXPECT_EQ(keptNames(server.dataDir(), user).size(), 2u) << "the old line's names are gone";
        expectOneLineEndingAt(server.dataDir(), user, second);
        EXPECT_TRUE(descends(server, session, second, first));
        EXPECT_FALSE(descends(server, session, second, before));
        before = second;
    }
}

// A data folder of an earlier server may keep names of several lines for an account: at its first
// start each account keeps the line that leads to its stored copy, and its lineage answers stay.
TEST(ServerWorkspace, AnEarlierHistoryKeepsTheLineOfTheStoredCopy)
{
    EarlierFolder earlier("earlier-lines@example.com");
    const TestServer::Options& options = earlier.options;
    const Session& session = earlier.session;
    const std::vector<std::string>& names = earlier.names;
    const std::string user = session.user.at("id").get<std::string>();
    {
        // Names an earlier server left: a line below a copy stored over an unnamed one, and one a
        // restore left above the stored copy.
        SQLite::Database db = serverDatabase(options.dataDir);
        db.exec("DELETE FROM meta WHERE key = 'workspaceNamesFormOneLine'");
        SQLite::Statement row(db, "INSERT INTO workspace_revisions (user_id, revision, parent, version) VALUES (?, ?, ?, ?)");
        for (const auto& [revision, parent, version] : { std::tuple { "7-left", "6-left", 7 }, std::tuple { "4-above", "", 4 } }) {
            row.reset();
            row.bind(1, user);
            row.bind(2, revision);
            row.bind(3, parent);
            row.bind(4, version);
            row.exec();
        }
    }

    TestServer server(options);
    expectOneLineEndingAt(server.dataDir(), user, names[2]);
    EXPECT_EQ(keptNames(server.dataDir(), user).size(), 3u);
    EXPECT_TRUE(descends(server, session, names[2], names[0]));
}
