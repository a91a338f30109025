/*
 * Checks how CloudAccount gains, keeps and loses a session: restoring a stored token, signing in,
 * registering, claiming the owner role, refreshing and logging out. Tests share one pattern: seed
 * the in-memory keychain or register on the test server, build an account, script the replies that
 * should differ from the server's own, run one operation to its end with awaitTask, then compare
 * the account, the keychain and the recorded requests. Scripts must be in place before the
 * operation that consumes them. Clearing the request log after set-up leaves the operation's own
 * requests to be counted. Loops over cases build a new account per row but share the fixture, so
 * they reset the keychain or key file themselves.
 */
#include "cloud_support.h"

#include "models/Models.h"
#include "store/ModelContainer.h"

#include <QSignalSpy>

using namespace zd;
using namespace zd::test;

namespace {

// The keychain slot these tests seed and inspect. A test that wants a stored token writes it here
// before calling restore.
constexpr auto session = APICredential::cloudSession;

class CloudSessionTest : public CloudTest {
protected:
    // The "k" given to the server is the text TheOwnerClaimOfTheRealServerMakesTheOwner writes to
    // the key file. The refused-claim test writes "wrong" so that the two differ.
    CloudSessionTest()
        : CloudTest(TestServer::Options { QStringLiteral("k"), {}, {} })
    {
    }

    // Fills in only the address and password, leaving the other fields at their defaults. The
    // default password must stay equal to the one used with registerAccount, or logins against the
    // real server are refused.
    CloudAccount::SignInForm login(const QString& email, const QString& password = QStringLiteral("пароль-123456"))
    {
        CloudAccount::SignInForm form;
        form.email = email;
        form.password = password;
        return form;
    }

