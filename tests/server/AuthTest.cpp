/*
 * Drives the server's account endpoints through whole requests and checks status, error text and
 * stored user for registration, sign-in, sign-out, password reset and blocking. Every test starts
 * a TestServer of its own, so accounts, codes and clock shifts do not carry over from one test to
 * the next. The usual path is to ask for a code, read it back from the server's mail, register
 * with it, and then use the returned token on later calls. Within a test the order matters: a code
 * can be spent, a session ended or the clock moved, and the steps after it rely on that. ASSERT
 * guards the steps whose results later lines use, EXPECT the rest.
 */
#include "ServerTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// The whole string has to match, so 63 or 65 digits, capital hex letters or surrounding spaces are
// all refused.
bool isSessionToken(const std::string& token)
{
    // Static, so the pattern is compiled on the first call only and reused after that.
    static const std::regex pattern("[0-9a-f]{64}");
    return std::regex_match(token, pattern);
}

} // namespace

TEST(ServerAuth, RegistrationWithMailedCodeOpensASession)
{
    TestServer server;
    // The address is sent in mixed case on purpose. The mail is looked up and the user compared in
    // lower case below, so the test fails if the server keeps the spelling it was given.
    const auto codeReply = send(server, "POST", "/auth/registration-code", { { "email", "New.Producer@Example.com" } });
    ASSERT_EQ(codeReply.status, 200);
    EXPECT_EQ(parsed(codeReply), nlohmann::json({ { "ok", true } })) << "the code is never in a reply";

    // The "mail" is a file in the data folder that holds the code.
    const QString code = server.lastCode(QStringLiteral("new.producer@example.com"));
    ASSERT_EQ(code.size(), 6);
    const QStringList mails = QDir(server.dataDir() + QStringLiteral("/outbox")).entryList(QDir::Files);
    // One request on a fresh server must leave exactly one file. This has to be an ASSERT, because
    // first() on an empty list is not allowed.
    ASSERT_EQ(mails.size(), 1);
    QFile mail(server.dataDir() + QStringLiteral("/outbox/") + mails.first());
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mail.readAll().contains(code.toUtf8()));

    // The code is redeemed under the mixed-case spelling too, so asking and registering must
    // reduce the address to the same form.
    const auto reply = send(server, "POST", "/auth/register",
                            registrationBody("New.Producer@Example.com", code.toStdString()));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const nlohmann::json auth = parsed(reply);
    // at() throws when the key is missing, and so does the conversion when the value is not a
    // string, so a reply of another shape fails the test here.
    const std::string token = auth.at("token");
    EXPECT_TRUE(isSessionToken(token)) << token;
    const nlohmann::json& user = auth.at("user");
    EXPECT_EQ(user.at("email"), "new.producer@example.com");
    EXPECT_EQ(user.at("name"), "Beatmaker");
    EXPECT_EQ(user.at("role"), "user");
    EXPECT_EQ(user.at("profile").at("legalName"), "Иван Петров");
    EXPECT_EQ(user.at("profile").at("studio"), "Night Lab");
    EXPECT_EQ(user.at("blocked"), false);
    EXPECT_EQ(user.at("inactive"), false);
    EXPECT_TRUE(user.at("createdAt").is_number());
    EXPECT_TRUE(user.at("lastActive").is_number());
    EXPECT_FALSE(user.at("id").get<std::string>().empty());

    // The token comes straight from the registration reply with no sign-in between, which is what
    // shows that registering opened a session.
    const auto me = get(server, "/me", token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(parsed(me).at("user").at("id"), user.at("id"));
    EXPECT_EQ(parsed(me).at("user").at("email"), "new.producer@example.com");
}

