#pragma once

#include "services/Cloud/CloudAccount.h"
#include "support/AwaitTask.h"
#include "support/ClosedPort.h"
#include "support/TemporaryHome.h"
#include "support/TestServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace zd {

// Reaches the account's private state and operations, for set-ups the public ones cannot make.
struct CloudAccountTestProbe {
    static void setSyncing(CloudAccount& account, bool syncing) { account.sync_.syncing_ = syncing; }
    static void setToken(CloudAccount& account, std::optional<QString> token) { account.transport_.setToken(std::move(token)); }
    static void setBaseline(CloudAccount& account, QByteArray baseline) { account.sync_.baseline_ = std::move(baseline); }
    static void setContainer(CloudAccount& account, std::shared_ptr<ModelContainer> container)
    {
        account.setContainer(std::move(container));
    }
    static void setConflict(CloudAccount& account, bool conflict, bool serverWentBack = false)
    {
        account.sync_.serverWentBack_ = serverWentBack;
        account.sync_.setConflict(conflict);
    }
    static void setUser(CloudAccount& account, std::optional<CloudUser> user) { account.setUser(std::move(user)); }
    static void setBusy(CloudAccount& account, bool busy) { account.setBusy(busy); }
    static void setPreparing(CloudAccount& account, bool preparing) { account.setPreparing(preparing); }
    static void setMessage(CloudAccount& account, const QString& message) { account.setMessage(message); }
    static QCoro::Task<> prepare(CloudAccount& account) { return account.prepareAccount(); }
};

} // namespace zd

namespace zd::test {

// A keychain in memory. While `failure` is set, every operation fails with that code.
class FakeCredentialStore : public CredentialStore {
public:
    std::map<APICredential, QString> items;
    std::optional<qint32> failure;
    int reads = 0;

