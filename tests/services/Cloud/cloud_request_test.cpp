/*
 * Sends requests through CloudAccount and checks what goes out and how each outcome is reported. A
 * test scripts the server's reply, runs the request, and sorts the caught exception by type:
 * CloudError for a refusal or an address that cannot be formed, DecodingError for a 2xx reply that
 * cannot be read, TransferError when no reply arrives. The recorded requests then show which
 * headers, methods and bodies reached the server. Redirects need their own small responder, and
 * one test runs two calls at once to prove that they overlap.
 */
#include "cloud_support.h"

#include "services/Cloud/AppUpdateService.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Leads/YouTubeResponses.h"

#include <QTcpSocket>

using namespace zd;
using namespace zd::test;

namespace {

class CloudRequestTest : public CloudTest {
protected:
    // Runs one request and hands back the error it failed with (none when it succeeded).
    template <class T = OKReply>
    std::exception_ptr failureOf(CloudAccount& account, const QString& path, const QString& method = "GET",
                                 std::optional<QByteArray> body = std::nullopt)
    {
        // awaitTask rethrows what the coroutine threw. current_exception() keeps that object alive
        // after the handler ends and preserves its exact type, so as() can test it against several
        // types later.
        try {
            awaitTask(account.request<T>(path, method, body));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

// Rethrows the stored exception to find out its type, and returns a copy when it is an E or
// derived from it. A null pointer and an exception of another type both give nullopt, so an
// EXPECT_FALSE on the result does not prove that the request succeeded. Tests therefore pair it
// with a positive check.
template <class E>
std::optional<E> as(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

TEST_F(CloudRequestTest, RefusalsCarryTheStatusAndTheServersTextElseTheGenericText)
{
    struct Case {
        int status;
        QByteArray body;
        QString contentType;
        QString message;
    };
    // The server's text is taken whenever "error" is a string, even an empty one: the 400 row
    // expects "" and not the generic text. A number, an array at the top level, HTML or an empty
    // body falls back to the generic text with the status in brackets. The 300 row shows that
    // refusals start right above 299, not at 400.
    const std::vector<Case> cases {
        { 500, R"({"error":"boom"})", "application/json", "boom" },
        { 418, "<html><body>teapot</body></html>", "text/html", "Сервер недоступен (418)" },
        { 401, R"({"error":"Войдите снова"})", "application/json", "Войдите снова" },
        { 400, R"({"error":""})", "application/json", "" },
        { 422, R"({"error":5})", "application/json", "Сервер недоступен (422)" },
        { 503, R"(["error"])", "application/json", "Сервер недоступен (503)" },
        { 404, "", "application/json", "Сервер недоступен (404)" },
        { 300, R"({"error":"много вариантов"})", "application/json", "много вариантов" },
    };
    auto account = makeAccount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.script("GET", "/probe", c.status, c.body, 0, 1, c.contentType);
        const auto error = as<CloudError>(failureOf(*account, "/probe"));
        ASSERT_TRUE(error) << "a refusal must be a CloudError, also when Qt flags it as a network error";
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(describe(*error), c.message);
    }
}

TEST_F(CloudRequestTest, StatusesFrom200To299SucceedWithTheirBody)
{
    auto account = makeAccount();
    // 299 is the last status that counts as success; its neighbour 300 is a refusal in the test
    // above. The unknown member "extra" must not disturb decoding.
    for (const int status : { 200, 201, 299 }) {
        SCOPED_TRACE(status);
        server.script("POST", "/probe", status, R"({"ok":true,"extra":[1]})");
        EXPECT_TRUE(awaitTask(account->request<OKReply>("/probe", "POST", QByteArray("{}"))).ok);
    }
}

TEST_F(CloudRequestTest, ASuccessWithoutTheReplysMembersIsADecodingErrorNotARefusal)
{
    struct Case {
        int status;
        QByteArray body;
    };
    auto account = makeAccount();
    // Even a 204, which by definition has no body, fails here, because OKReply needs its "ok"
    // member. The status alone does not make a success.
    for (const Case& c : std::vector<Case> { { 200, "" }, { 204, "" }, { 200, "{}" }, { 200, "<html>" },
                                             { 200, R"({"ok":"yes"})" } }) {
        SCOPED_TRACE(c.body.toStdString() + " " + std::to_string(c.status));
        server.script("GET", "/probe", c.status, c.body);
        const auto error = failureOf(*account, "/probe");
        EXPECT_TRUE(as<DecodingError>(error));
        EXPECT_FALSE(as<CloudError>(error));
    }
}

TEST_F(CloudRequestTest, AnAddressThatCannotBeFormedFailsWithStatusZeroAndSendsNothing)
{
    auto account = makeAccount();
    auto broken = makeAccount([](CloudAccount::Environment& environment) { environment.baseUrl = "not a server"; });
    // With a token set, a request that slipped out would have carried it, which makes the empty
    // record at the end meaningful.
    CloudAccountTestProbe::setToken(*account, QStringLiteral("secret-token"));
    server.clearRequests();

    struct Case {
        CloudAccount* account;
        QString path;
    };
    // A raw space and "%zz", which is not a valid percent escape, must be refused and not
    // repaired. The last row has a good path but a base address that is no URL.
    const std::vector<Case> cases {
        { account.get(), "/bad path" },
        { account.get(), "/%zz" },
        // Without the leading "/" the base address would become user info of another host.
        { account.get(), "@127.0.0.2/me" },
        { broken.get(), "/me" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto error = as<CloudError>(failureOf(*c.account, c.path));
        ASSERT_TRUE(error);
        // Zero is no HTTP status, so callers can tell this failure from a server's refusal.
        EXPECT_EQ(error->status(), 0);
        EXPECT_EQ(error->message(), "Не настроен сервер");
    }
    // Called without a path, so a request to any path would show up here.
    EXPECT_TRUE(seen().empty());
}

TEST_F(CloudRequestTest, TheTokenHeldAtSendingTimeIsTheOnlyAuthorisation)
{
    auto account = makeAccount();
    // The reply is scripted for three GETs, matching the three below; the DELETE has its own
    // script because replies are kept by method.
    server.script("GET", "/probe", 200, R"({"ok":true})", 0, 3);
    server.script("DELETE", "/probe", 200, R"({"ok":true})");
    server.clearRequests();

    // The token changes between calls on the same account, so a header fixed when the account was
    // made would fail here. The four calls are awaited one by one, which makes the indexes below
    // follow the order of sending: none, token, token, none.
    awaitTask(account->request<OKReply>("/probe", "GET"));
    CloudAccountTestProbe::setToken(*account, QStringLiteral("abc123"));
    awaitTask(account->request<OKReply>("/probe", "GET"));
    awaitTask(account->request<OKReply>("/probe", "DELETE"));
    CloudAccountTestProbe::setToken(*account, std::nullopt);
    awaitTask(account->request<OKReply>("/probe", "GET"));

    const auto entries = seen("/probe");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(hasHeader(entries[0], "Authorization"));
    EXPECT_EQ(header(entries[1], "Authorization"), "Bearer abc123");
    EXPECT_EQ(header(entries[2], "Authorization"), "Bearer abc123");
    EXPECT_FALSE(hasHeader(entries[3], "Authorization"));
    for (const QJsonObject& entry : entries) {
        EXPECT_EQ(header(entry, "Content-Type"), "application/json") << "also on a GET or DELETE without body";
        EXPECT_EQ(entry.value("body").toString(), "");
    }
}

TEST_F(CloudRequestTest, TheBodyAndTheMethodGoOutAsGiven)
{
    auto account = makeAccount();
    server.script("PATCH", "/probe", 200, R"({"ok":true})");
    server.clearRequests();
    // "b" stands before "a" on purpose: a trip through QJsonObject would sort the keys and change
    // the bytes. The non-ASCII letter checks that the text stays UTF-8.
    const QByteArray body = R"({"b":1,"a":"ё"})";
    awaitTask(account->request<OKReply>("/probe?x=%20y", "PATCH", body));
    const auto entries = seen("/probe");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value("method").toString(), "PATCH");
    EXPECT_EQ(entries[0].value("body").toString().toUtf8(), body);
    // The escape must arrive as written; decoding it on the way would leave a bare space in the
    // query.
    EXPECT_EQ(entries[0].value("query").toString(), "x=%20y");
}

TEST_F(CloudRequestTest, TransferFailuresArePassedOnAsTheirOwnKind)
{
    // Nothing listens on the closed port, so the connection is refused before any HTTP status
    // exists. That is why the failure must not be a CloudError.
    auto unreachable = makeAccount([](CloudAccount::Environment& environment) {
        environment.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    });
    auto error = failureOf(*unreachable, "/me");
    ASSERT_TRUE(as<TransferError>(error));
    EXPECT_EQ(as<TransferError>(error)->code(), QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(as<CloudError>(error));
    // The user reads Russian, not the network layer's "Connection refused".
    EXPECT_EQ(describe(*as<TransferError>(error)), "Сервер недоступен: соединение отклонено");

    // The timeout is cut to 300 ms so that the silent route below fails quickly.
    auto impatient = makeAccount([](CloudAccount::Environment& environment) {
        environment.transferTimeout = std::chrono::milliseconds(300);
    });
    silence("GET", "/slow");
    error = failureOf(*impatient, "/slow");
    ASSERT_TRUE(as<TransferError>(error)) << "a silent server ends in the transfer's time-out";
    EXPECT_EQ(as<TransferError>(error)->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(describe(*as<TransferError>(error)), "Сервер недоступен: нет ответа");
}

// Every kind of failed transfer reads as the server being out of reach, with the reason in Russian.
TEST(TransferErrorText, EveryNetworkFailureSaysTheServerIsUnreachableInRussian)
{
    using E = QNetworkReply;
    // TransferError is built from the code alone, so the text cannot depend on a reply or on Qt's
    // own error string.
    const std::pair<E::NetworkError, const char*> cases[] = {
        { E::ConnectionRefusedError, "Сервер недоступен: соединение отклонено" },
        { E::RemoteHostClosedError, "Сервер недоступен: соединение прервано" },
        { E::HostNotFoundError, "Сервер недоступен: адрес сервера не найден" },
        { E::TimeoutError, "Сервер недоступен: нет ответа" },
        { E::SslHandshakeFailedError, "Сервер недоступен: не удалось установить защищённое соединение" },
        { E::TemporaryNetworkFailureError, "Сервер недоступен: нет подключения к сети" },
        { E::ProxyConnectionRefusedError, "Сервер недоступен: ошибка прокси-сервера" },
        { E::TooManyRedirectsError, "Сервер недоступен: неверная переадресация" },
        { E::UnknownNetworkError, "Сервер недоступен: ошибка сети" },
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(TransferError(code).message(), QString::fromUtf8(text)) << code;
}

// A bare HTTP responder for what the stand-in server does not do: redirects. Every reply closes
// its connection; the request lines and headers it saw are kept.
class Redirector : public QTcpServer {
public:
    // An empty location means that no Location header is sent, which is how plain replies and
    // redirects share one type.
    struct Reply {
        int status;
        QByteArray location;
        QByteArray body;
    };
    // Keyed by the request target as it stands in the request line; a target without an entry is
    // answered with 404.
    std::map<QByteArray, Reply> replies;
    std::vector<QByteArray> requests;

    Redirector()
    {
        // Port 0 lets the system pick a free port, so origin() is meaningful only once the
        // constructor has run.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket* socket = nextPendingConnection()) {
                // A request may arrive in pieces, so each connection collects its own. The lambda
                // shares ownership of the buffer and is dropped together with the socket.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // The blank line ends the headers. Nothing waits for a body after it, which is
                    // enough for the GET requests sent here.
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    requests.push_back(*buffer);
                    // "GET /moved HTTP/1.1" split at spaces has "/moved" at index 1. value() gives
                    // an empty array when there is no such part, where operator[] would be out of
                    // range.
                    const QByteArray path = buffer->split(' ').value(1);
                    const auto found = replies.find(path);
                    const Reply reply = found != replies.end() ? found->second : Reply { 404, {}, {} };
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
                    if (!reply.location.isEmpty())
                        out += "Location: " + reply.location + "\r\n";
                    out += "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
                    socket->write(out);
                    // Closes after the pending bytes are written, so the reply is not cut off. The
                    // disconnected signal then frees the socket.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

TEST_F(CloudRequestTest, RedirectsAreFollowedWithinTheOriginOnly)
{
    Redirector redirector;
    // A relative location stays within the origin, so this redirect must be followed and the token
    // must go along.
    redirector.replies["/moved"] = { 307, "/here", {} };
    redirector.replies["/here"] = { 200, {}, R"({"ok":true})" };
    // The test server listens on another port, and a different port is a different origin.
    redirector.replies["/away"] = { 302, server.baseUrl().toString().toUtf8() + "/steal", {} };
    auto account = makeAccount([&](CloudAccount::Environment& environment) { environment.baseUrl = redirector.origin(); });
    CloudAccountTestProbe::setToken(*account, QStringLiteral("t0ken"));
    server.clearRequests();

    EXPECT_TRUE(awaitTask(account->request<OKReply>("/moved", "GET")).ok);
    // One call leaves two requests, the original and the followed one.
    ASSERT_EQ(redirector.requests.size(), 2u);
    EXPECT_TRUE(redirector.requests[1].startsWith("GET /here "));
    EXPECT_TRUE(redirector.requests[1].contains("Authorization: Bearer t0ken"));

    const auto refused = as<CloudError>(failureOf(*account, "/away"));
    ASSERT_TRUE(refused) << "a redirect to another origin is a refusal";
    EXPECT_EQ(refused->status(), 302);
    EXPECT_EQ(refused->message(), "Сервер недоступен (302)");
    EXPECT_TRUE(seen().empty()) << "the other origin never sees the request or the token";
}

TEST_F(CloudRequestTest, CallsMadeTogetherRunTogether)
{
    auto account = makeAccount();
    // The slow reply is delayed by 1500 ms and the fast one is a refusal sent at once. If calls
    // waited for each other, "slow" would be recorded first.
    server.script("GET", "/slow", 200, R"({"ok":true})", 1500);
    server.script("GET", "/fast", 500, R"({"error":"fast"})");
    std::vector<QString> finished;
    // These coroutines reach their captures through the lambda object, so it must outlive them.
    // Named locals do, because awaitTask returns after both have finished; a temporary lambda
    // would not.
    auto slow = [&]() -> QCoro::Task<> {
        co_await account->request<OKReply>("/slow", "GET");
        finished.push_back("slow");
    };
    auto fast = [&]() -> QCoro::Task<> {
        // The refusal is caught here, otherwise it would come out of both() and end the test
        // before the order is compared.
        try {
            co_await account->request<OKReply>("/fast", "GET");
        } catch (const CloudError&) {
            finished.push_back("fast");
        }
    };
    auto both = [&]() -> QCoro::Task<> {
        // A QCoro task starts when it is called and runs to its first suspension. Both requests
        // are therefore under way before the first co_await; awaiting slow() directly would run
        // them one after the other.
        auto first = slow();
        auto second = fast();
        co_await std::move(first);
        co_await std::move(second);
    };
    awaitTask(both());
    EXPECT_EQ(finished, (std::vector<QString> { "fast", "slow" }));
}

// A success that its reader cannot take is told in the user's words, naming what is wrong; the
// JSON library's own text never reaches a screen.
TEST_F(CloudRequestTest, AnUnreadableSuccessIsToldInTheUsersWords)
{
    // Compact output has no spaces, which the text replacement of "profile" in a row below relies
    // on to find its match.
    const QString user = QString::fromUtf8(QJsonDocument(userObject("a@example.ru")).toJson(QJsonDocument::Compact));
    struct Case {
        QByteArray body;
        // Rows decode into different reply types, so each holds a call with its type already
        // fixed.
        std::function<std::exception_ptr(CloudAccount&)> call;
        QString message;
    };
    // The argument serves just to name the type: decltype(reply) picks the T of failureOf, and the
    // value itself is ignored.
    const auto reading = [this](auto reply) {
        return [this](CloudAccount& account) { return failureOf<decltype(reply)>(account, "/probe"); };
    };
    // The message names the member by its full path, such as "user.profile.studio", and tells a
    // missing member from one of the wrong type. Text that does not parse, including an empty
    // body, is reported as not being JSON. The SearchResponse row shows that a reply type can
    // bring its own wording.
    const std::vector<Case> cases {
        { "{}", reading(OKReply {}), "Не удалось прочитать данные: нет значения «ok»" },
        { "", reading(OKReply {}), "Не удалось прочитать данные: это не JSON" },
        { "<html>ok</html>", reading(OKReply {}), "Не удалось прочитать данные: это не JSON" },
        { R"({"ok":"yes"})", reading(OKReply {}), "Не удалось прочитать данные: у значения «ok» неверный тип" },
        { R"({"user":{"id":"u"}})", reading(UserReply {}), "Не удалось прочитать данные: нет значения «user.email»" },
        { QString(R"({"user":%1})").arg(user).replace(R"("profile":{})", R"("profile":{"studio":5})").toUtf8(),
          reading(UserReply {}), "Не удалось прочитать данные: у значения «user.profile.studio» неверный тип" },
        { QString(R"({"user":%1})").arg(user).toUtf8(), reading(AuthReply {}), "Не удалось прочитать данные: нет значения «token»" },
        { R"({"version":"7"})", reading(VersionReply {}), "Не удалось прочитать данные: у значения «version» неверный тип" },
        { R"({"version":1})", reading(WorkspaceReply {}), "Не удалось прочитать данные: нет значения «data»" },
        { R"({"version":"1","url":"https://zadudozere.app/"})", reading(AppRelease {}),
          "Не удалось прочитать данные: нет значения «notes»" },
        { R"({"id":"a","name":"a.txt","mime":"text/plain"})", reading(CommunityAttachment {}),
          "Не удалось прочитать данные: нет значения «size»" },
        { "[]", reading(SearchResponse {}), "Неверный ответ YouTube: ожидался объект" },
    };
    auto account = makeAccount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.script("GET", "/probe", 200, c.body);
        // The error is checked twice, once by its own message and once through describe(), which
        // must not add or replace anything.
        const auto error = as<DecodingError>(c.call(*account));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(describe(*error), c.message);
    }

    // The same through a session operation, which shows the text as the account's message.
    keychain.items[APICredential::cloudSession] = "t";
    // The token stored in the keychain gives restore() a session to check against this reply. The
    // user object has an id but no email, so decoding fails there; awaitTask returns normally and
    // the text is found in message().
    server.script("GET", "/me", 200, R"({"user":{"id":"u"}})");
    awaitTask(account->restore());
    EXPECT_EQ(account->message(), "Не удалось прочитать данные: нет значения «user.email»");
}

} // namespace
