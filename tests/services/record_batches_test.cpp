// A file's records stored a batch at a time (RecordBatches): the commits of the batches go to
// the store's log unsynced, and every storing, whole or taken back, ends with the store's saves
// synced again and the log synced, and copied back into the store file, so that the store's close
// (a sign-out right after) has nothing to copy on the window's thread. A removal ends the same.

#include "models/Models.h"
#include "services/RecordBatches.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/AwaitTask.h"
#include "support/EachTurn.h"
#include "support/StalledRead.h"

#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <set>

using namespace zd;

namespace {

constexpr int kFull = 2;   // PRAGMA synchronous: each commit synced
constexpr int kNormal = 1; // synced by the log's copy or the writer's end

// A store of its own in `dir`, saved only when asked.
std::shared_ptr<ModelContainer> openStore(const QTemporaryDir& dir)
{
    auto container = std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store")));
    container->mainContext().setAutosaveEnabled(false);
    return container;
}

std::vector<std::shared_ptr<Record>> newContacts(int count)
{
    std::vector<std::shared_ptr<Record>> records;
    for (int i = 0; i < count; ++i)
        records.push_back(Contact::create(QStringLiteral("Контакт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New));
    return records;
}

// The contacts the store file holds without its log: a copy of the file alone, opened.
std::size_t contactsInTheFileAlone(const QString& path)
{
    QTemporaryDir dir;
    const QString alone = dir.filePath(QStringLiteral("Alone.store"));
    EXPECT_TRUE(QFile::copy(path, alone));
    ModelContainer container(librarySchema(), alone);
    return container.mainContext().fetch<Contact>().size();
}

TEST(RecordBatchesTest, EveryStoringEndsWithTheStoresSavesSyncedAgain)
{
    struct Case {
        const char* name;
        int batchesWanted; // -1: all
        bool removedAfter;
    };
    const Case cases[] = { { "stored whole", -1, false }, { "stopped and taken back", 3, false }, { "stored, then removed", -1, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto container = openStore(dir);
        ModelContext& context = container->mainContext();
        const std::vector<std::shared_ptr<Record>> records = newContacts(20000);
        int asked = 0;
        std::set<int> seenWhileStoring;
        const test::EachTurn turns([&] { seenWhileStoring.insert(container->database().execAndGet("PRAGMA synchronous").getInt()); });
        const RecordBatches::Outcome out = test::awaitTask(RecordBatches::store(
            container, records, [&] { return c.batchesWanted < 0 || ++asked <= c.batchesWanted; }, QStringLiteral("leads.csv")));

        EXPECT_TRUE(seenWhileStoring.count(kNormal)) << "the batches' commits went unsynced";
        EXPECT_EQ(container->database().execAndGet("PRAGMA synchronous").getInt(), kFull);
        EXPECT_EQ(out.stopped, c.batchesWanted >= 0);
        EXPECT_EQ(context.fetch<Contact>().size(), c.batchesWanted < 0 ? records.size() : 0u);
        std::size_t left = context.fetch<Contact>().size();
        if (c.removedAfter) {
            const RecordBatches::Removal removal = test::awaitTask(
                RecordBatches::remove(container, records, [](const Record&) { return true; }, [] { return true; }));
            EXPECT_EQ(removal.removed, records.size());
            left = context.fetch<Contact>().size();
            EXPECT_EQ(left, 0u);
        }
        EXPECT_EQ(contactsInTheFileAlone(container->path()), left) << "the log was copied back";
    }
}

// The store's disk stopped answering as the log of a writer's commits is synced: the program's end
// does not wait for the sync, and what was stored or removed stays so, as a program that ended
// there leaves it.
TEST(RecordBatchesTest, TheProgramsEndDoesNotWaitForALogSyncThatNeverComesBack)
{
    const struct Case {
        const char* name;
        bool removing;
    } cases[] = { { "stored", false }, { "removed", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto container = openStore(dir);
        ModelContext& context = container->mainContext();
        const std::vector<std::shared_ptr<Record>> records = newContacts(100);
        if (c.removing)
            test::awaitTask(RecordBatches::store(container, records, [] { return true; }, QStringLiteral("leads.csv")));

        test::StalledRead stall(0, 20000, FileWork::Moment::starting);
        std::size_t done = 0;
        const auto writing = [&]() -> QCoro::Task<> {
            if (c.removing) {
                QCoro::Task<RecordBatches::Removal> removing =
                    RecordBatches::remove(container, records, [](const Record&) { return true; }, [] { return true; });
                done = (co_await removing).removed;
            } else {
                QCoro::Task<RecordBatches::Outcome> storing =
                    RecordBatches::store(container, records, [] { return true; }, QStringLiteral("leads.csv"));
                done = (co_await storing).inserted;
            }
        };
        QCoro::Task<> written = writing();
        ASSERT_TRUE(stall.waitForStall());
        test::endFileWork();
        EXPECT_TRUE(stall.holding()) << "the end waited for the sync";
        test::awaitTask(std::move(written));
        EXPECT_EQ(done, records.size());
        EXPECT_EQ(context.fetch<Contact>().size(), c.removing ? 0u : records.size());
        ASSERT_TRUE(stall.letGo());
        EXPECT_EQ(ModelContainer(librarySchema(), container->path()).mainContext().fetch<Contact>().size(),
                  c.removing ? 0u : records.size());
    }
}

} // namespace
