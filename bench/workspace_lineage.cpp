// One member asks GET /workspace/lineage over a line of 10,000 kept names from 64 connections at
// once, while another member reads his account, stores and fetches his workspace. As its baseline
// the same member does the same beside 64 connections asking plain GET /me. Prints the other
// member's slowest and median answer beside each load and the ratio of the slowest ones; the goal
// is an answer within a second, and a ratio near 1 (lineage queries cost no more than plain ones).

#include "median.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace zd::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int loadConnections = 64;
// Used both to seed the line and to build the query, so the query's newest name is the last row
// written.
constexpr long long lineLength = 10'000;
// Applies to each of the two loads, so measuring takes about eight seconds in all.
constexpr auto runLength = std::chrono::seconds(4);

// name(1) is "1-bench". The seeded rows and the query both take their names from here, so they
// match whatever the format is.
std::string name(long long version) { return std::to_string(version) + "-bench"; }

// The id marks the rows seedLongLine writes into the database, while the token goes into the
// Authorization header of requests.
struct Member {
    std::string id;
    std::string token;
};

// Registers in three steps whose order matters: ask for a code, read it from the outbox, send it
// back with the form. Throws if the last step gets no answer or a status other than 200.
Member registerMember(httplib::Client& http, const std::string& email)
{
    const nlohmann::json address { { "email", email } };
    http.Post("/auth/registration-code", address.dump(), "application/json");
    const auto outbox = http.Get("/__test/outbox?email=" + email);
    const std::string code = nlohmann::json::parse(outbox->body).at("code");
    const nlohmann::json form { { "email", email }, { "password", "bench-password-0123" }, { "name", email },
                                { "profile", nlohmann::json::object() }, { "acceptedDataPolicy", true },
                                { "verificationCode", code } };
    const auto registered = http.Post("/auth/register", form.dump(), "application/json");
    if (!registered || registered->status != 200)
        throw std::runtime_error("registration failed");
    const nlohmann::json reply = nlohmann::json::parse(registered->body);
    return { reply.at("user").at("id"), reply.at("token") };
}

// A line of kept names as long as an account's history may grow.
void seedLongLine(const QString& dataFolder, const std::string& userId)
{
    // Opened without the create flag, so a missing file throws instead of leaving a new, empty
    // database beside the server's.
    SQLite::Database db((dataFolder + "/zadudozere-server.sqlite").toStdString(), SQLite::OPEN_READWRITE);
    // The server is already running on this file; on a lock the insert waits up to ten seconds
    // before it fails as busy.
    db.setBusyTimeout(10000);
    // One transaction spares a commit for each of the 10,000 rows, and an exception before
    // commit() rolls them all back, so no half-built line stays behind.
    SQLite::Transaction transaction(db);
    SQLite::Statement row(db, "INSERT INTO workspace_revisions (user_id, revision, parent, version) VALUES (?, ?, ?, ?)");
    for (long long version = 1; version <= lineLength; ++version) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        row.reset();
        row.bind(1, userId);
        row.bind(2, name(version));
        // Row 2 points to "1-bench" and row 10000 to "9999-bench", which makes one unbroken chain
        // of 9,999 links.
        row.bind(3, version == 1 ? std::string() : name(version - 1));
        // Where int64_t is long, a plain long long matches none of the bind overloads exactly and
        // the call would be ambiguous.
        row.bind(4, static_cast<int64_t>(version));
        row.exec();
    }
    transaction.commit();
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both times are in milliseconds and are taken over the three kinds of request together, not for
// each kind.
struct Figures {
    double slowest = 0;
    double middle = 0;
    long long loadRequests = 0;
};

