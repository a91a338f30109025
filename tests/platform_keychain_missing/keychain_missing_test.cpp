// Runs on a private session bus that offers no Secret Service (tests/support/run-with-session-bus.sh):
// the machine of a user who has no keyring daemon installed or running.
#include "ui/features/Account/account_screen_support.h"

#include "platform/SecureCredentialStore.h"
#include "ui/features/Account/SignInView.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>

using namespace zd;
using namespace zd::test;

namespace {

const QString missingServiceText = QStringLiteral(
    "Не найдена служба хранения паролей (Secret Service) в сеансе D-Bus, поэтому вход нельзя сохранить. Установите "
    "и запустите gnome-keyring (пакет gnome-keyring) или другую службу Secret Service, например KeePassXC, и войдите "
    "снова.");

TEST(KeychainMissing, EveryOperationSaysWhatIsMissing)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    SecureCredentialStore& store = SecureCredentialStore::shared();
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> operations {
        { "read", [&store]() -> QCoro::Task<> { co_await store.read(APICredential::cloudSession); } },
        { "save", [&store]() -> QCoro::Task<> { co_await store.save(QStringLiteral("token"), APICredential::cloudSession); } },
        { "remove", [&store]() -> QCoro::Task<> { co_await store.remove(APICredential::cloudSession); } },
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            awaitTask(operation());
            ADD_FAILURE() << "succeeded without a keychain";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.status(), SecureCredentialStore::notAvailable);
            EXPECT_EQ(error.message(), missingServiceText);
        }
    }
}

// Runs the event loop as the application does until the condition holds. The keychain library
// answers through GLib's main context; QTest's polling wait, which only processes pending events
// between sleeps, was seen to leave that answer undispatched.
bool runUntil(const std::function<bool()>& condition, int limitMs = 20000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}

class KeychainMissingScreen : public AccountScreenTest {
protected:
    std::unique_ptr<CloudAccount> systemKeychainAccount()
    {
        return makeAccount([](CloudAccount::Environment& environment) { environment.credentials = nullptr; });
    }
};

// The sign-in screen tells the user what to install instead of a bare code.
TEST_F(KeychainMissingScreen, SignInShowsWhatToInstallAndKeepsNoSession)
{
    registerAccount(server, "artist@example.ru", password);
    auto account = systemKeychainAccount();
    ui::SignInView view(*account);
    view.resize(1100, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    type(field(&view, "email"), "artist@example.ru");
    type(field(&view, "password"), password);
    click(button(&view, "submit"));
    ASSERT_TRUE(runUntil([&] { return !account->busy(); }));
    QCoreApplication::processEvents();

    ASSERT_TRUE(shown(&view, "message"));
    EXPECT_EQ(label(&view, "message")->text(), missingServiceText);
    EXPECT_FALSE(account->token());
    EXPECT_FALSE(account->user());
    EXPECT_EQ(field(&view, "password")->text(), password) << "kept for another try";

    // The session restore at the next start says the same.
    auto restarted = systemKeychainAccount();
    awaitTask(restarted->restore());
    EXPECT_EQ(restarted->message(), missingServiceText);
    EXPECT_FALSE(restarted->user());
}

} // namespace
