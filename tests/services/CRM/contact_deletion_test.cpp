#include "crm_store_support.h"
#include "support/AwaitTask.h"
#include "support/StalledRead.h"
#include "support/TemporaryHome.h"

#include "core/PersistentLibrary.h"
#include "core/StorageRoot.h"
#include "services/CRM/ContactDeletion.h"
#include "services/RecordBatches.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The stored contacts' names, sorted.
QStringList sortedNames(test::CRMStore& store)
{
    QStringList out;
    for (const auto& c : store.context().fetch<Contact>())
        out << c->name();
    out.sort();
    return out;
}

class ContactDeletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PersistentLibrary::shared().setAccountContainerSource([this] { return store.container().get(); });
        artist = store.add(QStringLiteral("Artist"));
        LeadComment::create(QStringLiteral("hello"), artist);
        producer = store.add(QStringLiteral("Producer"), ContactKind::Producer);
        other = store.add(QStringLiteral("Other artist"));
        store.context().save();
    }

    int deleteContacts(QSet<QUuid> ids, ContactKind kind)
    {
        return test::awaitTask(ContactDeletion::deleteContacts(store.container(), std::move(ids), kind, [] { return true; }));
    }

    QStringList names() { return sortedNames(store); }

    QStringList snapshots() const
    {
        return QDir(QDir(StorageRoot::location()).filePath(QStringLiteral("Backups")))
            .entryList({QStringLiteral("Before-lead-deletion-*")}, QDir::Files);
    }

    test::TemporaryHome home;
    test::CRMStore store;
    std::shared_ptr<Contact> artist;
    std::shared_ptr<Contact> producer;
    std::shared_ptr<Contact> other;
};

} // namespace

TEST_F(ContactDeletionTest, SnapshotsTheStoreThenDeletesOnlyContactsOfTheKindWithTheirComments)
{
    artist->setGenre(QStringLiteral("pending edit"));
    const int deleted = deleteContacts({artist->id(), producer->id()}, ContactKind::Artist);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Other artist"), QStringLiteral("Producer")}));
    EXPECT_TRUE(store.context().fetch<LeadComment>().empty());
    EXPECT_FALSE(store.context().hasChanges());

    // The snapshot was taken after the pending edit was saved and before anything went.
    const QStringList taken = snapshots();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Before-lead-deletion-\\d+-[0-9A-F-]{36}\\.store$")).match(taken.first()).hasMatch())
        << taken.first().toStdString();
    ModelContainer copy(librarySchema(), QDir(QDir(StorageRoot::location()).filePath(QStringLiteral("Backups"))).filePath(taken.first()));
    const auto kept = copy.mainContext().fetch<Contact>();
    EXPECT_EQ(kept.size(), 3u);
    for (const auto& c : kept) {
        if (c->name() == QLatin1String("Artist")) {
            EXPECT_EQ(c->genre(), QStringLiteral("pending edit"));
        }
    }
}

TEST_F(ContactDeletionTest, AFailedSnapshotDeletesNothing)
{
    // A file where the snapshot folder belongs: no snapshot can be written.
    QFile blocker(QDir(StorageRoot::location()).filePath(QStringLiteral("Backups")));
    QDir().mkpath(StorageRoot::location());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(deleteContacts({artist->id()}, ContactKind::Artist), Error);
    EXPECT_EQ(names().size(), 3);
    EXPECT_FALSE(artist->isDeleted());
}

TEST_F(ContactDeletionTest, AFailedLastSaveIsRolledBackSoNothingIsDeleted)
{
    {
        // Snapshots read in WAL mode past a writer; the deletion's own save cannot commit.
        test::CRMStore::WriteLock lock(store.path());
        EXPECT_THROW(deleteContacts({artist->id(), other->id()}, ContactKind::Artist),
                     StoreError);
    }
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Artist"), QStringLiteral("Other artist"), QStringLiteral("Producer")}));
    EXPECT_FALSE(store.context().hasChanges());
    ASSERT_EQ(artist->comments().size(), 1u);
    // A later save writes no deletion either.
    store.context().save();
    ModelContainer reopened(librarySchema(), store.path());
    EXPECT_EQ(reopened.mainContext().fetch<Contact>().size(), 3u);
}

