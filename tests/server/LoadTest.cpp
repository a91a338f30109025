/*
 * Runs fifty client threads against one server and checks afterwards that no accepted workspace
 * upload was lost. Each client signs in, then repeatedly reads its account's workspace and writes
 * a new document with the version it read, counting a 409 as a normal outcome. The two clients of
 * an account share a ledger of accepted uploads, and all clients share the totals. The test's own
 * thread pumps Qt events until every client has finished, joins them, and only then compares each
 * ledger with what the server returns.
 */
#include "ServerTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using namespace zd::test;
using namespace zd::test::server;

namespace {

using Clock = std::chrono::steady_clock;

// Clients take accounts by index modulo accountCount, so clients 3 and 28 both write to account 3.
constexpr int clientCount = 50;
// Two clients per account, so that uploads race and the version check has to refuse some.
constexpr int accountCount = 25;
constexpr auto reloginEvery = std::chrono::seconds(10);

std::chrono::seconds runLength()
{
    // An unset or non-numeric variable reads as 0, which like a negative value falls back to 30
    // seconds.
    const int seconds = qEnvironmentVariableIntValue("ZD_LOAD_SECONDS");
    return std::chrono::seconds(seconds > 0 ? seconds : 30);
}

// Every upload the server accepted for one account, by the version it answered.
struct Ledger {
    // The mutex makes a ledger neither copyable nor movable, so a vector of ledgers has to be
    // built at its final size.
    std::mutex mutex;
    std::map<long long, nlohmann::json> accepted;
    std::vector<long long> versionsGivenTwice;

    void record(long long version, const nlohmann::json& document)
    {
        std::lock_guard lock(mutex);
        // A version already present keeps its first document, since emplace does not overwrite;
        // the repeat is noted for the test to report.
        if (!accepted.emplace(version, document).second)
            versionsGivenTwice.push_back(version);
    }
};

// Counters are atomic because all client threads raise them; the failure texts need the mutex.
// Only the first 20 are kept, so a broken server does not flood the output.
struct Totals {
    std::atomic<long long> requests { 0 };
    std::atomic<long long> logins { 0 };
    std::atomic<long long> accepted { 0 };
    std::atomic<long long> conflicts { 0 };
    std::atomic<int> finished { 0 };
    std::mutex mutex;
    std::vector<std::string> failures;

    void fail(const std::string& what)
    {
        std::lock_guard lock(mutex);
        if (failures.size() < 20)
            failures.push_back(what);
    }
};

// The tag makes every upload distinct: client 3 in round 7 writes "LEAD-3-7" with score 7 and
// creation time 1700000000007.5. The final comparison can therefore tell whose write survived, and
// the fraction has to come back unchanged too.
nlohmann::json documentOf(int client, long long round)
{
    const std::string tag = std::to_string(client) + "-" + std::to_string(round);
    nlohmann::json lead { { "id", "LEAD-" + tag },
                          { "name", "Клиент " + tag },
                          { "realName", "" }, { "email", "" }, { "instagram", "" }, { "country", "" }, { "city", "" },
                          { "genre", "Trap" }, { "notes", std::string(300, 'n') }, { "tags", "" }, { "kindRaw", "artist" },
                          { "typeRaw", "" }, { "statusRaw", "new" }, { "contactChannelsJSON", "{}" },
                          { "leadScore", round }, { "createdAt", 1700000000000.5 + static_cast<double>(round) },
                          { "comments", nlohmann::json::array() } };
    return { { "contacts", { lead } }, { "tasks", nlohmann::json::array() }, { "credits", nlohmann::json::array() },
             { "schemaVersion", 2 } };
}

// One client: signs in, then reads and writes its account's workspace until the deadline,
// signing in again every few seconds.
class LoadClient {
public:
    LoadClient(int port, int index, std::string email, Ledger& ledger, Totals& totals)
        : http_("127.0.0.1", port)
        , index_(index)
        , email_(std::move(email))
        , ledger_(ledger)
        , totals_(totals)
    {
        // Each reply is waited for however long a busy machine takes (the test's own time limit
        // ends a server that hangs): what is checked is that no write is lost, not how fast.
        http_.set_keep_alive(true);
        http_.set_connection_timeout(std::chrono::seconds(10));
        http_.set_read_timeout(std::chrono::hours(1));
        http_.set_write_timeout(std::chrono::hours(1));
    }

    // The deadline is looked at only between rounds, so a round under way is completed. A call
    // that fails has already been recorded by check(), and ends this client alone.
    void run(Clock::time_point deadline)
    {
        auto signedInAt = Clock::now();
        if (!login())
            return;
        for (long long round = 0; Clock::now() < deadline; ++round) {
            if (Clock::now() - signedInAt > reloginEvery) {
                if (!logout() || !login())
                    return;
                signedInAt = Clock::now();
            }
            if (!writeOnce(round))
                return;
        }
    }

private:
    httplib::Headers authorization() const { return { { "Authorization", "Bearer " + token_ } }; }

