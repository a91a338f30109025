/*
 * Gives community tests a fixture that owns a server and turns short calls into signed-in
 * requests. GoogleTest builds a new fixture for each test, so members and recorded replies are not
 * shared between tests. Requests made through json pass through call, which keeps the reply's text
 * in replies; member and upload talk to the server directly and add nothing there.
 */
#pragma once

#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zd::test::server {

// A signed-in member of the community on the stand-in server.
struct Member {
    std::string token;
    std::string id;
    std::string email;
};

// A server with members made on demand: each with its own display name and, through the test
// hook, its role. Every reply the test reads goes through `call`, so a test can check them all.
class CommunityServerTest : public ::testing::Test {
protected:
    Member member(const std::string& key, const std::string& name, const std::string& role = "user")
    {
        // The key serves only to build the address, by which the role hook then finds the account,
        // so members of one test need different keys.
        const std::string email = key + "@community.example";
        const Session session = registerAccount(server, email);
        EXPECT_EQ(send(server, "PATCH", "/me", { { "name", name } }, session.token).status, 200);
        // The role is passed on as written, so a test can also set one the server doesn't know.
        if (role != "user") {
            EXPECT_EQ(send(server, "POST", "/__test/account", { { "email", email }, { "role", role } }).status, 200);
        }
        Member out { session.token, session.user.value("id", std::string()), email };
        emails.push_back(email);
        return out;
    }

    TestServer::Reply call(const char* method, const std::string& path, const Member& who,
                           const nlohmann::json& body = nlohmann::json::object())
    {
        // Made a std::string so that the text is compared and not the pointers. A GET drops the
        // body.
        TestServer::Reply reply = std::string(method) == "GET" ? get(server, path, who.token)
                                                              : send(server, method, path, body, who.token);
        replies.push_back(reply.body.toStdString());
        return reply;
    }

    nlohmann::json json(const char* method, const std::string& path, const Member& who,
                        const nlohmann::json& body = nlohmann::json::object())
    {
        const TestServer::Reply reply = call(method, path, who, body);
        // EXPECT, since GoogleTest's ASSERT macros can't be used in a function that returns a
        // value; after a failure the test goes on with whatever the reply held.
        EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body.toStdString();
        return parsed(reply);
    }

    void setDiscoverable(const Member& who, bool discoverable)
    {
        json("PATCH", "/membership", who, { { "discoverable", discoverable } });
    }

    TestServer::Reply upload(const Member& who, const std::string& name, const QByteArray& bytes,
                             const std::string& purpose = "attachment")
    {
        return uploadMedia(server, who.token, QString::fromStdString(name), bytes, QString::fromStdString(purpose));
    }

    std::string uploadId(const Member& who, const std::string& name = "file.pdf", const std::string& purpose = "attachment")
    {
        const auto reply = upload(who, name, QByteArray("%PDF-1.4 test"), purpose);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return parsed(reply).value("id", std::string());
    }

    TestServer server;
    std::vector<std::string> emails;
    std::vector<std::string> replies;
};

} // namespace zd::test::server
