#pragma once

#include "models/Models.h"
#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"

#include <QTemporaryDir>

#include <memory>

namespace zd {

// Puts an account into the states that sign-in and the account's store would reach.
struct CloudAccountTestProbe {
    static void signIn(CloudAccount& account, const QString& role, std::shared_ptr<ModelContainer> container)
    {
        setUser(account, role);
        account.setContainer(std::move(container));
    }
    static void setUser(CloudAccount& account, const QString& role)
    {
        CloudUser user;
        user.id = QStringLiteral("u-1");
        user.email = QStringLiteral("producer@example.com");
        user.name = QStringLiteral("Продюсер");
        user.role = role;
        account.setUser(user);
    }
    static void signOut(CloudAccount& account)
    {
        account.setUser(std::nullopt);
        account.setContainer(nullptr);
    }
    // What a pass that found both sides changed leaves: the sync paused until the user decides.
    static void setConflict(CloudAccount& account, bool conflict, bool serverWentBack = false)
    {
        account.sync_.serverWentBack_ = serverWentBack;
        account.sync_.setConflict(conflict);
    }
    // What a pass leaves: its failure with the error's text, or an outcome.
    static void failSync(CloudAccount& account, const QString& message) { account.sync_.setFailure(message); }
    static void succeedSync(CloudAccount& account, const QString& message) { account.sync_.setSyncMessage(message); }
    // What a pass that kept the store's rows in a "Conflict-" copy leaves.
    static void keepCopy(CloudAccount& account, const QString& folder, const QString& message)
    {
        account.sync_.folder_ = folder;
        account.sync_.setSyncMessage(message);
        account.sync_.keptCopy_ = message;
        Q_EMIT account.sync_.outcomeChanged();
    }
    static void setPreparing(CloudAccount& account, bool preparing)
    {
        account.preparing_ = preparing;
        Q_EMIT account.preparingChanged();
    }
};

namespace test {

// A keychain that holds nothing and answers at once, so that the session restore a shown gate
// starts ends within the test that started it.
class EmptyKeychain : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(APICredential) override { co_return std::nullopt; }
    QCoro::Task<> save(QString, APICredential) override { co_return; }
    QCoro::Task<> remove(APICredential) override { co_return; }
};

// An account's own store in a temporary folder.
inline std::shared_ptr<ModelContainer> accountStore(const QTemporaryDir& dir)
{
    return std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store")));
}

} // namespace test

} // namespace zd
