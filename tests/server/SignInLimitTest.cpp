#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zd::test;
using namespace zd::test::server;

namespace {

constexpr long long windowMs = 15LL * 60 * 1000;
constexpr const char* held = "Слишком много неудачных попыток входа. Попробуйте через 15 мин.";

// Failed sign-ins allowed: three per source address, five per account.
TestServer::Options smallLimits()
{
    TestServer::Options options;
    options.extraArguments = { QStringLiteral("--login-failures-per-source"), QStringLiteral("3"),
                               QStringLiteral("--login-failures-per-account"), QStringLiteral("5") };
    return options;
}

RawReply signIn(const TestServer& server, const std::string& source, const std::string& email, const std::string& pass)
{
    return sendFrom(server, source, "POST", "/auth/login", { { "email", email }, { "password", pass } });
}

} // namespace

// A guesser at one address is held back after a few failures, the right password included, for the
// window only; the owner at another address signs in all the while.
TEST(ServerSignInLimits, FailuresHoldBackTheirSourceAddressOnly)
{
    TestServer server(smallLimits());
    registerAccount(server, "victim@example.com");

    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(signIn(server, "127.0.0.2", "victim@example.com", "guess-" + std::to_string(attempt)).status, 401);
    for (const char* pass : { "guess-4", password }) {
        const RawReply refused = signIn(server, "127.0.0.2", "victim@example.com", pass);
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(errorText(refused), held);
        const int retryAfter = std::stoi("0" + refused.header("Retry-After"));
        EXPECT_GT(retryAfter, 840);
        EXPECT_LE(retryAfter, 900);
    }
    // Unknown addresses count alike, so the limit tells nothing about which accounts exist.
    EXPECT_EQ(signIn(server, "127.0.0.2", "nobody@example.com", password).status, 429);

    EXPECT_EQ(signIn(server, "127.0.0.3", "victim@example.com", password).status, 200) << "the owner elsewhere";
    EXPECT_EQ(signIn(server, "127.0.0.2", "victim@example.com", password).status, 429)
        << "the owner signing in elsewhere clears nothing of the guesser's";

    advanceClock(server, windowMs);
    EXPECT_EQ(signIn(server, "127.0.0.2", "victim@example.com", password).status, 200) << "after the window";
}

// The right password clears the typos made on the account from that address, but signing in to
// an account of one's own does not clear the failures against another.
TEST(ServerSignInLimits, ASuccessfulSignInClearsItsOwnTyposOnly)
{
    TestServer server(smallLimits());
    registerAccount(server, "owner@example.com");
    registerAccount(server, "guesser@example.com");

    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(signIn(server, "127.0.0.2", "owner@example.com", "typo").status, 401);
        EXPECT_EQ(signIn(server, "127.0.0.2", "owner@example.com", "typo again").status, 401);
        EXPECT_EQ(signIn(server, "127.0.0.2", "owner@example.com", password).status, 200) << "round " << round;
    }

    EXPECT_EQ(signIn(server, "127.0.0.4", "owner@example.com", "guess-1").status, 401);
    EXPECT_EQ(signIn(server, "127.0.0.4", "owner@example.com", "guess-2").status, 401);
    EXPECT_EQ(signIn(server, "127.0.0.4", "guesser@example.com", password).status, 200);
    EXPECT_EQ(signIn(server, "127.0.0.4", "owner@example.com", "guess-3").status, 401);
    EXPECT_EQ(signIn(server, "127.0.0.4", "owner@example.com", "guess-4").status, 429);
}

// Many addresses guessing one password together meet the account's ceiling, which holds back
// every address for the window and no longer; a password reset by the mailbox's owner lifts it.
TEST(ServerSignInLimits, TheAccountCeilingStopsGuessesFromManyAddresses)
{
    TestServer server(smallLimits());
    registerAccount(server, "star@example.com");
    for (int source = 2; source <= 6; ++source)
        EXPECT_EQ(signIn(server, "127.0.0." + std::to_string(source), "star@example.com", "guess").status, 401);
    const RawReply ceiling = signIn(server, "127.0.0.7", "star@example.com", password);
    EXPECT_EQ(ceiling.status, 429);
    EXPECT_EQ(errorText(ceiling), held);
    EXPECT_EQ(signIn(server, "127.0.0.7", "other@example.com", "guess").status, 401) << "other accounts go on";

    advanceClock(server, windowMs);
    EXPECT_EQ(signIn(server, "127.0.0.7", "star@example.com", password).status, 200);

    for (int source = 2; source <= 6; ++source)
        EXPECT_EQ(signIn(server, "127.0.0." + std::to_string(source), "star@example.com", "guess").status, 401);
    EXPECT_EQ(signIn(server, "127.0.0.8", "star@example.com", password).status, 429);
    ASSERT_EQ(send(server, "POST", "/auth/reset/request", { { "email", "star@example.com" } }).status, 200);
    const std::string code = server.lastCode(QStringLiteral("star@example.com")).toStdString();
    ASSERT_EQ(send(server, "POST", "/auth/reset/confirm",
                   { { "email", "star@example.com" }, { "code", code }, { "password", "brand-new-pass" } })
                  .status,
              200);
    EXPECT_EQ(signIn(server, "127.0.0.8", "star@example.com", "brand-new-pass").status, 200);
}

// Guesses at one account sent all at once count before any password is checked; sign-ins to many
// accounts from one address at once all go through.
TEST(ServerSignInLimits, ParallelGuessesAreCountedBeforeTheyAreChecked)
{
    TestServer server(smallLimits());
    registerAccount(server, "target@example.com");
    std::vector<std::thread> guessers;
    std::atomic<int> refused { 0 };
    for (int i = 0; i < 12; ++i) {
        guessers.emplace_back([&, i] {
            if (signIn(server, "127.0.0.2", "target@example.com", "guess-" + std::to_string(i)).status == 429)
                ++refused;
        });
    }
    for (auto& guesser : guessers)
        guesser.join();
    EXPECT_EQ(refused.load(), 9) << "three failures from one address, however fast";

    std::vector<std::string> emails;
    for (int i = 0; i < 8; ++i)
        emails.push_back(registerAccount(server, "member" + std::to_string(i) + "@example.com").user.value("email", ""));
    std::atomic<int> signedIn { 0 };
    std::vector<std::thread> members;
    for (const std::string& email : emails) {
        members.emplace_back([&, email] {
            if (signIn(server, "127.0.0.3", email, password).status == 200)
                ++signedIn;
        });
    }
    for (auto& member : members)
        member.join();
    EXPECT_EQ(signedIn.load(), 8);
}