// The other member's answers while `loadConnections` clients of the first ask `loadPath`.
Figures memberBeside(int port, const Member& loader, const std::string& loadPath, const Member& member)
{
    // Shared by reference with the load threads, hence atomic. The threads are joined before the
    // function returns, so these references stay valid.
    std::atomic<bool> done { false };
    std::atomic<long long> loadRequests { 0 };
    std::vector<std::thread> load;
    for (int i = 0; i < loadConnections; ++i) {
        load.emplace_back([&] {
            // A client for each thread lets up to 64 requests be under way at once.
            httplib::Client http("127.0.0.1", port);
            http.set_read_timeout(std::chrono::minutes(1));
            const httplib::Headers authorization { { "Authorization", "Bearer " + loader.token } };
            while (!done) {
                // The result is true for any response received, whatever its status, so the count
                // is of answers and not of successes.
                if (http.Get(loadPath, authorization))
                    ++loadRequests;
            }
        });
    }
    httplib::Client http("127.0.0.1", port);
    // A minute is far above the goal of one second, so a slow answer is timed in full instead of
    // being cut off near the goal.
    http.set_read_timeout(std::chrono::minutes(1));
    const httplib::Headers authorization { { "Authorization", "Bearer " + member.token } };
    std::vector<double> answers;
    long long version = 0;
    const auto deadline = Clock::now() + runLength;
    // Checked only between rounds of three requests: a round that has begun is finished, and the
    // run may end a little late. The first round leaves answers filled for the maximum and the
    // median below.
    while (Clock::now() < deadline) {
        auto start = Clock::now();
        http.Get("/me", authorization);
        answers.push_back(millisecondsSince(start));
        start = Clock::now();
        const auto stored = http.Put("/workspace", authorization,
                                     R"({"version":)" + std::to_string(version) + R"(,"data":{"contacts":[],"tasks":[]}})",
                                     "application/json");
        answers.push_back(millisecondsSince(start));
        if (stored && stored->status == 200)
            version = nlohmann::json::parse(stored->body).at("version");
        // Restarted after the PUT's reply has been parsed, so parsing is not charged to the next
        // answer.
        start = Clock::now();
        http.Get("/workspace", authorization);
        answers.push_back(millisecondsSince(start));
    }
    // Must come before the joins, which would otherwise wait forever; each thread finishes the
    // request it is in and then leaves its loop.
    done = true;
    for (auto& thread : load)
        thread.join();
    return { *std::max_element(answers.begin(), answers.end()), median(answers), loadRequests.load() };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Declared before the server process, so the folder is removed only after the process object
    // is gone.
    QTemporaryDir data;
    QProcess server;
    // A line a request: nobody reads them here, and a full pipe would hold the workers up.
    server.setStandardErrorFile(QProcess::nullDevice());
    // Port 0 lets the system pick a free port; the loop below reads the real one from the server's
    // output.
    server.start(QStringLiteral(ZD_SERVER_EXECUTABLE),
                 { "--port", "0", "--data", data.path(), "--test-hooks", "--test-cheap-hashing" });
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    int port = 0;
    QByteArray seen;
    // Ends with port still 0 when the server exits or stays silent for ten seconds.
    while (port == 0 && server.waitForReadyRead(10000)) {
        seen += server.readAllStandardOutput();
        if (const auto match = listening.match(QString::fromUtf8(seen)); match.hasMatch())
            port = match.captured(1).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "zadudozere-server did not start\n");
        return 1;
    }
    httplib::Client http("127.0.0.1", port);
    const Member loader = registerMember(http, "line@bench.local");
    const Member member = registerMember(http, "member@bench.local");
    // Needs the id from registration, so it comes after it. Only the loading member gets the long
    // line.
    seedLongLine(data.path(), loader.id);
    // Asks about the two ends of the line, "10000-bench" and "1-bench", the widest span it holds.
    const std::string lineage = "/workspace/lineage?revision=" + name(lineLength) + "&ancestor=" + name(1);

    // Both runs use the same two members and differ only in the path the load asks for.
    const Figures plain = memberBeside(port, loader, "/me", member);
    const Figures ours = memberBeside(port, loader, lineage, member);
    std::printf("a member's GET /me, PUT and GET /workspace beside %d connections of another member (%lld s each)\n",
                loadConnections, static_cast<long long>(runLength.count()));
    std::printf("  beside GET /me:                             slowest %8.1f ms, median %6.1f ms (%lld requests of the load)\n",
                plain.slowest, plain.middle, plain.loadRequests);
    std::printf("  beside GET /workspace/lineage over %lld names: slowest %8.1f ms, median %6.1f ms (%lld requests of the load)\n",
                lineLength, ours.slowest, ours.middle, ours.loadRequests);
    // Slowest answers of 30 ms and 20 ms give 1.50. The goal is only printed and does not change
    // the exit code.
    std::printf("ratio %.2f (slowest beside lineage queries / slowest beside plain ones; goal: slowest within 1000 ms)\n",
                ours.slowest / plain.slowest);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