    // Counts the request whatever its outcome. A result without a response has no status to read,
    // so the transport error is handled first.
    bool check(const httplib::Result& result, const char* what, std::initializer_list<int> expected)
    {
        ++totals_.requests;
        if (!result) {
            totals_.fail(std::string(what) + ": transport error " + httplib::to_string(result.error()));
            return false;
        }
        for (int status : expected) {
            if (result->status == status)
                return true;
        }
        totals_.fail(std::string(what) + ": status " + std::to_string(result->status) + " " + result->body);
        return false;
    }

    bool login()
    {
        const nlohmann::json body { { "email", email_ }, { "password", password } };
        const auto sent = Clock::now();
        const auto result = http_.Post("/auth/login", body.dump(), "application/json");
        // The wait goes into the failure text, to tell a slow login from one refused at once.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        if (!check(result, ("login after " + std::to_string(waited) + " ms").c_str(), { 200 }))
            return false;
        ++totals_.logins;
        // Replaces the previous token; authorization() sends this one from here on.
        token_ = nlohmann::json::parse(result->body).at("token");
        return true;
    }

    bool logout()
    {
        return check(http_.Post("/auth/logout", authorization(), "{}", "application/json"), "logout", { 200 });
    }

    // One read and one conditional write. If both clients of an account read version 4, one upload
    // should be answered with 5 and the other with 409.
    bool writeOnce(long long round)
    {
        const auto read = http_.Get("/workspace", authorization());
        if (!check(read, "GET /workspace", { 200 }))
            return false;
        const long long version = nlohmann::json::parse(read->body).at("version");
        const nlohmann::json document = documentOf(index_, round);
        const nlohmann::json body { { "version", version }, { "data", document } };
        const auto written = http_.Put("/workspace", authorization(), body.dump(), "application/json");
        if (!check(written, "PUT /workspace", { 200, 409 }))
            return false;
        // A conflict stores nothing and so stays out of the ledger; the next round reads the new
        // version and tries again.
        if (written->status == 409) {
            ++totals_.conflicts;
            return true;
        }
        const long long stored = nlohmann::json::parse(written->body).at("version");
        // A wrong number is reported, yet the upload is still recorded under the version the
        // server answered, so the final check sees it.
        if (stored != version + 1)
            totals_.fail("PUT answered version " + std::to_string(stored) + " after " + std::to_string(version));
        ++totals_.accepted;
        ledger_.record(stored, document);
        return true;
    }

    httplib::Client http_;
    int index_;
    std::string email_;
    Ledger& ledger_;
    Totals& totals_;
    std::string token_;
};

} // namespace

TEST(ServerLoad, FiftyClientsLoseNoWrite)
{
    TestServer server;
    std::vector<std::string> emails;
    for (int i = 0; i < accountCount; ++i) {
        emails.push_back("load" + std::to_string(i) + "@example.com");
        // A failed assertion returns from the test, so this has to come before any thread starts:
        // destroying a joinable std::thread ends the process.
        ASSERT_FALSE(registerAccount(server, emails.back()).token.empty());
    }

    std::vector<Ledger> ledgers(accountCount);
    Totals totals;
    const auto started = Clock::now();
    const auto deadline = started + runLength();
    std::vector<std::thread> clients;
    for (int i = 0; i < clientCount; ++i) {
        // The index is copied because the loop changes it; what is captured by reference outlives
        // the threads, which are joined below.
        clients.emplace_back([&, i] {
            LoadClient client(server.port(), i, emails[i % accountCount], ledgers[i % accountCount], totals);
            client.run(deadline);
            // Counted however run() ended, so a client that gave up early does not keep the
            // waiting loop going.
            ++totals.finished;
        });
    }
    // The server's console goes to a pipe that this thread's event loop drains.
    while (totals.finished < clientCount) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& client : clients)
        client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    std::printf("load: %d clients on %d accounts, %lld requests in %.1f s = %.0f requests/s "
                "(%lld logins, %lld uploads taken, %lld refused with 409)\n",
                clientCount, accountCount, totals.requests.load(), seconds, static_cast<double>(totals.requests) / seconds,
                totals.logins.load(), totals.accepted.load(), totals.conflicts.load());
    std::fflush(stdout);

    // Read without the lock, as all writers have been joined.
    for (const std::string& failure : totals.failures)
        ADD_FAILURE() << failure;

    // No lost write: each account's versions 1..V were each given to exactly one accepted upload,
    // and what GET returns is the upload that received V.
    for (int i = 0; i < accountCount; ++i) {
        SCOPED_TRACE(emails[i]);
        const Session session = login(server, emails[i]);
        const nlohmann::json stored = parsed(get(server, "/workspace", session.token));
        const long long version = stored.at("version");
        const Ledger& ledger = ledgers[i];
        EXPECT_TRUE(ledger.versionsGivenTwice.empty());
        // Keys are distinct, so V entries with V as the largest can only be 1 to V: with version
        // 3, a ledger of {1, 3} fails here by its size. Stopping on a mismatch also keeps rbegin()
        // below from being used on an empty map.
        ASSERT_EQ(static_cast<long long>(ledger.accepted.size()), version);
        if (version > 0) {
            EXPECT_EQ(ledger.accepted.rbegin()->first, version);
            EXPECT_EQ(stored.at("data"), ledger.accepted.rbegin()->second);
        }
    }
    // Without a single accepted upload, the checks above would pass on empty ledgers at version 0.
    EXPECT_GT(totals.accepted.load(), 0);
}
