// A file's records stored a batch at a time (RecordBatches): the commits of the batches go to
// the store's log unsynced, and every storing, whole or taken back, ends with the store's saves
// synced again and the log synced.

#include "models/Models.h"
#include "services/RecordBatches.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/AwaitTask.h"
#include "support/EachTurn.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <set>

using namespace zd;

namespace {

constexpr int kFull = 2;   // PRAGMA synchronous: each commit synced
constexpr int kNormal = 1; // synced by the log's copy or the writer's end

TEST(RecordBatchesTest, EveryStoringEndsWithTheStoresSavesSyncedAgain)
{
    struct Case {
        const char* name;
        int batchesWanted; // -1: all
    };
    const Case cases[] = { { "stored whole", -1 }, { "stopped and taken back", 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto container = std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store")));
        ModelContext& context = container->mainContext();
        context.setAutosaveEnabled(false);
        std::vector<std::shared_ptr<Record>> records;
        for (int i = 0; i < 20000; ++i)
            records.push_back(Contact::create(QStringLiteral("Контакт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New));
        int asked = 0;
        std::set<int> seenWhileStoring;
        const test::EachTurn turns([&] { seenWhileStoring.insert(container->database().execAndGet("PRAGMA synchronous").getInt()); });
        const RecordBatches::Outcome out = test::awaitTask(RecordBatches::store(
            container, records, [&] { return c.batchesWanted < 0 || ++asked <= c.batchesWanted; }, QStringLiteral("leads.csv")));

        EXPECT_TRUE(seenWhileStoring.count(kNormal)) << "the batches' commits went unsynced";
        EXPECT_EQ(container->database().execAndGet("PRAGMA synchronous").getInt(), kFull);
        EXPECT_EQ(out.stopped, c.batchesWanted >= 0);
        EXPECT_EQ(context.fetch<Contact>().size(), c.batchesWanted < 0 ? records.size() : 0u);
    }
}

} // namespace
