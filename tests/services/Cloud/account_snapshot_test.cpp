/*
 * Signs an account in again and again and checks the copy of its store that each start may take:
 * when one is made, how many stay, what becomes of a broken one, and what happens when copying
 * stalls or fails. The tests make a day pass by putting an earlier time into a copy's file name,
 * not by waiting. A copy's content is checked by opening it as a store and comparing sorted
 * contact names, so a file that merely exists does not pass. An earlier sign-in has to create the
 * store first, or there is nothing to copy.
 */
#include "account_store_support.h"

#include "core/PersistentLibrary.h"
#include "platform/FileSystem.h"
#include "support/StalledRead.h"

#include <QDateTime>
#include <QSignalSpy>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>

#include <functional>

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
    // Also matches a copy set aside as "Invalid-….store", so callers that want the usable ones
    // filter for names starting with a digit. A "-journal" companion does not match.
    static QStringList snapshots(const QString& id)
    {
        return QDir(snapshotFolder(id)).entryList({ QStringLiteral("*.store") }, QDir::Files, QDir::Name);
    }
    static QStringList contactsIn(const QString& snapshotPath)
    {
        ModelContainer copy(librarySchema(), snapshotPath);
        return contactNames(copy.mainContext());
    }
    // The leading seconds are the copy's date, so snapshotName(now - 86400) passes for
    // yesterday's. The UUID keeps two copies of the same second apart.
    static QString snapshotName(qint64 seconds)
    {
        return QStringLiteral("%1-%2.store").arg(seconds).arg(uuidText(QUuid::createUuid()));
    }
};

TEST_F(AccountSnapshots, TheAccountsStoreIsCopiedAsItOpensAtMostOnceADay)
{
    const Registered who = registered("artist@example.ru");
    {
        // The inner block closes this session before the next sign-in opens the same file.
        auto first = signIn(who);
        ASSERT_TRUE(first->container()) << first->message().toStdString();
        EXPECT_TRUE(snapshots(who.id).isEmpty()) << "a store made just now holds nothing to keep";
        addContact(contextOf(*first), QStringLiteral("Первый"));
        contextOf(*first).save();
    }

    // The first sign-in that finds a store with a row in it, hence the first copy.
    auto second = signIn(who);
    ASSERT_TRUE(second->container());
    const QStringList taken = snapshots(who.id);
    ASSERT_EQ(taken.size(), 1);

    auto sameDay = signIn(who);
    ASSERT_TRUE(sameDay->container());
    EXPECT_EQ(snapshots(who.id), taken) << "one a day is enough";
    // Hidden files are listed as well, so a temporary or journal file would make the lists differ.
    EXPECT_EQ(QDir(snapshotFolder(who.id)).entryList(QDir::Files | QDir::Hidden), taken) << "nothing left beside it by looking at it";
    EXPECT_EQ(contactsIn(QDir(snapshotFolder(who.id)).filePath(taken.first())), QStringList { "Первый" });

    // Yesterday's copy and ten older ones: today's is taken, and the oldest beyond ten go.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Renaming is enough to age the copy by 86400 seconds: the date is taken from the name.
    const QString yesterday = snapshotName(now - 24 * 3600);
    ASSERT_TRUE(QFile::rename(QDir(snapshotFolder(who.id)).filePath(taken.first()), QDir(snapshotFolder(who.id)).filePath(yesterday)));
    QStringList older;
    // older[0] is two days old and older[9] eleven. With yesterday's copy and the one about to be
    // taken that makes twelve files. Their text is no database, yet they count towards the number
    // kept.
    for (int day = 2; day <= 11; ++day) {
        older << snapshotName(now - day * 24 * 3600);
        FileSystem::writeFileAtomically(QDir(snapshotFolder(who.id)).filePath(older.last()), "an older copy");
    }

    auto nextDay = signIn(who);
    ASSERT_TRUE(nextDay->container());
    const QStringList kept = snapshots(who.id);
    EXPECT_EQ(kept.size(), PersistentLibrary::snapshotsKept);
    EXPECT_TRUE(kept.contains(yesterday));
    // Twelve files with ten kept leaves two to remove, the ones ten and eleven days old.
    EXPECT_FALSE(kept.contains(older[8]));
    EXPECT_FALSE(kept.contains(older[9]));
    // The new copy's UUID cannot be known beforehand, so it is found by striking out every known
    // name.
    QStringList today = kept;
    today.removeOne(yesterday);
    for (const QString& name : older)
        today.removeOne(name);
    ASSERT_EQ(today.size(), 1);
    EXPECT_EQ(contactsIn(QDir(snapshotFolder(who.id)).filePath(today.first())), QStringList { "Первый" });
}

