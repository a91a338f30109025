#include "ServerTestSupport.h"

#include <gtest/gtest.h>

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