// Each row spoils one thing in a body that would otherwise be accepted, so the refusal can only
// come from that change. A new rule for the registration body needs one more row here.
TEST(ServerAuth, RegistrationRefusalsCreateNoAccount)
{
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&)> change;
        int status;
        std::string error;
    };
    // The row with a NUL passes an explicit length: sizeof counts the literal's closing zero, so 4
    // - 1 gives 3 characters. Built from the bare literal, the string would stop at the NUL and
    // the name would be a plain "a".
    const std::vector<Case> cases {
        { "wrong code",
          [](nlohmann::json& b) {
              std::string code = b["verificationCode"];
              // Moves the first digit on by one and wraps 9 to 0, so 123456 becomes 223456 and
              // 923456 becomes 023456. The result still has the form of a code but can't equal the
              // one that was mailed.
              code[0] = code[0] == '9' ? '0' : static_cast<char>(code[0] + 1);
              b["verificationCode"] = code;
          },
          400, "Неверный код подтверждения" },
        { "empty code", [](nlohmann::json& b) { b["verificationCode"] = ""; }, 400, "Неверный код подтверждения" },
        { "9-character password", [](nlohmann::json& b) { b["password"] = "123456789"; }, 400,
          "Пароль должен быть не короче 10 символов" },
        // Nine Cyrillic letters are eighteen bytes: the rule counts characters.
        { "9 Cyrillic characters", [](nlohmann::json& b) { b["password"] = "пароль123"; }, 400,
          "Пароль должен быть не короче 10 символов" },
        { "policy not accepted", [](nlohmann::json& b) { b["acceptedDataPolicy"] = false; }, 400,
          "Нужно согласие на хранение данных на сервере" },
        { "policy missing", [](nlohmann::json& b) { b.erase("acceptedDataPolicy"); }, 400,
          "Нужно согласие на хранение данных на сервере" },
        { "blank name", [](nlohmann::json& b) { b["name"] = "   "; }, 400, "Укажите ник или имя" },
        { "policy as text", [](nlohmann::json& b) { b["acceptedDataPolicy"] = "true"; }, 400, "Неверный формат запроса" },
        { "profile with a number", [](nlohmann::json& b) { b["profile"]["studio"] = 5; }, 400, "Неверный формат профиля" },
        { "101-character name", [](nlohmann::json& b) { b["name"] = std::string(101, 'n'); }, 400,
          "Ник или имя — не больше 100 символов" },
        { "NUL in the name", [](nlohmann::json& b) { b["name"] = std::string("a\0b", sizeof "a\0b" - 1); }, 400,
          "Ник или имя не может содержать управляющие символы" },
        { "4001-character profile field", [](nlohmann::json& b) { b["profile"]["studio"] = std::string(4001, 's'); }, 400,
          "Поле профиля — не больше 4000 символов" },
    };
    TestServer server;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An address for each row, refused0, refused1 and so on, keeps the codes and request
        // counts of one row away from the next.
        const std::string email = "refused" + std::to_string(index++) + "@example.com";
        // The body is built with a live code first and spoiled afterwards; otherwise the rows
        // about names or passwords could be refused for their code instead.
        nlohmann::json body = registrationBody(email, requestCode(server, email));
        c.change(body);
        const auto reply = send(server, "POST", "/auth/register", body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(errorText(reply), c.error);
        // Signing in with the very password that was sent must fail as it does for an unknown
        // address. A 401 here shows that the refused registration left no account behind.
        EXPECT_EQ(send(server, "POST", "/auth/login", { { "email", email }, { "password", body["password"] } }).status, 401);
    }
}

TEST(ServerAuth, PasswordLengthCountsCharactersNotBytes)
{
    TestServer server;
    // Exactly ten letters, twenty bytes in UTF-8: the shortest length that is accepted, next to
    // the nine characters refused above.
    const Session session = registerAccount(server, "cyrillic@example.com", "парольпаро");
    EXPECT_FALSE(session.token.empty());
    login(server, "cyrillic@example.com", "парольпаро");
}

