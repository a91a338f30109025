/*
 * Tests two things an account can do about itself over HTTP: edit its name and profile, and claim
 * the owner role with a key. Each test starts its own server, registers an account and sends
 * requests with that session's token. Results are read back through /me, so that the checks cover
 * what the server stored and not just what it answered.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

TEST(ServerAccount, ProfileEditorReplacesNameAndProfile)
{
    TestServer server;
    const Session session = registerAccount(server, "profile@example.com");
    // Includes a key of the user's own and an empty value: neither may be dropped on the way.
    const nlohmann::json profile { { "bio", "Trap и drill" }, { "genres", "Trap" }, { "custom", "" } };
    const auto reply = send(server, "PATCH", "/me", { { "name", "  Night Owl " }, { "profile", profile } }, session.token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // The surrounding spaces are trimmed before the name is stored.
    EXPECT_EQ(parsed(reply).at("user").at("name"), "Night Owl");
    EXPECT_EQ(parsed(reply).at("user").at("profile"), profile) << "the whole dictionary replaces the old one";
    // A second request, because the reply to the change could merely echo what was sent.
    EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("profile"), profile);

    struct Case {
        nlohmann::json body;
        std::string error;
    };
    // A name of blanks counts as none after trimming. A profile must be a dictionary whose values
    // are texts, so both a number inside it and a plain text in its place are refused.
    for (const Case& c : std::vector<Case> {
             { { { "name", " " } }, "Укажите ник или имя" },
             { { { "profile", { { "genres", 1 } } } }, "Неверный формат профиля" },
             { { { "profile", "Trap" } }, "Неверный формат профиля" },
         }) {
        SCOPED_TRACE(c.body.dump());
        const auto refused = send(server, "PATCH", "/me", c.body, session.token);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(errorText(refused), c.error);
    }
    // The refused blank name has not replaced the earlier one.
    EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("name"), "Night Owl");
}

TEST(ServerAccount, OwnerClaimNeedsTheConfiguredKey)
{
    TestServer::Options options;
    options.ownerKey = QStringLiteral("  owner-key-7f3a \n"); // the file is trimmed
    TestServer server(options);
    const Session session = registerAccount(server, "owner@example.com");

    // Only the configured key is trimmed, not the one sent: the third entry equals the configured
    // text with its blanks and is still refused. The others differ in the last character, run on
    // past the right key, or are empty.
    for (const char* key : { "", "owner-key-7f3b", "  owner-key-7f3a \n", "owner-key-7f3a-and-more" }) {
        SCOPED_TRACE(key);
        const auto refused = send(server, "POST", "/owner/claim", { { "key", key } }, session.token);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(errorText(refused), "Неверный ключ владельца");
    }
    EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("role"), "user");

    const auto granted = send(server, "POST", "/owner/claim", { { "key", "owner-key-7f3a" } }, session.token);
    ASSERT_EQ(granted.status, 200);
    EXPECT_EQ(parsed(granted), nlohmann::json({ { "ok", true } }));
    // The token from registration is used again, so the new role applies without a new sign-in.
    EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("role"), "owner");
}

TEST(ServerAccount, WithoutAKeyFileNobodyBecomesOwner)
{
    TestServer server;
    const Session session = registerAccount(server, "hopeful@example.com");
    // The empty key matters most: with no key configured, a bare comparison of two empty texts
    // would make anyone the owner.
    for (const char* key : { "", "anything" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(send(server, "POST", "/owner/claim", { { "key", key } }, session.token).status, 403);
    }
    EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("role"), "user");
}
