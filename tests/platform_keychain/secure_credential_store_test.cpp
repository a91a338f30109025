// Runs against a real gnome-keyring-daemon (see run-with-keyring.sh): each test gets a fresh keyring.
#include "platform/SecureCredentialStore.h"
#include "services/Cloud/CloudAccount.h"
#include "support/AwaitTask.h"
#include "support/TestServer.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

constexpr auto session = APICredential::cloudSession;
constexpr auto youtube = APICredential::youtubeAPIKey;

SecureCredentialStore& store()
{
    return SecureCredentialStore::shared();
}

std::optional<QString> read(APICredential slot)
{
    return awaitTask(store().read(slot));
}

void save(const QString& value, APICredential slot)
{
    awaitTask(store().save(value, slot));
}

void remove(APICredential slot)
{
    awaitTask(store().remove(slot));
}

QDBusInterface secretService(const QString& path = QStringLiteral("/org/freedesktop/secrets"),
                             const QString& interface = QStringLiteral("org.freedesktop.Secret.Service"))
{
    return QDBusInterface(QStringLiteral("org.freedesktop.secrets"), path, interface, QDBusConnection::sessionBus());
}

// How many items the keyring holds in all: a save must replace, never add a second item.
int itemCount()
{
    auto collection = secretService(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                    QStringLiteral("org.freedesktop.Secret.Collection"));
    const QVariant items = collection.property("Items");
    return static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(items).size());
}

TEST(SecureCredentialStore, ASlotNeverWrittenReadsAsNone)
{
    EXPECT_EQ(read(session), std::nullopt);
    EXPECT_EQ(read(youtube), std::nullopt);
}

TEST(SecureCredentialStore, ASaveReplacesTheItemAndReadsBack)
{
    save(QStringLiteral("first-token"), session);
    EXPECT_EQ(read(session), "first-token");
    save(QStringLiteral("второй ключ ✓"), session);
    EXPECT_EQ(read(session), "второй ключ ✓");
    EXPECT_EQ(itemCount(), 1);
}

TEST(SecureCredentialStore, TheEmptyTextIsATextNotNone)
{
    save(QString(), session);
    EXPECT_EQ(read(session), QString(""));
}

TEST(SecureCredentialStore, DeleteRemovesAndIsQuietWithoutAnItem)
{
    EXPECT_NO_THROW(remove(session));
    save(QStringLiteral("t"), session);
    remove(session);
    EXPECT_EQ(read(session), std::nullopt);
    EXPECT_NO_THROW(remove(session));
    EXPECT_EQ(itemCount(), 0);
}

TEST(SecureCredentialStore, TheSlotsAreIndependent)
{
    save(QStringLiteral("api-key"), youtube);
    save(QStringLiteral("token"), session);
    remove(session);
    EXPECT_EQ(read(youtube), "api-key");
    save(QStringLiteral("token-2"), session);
    EXPECT_EQ(read(youtube), "api-key");
    EXPECT_EQ(read(session), "token-2");
}

TEST(SecureCredentialStore, AnItemThatIsNotUtf8ReadsAsNone)
{
    auto* job = new QKeychain::WritePasswordJob(SecureCredentialStore::serviceName());
    job->setKey(rawValue(session));
    job->setBinaryData(QByteArray("\xff\xfe\x00\x80", 4));
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    ASSERT_EQ(job->error(), QKeychain::NoError);

    EXPECT_EQ(read(session), std::nullopt);
}

TEST(SecureCredentialStore, ALockedKeyringIsARefusalWithANegativeCode)
{
    save(QStringLiteral("t"), session);
    QDBusMessage locked = secretService().call(
        QStringLiteral("Lock"),
        QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath("/org/freedesktop/secrets/collection/login") }));
    ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();

    try {
        save(QStringLiteral("t2"), session);
        FAIL() << "the locked keyring took the item";
    } catch (const KeychainError& error) {
        // The keyring cannot be unlocked without a desktop to ask the user on.
        EXPECT_EQ(error.status(), SecureCredentialStore::authFailed);
        EXPECT_EQ(error.message(), "Ошибка Keychain (-25293)");
    }
}

// The session of the account kept in the real keychain: sign-in stores it, a new start restores
// it without a password, sign-out removes it.
TEST(SecureCredentialStore, TheAccountSessionOutlivesTheAccountObject)
{
    TestServer server;
    const QString email = QStringLiteral("artist@example.ru");
    const QString password = QStringLiteral("пароль-123456");
    ASSERT_EQ(server.call("POST", "/auth/registration-code", R"({"email":"artist@example.ru"})").status, 200);
    const QJsonObject registration { { "email", email },
                                     { "password", password },
                                     { "name", "Продюсер" },
                                     { "profile", QJsonObject { { "legalName", "" }, { "studio", "" },
                                                                { "telegram", "" }, { "instagram", "" } } },
                                     { "acceptedDataPolicy", true },
                                     { "verificationCode", server.lastCode(email) },
                                     { "ownerKey", "" } };
    ASSERT_EQ(server.call("POST", "/auth/register", QJsonDocument(registration).toJson()).status, 200);

    CloudAccount::Environment environment;
    environment.baseUrl = server.baseUrl().toString();
    environment.stopAudio = [] {};
    environment.cancelReminders = [] {};
    QString token;
    {
        CloudAccount first(environment);
        CloudAccount::SignInForm form;
        form.email = email;
        form.password = password;
        awaitTask(first.authenticate(form));
        ASSERT_TRUE(first.token()) << first.message().toStdString();
        token = *first.token();
        EXPECT_EQ(read(session), token);
    }
    CloudAccount next(environment);
    awaitTask(next.restore());
    ASSERT_TRUE(next.user()) << next.message().toStdString();
    EXPECT_EQ(next.token(), token);

    awaitTask(next.logout());
    EXPECT_FALSE(next.user());
    EXPECT_EQ(read(session), std::nullopt);
}

} // namespace
