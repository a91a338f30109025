#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zd::test;
using namespace zd::test::server;

namespace {

constexpr long long hourMs = 60LL * 60 * 1000;
constexpr long long requestWindowMs = 5LL * 60 * 1000;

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

// A mailbox gets a few codes within a few minutes, whoever asks: enough for a member who asks
// again, too few to flood it, and never a wait of more than a few minutes.
TEST(ServerCodeLimits, ThreeCodeRequestsPerMailboxWithinFiveMinutes)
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
        for (int request = 1; request <= 3; ++request)
            EXPECT_EQ(c.ask().status, 200) << "request " << request;
        const auto refused = c.ask();
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(errorText(refused), "Слишком много запросов кода. Попробуйте через 5 мин.");
    }
    const RawReply held = sendFrom(server, "127.0.0.2", "POST", "/auth/registration-code", { { "email", "new@example.com" } });
    EXPECT_EQ(held.status, 429) << "from any address";
    const int retryAfter = std::stoi("0" + held.header("Retry-After"));
    EXPECT_GT(retryAfter, 240);
    EXPECT_LE(retryAfter, 300);
    EXPECT_EQ(requestReset(server, "other@example.com").status, 200) << "another mailbox";

    advanceClock(server, requestWindowMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.ask().status, 200) << "five minutes later the mailbox may ask again";
    }
}

// Ten wrong tries within an hour used to hold every try on the address back for the rest of it,
// the right code included: a stranger asking for two codes an hour and guessing each five times
// kept the owner out hour after hour. Past the ten, a wrong try now spends its code at once, so a
// guesser gets one guess a code, and the owner's right code is taken as ever.
TEST(ServerCodeLimits, PastTenWrongTriesAnHourEachCodeTakesOneGuessAndTheRightCodeStillWorks)
{
    TestServer server;
    registerAccount(server, "target@example.com");
    const auto confirmFromStranger = [&](const std::string& code) {
        return sendFrom(server, "127.0.0.2", "POST", "/auth/reset/confirm",
                        { { "email", "target@example.com" }, { "code", code }, { "password", "stranger-pass" } });
    };

    // A stranger's two codes, five wrong tries each.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(sendFrom(server, "127.0.0.2", "POST", "/auth/reset/request", { { "email", "target@example.com" } }).status,
                  200);
        const std::string code = server.lastCode(QStringLiteral("target@example.com")).toStdString();
        for (int attempt = 1; attempt <= 5; ++attempt) {
            const RawReply wrong = confirmFromStranger(wrongCodeFor(code));
            EXPECT_EQ(wrong.status, 400);
            EXPECT_EQ(wrong.error(), attempt < 5 ? "Неверный код подтверждения" : "Слишком много неверных попыток. Запросите новый код");
        }
    }

    // The owner asks for a code and types it.
    ASSERT_EQ(requestReset(server, "target@example.com").status, 200);
    const std::string owners = server.lastCode(QStringLiteral("target@example.com")).toStdString();
    EXPECT_EQ(confirmReset(server, "target@example.com", owners).status, 200) << "the owner was kept out";
    login(server, "target@example.com", "brand-new-pass");

    // The stranger guesses on: one guess a code, for the rest of the hour.
    advanceClock(server, requestWindowMs);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(sendFrom(server, "127.0.0.2", "POST", "/auth/reset/request", { { "email", "target@example.com" } }).status,
                  200);
        const std::string code = server.lastCode(QStringLiteral("target@example.com")).toStdString();
        const RawReply wrong = confirmFromStranger(wrongCodeFor(code));
        EXPECT_EQ(wrong.status, 400);
        EXPECT_EQ(wrong.error(), "Слишком много неверных попыток. Запросите новый код");
        EXPECT_EQ(confirmFromStranger(code).error(), "Сначала запросите код подтверждения") << "the code was spent";
    }

    // The limit is per address and purpose: a registration elsewhere goes on.
    registerAccount(server, "bystander@example.com");

    advanceClock(server, hourMs);
    ASSERT_EQ(requestReset(server, "target@example.com").status, 200);
    const std::string fresh = server.lastCode(QStringLiteral("target@example.com")).toStdString();
    EXPECT_EQ(errorText(confirmReset(server, "target@example.com", wrongCodeFor(fresh))), "Неверный код подтверждения")
        << "an hour later a code takes five tries again";
    EXPECT_EQ(confirmReset(server, "target@example.com", fresh).status, 200);
}