// The sign-in calls take a few KiB, so that strangers holding half-sent bodies hold little; what a
// member may write in them still fits: a profile of four texts at their limit, a long passphrase.
TEST(ServerAuth, TheSignInBoundsTakeEveryFieldAtItsLimit)
{
    TestServer server;
    const std::string email = "long.texts@example.com";
    std::string cyrillic;
    // Appended in a loop because the letter takes two bytes, and the std::string fill constructor
    // repeats a single char. The text ends up 4000 characters and 8000 bytes long.
    for (int i = 0; i < 4000; ++i)
        cyrillic += "ж";
    std::string passphrase;
    for (int i = 0; i < 500; ++i)
        passphrase += "ю";
    nlohmann::json body = registrationBody(email, requestCode(server, email), passphrase);
    // substr counts bytes, so 200 bytes are 100 two-byte letters, the longest name allowed. An odd
    // count would cut a letter in half.
    body["name"] = cyrillic.substr(0, 200);
    body["profile"] = { { "legalName", cyrillic }, { "studio", cyrillic }, { "telegram", cyrillic }, { "instagram", cyrillic } };
    const auto registered = send(server, "POST", "/auth/register", body);
    ASSERT_EQ(registered.status, 200) << registered.body.toStdString();
    // Comparing the full text shows that the field was stored whole and not cut to fit.
    EXPECT_EQ(parsed(registered).at("user").at("profile").at("studio"), cyrillic);
    login(server, email, passphrase);
}

TEST(ServerAuth, CodeExpiresAfterTenMinutes)
{
    TestServer server;
    const std::string code = requestCode(server, "late@example.com");
    // 601,000 ms, one second past the ten minutes.
    advanceClock(server, 10 * 60 * 1000 + 1000);
    const auto late = send(server, "POST", "/auth/register", registrationBody("late@example.com", code));
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(errorText(late), "Срок действия кода истёк. Запросите новый код");

    // A code asked for afterwards works, and is spent by the registration.
    const std::string fresh = requestCode(server, "late@example.com");
    // Nine minutes after the second code was mailed, so it is still live, although nineteen
    // minutes have passed since the first one.
    advanceClock(server, 9 * 60 * 1000);
    EXPECT_EQ(send(server, "POST", "/auth/register", registrationBody("late@example.com", fresh)).status, 200);
}

TEST(ServerAuth, FiveWrongCodesSpendTheCode)
{
    TestServer server;
    const std::string code = requestCode(server, "guess@example.com");
    // A fixed guess could by chance be the mailed code, so the other value is used when the code
    // is 000000.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const auto reply = send(server, "POST", "/auth/register", registrationBody("guess@example.com", wrong));
        EXPECT_EQ(reply.status, 400);
        // Tries one to four get the plain refusal. The fifth is wrong as well, but it also spends
        // the code, and its text tells the member to ask for a new one.
        EXPECT_EQ(errorText(reply), attempt < 5 ? "Неверный код подтверждения"
                                                : "Слишком много неверных попыток. Запросите новый код");
    }
    const auto right = send(server, "POST", "/auth/register", registrationBody("guess@example.com", code));
    EXPECT_EQ(right.status, 400);
    // After the fifth try even the right code is answered as if none had been requested, because
    // nothing is left to compare it with.
    EXPECT_EQ(errorText(right), "Сначала запросите код подтверждения");
}

TEST(ServerAuth, AnAddressRegistersOnceWhateverItsSpelling)
{
    TestServer server;
    registerAccount(server, "taken@example.com");
    // The leading space and the capitals must both be dropped before the lookup, or this would
    // pass as a new address and be mailed a code.
    const auto again = send(server, "POST", "/auth/registration-code", { { "email", " Taken@Example.COM" } });
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(errorText(again), "Этот email уже зарегистрирован");
    const auto bad = send(server, "POST", "/auth/registration-code", { { "email", "not-an-address" } });
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(errorText(bad), "Укажите корректный email");
}

