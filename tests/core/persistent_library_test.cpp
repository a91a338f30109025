/*
 * Tests how the library in the documents folder is prepared, opened, copied and restored from one
 * start of the application to the next. A start is prepare(), which sees to the folders, the
 * profile and the start-up snapshot and returns the store's path, then a container opened on that
 * path, then attach(), which marks the location as established. The fixture runs this sequence in
 * a temporary home; the tests damage or replace files between starts and check what the next one
 * makes of them. The library and the settings are shared objects, so a test closes its container
 * and renews the library before it plays another start.
 */
#include "core/PersistentLibrary.h"

#include "support/DiskFault.h"
#include "support/SmallDisk.h"
#include "support/TemporaryHome.h"
#include "core/ProducerProfile.h"
#include "models/Models.h"
#include "platform/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <functional>

using namespace zd;

namespace {

// The texts are compared whole, so a change of wording in the library has to be repeated here.
const QString kStoreMissingText = QStringLiteral(
    "База в Документах недоступна. Проверьте папку VELMORA CRM Library/Database и резервные копии в Backups. "
    "Новая пустая база не создана.");
const QString kNoProfileText = QStringLiteral(
    "Не найден исправный профиль. База лидов и музыка сохранены. Восстановите Profile.json из копии папки "
    "VELMORA CRM Library или из Backups и запустите приложение снова.");
const QString kRestoredFromCopyText = QStringLiteral(
    "Файл профиля отсутствовал или был повреждён. Профиль восстановлен из последней исправной резервной копии. "
    "Лиды и музыка сохранены.");
const QString kRestoredFromSettingsText
    = QStringLiteral("Профиль восстановлен из сохранившихся настроек приложения и снова записан в Документы.");

// Matches the seconds since the epoch, a dash, an upper-case UUID and the ending, with the seconds
// as the first group. The anchors keep out labelled copies, which begin with a word, and
// companions such as "-wal" files, which go on after ".store".
const QRegularExpression kStartupSnapshot(QStringLiteral("^(\\d+)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.store$"));

// A file that cannot be opened gives a marker text rather than empty bytes, so a comparison can
// tell a missing file from an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT in a helper leaves the helper only; the test that called it goes on with the
// failure recorded. The file is closed on return, so its time can be set afterwards.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void setModified(const QString& path, const QDateTime& when)
{
    // The file has to be open for its time to be set, and it is opened for reading and writing
    // because write-only mode would empty it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Opens the file as a real store, so the check shows that a copy can be used and not merely that
// it exists. The names are sorted to make the comparison independent of the order of fetching.
QStringList contactNames(const QString& storePath)
{
    ModelContainer container(librarySchema(), storePath);
    QStringList names;
    for (const auto& contact : container.mainContext().fetch<Contact>())
        names.append(contact->name());
    names.sort();
    return names;
}

void addContact(ModelContainer& container, const QString& name)
{
    container.mainContext().insert(Contact::create(name, ContactKind::Artist, QString(), QString(), LeadStatus::New));
    container.mainContext().save();
}

QByteArray profileJson(const nlohmann::json& object)
{
    // The JSON library keeps object keys sorted, so the same fields give the same bytes in
    // whatever order a test lists them. That lets the tests compare profile files byte by byte.
    return QByteArray::fromStdString(object.dump(2));
}

class PersistentLibraryTest : public ::testing::Test {
protected:
    // The home's folder name can be chosen, so a derived fixture can run the same steps under an
    // awkward path.
    explicit PersistentLibraryTest(const QString& homeName = QStringLiteral("home"))
        : home(homeName)
    {
    }

    // The layout is spelled out here instead of being asked from the library, so moving a file
    // there makes these tests fail.
    QString root() const { return QDir(home.documents()).filePath(QStringLiteral("VELMORA CRM Library")); }
    QString store() const { return root() + QStringLiteral("/Database/ZADUDOZERE.store"); }
    QString marker() const { return root() + QStringLiteral("/Database/location-established"); }
    QString profile() const { return root() + QStringLiteral("/Profile.json"); }
    QString backups() const { return root() + QStringLiteral("/Backups"); }
    QStringList backupNames(const QString& pattern = QStringLiteral("*")) const
    {
        // Name filters of QDir ignore case, and hidden files are left out unless asked for, so a
        // check for hidden remains has to list the folder itself.
        return QDir(backups()).entryList({ pattern }, QDir::Files, QDir::Name);
    }
    QStringList startupSnapshots() const { return backupNames().filter(kStartupSnapshot); }

    // One start of the application as the shell does it.
    ModelContainer& launch()
    {
        // The old container is closed before the shared objects are renewed, as the end of a
        // process would do it. The returned reference is valid until the next launch() or reset of
        // the container.
        container.reset();
        test::TemporaryHome::relaunch();
        const QString path = PersistentLibrary::shared().prepare();
        container = std::make_unique<ModelContainer>(librarySchema(), path);
        // With autosave off, a contact reaches the file by an explicit save or by the library's
        // flush, at a moment the test knows.
        container->mainContext().setAutosaveEnabled(false);
        PersistentLibrary::shared().attach(container.get());
        return *container;
    }

    // Reads the error in all the ways a caller can: domain, code, message and what(). Any other
    // type of exception passes through and fails the test.
    void expectStorageError(int code, const QString& text)
    {
        try {
            PersistentLibrary::shared().prepare();
            ADD_FAILURE() << "prepare() succeeded";
        } catch (const StorageError& e) {
            EXPECT_EQ(StorageError::domain(), QStringLiteral("ZADUDOZERE.Storage"));
            EXPECT_EQ(e.code(), code);
            EXPECT_EQ(e.message(), text);
            EXPECT_EQ(QString::fromUtf8(e.what()), text);
        }
    }

    // Declared before the container so that it is destroyed after it: the store is closed before
    // its home goes away.
    test::TemporaryHome home;
    std::unique_ptr<ModelContainer> container;
};

// An apostrophe ends a text literal in SQL, so a path put into a statement without escaping would
// break it. In this home every path of the library carries apostrophes.
class ApostropheHomeTest : public PersistentLibraryTest {
protected:
    ApostropheHomeTest()
        : PersistentLibraryTest(QStringLiteral("O'Brien's home"))
    {
    }
};

} // namespace

TEST_F(PersistentLibraryTest, FirstLaunchTakesNoSnapshotAndAttachMarksTheLocation)
{
    container.reset();
    // The steps of launch() are taken by hand to look between them. After prepare() the folders
    // and a default profile exist, but the store and the marker do not: the container creates the
    // first and attach() the second.
    const QString path = PersistentLibrary::shared().prepare();
    EXPECT_EQ(path, store());
    EXPECT_EQ(PersistentLibrary::databaseURL(), store());
    EXPECT_TRUE(QFileInfo(backups()).isDir());
    EXPECT_FALSE(QFileInfo::exists(store()));
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_EQ(PersistentLibrary::shared().recoveryNotice(), std::nullopt);
    EXPECT_TRUE(startupSnapshots().isEmpty());
    EXPECT_EQ(readAll(profile()), profileJson({ { "profile.completedRegistration", false } }));
    EXPECT_EQ(backupNames(QStringLiteral("Profile-*.json")).size(), 1);  // the first write of the run

    container = std::make_unique<ModelContainer>(librarySchema(), path);
    PersistentLibrary::shared().attach(container.get());
    // The marker holds the store's file name. Since it comes after the store has been opened, its
    // presence means that a store did exist here once.
    EXPECT_EQ(readAll(marker()), QByteArray("ZADUDOZERE.store"));
}

TEST_F(PersistentLibraryTest, EachLaterLaunchAddsOneStartupSnapshotHoldingTheStore)
{
    // The first start has no store to copy, so the single snapshot expected below comes from the
    // second. It is taken in prepare(), before the store is opened again, and holds what the first
    // start saved.
    addContact(launch(), QStringLiteral("Ann"));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    launch();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QStringList snapshots = startupSnapshots();
    ASSERT_EQ(snapshots.size(), 1);
    // The time in the name must lie between the two readings taken around the launch, both ends
    // included, as the whole start may fall within one second.
    const qint64 seconds = kStartupSnapshot.match(snapshots.first()).captured(1).toLongLong();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(contactNames(QDir(backups()).filePath(snapshots.first())), QStringList({ "Ann" }));

    launch();  // likely within the same second: the UUID keeps the names apart
    EXPECT_EQ(startupSnapshots().size(), 2);
    // Snapshots are single files: no journal or WAL companions are left beside them.
    EXPECT_TRUE(backupNames(QStringLiteral("*.store-*")).isEmpty()) << backupNames().join(u' ').toStdString();
}

TEST_F(PersistentLibraryTest, EstablishedLocationWithoutItsStoreStopsTheStart)
{
    launch();
    container.reset();
    // SQLite may keep a write-ahead log and a shared-memory file beside the store, so all three
    // go, and only after the container is closed. The marker stays behind, which is what sets a
    // lost store apart from a first start.
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(store() + suffix);
    test::TemporaryHome::relaunch();

    expectStorageError(StorageError::StoreMissing, kStoreMissingText);
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/Database")).isDir());
    // An empty store made here would look like a library without any contacts, and the next start
    // would take it for the real one.
    EXPECT_FALSE(QFileInfo::exists(store()));
    EXPECT_TRUE(startupSnapshots().isEmpty());
}

TEST_F(PersistentLibraryTest, LegacyStoreIsCarriedOverAndSnapshottedInTheSameLaunch)
{
    const QString legacy = QDir(AppPaths::appDataDir()).filePath(QStringLiteral("default.store"));
    {
        // The scope closes the old store before the launch, so its content is complete on disk and
        // nothing holds it open while it is carried over.
        ModelContainer old(librarySchema(), legacy);
        addContact(old, QStringLiteral("Legacy Lead"));
    }
    launch();
    EXPECT_EQ(contactNames(store()), QStringList({ "Legacy Lead" }));
    const QStringList snapshots = startupSnapshots();
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(contactNames(QDir(backups()).filePath(snapshots.first())), QStringList({ "Legacy Lead" }));
    EXPECT_TRUE(QFileInfo::exists(legacy));  // the original is left where it was

    // Once the store exists the legacy file is never copied over it again.
    addContact(*container, QStringLiteral("New Lead"));
    // A second copying would bring back the old content and lose the contact added since, so both
    // names have to be there.
    launch();
    EXPECT_EQ(contactNames(store()), QStringList({ "Legacy Lead", "New Lead" }));
}

TEST_F(PersistentLibraryTest, FailedCarryOverLeavesNoHalfStoreBehind)
{
    // These bytes are no SQLite database, so the carry-over has a file to read but cannot make a
    // store of it.
    writeFile(QDir(AppPaths::appDataDir()).filePath(QStringLiteral("default.store")), QByteArray(4096, 'x'));
    test::TemporaryHome::relaunch();
    try {
        PersistentLibrary::shared().prepare();
        FAIL() << "a damaged legacy store was carried over";
    } catch (const StorageError& e) {
        EXPECT_EQ(e.code(), StorageError::SnapshotFailed);
        EXPECT_FALSE(e.message().isEmpty());
    }
    // Otherwise the next start would find an empty store and open it as if nothing had happened.
    EXPECT_FALSE(QFileInfo::exists(store()));
}

TEST_F(ApostropheHomeTest, StoragePathWithApostrophesSnapshotsFine)
{
    // Makes sure that the apostrophe really reached the path; without it the rest would pass and
    // prove nothing.
    ASSERT_TRUE(root().contains(u'\''));
    addContact(launch(), QStringLiteral("Ann"));
    launch();
    ASSERT_EQ(startupSnapshots().size(), 1);
    EXPECT_EQ(contactNames(QDir(backups()).filePath(startupSnapshots().first())), QStringList({ "Ann" }));
    const QString labelled = PersistentLibrary::backupDatabase(QStringLiteral("Before-lead-deletion"));
    EXPECT_EQ(contactNames(labelled), QStringList({ "Ann" }));
}

TEST_F(PersistentLibraryTest, LabelledBackupCopiesTheStoreInUse)
{
    ModelContainer& local = launch();
    addContact(local, QStringLiteral("Ann"));
    const QString path = PersistentLibrary::backupDatabase(QStringLiteral("Before-lead-deletion"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), backups());
    // The label stands before the seconds and the UUID. That order also keeps the file from
    // matching the pattern of start-up snapshots, which must begin with digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Before-lead-deletion-\\d+-[0-9A-F-]{36}\\.store$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    EXPECT_EQ(contactNames(path), QStringList({ "Ann" }));

    // With an account open, its store is the one in use.
    ModelContainer account(librarySchema(), QDir(home.scratch()).filePath(QStringLiteral("Library.store")));
    addContact(account, QStringLiteral("Cloud Lead"));
    PersistentLibrary::shared().setAccountContainerSource([&account] { return &account; });
    // The local store is still open and attached, yet nothing of it may appear: the copy holds the
    // account's contact alone.
    EXPECT_EQ(contactNames(PersistentLibrary::backupDatabase(QStringLiteral("Before-lead-deletion"))), QStringList({ "Cloud Lead" }));
}

TEST_F(PersistentLibraryTest, SnapshotOfSomethingThatIsNoStoreFailsWithCodeOne)
{
    const QString notAStore = QDir(home.scratch()).filePath(QStringLiteral("notes.store"));
    const QString destination = QDir(home.scratch()).filePath(QStringLiteral("copy.store"));
    writeFile(notAStore, QByteArray(2048, 'n'));
    // Two ways to fail: a file that exists but is no database, and a path with no file at all.
    // Both must give the same code and leave no destination.
    for (const QString& source : { notAStore, QDir(home.scratch()).filePath(QStringLiteral("missing.store")) }) {
        try {
            PersistentLibrary::snapshot(source, destination);
            ADD_FAILURE() << "snapshot of " << source.toStdString() << " succeeded";
        } catch (const StorageError& e) {
            EXPECT_EQ(e.code(), StorageError::SnapshotFailed);
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(destination));
        // SQLite by default creates a database that it is asked to open and cannot find, so a
        // snapshot could easily leave an empty store where the source was missing.
        EXPECT_FALSE(QFileInfo::exists(source) && source.endsWith(QStringLiteral("missing.store")));
    }
}

// A snapshot onto a disk out of entries (inodes) tells that in Russian ("unable to open database
// file" told nothing) and leaves no part behind; with the entries its copy needs, it is made.
TEST_F(PersistentLibraryTest, ASnapshotOntoADiskOutOfEntriesSaysSoAndOneWithRoomIsMade)
{
    const QString source = QDir(home.scratch()).filePath(QStringLiteral("Library.store"));
    {
        ModelContainer store(librarySchema(), source);
        addContact(store, QStringLiteral("Ann"));
    }
    const QString disk = QDir(home.scratch()).filePath(QStringLiteral("Backups"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString destination = QDir(disk).filePath(QStringLiteral("Before-import.store"));
    // With no free entry nothing can be created. With one the copy still fails, so room for the
    // destination file alone is not enough; with three it succeeds.
    for (const unsigned entries : { 0u, 1u, 3u }) {
        SCOPED_TRACE(entries);
        QString failure;
        QStringList left;
        QStringList copied;
        // The callback stores its results in the variables outside and the checks come after it.
        // The copy and the folder are read inside, while the small disk is certainly in place.
        const bool ran = test::onSmallDisk(disk, entries, [&] {
            try {
                PersistentLibrary::snapshot(source, destination);
                copied = contactNames(destination);
            } catch (const StorageError& e) {
                failure = e.message();
            }
            // Hidden files are listed too, so a temporary copy under a dotted name would be
            // noticed. Names beginning with ".taken-" are not counted as remains.
            left = QDir(disk).entryList(QDir::Files | QDir::Hidden);
            left.removeIf([](const QString& name) { return name.startsWith(QStringLiteral(".taken-")); });
        });
        // Where such a disk cannot be mounted the variables hold nothing to judge, so the test is
        // skipped rather than passed.
        if (!ran)
            GTEST_SKIP() << "this system does not let the tests mount a disk of their own";
        if (entries < 3) {
            EXPECT_EQ(failure, QStringLiteral("на диске не хватает места"));
            EXPECT_EQ(left, QStringList());
        } else {
            EXPECT_EQ(failure, QString());
            EXPECT_EQ(copied, QStringList({ QStringLiteral("Ann") }));
        }
    }
}

TEST_F(PersistentLibraryTest, SnapshotIsConsistentWhileTheStoreHasUnsavedAndOpenWork)
{
    ModelContainer& local = launch();
    addContact(local, QStringLiteral("Saved"));
    // This contact lives in the context's memory and was never saved, so the copy must not contain
    // it, nor may taking the copy save it.
    local.mainContext().insert(Contact::create(QStringLiteral("Unsaved"), ContactKind::Artist, {}, {}, LeadStatus::New));
    SQLite::Database& db = local.database();
    // The open transaction holds SQLite's write lock. The backup has to read the last committed
    // state without needing that lock; the rollback then frees the connection for later use.
    db.exec("BEGIN IMMEDIATE");  // a writer is in the middle of a transaction
    const QString path = PersistentLibrary::backupDatabase(QStringLiteral("Busy"));
    db.exec("ROLLBACK");
    EXPECT_EQ(contactNames(path), QStringList({ "Saved" }));
}

TEST_F(PersistentLibraryTest, InvalidProfileIsKeptAsideAndTheNewestValidCopyRestored)
{
    launch();
    container.reset();
    // The launch above made a profile copy of its own. Being valid and newer than the copies dated
    // yesterday below, it would be restored in their place.
    QDir(backups()).removeRecursively();
    const QByteArray older = profileJson({ { "profile.completedRegistration", true }, { "profile.producerName", "Older" } });
    const QByteArray newest = profileJson({ { "profile.completedRegistration", true }, { "profile.producerName", "Newest" },
                                            { "profile.email", "n@example.com" } });
    const QByteArray broken = profileJson({ { "profile.completedRegistration", true }, { "profile.producerName", "  " } });
    // Only "Profile-*.json" copies count, newest first, and an invalid copy is passed over.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    // A higher minute means a newer copy. E and D are the newest, but their names differ in case
    // from "Profile-*.json"; C has the number 1 where true or false belongs; so B at minute 2 wins
    // over A at minute 1.
    const struct {
        const char* name;
        QByteArray bytes;
        int minutes;
    } copies[] = {
        { "Profile-A.json", older, 1 },
        { "Profile-B.json", newest, 2 },
        { "Profile-C.json", "{\"profile.completedRegistration\": 1}", 3 },
        { "profile-D.json", profileJson({ { "profile.completedRegistration", false } }), 4 },
        { "Profile-E.JSON", profileJson({ { "profile.completedRegistration", false } }), 5 },
    };
    for (const auto& copy : copies) {
        const QString path = QDir(backups()).filePath(QString::fromUtf8(copy.name));
        writeFile(path, copy.bytes);
        // The time is set after the writing, which would otherwise move it back to now.
        setModified(path, base.addSecs(60 * copy.minutes));
    }
    writeFile(profile(), broken);
    // A value that the chosen copy lacks. Restoring has to replace the old settings, not merge
    // into them, or parts of two profiles would be mixed.
    Settings::shared().setValue(QStringLiteral("profile.studio"), QStringLiteral("Left over"));

    launch();

    EXPECT_EQ(PersistentLibrary::shared().recoveryNotice(), kRestoredFromCopyText);
    const QStringList invalid = backupNames(QStringLiteral("Invalid-profile-*.json"));
    ASSERT_EQ(invalid.size(), 1);
    EXPECT_EQ(readAll(QDir(backups()).filePath(invalid.first())), broken);
    EXPECT_EQ(ProducerIdentity::current().producerName, QStringLiteral("Newest"));
    EXPECT_EQ(ProducerIdentity::current().email, QStringLiteral("n@example.com"));
    EXPECT_FALSE(Settings::shared().contains(QStringLiteral("profile.studio")));  // absent in the copy: removed
    EXPECT_EQ(readAll(profile()), newest);
    // The chosen copy is kept under this run's UUID, the same as the invalid file's.
    const QString runId = invalid.first().mid(QStringLiteral("Invalid-profile-").size());
    // The cut leaves the ending in place: "Invalid-profile-X.json" gives "X.json", and the copy
    // looked for is "Profile-X.json".
    EXPECT_EQ(readAll(QDir(backups()).filePath(QStringLiteral("Profile-") + runId)), newest);
}

TEST_F(PersistentLibraryTest, NoValidProfileOnAnEstablishedLocation)
{
    launch();
    container.reset();
    // With the copies and the profile gone, the marker and the store remain, so this is no first
    // start and a fresh default profile would hide the loss.
    QDir(backups()).removeRecursively();
    QDir().mkpath(backups());
    QFile::remove(profile());

    // Unregistered: nothing to rebuild the profile from.
    test::TemporaryHome::relaunch();
    expectStorageError(StorageError::NoValidProfile, kNoProfileText);

    // Registered: the settings still hold the profile and write it back.
    Settings::shared().set(ProducerProfileKeys::completedRegistration, true);
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QStringLiteral("Kept"));
    // The library object is renewed, while the files stay as the failed start left them. What
    // makes this start succeed is the registration and the name now in the settings.
    PersistentLibrary::resetShared();
    PersistentLibrary::shared().prepare();
    EXPECT_EQ(PersistentLibrary::shared().recoveryNotice(), kRestoredFromSettingsText);
    EXPECT_EQ(readAll(profile()), profileJson({ { "profile.completedRegistration", true }, { "profile.producerName", "Kept" } }));
}

TEST_F(PersistentLibraryTest, FlushWritesTheProfileOnlyWhenTheSettingsChanged)
{
    launch();
    PersistentLibrary& library = PersistentLibrary::shared();
    const QByteArray first = readAll(profile());
    const QStringList backupsBefore = backupNames();
    const QDateTime writtenAt = QFileInfo(profile()).lastModified();

    // Neither call may write: a rewrite with the same bytes would still change the file's time or
    // add a copy to the backups.
    library.flush();
    library.flush();
    EXPECT_EQ(backupNames(), backupsBefore);
    EXPECT_EQ(QFileInfo(profile()).lastModified(), writtenAt);

    // A settings change flushes by itself, once, after the change.
    QSignalSpy failed(&library, &PersistentLibrary::flushFailed);
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QStringLiteral("Nova"));
    Settings::shared().setValue(QStringLiteral("profile.legalName"), QStringLiteral("N. Ova"));
    Settings::shared().setValue(QStringLiteral("unrelated.key"), true);
    EXPECT_EQ(readAll(profile()), first);  // not from inside the notification
    // The macro runs the event loop while it waits, and that is where the postponed flush happens.
    // The key outside the profile is not among the expected fields.
    QTRY_COMPARE(readAll(profile()),
                 profileJson({ { "profile.completedRegistration", false }, { "profile.legalName", "N. Ova" },
                               { "profile.producerName", "Nova" } }));
    EXPECT_EQ(failed.count(), 0);

    const QStringList after = backupNames();
    // The difference of the two listings gives the files that are new. Three changes must add one
    // copy, holding the profile as it was before them; a flush after each change would add more.
    const QStringList added = QSet<QString>(after.begin(), after.end())
                                  .subtract(QSet<QString>(backupsBefore.begin(), backupsBefore.end()))
                                  .values();
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(readAll(QDir(backups()).filePath(added.first())), first);
}

TEST_F(PersistentLibraryTest, FailedStoreSaveStopsTheFlushAndIsReportedOnce)
{
    ModelContainer& local = launch();
    const QByteArray profileBefore = readAll(profile());
    local.mainContext().insert(Contact::create(QStringLiteral("Doomed"), ContactKind::Artist, {}, {}, LeadStatus::New));
    // The failure is real and comes from SQLite: the table that the new contact belongs in no
    // longer exists when the flush tries to save it.
    local.database().exec("DROP TABLE \"Contact\"");  // the save of the new contact cannot succeed
    bool accountSaved = false;
    // The source only records that it was asked. It must stay unasked, which shows that the flush
    // saves the local store first and goes no further when that fails.
    PersistentLibrary::shared().setAccountContainerSource([&accountSaved]() -> ModelContainer* {
        accountSaved = true;
        return nullptr;
    });
    QSignalSpy failed(&PersistentLibrary::shared(), &PersistentLibrary::flushFailed);
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QStringLiteral("Changed"));
    QTRY_COMPARE(failed.count(), 1);
    // The further wait gives a repeated attempt time to show itself; the count must still be one.
    QTest::qWait(50);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(failed.first().at(0).toString().isEmpty());
    EXPECT_FALSE(accountSaved);
    EXPECT_EQ(readAll(profile()), profileBefore);
    // The contact is still pending in the context, so a failed save has not dropped the user's
    // work.
    EXPECT_TRUE(local.mainContext().hasChanges());
}

