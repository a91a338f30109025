#pragma once

#include "support/TestServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small helpers for talking JSON to the stand-in server over real HTTP.
namespace zd::test::server {

inline constexpr const char* password = "correct-horse-1";

// The reply body as JSON; null when it is not JSON.
nlohmann::json parsed(const TestServer::Reply& reply);
// The "error" text of a refusal; empty when there is none.
std::string errorText(const TestServer::Reply& reply);

TestServer::Reply send(TestServer& server, const char* method, const std::string& path, const nlohmann::json& body,
                       const std::string& token = {});
TestServer::Reply get(TestServer& server, const std::string& path, const std::string& token = {});

// The sign-in object as the sign-in screen sends it, for a registration that should pass.
nlohmann::json registrationBody(const std::string& email, const std::string& code,
                                const std::string& pass = password);

std::string requestCode(TestServer& server, const std::string& email);

struct Session {
    std::string token;
    nlohmann::json user;
};

// Registers through the code in the outbox; fails the test when the server refuses.
Session registerAccount(TestServer& server, const std::string& email, const std::string& pass = password);
Session login(TestServer& server, const std::string& email, const std::string& pass = password);

// Test hooks beyond TestServer's own.
void advanceClock(TestServer& server, long long ms);
void setBlocked(TestServer& server, const std::string& email, bool blocked);
void setRole(TestServer& server, const std::string& email, const std::string& role);
// Accounts nobody can sign in to, {email, name} each; their ids in the same order.
std::vector<std::string> createAccounts(TestServer& server, const std::vector<std::pair<std::string, std::string>>& accounts);

// A reply as it came off the socket.
struct RawReply {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;

    // A header's value as sent ("" when absent).
    std::string header(std::string_view name) const;
    // The "error" text of a JSON refusal; empty when there is none.
    std::string error() const;
};

// One TCP connection to the server that sends bytes exactly as given: requests that
// QNetworkAccessManager would never send, or never send so slowly.
class RawConnection {
public:
    explicit RawConnection(quint16 port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // The next whole reply (status line, headers and the body its Content-Length announces);
    // none when it is not in within `wait` or the connection ends first.
    std::optional<RawReply> readReply(std::chrono::milliseconds wait = std::chrono::seconds(20));
    // Whether the server ends the connection within `wait`; bytes that come first are dropped.
    bool closedWithin(std::chrono::milliseconds wait);
    // Drops whatever has arrived, without waiting.
    void drain();

private:
    // Reads what arrives within `wait`; false once the connection has ended.
    bool receive(std::chrono::milliseconds wait);

    int fd_ = -1;
    bool ended_ = false;
    std::string received_;
};

// Sends `bytes` over a new connection and reads the reply.
RawReply exchangeRaw(TestServer& server, std::string_view bytes);

} // namespace zd::test::server
