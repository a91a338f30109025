// Waits and windows against the system clock being set: the server's wall clock, which the test
// hooks set as a user sets the system clock, is for what is stored and shown only.

#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zd::test;
using namespace zd::test::server;

namespace {

constexpr long long minuteMs = 60LL * 1000;
constexpr long long hourMs = 60 * minuteMs;
constexpr long long dayMs = 24 * hourMs;

void setSystemClockBy(TestServer& server, long long ms)
{
    ASSERT_EQ(send(server, "POST", "/__test/clock", { { "wallClockMs", ms } }).status, 200);
}

long long retryAfter(const RawReply& reply)
{
    return std::stoll("0" + reply.header("Retry-After"));
}

RawReply signIn(const TestServer& server, const std::string& pass)
{
    return sendFrom(server, "127.0.0.2", "POST", "/auth/login", { { "email", "carol@example.com" }, { "password", pass } });
}

RawReply askCode(const TestServer& server)
{
    return sendFrom(server, "127.0.0.2", "POST", "/auth/registration-code", { { "email", "dave@example.com" } });
}

} // namespace

// The clock set back an hour after six wrong passwords made the next sign-in wait 3,629 s, a day
// back 86,429 s, where the longest wait is 900 s; code requests waited 65 and 1,445 minutes
// instead of 5; and set forward, a code mailed a minute before had expired. Waits and windows now
// run on a clock that setting the system clock does not move.
TEST(ServerClock, SettingTheSystemClockMovesNoWaitAndNoWindow)
{
    const std::pair<const char*, long long> moves[] = {
        { "back an hour", -hourMs },
        { "back a day", -dayMs },
        { "forward a day", dayMs },
    };
    for (const auto& [label, move] : moves) {
        SCOPED_TRACE(label);
        TestServer::Options options;
        options.extraArguments = { QStringLiteral("--login-failures-before-delay"), QStringLiteral("3") };
        TestServer server(options);
        const double registeredAt = registerAccount(server, "carol@example.com").user.value("createdAt", 0.0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(signIn(server, "typo").status, 401);
        const RawReply firstWait = signIn(server, password);
        ASSERT_EQ(firstWait.status, 429);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(askCode(server).status, 200);
        const std::string code = requestCode(server, "erin@example.com");

        setSystemClockBy(server, move);
        const double shownAt = registerAccount(server, "frank@example.com").user.value("createdAt", 0.0);
        EXPECT_LT(std::abs(shownAt - (registeredAt + static_cast<double>(move))), 10.0 * minuteMs)
            << "what is stored and shown follows the system clock";

        const RawReply held = signIn(server, password);
        EXPECT_EQ(held.status, 429);
        EXPECT_LE(retryAfter(held), retryAfter(firstWait));
        const RawReply asked = askCode(server);
        EXPECT_EQ(asked.status, 429);
        EXPECT_LE(retryAfter(asked), 300);
        EXPECT_EQ(send(server, "POST", "/auth/register", registrationBody("erin@example.com", code)).status, 200)
            << "the code mailed a moment ago is still live";

        advanceClock(server, 5 * minuteMs);
        EXPECT_EQ(signIn(server, password).status, 200) << "once the wait has passed";
        EXPECT_EQ(askCode(server).status, 200) << "once the window has passed";
        const std::string late = requestCode(server, "gina@example.com");
        advanceClock(server, 11 * minuteMs);
        EXPECT_EQ(errorText(send(server, "POST", "/auth/register", registrationBody("gina@example.com", late))),
                  "Срок действия кода истёк. Запросите новый код")
            << "a code still lives ten minutes";
    }
}
