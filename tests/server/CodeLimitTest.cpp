#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zd::test;
using namespace zd::test::server;

namespace {

constexpr long long hourMs = 60LL * 60 * 1000;
constexpr const char* requestsLimited = "Слишком много запросов кода. Попробуйте через час";
constexpr const char* triesLimited = "Слишком много неверных попыток. Попробуйте через час";

TestServer::Reply requestReset(TestServer& server, const std::string& email)
{
    return send(server, "POST", "/auth/reset/request", { { "email", email }, { "code", "" }, { "password", "" } });
}

TestServer::Reply confirmReset(TestServer& server, const std::string& email, const std::string& code)
{
    return send(server, "POST", "/auth/reset/confirm", { { "email", email }, { "code", code }, { "password", "brand-new-pass" } });
}

std::string wrongCodeFor(const std::string& code)
{
    return code == "000000" ? "111111" : "000000";
}

} // namespace

// Each code takes five guesses; without a limit on new codes an address could be tried forever.
TEST(ServerCodeLimits, FiveCodeRequestsAnHourPerAddress)
{
    TestServer server;
    registerAccount(server, "known@example.com");

    struct Case {
        const char* label;
        std::function<TestServer::Reply()> ask;
    };
    const std::vector<Case> cases {
        { "reset of an account", [&] { return requestReset(server, "known@example.com"); } },
        // The same answer for an address without an account: the limit tells nothing either.
        { "reset of an unknown address", [&] { return requestReset(server, "ghost@example.com"); } },
        { "registration", [&] { return send(server, "POST", "/auth/registration-code", { { "email", "new@example.com" } }); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int request = 1; request <= 5; ++request)
            EXPECT_EQ(c.ask().status, 200) << "request " << request;
        const auto refused = c.ask();
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(errorText(refused), requestsLimited);
    }
    // Another address is not held back by these.
    EXPECT_EQ(requestReset(server, "other@example.com").status, 200);

    advanceClock(server, hourMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.ask().status, 200) << "an hour later the address may ask again";
    }
}

TEST(ServerCodeLimits, WrongTriesCountAcrossCodes)
{
    TestServer server;
    registerAccount(server, "target@example.com");

    // Two codes guessed wrong five times each: ten wrong tries within the hour.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(requestReset(server, "target@example.com").status, 200);
        const std::string code = server.lastCode(QStringLiteral("target@example.com")).toStdString();
        for (int attempt = 1; attempt <= 5; ++attempt)
            EXPECT_EQ(confirmReset(server, "target@example.com", wrongCodeFor(code)).status, 400);
    }

    // A third code is sent, but no try counts any more, not even the right one: a guess that
    // happened to be right must look like any other.
    ASSERT_EQ(requestReset(server, "target@example.com").status, 200);
    const std::string code = server.lastCode(QStringLiteral("target@example.com")).toStdString();
    for (const std::string& tried : { wrongCodeFor(code), code }) {
        const auto refused = confirmReset(server, "target@example.com", tried);
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(errorText(refused), triesLimited);
    }
    login(server, "target@example.com");

    // The limit is per address and purpose: a registration elsewhere goes on.
    registerAccount(server, "bystander@example.com");

    advanceClock(server, hourMs);
    ASSERT_EQ(requestReset(server, "target@example.com").status, 200);
    const std::string fresh = server.lastCode(QStringLiteral("target@example.com")).toStdString();
    EXPECT_EQ(confirmReset(server, "target@example.com", fresh).status, 200) << "an hour later the right code works";
    login(server, "target@example.com", "brand-new-pass");
}