TEST(ServerAuth, LoginAndLogoutEndOnlyTheirOwnSession)
{
    TestServer server;
    registerAccount(server, "login@example.com");

    // A wrong password for a real account and the usual test password for an unknown address must
    // get the same status and text, so the reply does not tell which addresses have accounts.
    for (const auto& [email, pass] : std::vector<std::pair<std::string, std::string>> {
             { "login@example.com", "wrong-password-1" }, { "nobody@example.com", password } }) {
        const auto refused = send(server, "POST", "/auth/login", { { "email", email }, { "password", pass } });
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(errorText(refused), "Неверный email или пароль");
    }

    const Session first = login(server, " LOGIN@example.com", password);
    const Session second = login(server, "login@example.com", password);
    ASSERT_TRUE(isSessionToken(first.token));
    // The checks below tell the two sessions apart by their tokens, so two sign-ins to one account
    // must not share one.
    ASSERT_NE(first.token, second.token);

    const auto out = send(server, "POST", "/auth/logout", nlohmann::json::object(), first.token);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(parsed(out), nlohmann::json({ { "ok", true } }));
    EXPECT_EQ(get(server, "/me", first.token).status, 401);
    EXPECT_EQ(errorText(get(server, "/me", first.token)), "Требуется вход в аккаунт");
    EXPECT_EQ(get(server, "/me", second.token).status, 200);
    // Signing out needs a live session itself, so repeating it with the ended token is refused and
    // not answered with ok.
    EXPECT_EQ(send(server, "POST", "/auth/logout", nlohmann::json::object(), first.token).status, 401);
}

TEST(ServerAuth, PasswordResetReplacesThePasswordAndEndsSessions)
{
    TestServer server;
    // This session is opened before the reset and kept, so that its token can be shown to be dead
    // afterwards.
    const Session old = registerAccount(server, "reset@example.com");

    // An unknown address gets the same answer, and nothing is sent.
    const auto unknown = send(server, "POST", "/auth/reset/request", { { "email", "ghost@example.com" }, { "code", "" }, { "password", "" } });
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(server.lastCode(QStringLiteral("ghost@example.com")), QString());

    const auto requested = send(server, "POST", "/auth/reset/request", { { "email", "reset@example.com" }, { "code", "" }, { "password", "" } });
    ASSERT_EQ(requested.status, 200);
    const std::string code = server.lastCode(QStringLiteral("reset@example.com")).toStdString();
    ASSERT_EQ(code.size(), 6u);

    const std::string wrong = code == "000000" ? "111111" : "000000";
    const auto badCode = send(server, "POST", "/auth/reset/confirm", { { "email", "reset@example.com" }, { "code", wrong }, { "password", "brand-new-pass" } });
    EXPECT_EQ(badCode.status, 400);
    EXPECT_EQ(errorText(badCode), "Неверный код подтверждения");
    // The right code with a password that is too short. Neither this refusal nor the wrong guess
    // before it may spend the code, since the confirmation below succeeds with the same one.
    const auto shortPass = send(server, "POST", "/auth/reset/confirm", { { "email", "reset@example.com" }, { "code", code }, { "password", "short" } });
    EXPECT_EQ(shortPass.status, 400);
    EXPECT_EQ(errorText(shortPass), "Пароль должен быть не короче 10 символов");

    const auto confirmed = send(server, "POST", "/auth/reset/confirm", { { "email", "reset@example.com" }, { "code", code }, { "password", "brand-new-pass" } });
    ASSERT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
    EXPECT_EQ(parsed(confirmed), nlohmann::json({ { "ok", true } }));

    EXPECT_EQ(get(server, "/me", old.token).status, 401) << "a reset ends every earlier session";
    // The old password has to stop working as well; the sign-in after it shows that the new one
    // took its place.
    EXPECT_EQ(send(server, "POST", "/auth/login", { { "email", "reset@example.com" }, { "password", password } }).status, 401);
    login(server, "reset@example.com", "brand-new-pass");
    // The code was spent.
    EXPECT_EQ(send(server, "POST", "/auth/reset/confirm", { { "email", "reset@example.com" }, { "code", code }, { "password", "another-pass-1" } }).status, 400);
}