// An earlier build wrote each copy under its final name, so one it never finished (killed, the
// disk full) sits there dated today and does not open. It is no copy of today: a new one is taken,
// and the broken one is set aside as "Invalid-", with the journal it left, where pruning never
// reaches it.
TEST_F(AccountSnapshots, ACopyOfTodayThatDoesNotOpenIsSetAsideAndANewOneTaken)
{
    const Registered who = registered("artist@example.ru");
    {
        // The run of ж alone takes 400 bytes a name in UTF-8, 120,000 over 300 rows. The store has
        // to span enough pages for a cut at half its size and a stop after 40 pages to fall before
        // its end.
        auto first = signIn(who);
        ASSERT_TRUE(first->container()) << first->message().toStdString();
        for (int i = 0; i < 300; ++i)
            addContact(contextOf(*first), QStringLiteral("Контакт %1 ").arg(i) + QString(200, u'ж'));
        contextOf(*first).save();
    }
    QStringList everyone;
    for (int i = 0; i < 300; ++i)
        everyone << QStringLiteral("Контакт %1 ").arg(i) + QString(200, u'ж');
    everyone = sorted(everyone);
    const QString wholeCopy = QDir(home.scratch()).filePath(QStringLiteral("whole.store"));
    PersistentLibrary::snapshot(storePath(who.id), wholeCopy);
    const QByteArray whole = FileSystem::readFile(wholeCopy);

    // leave() puts the broken copy at the given path; companions are the suffixes that must be set
    // aside along with it.
    const struct Case {
        const char* what;
        std::function<void(const QString& at)> leave;
        QStringList companions;
    } cases[] = {
        { "a copy of 0 bytes", [](const QString& at) { FileSystem::writeFileAtomically(at, QByteArray()); }, {} },
        { "a copy cut short", [&whole](const QString& at) { FileSystem::writeFileAtomically(at, whole.left(whole.size() / 2)); }, {} },
        { "a copy killed half-way, its journal beside it",
          [&](const QString& at) {
              const QString unfinished = QDir(home.scratch()).filePath(QStringLiteral("unfinished.store"));
              SQLite::Database source(storePath(who.id).toStdString(), SQLite::OPEN_READONLY);
              SQLite::Database destination(unfinished.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
              // A cache of four pages makes SQLite write pages and their journal to disk while the
              // transaction is still open. With a larger cache the file could still lack them when
              // it is copied below.
              destination.exec("PRAGMA cache_size=4");
              SQLite::Backup backup(destination, source);
              // The backup object has to stay alive until both files are copied: finishing it
              // early rolls the destination back and takes the journal away.
              backup.executeStep(40);
              // What the disk holds at this moment is what the killed copy left.
              ASSERT_TRUE(QFile::copy(unfinished, at));
              ASSERT_TRUE(QFile::copy(unfinished + QStringLiteral("-journal"), at + QStringLiteral("-journal")));
          },
          { QStringLiteral("-journal") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one account, so the good copy of the previous round would pass for
        // today's if it stayed.
        QDir(snapshotFolder(who.id)).removeRecursively();
        FileSystem::makePath(snapshotFolder(who.id));
        const QString broken = snapshotName(QDateTime::currentSecsSinceEpoch());
        c.leave(QDir(snapshotFolder(who.id)).filePath(broken));
        const QByteArray brokenBytes = FileSystem::readFile(QDir(snapshotFolder(who.id)).filePath(broken));

        auto account = signIn(who);

        ASSERT_TRUE(account->container()) << account->message().toStdString();
        // Leaves out the file set aside, whose name starts with "Invalid-" but also ends in
        // ".store".
        const QStringList taken = snapshots(who.id).filter(QRegularExpression(QStringLiteral("^\\d")));
        ASSERT_EQ(taken.size(), 1) << snapshots(who.id).join(u' ').toStdString();
        EXPECT_NE(taken.first(), broken);
        EXPECT_EQ(contactsIn(QDir(snapshotFolder(who.id)).filePath(taken.first())), everyone);
        const QDir folder(snapshotFolder(who.id));
        EXPECT_TRUE(folder.entryList({ broken + u'*' }, QDir::Files | QDir::Hidden).isEmpty()) << "nothing left under its name";
        EXPECT_EQ(FileSystem::readFile(folder.filePath(QStringLiteral("Invalid-") + broken)), brokenBytes) << "kept as it was";
        for (const QString& companion : c.companions)
            EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("Invalid-") + broken + companion))) << "beside it";

        auto sameDay = signIn(who);
        ASSERT_TRUE(sameDay->container());
        EXPECT_EQ(snapshots(who.id).filter(QRegularExpression(QStringLiteral("^\\d"))), taken) << "the new copy is today's";
    }
}