// Every launch adds a start-up snapshot and profile copies; "Backups" keeps the newest ten of each
// kind and leaves labelled snapshots and invalid profiles alone.
TEST_F(PersistentLibraryTest, BackupsKeepTheNewestTenOfEachKind)
{
    addContact(launch(), QStringLiteral("Ann"));
    container.reset();
    const qint64 longAgo = QDateTime::currentSecsSinceEpoch() - 30 * 24 * 3600;
    const auto uuid = [] { return uuidText(QUuid::createUuid()); };
    QStringList earlierSnapshots;
    // Eleven earlier snapshots and the one taken by the next launch make twelve. Ten are kept, so
    // the two with the smallest seconds, the first two of this list, have to go. Their content is
    // no database, so pruning cannot depend on opening them.
    for (int i = 0; i < 11; ++i) {
        earlierSnapshots << QStringLiteral("%1-%2.store").arg(longAgo + i).arg(uuid());
        writeFile(QDir(backups()).filePath(earlierSnapshots.last()), "an earlier launch");
    }
    QStringList untouched;
    // Twelve labelled copies are more than the limit, so a rule that counted them with the others
    // would delete some.
    for (int i = 0; i < 12; ++i)
        untouched << QStringLiteral("Before-lead-deletion-%1-%2.store").arg(longAgo + i).arg(uuid());
    untouched << QStringLiteral("Invalid-profile-%1.json").arg(uuid());
    for (const QString& name : untouched)
        writeFile(QDir(backups()).filePath(name), "kept as it is");
    QStringList earlierProfiles;  // oldest first
    for (int i = 0; i < 14; ++i) {
        earlierProfiles << QStringLiteral("Profile-%1.json").arg(uuid());
        const QString path = QDir(backups()).filePath(earlierProfiles.last());
        writeFile(path, profileJson({ { "profile.completedRegistration", false } }));
        // The names of profile copies carry no time, so their age is the file's modification time,
        // unlike that of snapshots, whose names begin with the seconds.
        setModified(path, QDateTime::fromSecsSinceEpoch(longAgo + i));
    }

    launch();

    const QStringList snapshots = startupSnapshots();
    EXPECT_EQ(snapshots.size(), PersistentLibrary::snapshotsKept);
    EXPECT_FALSE(snapshots.contains(earlierSnapshots[0]));
    EXPECT_FALSE(snapshots.contains(earlierSnapshots[1]));
    // The seconds have ten digits in the old names and in the new one, so sorting by name is
    // sorting by time and the last entry is the newest.
    const QStringList newSnapshots = QStringList(snapshots).filter(QRegularExpression(QStringLiteral("^[0-9]{10,}-")));
    ASSERT_FALSE(newSnapshots.isEmpty());
    EXPECT_EQ(contactNames(QDir(backups()).filePath(newSnapshots.last())), QStringList({ "Ann" })) << "this launch's own";
    for (const QString& name : untouched)
        EXPECT_TRUE(QFileInfo::exists(QDir(backups()).filePath(name))) << name.toStdString();
    const QStringList profiles = backupNames(QStringLiteral("Profile-*.json"));
    EXPECT_EQ(profiles.size(), PersistentLibrary::snapshotsKept);
    // With the seven oldest gone, at most seven of the fourteen earlier copies are left among the
    // ten kept. The other places belong to copies that the launches themselves made.
    for (const QString& oldest : earlierProfiles.mid(0, 7))
        EXPECT_FALSE(profiles.contains(oldest)) << oldest.toStdString();
    EXPECT_TRUE(profiles.contains(earlierProfiles.last()));
}