namespace {

RawReply askCodeFrom(const TestServer& server, const std::string& source, const std::string& email)
{
    return sendFrom(server, source, "POST", "/auth/registration-code", { { "email", email } });
}

} // namespace

// The attacks that used to stop members from registering or recovering an account for an hour:
// nothing one asker does holds back another member's mailbox, and his own for five minutes at most.
TEST(ServerCodeLimits, NobodyCanStopAnotherMembersCodes)
{
    TestServer server;
    registerAccount(server, "carol@example.com");

    // One asker with many mailboxes, from one address and from several: no count per source, none
    // for everyone together.
    for (int source = 2; source <= 4; ++source) {
        for (int i = 0; i < 25; ++i) {
            const std::string email = "fan" + std::to_string(source) + "-" + std::to_string(i) + "@example.com";
            ASSERT_EQ(askCodeFrom(server, "127.0.0." + std::to_string(source), email).status, 200) << email;
        }
    }
    EXPECT_EQ(askCodeFrom(server, "127.0.0.2", "dave@example.com").status, 200) << "a member at the asker's address";
    EXPECT_EQ(askCodeFrom(server, "127.0.0.5", "erin@example.com").status, 200) << "a member elsewhere";

    // Carol's mailbox asked for under tagged names: her own reset waits five minutes, no more.
    for (int tag = 0; tag < 3; ++tag)
        EXPECT_EQ(sendFrom(server, "127.0.0.2", "POST", "/auth/reset/request", { { "email", "carol+" + std::to_string(tag) + "@example.com" } })
                      .status,
                  200);
    EXPECT_EQ(requestReset(server, "carol@example.com").status, 429);
    advanceClock(server, requestWindowMs);
    ASSERT_EQ(requestReset(server, "carol@example.com").status, 200);
    const std::string code = server.lastCode(QStringLiteral("carol@example.com")).toStdString();
    EXPECT_EQ(confirmReset(server, "carol@example.com", code).status, 200);
}

// An address reaches the mailbox of its plain form whatever tag, quotes, trailing dot or letter
// case it is written with: none of them buys more codes for the mailbox.
TEST(ServerCodeLimits, SpellingsOfOneMailboxShareItsLimit)
{
    struct Case {
        const char* label;
        std::vector<std::string> spellings;  // the last one is refused
    };
    const Case cases[] = {
        { "plus tags", { "star+1@example.com", "star+2@example.com", "star@example.com", "star+3@example.com" } },
        { "quotes around the local part", { "dave@example.com", "\"dave\"@example.com", "\"dave+x\"@example.com", "dave@example.com" } },
        { "a trailing dot of the host", { "erin@example.com.", "erin@example.com..", "erin@example.com", "erin+1@example.com." } },
        { "letter case, Latin and Cyrillic", { "Frank@Example.COM", "FRANK@example.com", "frank@EXAMPLE.com", "frank@example.com" } },
        { "Cyrillic mailboxes", { "Гоша@пример.рф", "ГОША@ПРИМЕР.РФ", "гоша+1@Пример.рф.", "гоша@пример.рф" } },
    };
    TestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (std::size_t i = 0; i < c.spellings.size(); ++i) {
            const RawReply reply = askCodeFrom(server, "127.0.0.2", c.spellings[i]);
            EXPECT_EQ(reply.status, i + 1 < c.spellings.size() ? 200 : 429) << c.spellings[i];
        }
    }
    EXPECT_EQ(askCodeFrom(server, "127.0.0.2", "planet+1@example.com").status, 200) << "another mailbox";
    // Each tagged address is still an address of its own for the code it was sent.
    const std::string code = server.lastCode(QStringLiteral("star+2@example.com")).toStdString();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(send(server, "POST", "/auth/register", registrationBody("star+2@example.com", code)).status, 200);
}