    // A signed-in account of the real server: registered, then logged in through the account.
    std::unique_ptr<CloudAccount> signedIn(const QString& email = QStringLiteral("artist@example.ru"))
    {
        // Registration goes straight to the server and its token is dropped here, so the session
        // the account ends up with comes from its own login.
        registerAccount(server, email, QStringLiteral("пароль-123456"));
        auto account = makeAccount();
        awaitTask(account->authenticate(login(email)));
        // The ASSERT macros need a function returning void, so a failed set-up is reported by
        // throwing, with the account's message as the reason.
        if (!account->user() || !account->token())
            throw std::runtime_error("sign-in failed: " + account->message().toStdString());
        return account;
    }
};

// An empty keychain is an ordinary state: restore ends with no session, no request and no message.
TEST_F(CloudSessionTest, RestoreWithoutAStoredTokenSendsNothing)
{
    auto account = makeAccount();
    // The spy has to exist before restore starts, or the change to true would be missed and the
    // count would not be 2.
    QSignalSpy busy(account.get(), &CloudAccount::busyChanged);
    server.clearRequests();

    awaitTask(account->restore());

    EXPECT_TRUE(seen().empty());
    // One read shows that the keychain was consulted and found empty, not that restore gave up
    // before looking.
    EXPECT_EQ(keychain.reads, 1);
    EXPECT_FALSE(account->busy());
    EXPECT_EQ(busy.count(), 2) << "busy went true, then false";
    EXPECT_FALSE(account->token());
    EXPECT_FALSE(account->user());
    EXPECT_EQ(account->message(), "");
}

TEST_F(CloudSessionTest, RestoreWithAValidTokenSignsIn)
{
    // The token in the registration reply is a working one, so it can be placed in the keychain
    // without a separate login.
    const QString token = registerAccount(server, "artist@example.ru", "пароль-123456").value("token").toString();
    keychain.items[session] = token;
    auto account = makeAccount();

    awaitTask(account->restore());

    ASSERT_TRUE(account->user());
    EXPECT_EQ(account->user()->email, "artist@example.ru");
    EXPECT_EQ(account->token(), token);
    EXPECT_FALSE(account->busy());
    EXPECT_EQ(account->message(), "");
}

// A 401 removes the token from both the keychain and the account. Other failures keep it, so that
// a later restore can try again.
TEST_F(CloudSessionTest, ARefusedRestoreForgetsTheTokenOnlyOn401)
{
    struct Case {
        QString stored;
        int status;
        QByteArray body;
        QString message;
        bool forgotten;
    };
    // An empty 401 body gives the fallback text with the status in it, while an "error" field is
    // shown as it is. The last row is a successful status whose user object has no fields: it
    // fails at decoding, which keeps the token.
    const std::vector<Case> cases {
        { "stale", 401, R"({"error":"Сессия истекла"})", "Сессия истекла", true },
        // A stored empty text is a token too.
        { "", 401, "", "Сервер недоступен (401)", true },
        { "blocked", 403, R"({"error":"Аккаунт заблокирован"})", "Аккаунт заблокирован", false },
        { "busy", 500, R"({"error":"boom"})", "boom", false },
        { "odd", 200, R"({"user":{}})", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        keychain.items[session] = c.stored;
        auto account = makeAccount();
        server.script("GET", "/me", c.status, c.body);
        server.clearRequests();

        awaitTask(account->restore());

        const auto me = seen("/me");
        ASSERT_EQ(me.size(), 1u);
        // The server drops the trailing space of "Bearer " when the token is empty.
        EXPECT_EQ(header(me[0], "Authorization"), ("Bearer " + c.stored).trimmed());
        // The wording of a decoding error is not pinned down, only that there is one; the empty
        // message in that row is not compared.
        if (c.status == 200) {
            EXPECT_FALSE(account->message().isEmpty()) << "the decoding error is shown";
        } else {
            EXPECT_EQ(account->message(), c.message);
        }
        // Comparing two booleans checks both directions: a token that should be kept must still be
        // present, and a forgotten one must be gone.
        EXPECT_EQ(keychain.items.count(session) == 0, c.forgotten);
        EXPECT_EQ(!account->token().has_value(), c.forgotten);
        EXPECT_FALSE(account->user());
        EXPECT_FALSE(account->busy());
    }
}

TEST_F(CloudSessionTest, AServerThatDoesNotAnswerShowsTheTransferErrorAndALaterRestoreSucceeds)
{
    const QString token = registerAccount(server, "artist@example.ru", "пароль-123456").value("token").toString();
    keychain.items[session] = token;
    // The shortened time-out lets the unanswered request end after 3000 ms. The same account must
    // still hear the live reply later in the test.
    auto account = makeAccount([](CloudAccount::Environment& environment) {
        environment.transferTimeout = impatientTimeout;
    });
    // Only the next GET /me is held. The second restore therefore reaches the real server, which
    // knows this token.
    silence("GET", "/me");

    awaitTask(account->restore());
    EXPECT_FALSE(account->message().isEmpty());
    EXPECT_FALSE(account->user());
    EXPECT_EQ(keychain.items[session], token);
    EXPECT_FALSE(account->busy());

    // Succeeds only because the failed attempt left the token stored and the account no longer
    // busy.
    awaitTask(account->restore());
    ASSERT_TRUE(account->user());
    EXPECT_EQ(account->user()->email, "artist@example.ru");
}

TEST_F(CloudSessionTest, AKeychainFailureAtRestoreIsShownAndNothingIsSent)
{
    keychain.items[session] = "kept";
    // Makes the fake's read throw, so the stored "kept" is never handed to the account. The
    // message below carries the number of this failure.
    keychain.failure = SecureCredentialStore::notAvailable;
    auto account = makeAccount();
    server.clearRequests();

    awaitTask(account->restore());

    EXPECT_EQ(account->message(), "Ошибка Keychain (-25291)");
    EXPECT_FALSE(account->token());
    EXPECT_FALSE(account->busy());
    EXPECT_TRUE(seen().empty());
}

// A restore that overlaps a sign-in must return without touching the keychain; otherwise the older
// stored token could compete with the new one.
TEST_F(CloudSessionTest, RestoreWhileASignInRunsDoesNothing)
{
    keychain.items[session] = "stored";
    auto account = makeAccount();
    server.script("POST", "/auth/login", 200, authReply("fresh", "artist@example.ru"), 500);
    scriptEmptyWorkspace();
    server.clearRequests();

    // The coroutine uses the lambda's captures after it has suspended, so the lambda is kept in a
    // named variable that outlives awaitTask. Invoking a temporary lambda and awaiting it in a
    // later statement would leave the captures dangling.
    auto attempt = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so busy is already true here, before
        // anything awaits the sign-in.
        auto signingIn = account->authenticate(login("artist@example.ru"));
        EXPECT_TRUE(account->busy());
        co_await account->restore();
        EXPECT_EQ(keychain.reads, 0) << "the second restore returned at once";
        // The sign-in has to finish before the checks below, and before the account it works on is
        // destroyed.
        co_await std::move(signingIn);
    };
    awaitTask(attempt());

    EXPECT_EQ(account->token(), "fresh");
    EXPECT_TRUE(seen("/me").empty());
}

// Runs a refused login first, so the second one must also clear the message that the first left
// behind.
TEST_F(CloudSessionTest, SignInSavesTheTokenThenSetsTheSession)
{
    registerAccount(server, "artist@example.ru", "пароль-123456");
    auto account = makeAccount();
    awaitTask(account->authenticate(login("artist@example.ru", "wrong-password")));
    ASSERT_FALSE(account->message().isEmpty());
    ASSERT_FALSE(account->token());

    awaitTask(account->authenticate(login("artist@example.ru")));

    ASSERT_TRUE(account->token());
    // The length of the token the test server issues; a shortened or altered one would also fail
    // the keychain comparison that follows.
    EXPECT_EQ(account->token()->size(), 64);
    EXPECT_EQ(keychain.items[session], *account->token());
    ASSERT_TRUE(account->user());
    EXPECT_EQ(account->user()->role, "user");
    EXPECT_EQ(account->message(), "");
    EXPECT_FALSE(account->busy());
    // An ordinary address does not trigger an owner claim after login.
    EXPECT_TRUE(seen("/owner/claim").empty());
}

TEST_F(CloudSessionTest, ARegistrationGoesToRegisterWithTheWholeForm)
{
    auto account = makeAccount();
    const QByteArray codeBody = R"({"email":"new@example.ru"})";
    // The code must be requested before lastCode can return it; the form is then filled in as a
    // user would do it.
    ASSERT_EQ(server.call("POST", "/auth/registration-code", codeBody).status, 200);
    CloudAccount::SignInForm form = login("new@example.ru");
    form.registration = true;
    form.name = "Новый";
    form.studio = " Студия ";
    form.acceptedDataPolicy = true;
    form.verificationCode = server.lastCode("new@example.ru");
    server.clearRequests();

    awaitTask(account->authenticate(form));

    ASSERT_TRUE(account->user()) << account->message().toStdString();
    EXPECT_EQ(account->user()->name, "Новый");
    const auto sent = seen("/auth/register");
    ASSERT_EQ(sent.size(), 1u);
    const QJsonObject body = bodyOf(sent[0]);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list catches both a missing and an extra field; ownerKey is sent although this is not
    // the owner's address.
    EXPECT_EQ(body.keys(), (QStringList { "acceptedDataPolicy", "email", "name", "ownerKey", "password", "profile",
                                          "verificationCode" }));
    EXPECT_EQ(body.value("profile").toObject().value("studio").toString(), " Студия ") << "sent as typed";
    // The profile carries all four keys even though the form set only the studio.
    EXPECT_EQ(body.value("profile").toObject().keys(), (QStringList { "instagram", "legalName", "studio", "telegram" }));
    EXPECT_TRUE(body.value("acceptedDataPolicy").toBool());
}

// Covers two points of failure: the server refuses the login, or it accepts and the keychain then
// cannot save the new token. In both, the earlier token and user must remain.
TEST_F(CloudSessionTest, AFailedSignInKeepsTheEarlierSession)
{
    keychain.items[session] = "earlier";
    auto account = makeAccount();
    // The server does not know the made-up token "earlier", so both the account and its workspace
    // have to be scripted.
    server.script("GET", "/me", 200, userReply("earlier@example.ru"));
    scriptEmptyWorkspace();
    awaitTask(account->restore());
    ASSERT_TRUE(account->user());

    server.script("POST", "/auth/login", 401, R"({"error":"Неверный пароль"})");
    awaitTask(account->authenticate(login("artist@example.ru")));
    EXPECT_EQ(account->message(), "Неверный пароль");
    EXPECT_EQ(account->token(), "earlier");
    EXPECT_EQ(account->user()->email, "earlier@example.ru");
    EXPECT_EQ(keychain.items[session], "earlier") << "a refusal is not a reason to forget the stored session";

    server.script("POST", "/auth/login", 200, authReply("fresh", "artist@example.ru"));
    // Set only after the restore, whose keychain read must succeed. Login now returns "fresh", but
    // saving it throws, and because the save precedes the switch of session, the account stays on
    // "earlier".
    keychain.failure = SecureCredentialStore::authFailed;
    awaitTask(account->authenticate(login("artist@example.ru")));
    EXPECT_EQ(account->message(), "Ошибка Keychain (-25293)");
    EXPECT_EQ(account->token(), "earlier");
    EXPECT_EQ(account->user()->email, "earlier@example.ru");
    EXPECT_FALSE(account->busy());
}

TEST_F(CloudSessionTest, TheSignInCarriesTheOwnerKeyOnlyForTheOwnerAddress)
{
    struct Case {
        QString email;
        std::optional<QByteArray> keyFile;
        QString ownerKey;
    };
    // The address is matched without regard to case but is not trimmed: the trailing space in the
    // second row is enough to leave the key out. The key itself is trimmed, so "k\n" is sent as
    // "k" and a file of blanks gives the same empty text as no file.
    const std::vector<Case> cases {
        { "OWNER@ZadudoZere.local", "k\n", "k" },
        { "owner@zadudozere.local ", "k", "" },
        { "someone@zadudozere.local", "k", "" },
        { "owner@zadudozere.local", std::nullopt, "" },
        { "owner@zadudozere.local", " \t\r\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        // The folder lives for the whole test, so the file of the previous row would otherwise
        // still be there for a row that expects none.
        QFile::remove(keyDir.filePath("owner-activation.secret"));
        if (c.keyFile)
            writeOwnerKey(*c.keyFile);
        auto account = makeAccount();
        // A refusal ends the sign-in at the login request, so no claim, account or workspace reply
        // needs scripting.
        server.script("POST", "/auth/login", 400, R"({"error":"нет"})");
        server.clearRequests();

        awaitTask(account->authenticate(login(c.email)));

        const auto sent = seen("/auth/login");
        ASSERT_EQ(sent.size(), 1u);
        const QJsonObject body = bodyOf(sent[0]);
        EXPECT_EQ(body.value("email").toString(), c.email) << "sent as typed";
        EXPECT_EQ(body.value("ownerKey").toString(), c.ownerKey);
        EXPECT_EQ(account->message(), "нет");
    }
}

// Follows the full owner sign-in. The login reply has the role "user", so the "owner" checked at
// the end can only come from the GET /me made after the claim.
TEST_F(CloudSessionTest, TheOwnerAddressInUpperCaseClaimsWithTheKeyThenReloadsTheAccount)
{
    // The blanks on both sides must be gone from the claim body, which is compared as exact text
    // below.
    writeOwnerKey("  k\n");
    auto account = makeAccount();
    server.script("POST", "/auth/login", 200, authReply("owner-token", "OWNER@ZADUDOZERE.LOCAL"));
    server.script("POST", "/owner/claim", 200, R"({"ok":true})");
    server.script("GET", "/me", 200, userReply("OWNER@ZADUDOZERE.LOCAL", "owner"));
    scriptEmptyWorkspace();
    server.clearRequests();

    awaitTask(account->authenticate(login("OWNER@ZADUDOZERE.LOCAL")));

    EXPECT_EQ(paths(), (std::vector<QString> { "POST /auth/login", "POST /owner/claim", "GET /me", "GET /workspace" }))
        << "the claim comes before the account's store is opened and synchronised";
    const auto claim = seen("/owner/claim");
    EXPECT_EQ(claim[0].value("body").toString(), R"({"key":"k"})");
    // The claim is authorised with the token that the login has just returned.
    EXPECT_EQ(header(claim[0], "Authorization"), "Bearer owner-token");
    ASSERT_TRUE(account->user());
    EXPECT_EQ(account->user()->role, "owner");
    EXPECT_EQ(account->message(), "");
}

// The claim also happens on restore, not only on sign-in. Here the server judges the key and
// changes the role itself, with nothing scripted.
TEST_F(CloudSessionTest, TheOwnerClaimOfTheRealServerMakesTheOwner)
{
    writeOwnerKey("k\n");
    // registerAccount sends an empty ownerKey, so registering does not use the key; it is left for
    // the restore to send.
    registerAccount(server, ownerAddress, "пароль-123456");
    keychain.items[session] = server.call("POST", "/auth/login",
                                          R"({"email":"owner@zadudozere.local","password":"пароль-123456"})")
                                  .json()
                                  .object()
                                  .value("token")
                                  .toString();
    auto account = makeAccount();

    awaitTask(account->restore());

    ASSERT_TRUE(account->user()) << account->message().toStdString();
    EXPECT_EQ(account->user()->role, "owner");
    EXPECT_EQ(account->message(), "");
}

TEST_F(CloudSessionTest, TheClaimIsSkippedOrSentAsTheAccountAndTheKeyFileSay)
{
    struct Case {
        QString email;
        QString role;
        std::optional<QByteArray> keyFile;
        std::optional<QString> claimBody;
    };
    // No claim is made for an account that is already owner, for another address, or without a key
    // file. A file holding only blanks still counts as present and claims with an empty key. The
    // last row gives the key as UTF-8 bytes and expects the same text in the JSON.
    const std::vector<Case> cases {
        { ownerAddress, "owner", "k", std::nullopt },
        { "other@example.ru", "user", "k", std::nullopt },
        { ownerAddress, "admin", std::nullopt, std::nullopt },
        { ownerAddress, "admin", " \n\t ", R"({"key":""})" },
        { ownerAddress, "user", "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87", R"({"key":"ключ"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.toStdString() + " " + c.email.toStdString());
        QFile::remove(keyDir.filePath("owner-activation.secret"));
        if (c.keyFile)
            writeOwnerKey(*c.keyFile);
        keychain.items[session] = "t";
        auto account = makeAccount();
        // Only what the case expects is scripted: anything else meets the real server, which
        // refuses the made-up token and leaves a message.
        server.script("GET", "/me", 200, userReply(c.email, c.role), 0, c.claimBody ? 2 : 1);
        if (c.claimBody)
            server.script("POST", "/owner/claim", 200, R"({"ok":true})");
        scriptEmptyWorkspace();
        server.clearRequests();

        awaitTask(account->restore());

        const auto claim = seen("/owner/claim");
        ASSERT_EQ(claim.size(), c.claimBody ? 1u : 0u);
        if (c.claimBody) {
            EXPECT_EQ(claim[0].value("body").toString(), *c.claimBody);
        }
        // A claim is followed by a second GET /me to reload the account, so the count is 2 with a
        // claim and 1 without.
        EXPECT_EQ(seen("/me").size(), c.claimBody ? 2u : 1u);
        EXPECT_EQ(account->message(), "");
        // Both scripted /me replies carry the row's role, so it stays the same even where a claim
        // was accepted.
        EXPECT_EQ(account->user()->role, c.role);
    }
}

// The claim is a step after the sign-in: when the server refuses it, the token is already saved
// and the user stays signed in with the role "user".
TEST_F(CloudSessionTest, ARefusedClaimIsShownAndKeepsTheNewSession)
{
    writeOwnerKey("wrong");
    registerAccount(server, ownerAddress, "пароль-123456");
    auto account = makeAccount();

    awaitTask(account->authenticate(login(ownerAddress)));

    EXPECT_FALSE(account->message().isEmpty()) << "the server's refusal of the wrong key";
    ASSERT_TRUE(account->token());
    EXPECT_EQ(keychain.items[session], *account->token());
    ASSERT_TRUE(account->user());
    EXPECT_EQ(account->user()->role, "user");
    EXPECT_FALSE(account->busy());
}

// Refresh is stricter than restore: a 403 also ends the session here, whereas restore keeps the
// token on 403.
TEST_F(CloudSessionTest, RefreshSignsOutLocallyOn401And403Only)
{
    struct Case {
        int status;
        QByteArray body;
        QString message;
        bool signsOut;
    };
    const std::vector<Case> cases {
        { 403, R"({"error":"Аккаунт заблокирован"})", "Аккаунт заблокирован", true },
        { 401, "", "Сервер недоступен (401)", true },
        { 500, R"({"error":"boom"})", "boom", false },
        { 502, "<html>", "Сервер недоступен (502)", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        keychain.items[session] = "t";
        auto account = makeAccount();
        server.script("GET", "/me", 200, userReply("artist@example.ru"));
        scriptEmptyWorkspace();
        awaitTask(account->restore());
        // Gives the account a known sync state, so the check below can tell whether the sign-out
        // wiped it.
        CloudAccountTestProbe::setBaseline(*account, "{}");
        // A full logout changes the generation; this local sign-out must not, so the value is kept
        // for comparison.
        const QUuid generation = account->generation();
        // Scripted only now, because the restore above had to consume the successful /me reply
        // first.
        server.script("GET", "/me", c.status, c.body);

        awaitTask(account->refresh());

        EXPECT_EQ(account->message(), c.message);
        EXPECT_EQ(!account->user().has_value(), c.signsOut);
        EXPECT_EQ(!account->token().has_value(), c.signsOut);
        EXPECT_EQ(keychain.items.count(session) == 0, c.signsOut);
        EXPECT_TRUE(account->baseline()) << "the local sign-out leaves the sync state alone";
        EXPECT_EQ(account->generation(), generation);
        EXPECT_TRUE(events.empty()) << "the player and the reminders are left alone";

        // Where the session survived, one more refresh shows that the error was temporary and
        // leaves no message behind.
        if (!c.signsOut) {
            server.script("GET", "/me", 200, userReply("artist@example.ru"));
            awaitTask(account->refresh());
            EXPECT_EQ(account->message(), "") << "a later successful refresh empties the message";
        }
    }
}

// The block is set on the server after sign-in, so the account learns of it only through refresh.
// The open container must go along with the user and the token.
TEST_F(CloudSessionTest, RefreshOfABlockedAccountOnTheRealServerSignsOut)
{
    auto account = signedIn();
    const QByteArray block = R"({"email":"artist@example.ru","blocked":true})";
    ASSERT_EQ(server.call("POST", "/__test/account", block).status, 200);

    awaitTask(account->refresh());

    EXPECT_FALSE(account->user());
    EXPECT_FALSE(account->token());
    EXPECT_FALSE(account->container());
    EXPECT_TRUE(keychain.items.empty());
    EXPECT_FALSE(account->message().isEmpty());
}

TEST_F(CloudSessionTest, RefreshWithoutAnAnswerKeepsTheSession)
{
    auto account = signedIn();
    // A second account over the same keychain and server, because the one from signedIn was built
    // without the short time-out.
    auto impatient = makeAccount([](CloudAccount::Environment& environment) {
        environment.transferTimeout = impatientTimeout;
    });
    keychain.items[session] = *account->token();
    awaitTask(impatient->restore());
    ASSERT_TRUE(impatient->user());
    // Must come after the restore, which would otherwise take the held reply and never sign in.
    silence("GET", "/me");

    // A time-out says nothing about whether the token is still valid, so only a message appears
    // and the session stays.
    awaitTask(impatient->refresh());

    EXPECT_FALSE(impatient->message().isEmpty());
    EXPECT_TRUE(impatient->user());
    EXPECT_TRUE(impatient->token());
    EXPECT_FALSE(keychain.items.empty());
}

TEST_F(CloudSessionTest, LogoutWhileSyncingSendsNothing)
{
    auto account = signedIn();
    // Forced through the probe, as a real sync would have to be caught halfway. Logout must refuse
    // before it sends a request or changes the session.
    CloudAccountTestProbe::setSyncing(*account, true);
    server.clearRequests();

    awaitTask(account->logout());

    EXPECT_EQ(account->message(), "Дождитесь окончания синхронизации");
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(account->user());
    EXPECT_TRUE(account->token());
    EXPECT_FALSE(keychain.items.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(CloudSessionTest, LogoutTellsTheServerAndClearsTheSession)
{
    auto account = signedIn();
    // Copied because logout clears the account's token, and the last check needs it to ask the
    // server.
    const QString token = *account->token();
    ASSERT_TRUE(account->container());
    ASSERT_TRUE(account->baseline());
    const QUuid generation = account->generation();
    // Attached after the sign-in, so each count of 1 belongs to the logout alone.
    QSignalSpy users(account.get(), &CloudAccount::userChanged);
    QSignalSpy containers(account.get(), &CloudAccount::containerChanged);
    server.clearRequests();

    awaitTask(account->logout());

    // The last workspace pass needs a valid token, so it has to run before the request that
    // revokes it.
    EXPECT_EQ(paths(), (std::vector<QString> { "GET /workspace", "POST /auth/logout" })) << "the final pass comes first";
    const auto sent = seen("/auth/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("body").toString(), "{}");
    EXPECT_EQ(header(sent[0], "Authorization"), "Bearer " + token);
    EXPECT_TRUE(keychain.items.empty());
    // The order is checked too: audio stops before the reminders are cancelled.
    EXPECT_EQ(events, (std::vector<QString> { "stopAudio", "cancelReminders" }));
    EXPECT_NE(account->generation(), generation);
    EXPECT_FALSE(account->token());
    EXPECT_FALSE(account->user());
    EXPECT_FALSE(account->container());
    EXPECT_FALSE(account->baseline());
    EXPECT_EQ(account->message(), "");
    EXPECT_EQ(users.count(), 1);
    EXPECT_EQ(containers.count(), 1);
    EXPECT_EQ(server.call("GET", "/me", {}, token).status, 401) << "the server revoked the token";
}

// If either the server or the keychain fails, logout changes nothing locally. Even a 401 from the
// logout call does not sign the user out, unlike a 401 during refresh.
TEST_F(CloudSessionTest, AFailedLogoutKeepsTheUserSignedIn)
{
    struct Case {
        std::function<void()> breakIt;
        QString message;
    };
    // In the second row the server accepts the logout and only the removal from the keychain
    // fails, so the user must still stay signed in.
    const std::vector<Case> cases {
        { [this] { server.script("POST", "/auth/logout", 401, R"({"error":"нет"})"); }, "нет" },
        { [this] {
             server.script("POST", "/auth/logout", 200, R"({"ok":true})");
             keychain.failure = SecureCredentialStore::authFailed;
         },
          "Ошибка Keychain (-25293)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        keychain.items[session] = "t";
        // The fixture's keychain is shared by the rows, and a failure left set would make the
        // restore below fail at its read.
        keychain.failure.reset();
        auto account = makeAccount();
        server.script("GET", "/me", 200, userReply("artist@example.ru"));
        scriptEmptyWorkspace(2); // the store's first pass and the sign-out's final one
        awaitTask(account->restore());
        // Applied after the restore, which needs a working keychain to sign in.
        c.breakIt();

        awaitTask(account->logout());

        EXPECT_EQ(account->message(), c.message);
        EXPECT_TRUE(account->user());
        EXPECT_EQ(account->token(), "t");
        EXPECT_EQ(keychain.items[session], "t");
        // The player and the reminders are touched only once the logout has got past both the
        // server and the keychain.
        EXPECT_TRUE(events.empty());
    }
}

} // namespace