// Pruning never takes the last profile a restore could use, however many newer copies are broken.
TEST_F(PersistentLibraryTest, PruningKeepsTheNewestValidProfileCopy)
{
    launch();
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    // Broken copies fill the whole limit and are dated from tomorrow on, so by age alone they
    // would push out every copy that can be restored.
    for (int i = 0; i < PersistentLibrary::snapshotsKept; ++i) {
        const QString path = QDir(backups()).filePath(QStringLiteral("Profile-%1.json").arg(uuidText(QUuid::createUuid())));
        writeFile(path, "{}");
        setModified(path, tomorrow.addSecs(60 * i));
    }
    // A registered profile without a name is written, but is no profile to restore from.
    const QByteArray valid = readAll(profile());
    Settings::shared().set(ProducerProfileKeys::completedRegistration, true);
    Settings::shared().setValue(QStringLiteral("profile.producerName"), QString());
    // Waits until the flush has replaced the file. The profile that was there before goes into the
    // backups, and the pruning is put to the test with it.
    QTRY_VERIFY(readAll(profile()) != valid);
    // Ten broken copies stay as the newest ten, and the newest valid one is kept on top of them,
    // so the limit is exceeded by one.
    EXPECT_EQ(backupNames(QStringLiteral("Profile-*.json")).size(), PersistentLibrary::snapshotsKept + 1);

    launch();
    // The profile on disk is registered but has no name, so it is refused. The search passes the
    // ten broken copies and arrives at the one that pruning spared.
    EXPECT_EQ(PersistentLibrary::shared().recoveryNotice(), kRestoredFromCopyText);
    EXPECT_EQ(readAll(profile()), valid);
}

