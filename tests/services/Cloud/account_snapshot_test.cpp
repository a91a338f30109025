#include "account_store_support.h"

#include "core/PersistentLibrary.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QSignalSpy>

using namespace zd;
using namespace zd::test;

namespace {

// The signed-in account's records live in its own store: that is the store the start-up copies.
class AccountSnapshots : public AccountStoreTest {
protected:
    static QString snapshotFolder(const QString& id)
    {
        return QDir(MediaLibraryService::storageRoot()).filePath(QStringLiteral("Backups/Accounts/") + id);
    }
    static QStringList snapshots(const QString& id)
    {
        return QDir(snapshotFolder(id)).entryList({ QStringLiteral("*.store") }, QDir::Files, QDir::Name);
    }
    static QStringList contactsIn(const QString& snapshotPath)
    {
        ModelContainer copy(librarySchema(), snapshotPath);
        return contactNames(copy.mainContext());
    }
    static QString snapshotName(qint64 seconds)
    {
        return QStringLiteral("%1-%2.store").arg(seconds).arg(uuidText(QUuid::createUuid()));
    }
};

TEST_F(AccountSnapshots, TheAccountsStoreIsCopiedAsItOpensAtMostOnceADay)
{
    const Registered who = registered("artist@example.ru");
    {
        auto first = signIn(who);
        ASSERT_TRUE(first->container()) << first->message().toStdString();
        EXPECT_TRUE(snapshots(who.id).isEmpty()) << "a store made just now holds nothing to keep";
        addContact(contextOf(*first), QStringLiteral("Первый"));
        contextOf(*first).save();
    }

    auto second = signIn(who);
    ASSERT_TRUE(second->container());
    const QStringList taken = snapshots(who.id);
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(contactsIn(QDir(snapshotFolder(who.id)).filePath(taken.first())), QStringList { "Первый" });

    auto sameDay = signIn(who);
    ASSERT_TRUE(sameDay->container());
    EXPECT_EQ(snapshots(who.id), taken) << "one a day is enough";

    // Yesterday's copy and ten older ones: today's is taken, and the oldest beyond ten go.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString yesterday = snapshotName(now - 24 * 3600);
    ASSERT_TRUE(QFile::rename(QDir(snapshotFolder(who.id)).filePath(taken.first()), QDir(snapshotFolder(who.id)).filePath(yesterday)));
    QStringList older;
    for (int day = 2; day <= 11; ++day) {
        older << snapshotName(now - day * 24 * 3600);
        FileSystem::writeFileAtomically(QDir(snapshotFolder(who.id)).filePath(older.last()), "an older copy");
    }

    auto nextDay = signIn(who);
    ASSERT_TRUE(nextDay->container());
    const QStringList kept = snapshots(who.id);
    EXPECT_EQ(kept.size(), PersistentLibrary::snapshotsKept);
    EXPECT_TRUE(kept.contains(yesterday));
    EXPECT_FALSE(kept.contains(older[8]));
    EXPECT_FALSE(kept.contains(older[9]));
    QStringList today = kept;
    today.removeOne(yesterday);
    for (const QString& name : older)
        today.removeOne(name);
    ASSERT_EQ(today.size(), 1);
    EXPECT_EQ(contactsIn(QDir(snapshotFolder(who.id)).filePath(today.first())), QStringList { "Первый" });
}

TEST_F(AccountSnapshots, ASnapshotThatFailsIsReportedAndTheAccountStillOpens)
{
    const Registered who = registered("artist@example.ru");
    ASSERT_TRUE(signIn(who)->container());
    // A file stands where the account's snapshots belong.
    FileSystem::makePath(QFileInfo(snapshotFolder(who.id)).absolutePath());
    FileSystem::writeFileAtomically(snapshotFolder(who.id), "in the way");
    QSignalSpy failed(&PersistentLibrary::shared(), &PersistentLibrary::snapshotFailed);

    auto again = signIn(who);

    ASSERT_TRUE(again->container()) << again->message().toStdString();
    EXPECT_EQ(again->message(), QString());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().at(0).toString().startsWith(QStringLiteral("Резервная копия базы не сделана: ")))
        << failed.first().at(0).toString().toStdString();
}

} // namespace
