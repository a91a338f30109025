#pragma once

#include "models/Models.h"
#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"

#include <QDir>
#include <QUuid>

#include <memory>

namespace zd {

// Puts an account into the states that sign-in, a new preparation and sign-out leave it in,
// without a server: for screens and services that only read the account's store and generation.
// (tests/ui/features/Root has its own probe; a test program includes one of the two.)
struct CloudAccountTestProbe {
    static void signIn(CloudAccount& account, std::shared_ptr<ModelContainer> container)
    {
        CloudUser user;
        user.id = QStringLiteral("u-1");
        user.email = QStringLiteral("producer@example.com");
        user.name = QStringLiteral("Продюсер");
        user.role = QStringLiteral("user");
        account.setUser(user);
        account.generation_ = QUuid::createUuid();
        account.setContainer(std::move(container));
    }
    // What a new preparation does before it opens the store again.
    static void renewGeneration(CloudAccount& account) { account.generation_ = QUuid::createUuid(); }
    static void signOut(CloudAccount& account)
    {
        account.generation_ = QUuid::createUuid();
        account.setUser(std::nullopt);
        account.setContainer(nullptr);
    }
};

namespace test {

// An account's own store in a folder of the test.
inline std::shared_ptr<ModelContainer> openAccountStore(const QString& folder, const QString& name = QStringLiteral("Library.store"))
{
    return std::make_shared<ModelContainer>(librarySchema(), QDir(folder).filePath(name));
}

} // namespace test

} // namespace zd
