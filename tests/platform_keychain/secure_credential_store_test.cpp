// Runs against a real gnome-keyring-daemon (see run-with-keyring.sh). One keyring serves every test
// of a run, so each test starts and ends with the slots empty and the keyring unlocked.
#include "platform/SecureCredentialStore.h"
#include "services/Cloud/CloudAccount.h"
#include "support/AwaitTask.h"
#include "support/TestServer.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// The two slots these tests write. The fixture empties exactly these, so a test that uses another
// slot has to be matched by an addition in emptySlots().
constexpr auto session = APICredential::cloudSession;
constexpr auto youtube = APICredential::youtubeAPIKey;

SecureCredentialStore& store()
{
    return SecureCredentialStore::shared();
}

// Waits for the store's task, so the tests can be written as plain sequential code. nullopt means
// the slot gives no text; a refusal by the keyring arrives as a thrown KeychainError.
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

// One call to the Secret Service, as a plain message: an interface object would introspect the
// service and keep what it learnt for the rest of the process.
QDBusMessage callSecrets(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments = {})
{
    // The call blocks until the reply comes. A failure is no exception but a reply of type
    // ErrorMessage, which is why the callers look at type() before they use the arguments.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

QDBusMessage callService(const QString& method, const QVariantList& arguments = {})
{
    return callSecrets(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                       method, arguments);
}

// The collection that gets locked. The test of a locked keyring relies on the store's items being
// kept in it.
const QDBusObjectPath loginKeyring { QStringLiteral("/org/freedesktop/secrets/collection/login") };

// A secret as the Secret Service carries it: session, parameters, value, content type.
struct Secret {
    // The order of the members is the order on the wire, with the D-Bus signature (oayays). The
    // two operators below have to keep to it, or the service would refuse the message or misread
    // its parts.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Has to stand in the same namespace as Secret, because Qt's registration finds it through the
// argument's type.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// Registering the type with Qt D-Bus takes both directions, so the reading operator is needed
// although the tests only send a Secret.
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and so must stand at global scope; this is why the unnamed
// namespace is closed here and opened again below.
Q_DECLARE_METATYPE(Secret)

namespace {

// Locks the "login" keyring for its lifetime. Unlocking normally asks the user; without a desktop
// gnome-keyring's own interface takes the keyring's password instead.
class LockedKeyring {
public:
    // Googletest's ASSERT macros can't be used in a constructor, so a refused lock is kept as text
    // for the test to check through error().
    LockedKeyring()
    {
        const QDBusMessage locked
            = callService(QStringLiteral("Lock"), { QVariant::fromValue(QList<QDBusObjectPath> { loginKeyring }) });
        error_ = locked.type() == QDBusMessage::ErrorMessage ? locked.errorMessage() : QString();
    }
    // Runs however the block is left, also by a failed assertion or an exception. A keyring left
    // locked would make the later tests of the run fail too, so a failed unlock is reported here.
    ~LockedKeyring()
    {
        const QString failure = unlock();
        EXPECT_TRUE(failure.isEmpty()) << "the keyring stays locked: " << failure.toStdString();
    }
    const QString& error() const { return error_; }

private:
    // Opens a session with the service, wraps the password in a Secret bound to that session, and
    // hands it over together with the keyring's path. An error reply at either call is returned as
    // its message.
    static QString unlock()
    {
        // Must come before the Secret is put into a message, since Qt can't marshal an
        // unregistered type. Registering again on a later call does no harm.
        qDBusRegisterMetaType<Secret>();
        const QDBusMessage opened = callService(QStringLiteral("OpenSession"),
                                                { QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())) });
        // A good reply has two parts, the algorithm's output and the path of the new session; the
        // second is used below.
        if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() != 2)
            return opened.errorMessage();
        // A plain session needs no parameters, so they stay empty and the value is the password's
        // own bytes. The environment of the test run has to supply the password.
        const Secret password { opened.arguments().at(1).value<QDBusObjectPath>(), {},
                                qgetenv("ZD_TEST_KEYRING_PASSWORD"), QStringLiteral("text/plain") };
        const QDBusMessage unlocked = callSecrets(
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("UnlockWithMasterPassword"), { QVariant::fromValue(loginKeyring), QVariant::fromValue(password) });
        return unlocked.type() == QDBusMessage::ErrorMessage ? unlocked.errorMessage() : QString();
    }

    QString error_;
};

// How many items the keyring holds in all: a save must replace, never add a second item.
int itemCount()
{
    // Items is a D-Bus property, so it is fetched through the standard Properties interface and
    // not by a method of the collection.
    const QDBusMessage reply = callSecrets(
        QStringLiteral("/org/freedesktop/secrets/aliases/default"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), { QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items") });
    // -1 can't equal a real count, so a failed call also fails a comparison with 0.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        return -1;
    // Get wraps its result in a D-Bus variant. That layer comes off first, then the list of object
    // paths inside is converted.
    const QVariant items = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
    return static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(items).size());
}

// Emptying before a test covers what an aborted run left behind, and emptying after it leaves
// nothing for the next. The item counts of 0 and 1 also assume that nothing else lives in this
// keyring.
class SecureCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override { emptySlots(); }
    void TearDown() override { emptySlots(); }

    static void emptySlots()
    {
        // Works on slots that are already empty because removing an absent item raises no error, a
        // behaviour one of the tests below checks.
        for (const APICredential slot : { session, youtube })
            remove(slot);
    }
};

TEST_F(SecureCredentialStoreTest, ASlotNeverWrittenReadsAsNone)
{
    EXPECT_EQ(read(session), std::nullopt);
    EXPECT_EQ(read(youtube), std::nullopt);
}