// The store's disk stopped answering while today's copy is taken: the program's end does not wait
// for it, and no part of the copy is left, then or once the read comes back.
TEST_F(AccountSnapshots, TheProgramsEndDoesNotWaitForACopyWhoseReadNeverComesBack)
{
    const Registered who = registered("artist@example.ru");
    {
        auto first = signIn(who);
        ASSERT_TRUE(first->container()) << first->message().toStdString();
        addContact(contextOf(*first), QStringLiteral("Первый"));
        contextOf(*first).save();
    }
    const auto inFolder = [&who] { return QDir(snapshotFolder(who.id)).entryList(QDir::Files | QDir::Hidden); };
    auto account = makeAccount();
    CloudAccount::SignInForm form;
    form.email = who.email;
    form.password = accountPassword;
    // Set up after the first session is over, so that the read it holds belongs to the second
    // sign-in.
    test::StalledRead stall(0);
    // Started without waiting, because the folder has to be looked at while the copy is under way.
    QCoro::Task<> signingIn = account->authenticate(form);
    ASSERT_TRUE(stall.waitForStall());
    EXPECT_EQ(inFolder().filter(QStringLiteral(".partial")).size(), 1) << "held in the copy";

    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    awaitTask(std::move(signingIn));
    EXPECT_EQ(inFolder(), QStringList());
    // The folder is checked again after the read returns, since a late copy could still put its
    // file there.
    ASSERT_TRUE(stall.letGo());
    EXPECT_EQ(inFolder(), QStringList());
}

TEST_F(AccountSnapshots, ASnapshotThatFailsIsReportedAndTheAccountStillOpens)
{
    const Registered who = registered("artist@example.ru");
    // Creates the store, so that the second sign-in has something to copy.
    ASSERT_TRUE(signIn(who)->container());
    // A file stands where the account's snapshots belong.
    FileSystem::makePath(QFileInfo(snapshotFolder(who.id)).absolutePath());
    FileSystem::writeFileAtomically(snapshotFolder(who.id), "in the way");
    QSignalSpy failed(&PersistentLibrary::shared(), &PersistentLibrary::snapshotFailed);

    auto again = signIn(who);

    ASSERT_TRUE(again->container()) << again->message().toStdString();
    // The failure travels by the library's signal; the account's own message stays empty.
    EXPECT_EQ(again->message(), QString());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().at(0).toString().startsWith(QStringLiteral("Резервная копия базы не сделана: ")))
        << failed.first().at(0).toString().toStdString();
}

} // namespace
