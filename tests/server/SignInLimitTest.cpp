#include "Crypto.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace zd::test;
using namespace zd::test::server;

namespace {

constexpr long long windowMs = 15LL * 60 * 1000;

// Three failures on an account from one address before each further sign-in waits; `perAccount`
// on an account from everywhere before the addresses that failed on it are held back.
TestServer::Options smallLimits(int perAccount = 5)
{
    TestServer::Options options;
    options.extraArguments = { QStringLiteral("--login-failures-before-delay"), QStringLiteral("3"),
                               QStringLiteral("--login-failures-per-account"), QString::number(perAccount) };
    return options;
}

RawReply signIn(const TestServer& server, const std::string& source, const std::string& email, const std::string& pass)
{
    return sendFrom(server, source, "POST", "/auth/login", { { "email", email }, { "password", pass } });
}

long long retryAfter(const RawReply& reply)
{
    return std::stoll("0" + reply.header("Retry-After"));
}

} // namespace

// The attacks that used to lock members out: whatever others do, a member's right password from an
// address without failures on his account goes through.
TEST(ServerSignInLimits, NobodyElsesFailuresHoldAMemberBack)
{
    struct Case {
        const char* label;
        std::function<void(TestServer&)> attack;
    };
    const Case cases[] = {
        { "another member's typos at the same address",
          [](TestServer& server) {
              for (int i = 0; i < 12; ++i)
                  signIn(server, "127.0.0.2", "bob@example.com", "typo-" + std::to_string(i));
          } },
        { "unknown addresses tried from the same address",
          [](TestServer& server) {
              for (int i = 0; i < 12; ++i)
                  signIn(server, "127.0.0.2", "ghost" + std::to_string(i) + "@example.com", "guess");
          } },
        { "a stranger guessing her password from many addresses, past the account's ceiling",
          [](TestServer& server) {
              for (int source = 3; source <= 7; ++source) {
                  for (int i = 0; i < 4; ++i)
                      signIn(server, "127.0.0." + std::to_string(source), "carol@example.com", "guess");
              }
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestServer server(smallLimits());
        registerAccount(server, "carol@example.com");
        registerAccount(server, "bob@example.com");
        c.attack(server);
        EXPECT_EQ(signIn(server, "127.0.0.2", "carol@example.com", password).status, 200) << "Carol at her usual address";
        EXPECT_EQ(signIn(server, "127.0.0.8", "bob@example.com", password).status, 200) << "Bob elsewhere";
    }
}

// Guesses on one account from one address are slowed down, never locked out: each refusal names a
// wait twice as long as the one before, and the right password after the wait goes through.
TEST(ServerSignInLimits, GuessesWaitLongerAndLongerButAreNeverLockedOut)
{
    TestServer server(smallLimits(1000));
    registerAccount(server, "bob@example.com");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signIn(server, "127.0.0.2", "bob@example.com", "typo").status, 401) << "the first three are free";

    long long previousWait = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const RawReply held = signIn(server, "127.0.0.2", "bob@example.com", password);
        ASSERT_EQ(held.status, 429);
        EXPECT_EQ(errorText(held), "Слишком много неудачных попыток входа. Попробуйте через "
                                       + std::to_string(std::max(1LL, (retryAfter(held) + 59) / 60)) + " мин.");
        EXPECT_EQ(retryAfter(held), round == 0 ? 30 : 2 * previousWait) << "the right password waits too";
        previousWait = retryAfter(held);
        advanceClock(server, previousWait * 1000);
        EXPECT_EQ(signIn(server, "127.0.0.2", "bob@example.com", "typo").status, 401);
    }
    const RawReply held = signIn(server, "127.0.0.2", "bob@example.com", password);
    EXPECT_EQ(held.status, 429);
    advanceClock(server, retryAfter(held) * 1000);
    EXPECT_EQ(signIn(server, "127.0.0.2", "bob@example.com", password).status, 200);
    EXPECT_EQ(signIn(server, "127.0.0.2", "bob@example.com", "typo").status, 401) << "his typos are forgiven";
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

    for (int guess = 1; guess <= 3; ++guess) {
        EXPECT_EQ(signIn(server, "127.0.0.4", "owner@example.com", "guess").status, 401);
        if (guess == 2) {
            EXPECT_EQ(signIn(server, "127.0.0.4", "guesser@example.com", password).status, 200);
            EXPECT_EQ(signIn(server, "127.0.0.5", "owner@example.com", password).status, 200) << "the owner elsewhere";
        }
    }
    EXPECT_EQ(signIn(server, "127.0.0.4", "owner@example.com", "guess").status, 429);
}

// Many addresses guessing one password meet the account's ceiling: every address that failed on
// it waits until the failures leave the window, while an address that did not goes on; a password
// reset by the mailbox's owner lifts it.
TEST(ServerSignInLimits, TheAccountCeilingHoldsBackTheAddressesThatFailedOnIt)
{
    TestServer server(smallLimits());
    registerAccount(server, "star@example.com");
    for (int source = 2; source <= 6; ++source)
        EXPECT_EQ(signIn(server, "127.0.0." + std::to_string(source), "star@example.com", "guess").status, 401);
    const RawReply ceiling = signIn(server, "127.0.0.2", "star@example.com", password);
    EXPECT_EQ(ceiling.status, 429) << "one failure of its own, five in all";
    EXPECT_GT(retryAfter(ceiling), 840);
    EXPECT_LE(retryAfter(ceiling), 900);
    EXPECT_EQ(signIn(server, "127.0.0.2", "other@example.com", "guess").status, 401) << "other accounts go on";
    EXPECT_EQ(signIn(server, "127.0.0.7", "star@example.com", password).status, 200) << "an address without failures";

    advanceClock(server, windowMs);
    EXPECT_EQ(signIn(server, "127.0.0.2", "star@example.com", password).status, 200) << "after the window";

    for (int source = 2; source <= 6; ++source)
        EXPECT_EQ(signIn(server, "127.0.0." + std::to_string(source), "star@example.com", "guess").status, 401);
    EXPECT_EQ(signIn(server, "127.0.0.3", "star@example.com", password).status, 429);
    ASSERT_EQ(send(server, "POST", "/auth/reset/request", { { "email", "star@example.com" } }).status, 200);
    const std::string code = server.lastCode(QStringLiteral("star@example.com")).toStdString();
    ASSERT_EQ(send(server, "POST", "/auth/reset/confirm",
                   { { "email", "star@example.com" }, { "code", code }, { "password", "brand-new-pass" } })
                  .status,
              200);
    EXPECT_EQ(signIn(server, "127.0.0.3", "star@example.com", "brand-new-pass").status, 200);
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

// A free hashing slot goes to the sign-in whose source has failed least, however long the others
// have waited: a guesser's queue cannot keep a member waiting.
TEST(ServerSignInLimits, HashingSlotsServeTheLeastSuspiciousFirst)
{
    zd::server::crypto::HashingSlots slots(1);
    slots.acquire(0);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    const auto enqueue = [&](int priority) {
        const std::size_t before = slots.waiting();
        waiters.emplace_back([&, priority] {
            slots.acquire(priority);
            {
                std::lock_guard lock(mutex);
                order.push_back(priority);
            }
            slots.release();
        });
        while (slots.waiting() == before)
            std::this_thread::yield();
    };
    for (int priority : { 7, 3, 7, 0, 3 })
        enqueue(priority);
    slots.release();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(order, (std::vector<int> { 0, 3, 3, 7, 7 }));
}
