#include "account_store_support.h"

#include "platform/FileSystem.h"

using namespace zd;
using namespace zd::test;

namespace {

// Two devices of one account, each with its own home (its own account store and state file),
// against one server.
class SyncTwoClients : public AccountStoreTest {
protected:
    std::unique_ptr<CloudAccount> deviceIn(TemporaryHome&, const Registered& who)
    {
        auto account = signIn(who);
        if (!account->container())
            throw std::runtime_error("not signed in: " + account->message().toStdString());
        return account;
    }

    static QStringList conflictCopyNames(CloudAccount& account)
    {
        const QDir folder(*account.accountFolder());
        QStringList names;
        for (const QString& copy : folder.entryList({ "Conflict-*.json" }))
            names << contactNames(CloudWorkspace::decode(FileSystem::readFile(folder.filePath(copy))));
        return sorted(names);
    }
};

} // namespace

TEST_F(SyncTwoClients, EditsAndAResolvedConflictLoseNoSavedContact)
{
    const Registered who = registered("artist@example.ru");
    TemporaryHome laptopHome(QStringLiteral("laptop"));
    auto laptop = deviceIn(laptopHome, who);
    TemporaryHome studioHome(QStringLiteral("studio"));
    auto studio = deviceIn(studioHome, who);
    ASSERT_NE(laptop->container()->path(), studio->container()->path());
    ModelContext& onLaptop = contextOf(*laptop);
    ModelContext& inStudio = contextOf(*studio);

    // The laptop's first contact reaches the studio.
    addContact(onLaptop, QStringLiteral("С ноутбука"));
    awaitTask(laptop->sync());
    awaitTask(studio->sync());
    EXPECT_EQ(contactNames(inStudio), QStringList { "С ноутбука" });

    // Both edit; the laptop is first, the studio meets the conflict.
    addContact(onLaptop, QStringLiteral("Второй с ноутбука"));
    addContact(inStudio, QStringLiteral("Из студии"));
    awaitTask(laptop->sync());
    awaitTask(studio->sync());
    EXPECT_FALSE(laptop->conflict());
    ASSERT_TRUE(studio->conflict());
    EXPECT_EQ(contactNames(inStudio), sorted({ "С ноутбука", "Из студии" })) << "nothing is taken while in conflict";

    // The studio takes the server's copy; its own side is kept in the conflict copy.
    awaitTask(studio->resolveUsingServer());
    ASSERT_FALSE(studio->conflict()) << studio->syncMessage().toStdString();
    EXPECT_EQ(contactNames(inStudio), sorted({ "С ноутбука", "Второй с ноутбука" }));
    EXPECT_EQ(conflictCopyNames(*studio), sorted({ "С ноутбука", "Из студии" }));

    // Re-entered from the copy, the studio's contact travels to the laptop as well.
    addContact(inStudio, QStringLiteral("Из студии"));
    awaitTask(studio->sync());
    awaitTask(laptop->sync());
    awaitTask(studio->sync());

    const QStringList everything = sorted({ "С ноутбука", "Второй с ноутбука", "Из студии" });
    EXPECT_EQ(contactNames(serverCopy(who).data), everything);
    EXPECT_EQ(contactNames(onLaptop), everything);
    EXPECT_EQ(contactNames(inStudio), everything);
    EXPECT_FALSE(laptop->conflict());
    EXPECT_FALSE(studio->conflict());
    EXPECT_EQ(laptop->version(), studio->version());
    EXPECT_EQ(laptop->baseline(), studio->baseline());
}
