#include "crm_store_support.h"
#include "support/TemporaryHome.h"

#include "core/PersistentLibrary.h"
#include "core/StorageRoot.h"
#include "services/CRM/ContactDeletion.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zd;

namespace {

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

    QStringList names()
    {
        QStringList out;
        for (const auto& c : store.context().fetch<Contact>())
            out << c->name();
        out.sort();
        return out;
    }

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
    const int deleted = ContactDeletion::deleteContacts(store.context(), {artist->id(), producer->id()}, ContactKind::Artist);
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
    EXPECT_THROW(ContactDeletion::deleteContacts(store.context(), {artist->id()}, ContactKind::Artist), Error);
    EXPECT_EQ(names().size(), 3);
    EXPECT_FALSE(artist->isDeleted());
}

TEST_F(ContactDeletionTest, AFailedLastSaveIsRolledBackSoNothingIsDeleted)
{
    {
        // Snapshots read in WAL mode past a writer; the deletion's own save cannot commit.
        test::CRMStore::WriteLock lock(store.path());
        EXPECT_THROW(ContactDeletion::deleteContacts(store.context(), {artist->id(), other->id()}, ContactKind::Artist),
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