TEST_F(SecureCredentialStoreTest, ASaveReplacesTheItemAndReadsBack)
{
    save(QStringLiteral("first-token"), session);
    EXPECT_EQ(read(session), "first-token");
    // The second value is not ASCII, so reading it back also checks the text encoding on the way
    // through the keyring.
    save(QStringLiteral("второй ключ ✓"), session);
    EXPECT_EQ(read(session), "второй ключ ✓");
    // Reading can't reveal a leftover item, since it returns one value either way; the count can.
    EXPECT_EQ(itemCount(), 1);
}

TEST_F(SecureCredentialStoreTest, TheEmptyTextIsATextNotNone)
{
    save(QString(), session);
    // An empty optional differs from an optional that holds an empty text, so a store that turned
    // the one into the other would fail here.
    EXPECT_EQ(read(session), QString(""));
}

TEST_F(SecureCredentialStoreTest, DeleteRemovesAndIsQuietWithoutAnItem)
{
    // The fixture has just emptied the slot, so this removal finds no item; the one further down
    // repeats that after a real deletion.
    EXPECT_NO_THROW(remove(session));
    save(QStringLiteral("t"), session);
    remove(session);
    EXPECT_EQ(read(session), std::nullopt);
    EXPECT_NO_THROW(remove(session));
    EXPECT_EQ(itemCount(), 0);
}

TEST_F(SecureCredentialStoreTest, TheSlotsAreIndependent)
{
    // The other slot is written first and then read after both a removal and a save of the
    // session, so either operation touching the wrong item would show.
    save(QStringLiteral("api-key"), youtube);
    save(QStringLiteral("token"), session);
    remove(session);
    EXPECT_EQ(read(youtube), "api-key");
    save(QStringLiteral("token-2"), session);
    EXPECT_EQ(read(youtube), "api-key");
    EXPECT_EQ(read(session), "token-2");
}

TEST_F(SecureCredentialStoreTest, AnItemThatIsNotUtf8ReadsAsNone)
{
    // Goes past the store straight to the keychain library, because save() takes a QString and
    // couldn't pass on such bytes. The service name and key are the store's own, so read() finds
    // this very item.
    auto* job = new QKeychain::WritePasswordJob(SecureCredentialStore::serviceName());
    job->setKey(rawValue(session));
    // The length is given because the third byte is zero: without it the array would end after two
    // bytes. The byte 0xff never occurs in valid UTF-8.
    job->setBinaryData(QByteArray("\xff\xfe\x00\x80", 4));
    QEventLoop loop;
    // Connected before start(), so that the end of the job can't be missed.
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    ASSERT_EQ(job->error(), QKeychain::NoError);

    EXPECT_EQ(read(session), std::nullopt);
}

TEST_F(SecureCredentialStoreTest, ALockedKeyringIsARefusalWithANegativeCode)
{
    // Puts an item in place while the keyring is open, so the refused save below is an attempt to
    // replace one.
    save(QStringLiteral("t"), session);
    {
        LockedKeyring locked;
        // Without a working lock the save below would succeed and the test would blame the store.
        ASSERT_TRUE(locked.error().isEmpty()) << locked.error().toStdString();
        try {
            save(QStringLiteral("t2"), session);
            ADD_FAILURE() << "the locked keyring took the item";
        } catch (const KeychainError& error) {
            // The keyring cannot be unlocked without a desktop to ask the user on.
            EXPECT_EQ(error.status(), SecureCredentialStore::authFailed);
            // The text carries the status number, so the user can quote it.
            EXPECT_EQ(error.message(), "Ошибка Keychain (-25293)");
        }
    }
    // Unlocked again, the keyring serves the next test as before.
    save(QStringLiteral("t3"), session);
    // Shows that the refusal leaves the store usable: the same shared object writes and reads
    // again after the unlock.
    EXPECT_EQ(read(session), "t3");
}

// The session of the account kept in the real keychain: sign-in stores it, a new start restores
// it without a password, sign-out removes it.
TEST_F(SecureCredentialStoreTest, TheAccountSessionOutlivesTheAccountObject)
{
    // A local test server stands in for the cloud, while the session goes to the real keyring.
    TestServer server;
    const QString email = QStringLiteral("artist@example.ru");
    const QString password = QStringLiteral("пароль-123456");
    // The code has to be requested before registration, since the body below carries the last code
    // the server issued for this address.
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
    // The account calls these hooks for other parts of the application; here they do nothing.
    environment.stopAudio = [] {};
    environment.cancelReminders = [] {};
    QString token;
    {
        // The inner block destroys the first account, so the second can't share its memory. The
        // token is copied out before that for the later comparison.
        CloudAccount first(environment);
        CloudAccount::SignInForm form;
        form.email = email;
        form.password = password;
        awaitTask(first.authenticate(form));
        // Must hold before the token is dereferenced on the next line.
        ASSERT_TRUE(first.token()) << first.message().toStdString();
        token = *first.token();
        EXPECT_EQ(read(session), token);
    }
    // Gets neither form nor password: apart from the environment, the keyring is its one source
    // for the session.
    CloudAccount next(environment);
    awaitTask(next.restore());
    ASSERT_TRUE(next.user()) << next.message().toStdString();
    EXPECT_EQ(next.token(), token);

    awaitTask(next.logout());
    EXPECT_FALSE(next.user());
    // Read through the store, since a cleared account object alone wouldn't prove that the stored
    // session is gone.
    EXPECT_EQ(read(session), std::nullopt);
}

} // namespace
