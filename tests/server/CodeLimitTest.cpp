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

namespace {

RawReply askCodeFrom(const TestServer& server, const std::string& source, const std::string& email)
{
    return sendFrom(server, source, "POST", "/auth/registration-code", { { "email", email } });
}

} // namespace

// Code mails go to addresses nobody has proven to own: one source address may ask for only so many,
// and all sources together for only so many, however many addresses they name.
TEST(ServerCodeLimits, CodeMailsAreLimitedPerSourceAndInAll)
{
    TestServer::Options options;
    options.extraArguments = { QStringLiteral("--code-requests-per-source"), QStringLiteral("3"),
                               QStringLiteral("--code-requests-total"), QStringLiteral("5") };
    TestServer server(options);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(askCodeFrom(server, "127.0.0.2", "fan" + std::to_string(i) + "@example.com").status, 200);
    const RawReply perSource = askCodeFrom(server, "127.0.0.2", "fan3@example.com");
    EXPECT_EQ(perSource.status, 429);
    EXPECT_EQ(errorText(perSource), requestsLimited);
    EXPECT_TRUE(server.lastCode(QStringLiteral("fan3@example.com")).isEmpty()) << "no mail";
    // Resets count alike, for addresses with or without an account.
    EXPECT_EQ(sendFrom(server, "127.0.0.2", "POST", "/auth/reset/request", { { "email", "ghost@example.com" } }).status, 429);

    EXPECT_EQ(askCodeFrom(server, "127.0.0.3", "fan4@example.com").status, 200);
    EXPECT_EQ(sendFrom(server, "127.0.0.4", "POST", "/auth/reset/request", { { "email", "ghost@example.com" } }).status, 200);
    const RawReply total = askCodeFrom(server, "127.0.0.5", "fan5@example.com");
    EXPECT_EQ(total.status, 429);
    EXPECT_EQ(errorText(total), "Слишком много запросов кода. Попробуйте позже");
    EXPECT_TRUE(server.lastCode(QStringLiteral("fan5@example.com")).isEmpty());

    advanceClock(server, hourMs);
    EXPECT_EQ(askCodeFrom(server, "127.0.0.2", "fan3@example.com").status, 200);
    EXPECT_EQ(askCodeFrom(server, "127.0.0.5", "fan5@example.com").status, 200);
}

// "name+anything@host" reaches the mailbox of "name@host": tags do not buy more codes for it.
TEST(ServerCodeLimits, PlusTagsShareTheirMailboxsLimit)
{
    TestServer server;
    for (int tag = 1; tag <= 5; ++tag)
        EXPECT_EQ(askCodeFrom(server, "127.0.0.2", "star+" + std::to_string(tag) + "@example.com").status, 200);
    for (const char* address : { "star+6@example.com", "star@example.com" }) {
        const RawReply refused = askCodeFrom(server, "127.0.0.3", address);
        EXPECT_EQ(refused.status, 429) << address;
        EXPECT_EQ(errorText(refused), requestsLimited);
    }
    EXPECT_EQ(askCodeFrom(server, "127.0.0.3", "planet+1@example.com").status, 200) << "another mailbox";
    // Each tagged address is still an address of its own for the code it was sent.
    const std::string code = server.lastCode(QStringLiteral("star+2@example.com")).toStdString();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(send(server, "POST", "/auth/register", registrationBody("star+2@example.com", code)).status, 200);
}
