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

// POST /media/upload of raw bytes under a name, for a purpose ("attachment" or "avatar").
TestServer::Reply uploadMedia(TestServer& server, const std::string& token, const QString& name, const QByteArray& bytes,
                              const QString& purpose = QStringLiteral("attachment"));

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

// A reply read off the socket as it came.
struct RawReply {
    int status = 0;
    std::string head;  // the status line and the headers
    std::string contentType;
    std::string body;
    // The value of a header as sent (names compared ignoring case); empty when absent.
    std::string header(std::string_view name) const;
    // The "error" text of a JSON refusal; empty when there is none.
    std::string error() const;
};
std::string errorText(const RawReply& reply);

// Sends bytes as they stand over a new connection from `source`, a loopback address
// ("127.0.0.2" and so on stand for other computers: the server tells clients apart by the address
// they connect from), and reads the reply, however long it takes; an empty reply when the server
// ends the connection without a whole one.
RawReply exchangeRaw(const TestServer& server, const std::string& bytes, const std::string& source = "127.0.0.1");
// A JSON request sent that way.
RawReply sendFrom(const TestServer& server, const std::string& source, const char* method, const std::string& path,
                  const nlohmann::json& body);

// Test hooks beyond TestServer's own.
void advanceClock(TestServer& server, long long ms);
void setBlocked(TestServer& server, const std::string& email, bool blocked);
void setRole(TestServer& server, const std::string& email, const std::string& role);
// Accounts nobody can sign in to, {email, name} each; their ids in the same order.
std::vector<std::string> createAccounts(TestServer& server, const std::vector<std::pair<std::string, std::string>>& accounts);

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
    // The next reply's status line and headers only, leaving its body unread (a client that stops
    // reading once a reply has begun); none when they are not in within `wait`.
    std::optional<RawReply> readHead(std::chrono::milliseconds wait = std::chrono::seconds(20));
    // The body of the reply whose head readHead() gave, as that head frames it (its length, or
    // chunks); none when it is not in whole within `wait` or the connection ends first.
    std::optional<std::string> readBody(const RawReply& head, std::chrono::milliseconds wait = std::chrono::seconds(20));
    // Sends `total` bytes of `fill` in pieces; how many the connection took before it failed.
    std::size_t sendUntilRefused(std::size_t total, char fill = 'a');
    // Whether the server ends the connection within `wait`; bytes that come first are dropped.
    bool closedWithin(std::chrono::milliseconds wait);
    // Drops whatever has arrived, without waiting.
    void drain();
    // Waits until bytes of a reply have come (kept for readReply()); false when none come within
    // `wait` or the connection ends first.
    bool awaitBytes(std::chrono::milliseconds wait = std::chrono::seconds(20));
    // Whether bytes have come that nothing has read yet, the socket's included; without waiting, and
    // from any thread while the test's own does not read.
    bool hasUnreadBytes() const;
    // Whether the connection has ended with nothing of a reply come since the last whole one.
    bool endedUnanswered() const { return ended_ && received_.empty(); }
    // Waits until the server's side has taken in every byte sent (its kernel acknowledged them),
    // whether or not the server has read them; false when that takes longer than `wait`.
    bool awaitDelivered(std::chrono::milliseconds wait = std::chrono::seconds(20));

private:
    // Reads what arrives within `wait`; false once the connection has ended.
    bool receive(std::chrono::milliseconds wait);

    int fd_ = -1;
    bool ended_ = false;
    std::string received_;
};

} // namespace zd::test::server