    QCoro::Task<std::optional<QString>> read(APICredential slot) override
    {
        ++reads;
        failIfAsked();
        const auto found = items.find(slot);
        co_return found == items.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QCoro::Task<> save(QString value, APICredential slot) override
    {
        failIfAsked();
        items[slot] = value;
        co_return;
    }
    QCoro::Task<> remove(APICredential slot) override
    {
        failIfAsked();
        items.erase(slot);
        co_return;
    }

private:
    void failIfAsked() const
    {
        if (failure)
            throw KeychainError(*failure);
    }
};

inline const QString ownerAddress = QStringLiteral("owner@zadudozere.local");

// The server's JSON for an account, as /me and the sign-in calls answer it.
inline QJsonObject userObject(const QString& email, const QString& role = QStringLiteral("user"))
{
    return QJsonObject { { "id", "u-" + email },     { "email", email },     { "name", "Имя" },
                         { "role", role },           { "profile", QJsonObject {} },
                         { "blocked", false },       { "inactive", false },  { "createdAt", 1.7e12 },
                         { "lastActive", 1.7e12 } };
}

inline QByteArray userReply(const QString& email, const QString& role = QStringLiteral("user"))
{
    return QJsonDocument(QJsonObject { { "user", userObject(email, role) } }).toJson(QJsonDocument::Compact);
}

inline QByteArray authReply(const QString& token, const QString& email, const QString& role = QStringLiteral("user"))
{
    return QJsonDocument(QJsonObject { { "token", token }, { "user", userObject(email, role) } })
        .toJson(QJsonDocument::Compact);
}

inline QString header(const QJsonObject& entry, const QString& name)
{
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

inline bool hasHeader(const QJsonObject& entry, const QString& name)
{
    const QJsonObject headers = entry.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

inline QJsonObject bodyOf(const QJsonObject& entry)
{
    return QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
}

// The transfer time-out of an account that must give up on a silent server and still hear a live
// one in the same test: far longer than a live reply takes on the busiest machine, short enough to
// wait out once. The silent reply is held (CloudTest::silence), so only the time-out ends it.
inline constexpr std::chrono::milliseconds impatientTimeout { 3000 };

// Registers an account on the stand-in server the way the sign-in screen does (code from the
// server's outbox) and returns the server's AuthReply.
inline QJsonObject registerAccount(TestServer& server, const QString& email, const QString& password)
{
    const QByteArray codeBody = QJsonDocument(QJsonObject { { "email", email } }).toJson(QJsonDocument::Compact);
    if (server.call("POST", "/auth/registration-code", codeBody).status != 200)
        throw std::runtime_error("registration code refused");
    const QJsonObject body { { "email", email },
                             { "password", password },
                             { "name", "Продюсер" },
                             { "profile", QJsonObject { { "legalName", "" }, { "studio", "" }, { "telegram", "" },
                                                        { "instagram", "" } } },
                             { "acceptedDataPolicy", true },
                             { "verificationCode", server.lastCode(email) },
                             { "ownerKey", "" } };
    const auto reply = server.call("POST", "/auth/register", QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (reply.status != 200)
        throw std::runtime_error("registration refused: " + reply.body.toStdString());
    return reply.json().object();
}

// One stand-in server, a fake keychain, an owner key file in a temporary folder, a home of its
// own (for the account stores and the settings), and an account pointed at them. `events`
// records the sign-out's calls into the player and reminders.
class CloudTest : public ::testing::Test {
protected:
    explicit CloudTest(TestServer::Options options = {})
        : server(options)
    {
    }

    std::unique_ptr<CloudAccount> makeAccount(std::function<void(CloudAccount::Environment&)> adjust = {})
    {
        CloudAccount::Environment environment;
        environment.baseUrl = server.baseUrl().toString();
        environment.ownerEmail = ownerAddress;
        environment.ownerKeyFile = keyDir.filePath("owner-activation.secret");
        environment.credentials = &keychain;
        environment.stopAudio = [this] { events.push_back("stopAudio"); };
        environment.cancelReminders = [this] { events.push_back("cancelReminders"); };
        if (adjust)
            adjust(environment);
        return std::make_unique<CloudAccount>(environment);
    }

    // For sessions with a made-up token, which the real server would refuse: the next `times`
    // workspace reads find an empty workspace, so the store's passes leave the session alone.
    void scriptEmptyWorkspace(int times = 1)
    {
        server.script("GET", "/workspace", 200,
                      R"({"version":0,"data":{"contacts":[],"credits":[],"schemaVersion":2,"tasks":[]}})", 0, times);
    }

    // The next request of method+path gets no answer before the test ends, however long an
    // account waits for it.
    void silence(const QString& method, const QString& path)
    {
        TestServer::Scripted never;
        never.body = "{}";
        never.contentType = QStringLiteral("application/json");
        never.hold = silenceHold;
        server.script(method, path, never);
        silenced_ = true;
    }

    ~CloudTest() override
    {
        // A held reply would keep a worker of the server waiting, and the server from stopping.
        if (silenced_)
            server.call(QStringLiteral("POST"), QStringLiteral("/__test/release"),
                        QJsonDocument(QJsonObject { { "hold", silenceHold } }).toJson());
    }

    void writeOwnerKey(const QByteArray& content)
    {
        QFile file(keyDir.filePath("owner-activation.secret"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The requests the server saw, apart from the test's own set-up calls made before clearing.
    std::vector<QJsonObject> seen(const QString& path = {})
    {
        std::vector<QJsonObject> out;
        for (const QJsonValue value : server.requests().array()) {
            const QJsonObject entry = value.toObject();
            if (path.isEmpty() || entry.value("path").toString() == path)
                out.push_back(entry);
        }
        return out;
    }

    std::vector<QString> paths()
    {
        std::vector<QString> out;
        for (const QJsonObject& entry : seen())
            out.push_back(entry.value("method").toString() + " " + entry.value("path").toString());
        return out;
    }

    TemporaryHome home;
    TestServer server;
    FakeCredentialStore keychain;
    QTemporaryDir keyDir;
    std::vector<QString> events;

private:
    static inline const QString silenceHold = QStringLiteral("silence");
    bool silenced_ = false;
};

} // namespace zd::test