// A store that cannot be copied at start-up is reported; the start itself goes on (whatever
// becomes of the store is the opening's to say).
TEST_F(PersistentLibraryTest, AStartupSnapshotThatFailsIsReportedAndTheStartGoesOn)
{
    launch();
    container.reset();
    writeFile(store(), QByteArray(4096, 'x'));
    // The old log and shared-memory files belong to the store that was just overwritten, so they
    // go too, leaving SQLite nothing but the damaged file.
    for (const QString& suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(store() + suffix);
    test::TemporaryHome::relaunch();
    // The spy is attached after the relaunch, to the library object that will do the work, and
    // before prepare(), which sends the signal while it runs.
    QSignalSpy failed(&PersistentLibrary::shared(), &PersistentLibrary::snapshotFailed);

    QString path;
    EXPECT_NO_THROW(path = PersistentLibrary::shared().prepare());

    EXPECT_EQ(path, store());
    ASSERT_EQ(failed.count(), 1);
    // A fixed beginning is followed by the cause. The cause depends on the system, so it is not
    // compared.
    EXPECT_TRUE(failed.first().at(0).toString().startsWith(QStringLiteral("Резервная копия базы не сделана: ")))
        << failed.first().at(0).toString().toStdString();
    EXPECT_TRUE(startupSnapshots().isEmpty()) << "no half-written copy is left";
    EXPECT_TRUE(PersistentLibrary::shared().profileURL().has_value()) << "the profile step ran";
}

// Ten copies dated a month ahead (a clock that once ran ahead) outrank today's and yesterday's by
// their names: pruning still keeps the copy just taken and yesterday's, for start-up snapshots
// and for an account's.
TEST_F(PersistentLibraryTest, SnapshotsDatedAheadPruneNeitherTheNewCopyNorYesterdays)
{
    const QString accountId = QStringLiteral("account-1");
    // The same rules are checked for both kinds of snapshot. The account's case copies the
    // library's own store file, which serves as well as any other store and is closed at that
    // point.
    const struct Case {
        const char* name;
        QString folder;
        std::function<void()> takeSnapshot;
    } cases[] = {
        { "start-up snapshots", backups(), [this] { launch(); } },
        { "an account's snapshots", backups() + QStringLiteral("/Accounts/") + accountId,
          [this, accountId] { PersistentLibrary::shared().snapshotAccountStore(accountId, store()); } },
    };
    addContact(launch(), QStringLiteral("Ann"));
    container.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const auto name = [](qint64 seconds) { return QStringLiteral("%1-%2.store").arg(seconds).arg(uuidText(QUuid::createUuid())); };
        // Emptied for each case, so that the folder holds exactly the files made here and the one
        // copy taken next.
        QDir(c.folder).removeRecursively();
        // One file from yesterday and ten dated thirty days ahead. The ten fill the limit by
        // themselves, so a rule that went by the highest seconds would drop both yesterday's file
        // and the new copy.
        QStringList earlier { name(now - 24 * 3600) };  // yesterday's first
        for (int i = 0; i < 10; ++i)
            earlier << name(now + 30 * 24 * 3600 + i);
        for (const QString& file : earlier)
            writeFile(QDir(c.folder).filePath(file), "an earlier copy");

        c.takeSnapshot();
        container.reset();

        QStringList kept = QDir(c.folder).entryList(QDir::Files, QDir::Name).filter(kStartupSnapshot);
        // Each expected file is checked and struck off in one step. All eleven must be found, and
        // what then remains in the list is the new copy.
        for (const QString& file : earlier)
            EXPECT_TRUE(kept.removeOne(file)) << "pruned " << file.toStdString();
        ASSERT_EQ(kept.size(), 1) << "the copy just taken";
        EXPECT_EQ(contactNames(QDir(c.folder).filePath(kept.first())), QStringList({ "Ann" }));
    }
}