TEST(ServerAuth, EveryAccountEndpointNeedsALiveSession)
{
    TestServer server;
    const Session session = registerAccount(server, "gate@example.com");
    // Signing out leaves a token of the correct form that was once valid, which a made-up string
    // could not stand in for.
    send(server, "POST", "/auth/logout", nlohmann::json::object(), session.token);

    // Nothing was uploaded, so the media ids name no file. Getting 401 for them and not 404 shows
    // that the session is checked before the file is looked up.
    const std::vector<std::pair<const char*, const char*>> endpoints {
        { "GET", "/me" },          { "PATCH", "/me" },           { "POST", "/owner/claim" },
        { "GET", "/workspace" },   { "PUT", "/workspace" },      { "POST", "/media/upload?name=a.txt&purpose=attachment" },
        { "GET", "/media/0123456789abcdef0123456789abcdef" },    { "DELETE", "/media/0123456789abcdef0123456789abcdef" },
        { "GET", "/releases/latest" }, { "POST", "/auth/logout" },
    };
    const std::vector<std::pair<const char*, std::string>> credentials {
        { "no token", "" },
        { "revoked token", session.token },
        { "token of the wrong form", "not-a-token" },
    };
    for (const auto& [method, path] : endpoints) {
        for (const auto& [label, token] : credentials) {
            SCOPED_TRACE(std::string(method) + " " + path + " with " + label);
            const auto reply = server.call(QString::fromLatin1(method), QString::fromLatin1(path), "{}",
                                           QString::fromStdString(token));
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(errorText(reply), "Требуется вход в аккаунт");
        }
    }
}

TEST(ServerAuth, BlockedAccountIsRefusedWith403)
{
    TestServer server;
    const Session session = registerAccount(server, "blocked@example.com");
    // The block comes after the session was opened, so the 403s below show that it is checked on
    // each of these requests and not just at sign-in.
    setBlocked(server, "blocked@example.com", true);

    for (const char* path : { "/me", "/workspace", "/releases/latest" }) {
        SCOPED_TRACE(path);
        const auto reply = get(server, path, session.token);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(errorText(reply), "Аккаунт заблокирован");
    }
    // The password is right, so the answer is 403 with the reason and not the 401 for wrong
    // credentials.
    const auto refused = send(server, "POST", "/auth/login", { { "email", "blocked@example.com" }, { "password", password } });
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorText(refused), "Аккаунт заблокирован");
    // Signing out stays possible, and ends the session.
    EXPECT_EQ(send(server, "POST", "/auth/logout", nlohmann::json::object(), session.token).status, 200);
    // The block is lifted first so that it can't be what refuses the next call: the 401 then comes
    // from the ended session alone.
    setBlocked(server, "blocked@example.com", false);
    EXPECT_EQ(get(server, "/me", session.token).status, 401);
}

TEST(ServerAuth, SeededAccountSignsInWithTheRunSettings)
{
    TestServer::Options options;
    // The seed address is given in mixed case and used in lower case below, so seeding must fold
    // it as registration does. The options have to be filled in before the server is constructed
    // from them.
    options.extraArguments = { QStringLiteral("--seed-email"), QStringLiteral("Seed@Zadudozere.local"),
                               QStringLiteral("--seed-password"), QStringLiteral("seed-password-1") };
    TestServer server(options);
    const Session session = login(server, "seed@zadudozere.local", "seed-password-1");
    // value() falls back to an empty string, so a missing field shows up as a failed comparison
    // and not as an exception.
    EXPECT_EQ(session.user.value("email", ""), "seed@zadudozere.local");
    EXPECT_EQ(session.user.value("role", ""), "user");
}

TEST(ServerAuth, MalformedBodiesAreBadRequests)
{
    TestServer server;
    // Four ways to be malformed: no body, text that is not JSON, JSON that is not an object, and
    // an object whose email is a number. They go through call() as raw text, because send() is
    // given JSON values and could not carry the first two.
    for (const char* body : { "", "not json", "[1,2]", "{\"email\": 5}" }) {
        SCOPED_TRACE(body);
        const auto reply = server.call(QStringLiteral("POST"), QStringLiteral("/auth/login"), body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(errorText(reply), "Неверный формат запроса");
    }
}
