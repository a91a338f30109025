#include "ServerTestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

namespace zd::test::server {

nlohmann::json parsed(const TestServer::Reply& reply)
{
    return nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
}

std::string errorText(const TestServer::Reply& reply)
{
    const nlohmann::json body = parsed(reply);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return body["error"].get<std::string>();
    return {};
}

TestServer::Reply send(TestServer& server, const char* method, const std::string& path, const nlohmann::json& body,
                       const std::string& token)
{
    return server.call(QString::fromLatin1(method), QString::fromStdString(path), QByteArray::fromStdString(body.dump()),
                       QString::fromStdString(token));
}

TestServer::Reply get(TestServer& server, const std::string& path, const std::string& token)
{
    return server.call(QStringLiteral("GET"), QString::fromStdString(path), {}, QString::fromStdString(token));
}

TestServer::Reply uploadMedia(TestServer& server, const std::string& token, const QString& name, const QByteArray& bytes,
                              const QString& purpose)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("purpose"), purpose);
    return server.call(QStringLiteral("POST"), QStringLiteral("/media/upload?") + query.toString(QUrl::FullyEncoded),
                       bytes, QString::fromStdString(token), "application/octet-stream");
}

nlohmann::json registrationBody(const std::string& email, const std::string& code, const std::string& pass)
{
    return {
        { "email", email },
        { "password", pass },
        { "name", "Beatmaker" },
        { "profile", { { "legalName", "Иван Петров" }, { "studio", "Night Lab" }, { "telegram", "@night" }, { "instagram", "" } } },
        { "acceptedDataPolicy", true },
        { "verificationCode", code },
        { "ownerKey", "" },
    };
}

std::string requestCode(TestServer& server, const std::string& email)
{
    const auto reply = send(server, "POST", "/auth/registration-code", { { "email", email } });
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return server.lastCode(QString::fromStdString(email)).toStdString();
}

TestServer::Options roomyLimits()
{
    TestServer::Options options;
    options.extraArguments = { QStringLiteral("--code-requests-per-source"), QStringLiteral("1000"),
                               QStringLiteral("--login-failures-per-source"), QStringLiteral("1000") };
    return options;
}

Session registerAccount(TestServer& server, const std::string& email, const std::string& pass)
{
    const std::string code = requestCode(server, email);
    const auto reply = send(server, "POST", "/auth/register", registrationBody(email, code, pass));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    const nlohmann::json body = parsed(reply);
    if (!body.is_object() || !body.contains("token"))
        return {};
    return { body["token"].get<std::string>(), body["user"] };
}

Session login(TestServer& server, const std::string& email, const std::string& pass)
{
    const auto reply = send(server, "POST", "/auth/login", { { "email", email }, { "password", pass } });
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    const nlohmann::json body = parsed(reply);
    if (!body.is_object() || !body.contains("token"))
        return {};
    return { body["token"].get<std::string>(), body["user"] };
}

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

sockaddr_in loopbackAddress(const std::string& address, int port)
{
    sockaddr_in out {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &out.sin_addr) != 1)
        ADD_FAILURE() << "not an address: " << address;
    return out;
}

// The reply once its header and the body its Content-Length announces are in; none before.
std::optional<RawReply> completeReply(const std::string& received)
{
    const auto headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return std::nullopt;
    RawReply reply;
    reply.head = received.substr(0, headerEnd);
    const std::string length = reply.header("Content-Length");
    const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
    if (received.size() < headerEnd + 4 + bodySize)
        return std::nullopt;
    if (reply.head.rfind("HTTP/1.1 ", 0) == 0)
        reply.status = std::stoi(reply.head.substr(9, 3));
    reply.contentType = reply.header("Content-Type");
    reply.body = received.substr(headerEnd + 4, bodySize);
    return reply;
}

} // namespace

std::string RawReply::header(const std::string& name) const
{
    const std::string wanted = "\r\n" + lowerCase(name) + ":";
    const auto found = lowerCase(head).find(wanted);
    if (found == std::string::npos)
        return {};
    const auto start = head.find_first_not_of(' ', found + wanted.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string errorText(const RawReply& reply)
{
    const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>() : "";
}

RawReply exchangeRaw(const TestServer& server, const std::string& bytes, const std::string& source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = loopbackAddress(source, 0);
    const sockaddr_in to = loopbackAddress("127.0.0.1", server.port());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ADD_FAILURE() << "cannot connect from " << source;
        ::close(fd);
        return {};
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    std::optional<RawReply> reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (!reply && std::chrono::steady_clock::now() < deadline) {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
        reply = completeReply(received);
    }
    ::close(fd);
    return reply.value_or(RawReply {});
}

RawReply sendFrom(const TestServer& server, const std::string& source, const char* method, const std::string& path,
                  const nlohmann::json& body)
{
    const std::string content = body.dump();
    return exchangeRaw(server,
                       std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           + "Connection: close\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content,
                       source);
}

void advanceClock(TestServer& server, long long ms)
{
    ASSERT_EQ(send(server, "POST", "/__test/clock", { { "advanceMs", ms } }).status, 200);
}

void setBlocked(TestServer& server, const std::string& email, bool blocked)
{
    ASSERT_EQ(send(server, "POST", "/__test/account", { { "email", email }, { "blocked", blocked } }).status, 200);
}

void setRole(TestServer& server, const std::string& email, const std::string& role)
{
    ASSERT_EQ(send(server, "POST", "/__test/account", { { "email", email }, { "role", role } }).status, 200);
}

std::vector<std::string> createAccounts(TestServer& server, const std::vector<std::pair<std::string, std::string>>& accounts)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [email, name] : accounts)
        list.push_back({ { "email", email }, { "name", name } });
    const auto reply = send(server, "POST", "/__test/accounts", { { "accounts", list } });
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    const nlohmann::json ids = parsed(reply).value("ids", nlohmann::json::array());
    return ids.get<std::vector<std::string>>();
}

} // namespace zd::test::server
