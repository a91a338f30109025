// What clients that fetch stored files and workspaces cost the server while they take them, and
// what is left once they have gone.

#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace zd::test;
using namespace zd::test::server;
using namespace std::chrono_literals;

namespace {

constexpr long long mebibyte = 1024 * 1024;
constexpr int readers = 16;

// A workspace of about `bytes` bytes: contacts with long notes.
nlohmann::json largeWorkspace(std::size_t bytes)
{
    nlohmann::json contacts = nlohmann::json::array();
    for (std::size_t size = 0; size < bytes; size += 64 * 1024)
        contacts.push_back({ { "id", "C-" + std::to_string(size) }, { "notes", std::string(64 * 1024, 'n') } });
    return { { "contacts", contacts }, { "tasks", nlohmann::json::array() }, { "schemaVersion", 2 } };
}

// Clients that ask for `path` and stop reading once the reply has begun.
std::vector<std::unique_ptr<RawConnection>> readersThatStop(TestServer& server, const std::string& path, const std::string& token)
{
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < readers; ++i) {
        connections.push_back(std::make_unique<RawConnection>(server.port()));
        connections.back()->send("GET " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n");
        const auto head = connections.back()->readHead();
        EXPECT_TRUE(head && head->status == 200) << "reader " << i;
    }
    return connections;
}

} // namespace

// Every reply sat whole in memory, twice over, for as long as its client took: a hundred clients that
// fetched a 10 MiB attachment and never read it took the server to 2.2 GB, 1.4 GB of which it still
// held after they had gone. A file now goes out from its file a piece at a time, a workspace from
// one copy shared by every request for it, and what they took goes back once the clients have gone.
TEST(ServerStoredBytes, ClientsThatStopReadingHoldNoCopyOfWhatTheyFetch)
{
    struct Case {
        const char* label;
        std::function<std::string(TestServer&, const std::string& token)> store;  // the path to fetch
    };
    const Case cases[] = {
        { "an attachment",
          [](TestServer& server, const std::string& token) {
              const auto stored = uploadMedia(server, token, QStringLiteral("take.wav"), QByteArray(10 * mebibyte, 'w'));
              EXPECT_EQ(stored.status, 200);
              return "/media/" + parsed(stored).value("id", std::string());
          } },
        { "a workspace",
          [](TestServer& server, const std::string& token) {
              const auto stored = send(server, "PUT", "/workspace",
                                       { { "version", 0 }, { "data", largeWorkspace(10 * mebibyte) } }, token);
              EXPECT_EQ(stored.status, 200);
              return std::string("/workspace");
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestServer server;
        const Session session = registerAccount(server, "keeper@example.com");
        const std::string path = c.store(server, session.token);
        ASSERT_EQ(get(server, path, session.token).status, 200);
        const long long before = server.residentBytes();
        ASSERT_GT(before, 0);

        auto connections = readersThatStop(server, path, session.token);
        const long long held = server.residentBytes() - before;
        EXPECT_LT(held, 4 * 10 * mebibyte) << readers << " readers held " << held / mebibyte << " MiB";

        connections.clear();
#if !defined(__SANITIZE_ADDRESS__)
        // Freed memory stays with the address sanitizer (its quarantine) by design.
        long long left = held;
        for (int polls = 0; polls < 200 && (left = server.residentBytes() - before) >= 2 * 10 * mebibyte; ++polls)
            std::this_thread::sleep_for(100ms);
        EXPECT_LT(left, 2 * 10 * mebibyte) << left / mebibyte << " MiB still held after the readers had gone";
#endif
        EXPECT_EQ(get(server, path, session.token).status, 200) << "the server still answers";
    }
}