// The contacts are looked through one a turn; a change made between two turns leaves the store
// as a deletion run in one go after that change leaves it.
TEST(ContactDeletionOverTurns, WhateverChangesMeanwhileTheDeletionIsTheOnePassOne)
{
    // An artist with a comment, a producer and another artist, the two artists to be deleted.
    struct Store {
        Store()
        {
            PersistentLibrary::shared().setAccountContainerSource([this] { return store.container().get(); });
            artist = store.add(QStringLiteral("Artist"));
            LeadComment::create(QStringLiteral("hello"), artist);
            store.add(QStringLiteral("Producer"), ContactKind::Producer);
            other = store.add(QStringLiteral("Other artist"));
            store.context().save();
        }
        ~Store() { PersistentLibrary::shared().setAccountContainerSource({}); }
        QStringList names() { return sortedNames(store); }
        test::TemporaryHome home;
        test::CRMStore store;
        std::shared_ptr<Contact> artist;
        std::shared_ptr<Contact> other;
    };
    struct Case {
        const char* what;
        std::function<void(Store&)> change;
    };
    const Case cases[] = {
        { "nothing", [](Store&) {} },
        { "a contact looked through made a producer", [](Store& s) { s.artist->setKindRaw(rawValue(ContactKind::Producer)); } },
        { "a contact to delete deleted elsewhere", [](Store& s) { s.store.context().remove(s.artist); } },
        { "another artist added", [](Store& s) { s.store.add(QStringLiteral("Newcomer")); } },
        { "a contact to delete renamed", [](Store& s) { s.other->setName(QStringLiteral("Renamed")); } },
    };
    struct Result {
        int deleted = 0;
        QStringList names;
        qsizetype comments = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&c](std::size_t perTurn, bool changeFirst) {
            Store s;
            if (changeFirst)
                c.change(s);
            int asked = 0;
            // Asked once the snapshot is taken, then before each slice: the change comes after the
            // first contact was looked through, before the last.
            const auto wanted = [&] {
                if (!changeFirst && ++asked == 3)
                    c.change(s);
                return true;
            };
            Result result;
            result.deleted = test::awaitTask(ContactDeletion::deleteContacts(
                s.store.container(), { s.artist->id(), s.other->id() }, ContactKind::Artist, wanted, perTurn));
            result.names = s.names();
            result.comments = static_cast<qsizetype>(s.store.context().fetch<LeadComment>().size());
            EXPECT_FALSE(s.store.context().hasChanges());
            return result;
        };
        const Result sliced = run(1, false);
        const Result onePass = run(std::numeric_limits<std::size_t>::max(), true);
        EXPECT_EQ(sliced.deleted, onePass.deleted);
        EXPECT_EQ(sliced.names, onePass.names);
        EXPECT_EQ(sliced.comments, onePass.comments);
    }
}

// The store's disk stopped answering while the copy is taken: the program's end does not wait for
// it, nothing is deleted, and no part of the copy is left, then or once the read comes back.
TEST_F(ContactDeletionTest, TheProgramsEndDoesNotWaitForASnapshotWhoseReadNeverComesBack)
{
    const QDir backups(QDir(StorageRoot::location()).filePath(QStringLiteral("Backups")));
    const auto inBackups = [&backups] { return backups.entryList(QDir::Files | QDir::Hidden); };
    const QStringList before = inBackups();
    test::StalledRead stall(0);
    QCoro::Task<int> deleting =
        ContactDeletion::deleteContacts(store.container(), { artist->id() }, ContactKind::Artist, [] { return true; });
    ASSERT_TRUE(stall.waitForStall());
    EXPECT_EQ(inBackups().filter(QStringLiteral(".partial")).size(), 1) << "held in the copy";

    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    EXPECT_THROW(test::awaitTask(std::move(deleting)), FileWork::Stopped);
    EXPECT_EQ(names().size(), 3);
    EXPECT_EQ(inBackups(), before);
    ASSERT_TRUE(stall.letGo());
    EXPECT_EQ(inBackups(), before);
}

// Another account once the snapshot is taken: the snapshot stays, nothing is deleted.
TEST_F(ContactDeletionTest, NotWantedAnyMoreDeletesNothing)
{
    const int deleted = test::awaitTask(
        ContactDeletion::deleteContacts(store.container(), { artist->id(), other->id() }, ContactKind::Artist, [] { return false; }));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(names().size(), 3);
    EXPECT_EQ(snapshots().size(), 1);
    EXPECT_FALSE(store.context().hasChanges());
}

// More contacts than one batch go batch by batch from the last, each batch saved: a save that
// fails is rolled back and ends the deletion, and the batches before stay deleted.
TEST_F(ContactDeletionTest, ABatchThatCannotBeSavedEndsTheDeletionAndTheBatchesBeforeStayDeleted)
{
    QSet<QUuid> ids;
    std::vector<std::shared_ptr<Contact>> many;
    for (std::size_t i = 0; i < RecordBatches::firstBatch + 100; ++i) {
        many.push_back(store.add(QStringLiteral("Many %1").arg(i)));
        ids.insert(many.back()->id());
    }
    store.context().save();
    std::optional<test::CRMStore::WriteLock> lock;
    int asked = 0;
    // Asked once the snapshot is taken, then before the second batch: the store is locked then.
    const auto wanted = [&] {
        if (++asked == 2)
            lock.emplace(store.path());
        return true;
    };
    EXPECT_THROW(test::awaitTask(ContactDeletion::deleteContacts(store.container(), ids, ContactKind::Artist, wanted,
                                                                 std::numeric_limits<std::size_t>::max())),
                 StoreError);
    lock.reset();
    // The last batch went first.
    for (std::size_t i = 0; i < many.size(); ++i)
        EXPECT_EQ(many[i]->isDeleted(), i >= 100) << i;
    EXPECT_FALSE(store.context().hasChanges());
    ModelContainer reopened(librarySchema(), store.path());
    EXPECT_EQ(reopened.mainContext().fetch<Contact>().size(), 3u + 100u);
}