// The child of the test below: takes a snapshot and is killed half-way through writing it.
TEST(SnapshotKilledChild, TakesASnapshotAndIsKilled)
{
    // In an ordinary run the variable is not set and the test skips itself. The parent sets it to
    // "start-up", or to an account's id and a store's path parted by a line break.
    const QString what = qEnvironmentVariable("ZD_SNAPSHOT_KILLED_CHILD");
    if (what.isEmpty())
        GTEST_SKIP() << "runs only as the child of the killed-snapshot test";
    // The fault has to be in place before the snapshot begins, and it ends the process in the
    // middle of a write. The last line is reached only if that did not happen.
    test::DiskFault killed(test::DiskFault::Mode::killedWhileWriting);
    if (what == QLatin1String("start-up")) {
        PersistentLibrary::shared().prepare();
    } else {
        const QStringList accountAndStore = what.split(u'\n');
        PersistentLibrary::shared().snapshotAccountStore(accountAndStore.at(0), accountAndStore.at(1));
    }
    ADD_FAILURE() << "the snapshot was not killed";
}

// A snapshot killed half-way leaves nothing under a snapshot's name (where it would pass for that
// day's copy, or a store to restore from); the next one is taken whole and the remains are swept.
TEST_F(PersistentLibraryTest, ASnapshotKilledHalfWayNeverSitsUnderItsNameAndTheNextIsTaken)
{
    const QString accountId = QStringLiteral("account-1");
    const struct Case {
        const char* name;
        QString folder;
        QString child;
        std::function<void()> takeSnapshot;
    } cases[] = {
        { "a start-up snapshot", backups(), QStringLiteral("start-up"), [this] { launch(); } },
        { "an account's snapshot", backups() + QStringLiteral("/Accounts/") + accountId, accountId + u'\n' + store(),
          [this, accountId] { PersistentLibrary::shared().snapshotAccountStore(accountId, store()); } },
    };
    ModelContainer& first = launch();
    // Two hundred contacts with a field of 200 characters come to at least 40,000 characters, so
    // the copy is large enough to be cut off part-way.
    for (int i = 0; i < 200; ++i)
        first.mainContext().insert(Contact::create(QStringLiteral("Contact %1").arg(i), ContactKind::Artist, QString(200, u'x'),
                                                   QString(), LeadStatus::New));
    first.mainContext().save();
    container.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(c.folder).removeRecursively();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the whole environment of this process and gets its task on top, so it
        // needs no fixture of its own.
        environment.insert(QStringLiteral("ZD_SNAPSHOT_KILLED_CHILD"), c.child);
        child.setProcessEnvironment(environment);
        // Starts this same test program again, limited by the filter to the child test.
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=SnapshotKilledChild.*") });
        ASSERT_TRUE(child.waitForFinished(60000));
        // Qt reports a process ended by a signal as a crash. A child that skipped its test or
        // finished the snapshot would exit normally, and the checks below would then say nothing
        // about a killed one.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
        EXPECT_TRUE(QDir(c.folder).entryList(QDir::Files).filter(kStartupSnapshot).isEmpty())
            << "a half copy under a snapshot's name";

        c.takeSnapshot();
        container.reset();

        // Hidden files are included, so an unfinished copy is found even under a dotted name. The
        // one file under a snapshot's name must hold all 200 contacts, and no name with ".partial"
        // may be left.
        const QStringList left = QDir(c.folder).entryList(QDir::Files | QDir::Hidden);
        const QStringList taken = QStringList(left).filter(kStartupSnapshot);
        ASSERT_EQ(taken.size(), 1) << left.join(u' ').toStdString();
        EXPECT_EQ(contactNames(QDir(c.folder).filePath(taken.first())).size(), 200);
        EXPECT_TRUE(QStringList(left).filter(QStringLiteral(".partial")).isEmpty()) << left.join(u' ').toStdString();
    }
}

TEST(ProfileValidation, AcceptsOnlyFilesThatMayBeRestored)
{
    // Registration must be present as true or false; the text "true" and the number 1 do not
    // count. The producer's name is needed once registration is true, and blanks alone are no
    // name. The other profile fields shown may be empty but must be text, so 123 and null fail,
    // while the unknown key "other" may hold a number.
    const struct {
        const char* json;
        bool valid;
    } cases[] = {
        { R"({"profile.completedRegistration": false})", true },
        { R"({"profile.completedRegistration": true, "profile.producerName": "Nova"})", true },
        { R"({"profile.completedRegistration": false, "profile.studio": "", "other": 5})", true },
        { R"({"profile.completedRegistration": true, "profile.producerName": " \n\t "})", false },
        { R"({"profile.completedRegistration": true})", false },
        { R"({"profile.completedRegistration": "true"})", false },
        { R"({"profile.completedRegistration": 1})", false },
        { R"({"profile.completedRegistration": false, "profile.ipi": 123})", false },
        { R"({"profile.completedRegistration": false, "profile.producerName": null})", false },
        { R"({"profile.producerName": "Nova"})", false },
        { R"({})", false },
        { R"([{"profile.completedRegistration": false}])", false },
        { R"({"profile.completedRegistration": false)", false },
        { "", false },
    };
    // The last rows are no complete JSON: one lacks its closing brace and one is empty. They must
    // give false rather than an exception, as a search through the copies has to be able to pass
    // over a damaged file.
    for (const auto& c : cases)
        EXPECT_EQ(PersistentLibrary::validProfile(QByteArray(c.json)), c.valid) << c.json;
}
