// A store loaded over the event loop's turns (StoreLoading): the window's turns run between the
// pieces, what happens there meets whole record types, and the program's end stops the loading.

#include "models/Models.h"
#include "platform/FileWork.h"
#include "services/StoreLoading.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/AwaitTask.h"
#include "support/EachTurn.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Enough contacts for several pieces, and comments to link.
constexpr int kContacts = int(3 * StoreLoading::rowsPerPiece) + 5;

// The large store is written once for the suite, and each test works on its own copy, so edits
// made by one never reach another.
class StoreLoadingTurns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new QTemporaryDir;
        // This container must be gone before open() runs: its close brings the log back into the
        // store file, and open() copies that file alone.
        ModelContainer container(librarySchema(), storePath());
        ModelContext& context = container.mainContext();
        context.setAutosaveEnabled(false);
        for (int i = 0; i < kContacts; ++i) {
            auto contact = Contact::create(QStringLiteral("Контакт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New);
            context.insert(contact);
            // The comment is not inserted by itself; it reaches the store through the contact it
            // is given, which is already in the context.
            if (i % 1000 == 0)
                LeadComment::create(QStringLiteral("Комментарий %1").arg(i), contact);
        }
        context.save();
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    static QString storePath() { return folder_->filePath(QStringLiteral("Library.store")); }

    // A copy of the store for one test, opened.
    std::shared_ptr<ModelContainer> open()
    {
        const QString path = own_.filePath(QStringLiteral("Library.store"));
        // QFile::copy refuses to overwrite, and a test that opens a store for each case comes here
        // again with the same path. The container of the previous case must be closed by then.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(storePath(), path));
        auto container = std::make_shared<ModelContainer>(librarySchema(), path);
        container->mainContext().setAutosaveEnabled(false);
        return container;
    }

    static inline QTemporaryDir* folder_ = nullptr;
    QTemporaryDir own_;
};

TEST_F(StoreLoadingTurns, TheRecordsAreMadeOverManyTurnsAndTheStoreEndsLoadedWhole)
{
    auto container = open();
    ModelContext& context = container->mainContext();
    // The contacts fill three whole pieces and leave five rows over, hence the expectation of more
    // than three turns. The flag keeps turns that run after the load out of the count.
    int turnsWhileLoading = 0;
    bool loading = true;
    const test::EachTurn turns([&] {
        if (loading)
            ++turnsWhileLoading;
    });
    test::awaitTask(StoreLoading::load(container));
    loading = false;

    EXPECT_GT(turnsWhileLoading, 3) << "the event loop ran between the pieces";
    for (const EntityInfo* entity : librarySchema().entities())
        EXPECT_FALSE(context.isLoading(*entity)) << entity->name;
    const auto contacts = context.fetch<Contact>();
    ASSERT_EQ(contacts.size(), std::size_t(kContacts));
    EXPECT_EQ(contacts.back()->name(), QStringLiteral("Контакт %1").arg(kContacts - 1));
    EXPECT_EQ(contacts[2000]->comments().size(), 1u);
    // Rounds up, since contact 0 has a comment too: 3005 contacts would have them at 0, 1000, 2000
    // and 3000, and (3005 + 999) / 1000 is 4.
    EXPECT_EQ(context.fetch<LeadComment>().size(), std::size_t((kContacts + 999) / 1000));
}

// What a turn between the pieces does to the store (an edit, another device's copy taken, an
// import's batch) is kept, and nothing the load reads afterwards undoes it.
TEST_F(StoreLoadingTurns, AnEditOrASyncBetweenThePiecesIsKept)
{
    struct Case {
        const char* name;
        std::function<void(ModelContext&)> act;
        int contactsAfter;
        QString firstName;
    };
    // Each act runs in the middle of the load. The second can end with one contact only if its
    // fetch returned the rows not yet made as well, and if no later piece brings a removed one
    // back.
    const std::vector<Case> cases = {
        { "a contact renamed and saved",
          [](ModelContext& c) {
              c.fetch<Contact>().front()->setName(QStringLiteral("Переименован"));
              c.save();
          },
          kContacts, QStringLiteral("Переименован") },
        { "another device's copy taken: the contacts replaced",
          [](ModelContext& c) {
              for (const auto& contact : c.fetch<Contact>())
                  c.remove(contact);
              c.insert(Contact::create(QStringLiteral("С сервера"), ContactKind::Artist, {}, {}, LeadStatus::New));
              c.save();
          },
          1, QStringLiteral("С сервера") },
        { "a batch of an import inserted, unsaved",
          [](ModelContext& c) {
              // Left unsaved on purpose: the load must keep the ten beside the stored contacts and
              // leave the stored ones in front. The save after the load is what writes them.
              for (int i = 0; i < 10; ++i)
                  c.insert(Contact::create(QStringLiteral("Импорт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New));
          },
          kContacts + 10, QStringLiteral("Контакт 0") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto container = open();
        ModelContext& context = container->mainContext();
        bool acted = false;
        int loadingTurns = 0;
        const test::EachTurn turns([&] {
            // A few turns into the contacts, before all of them are made.
            if (!acted && context.isLoading(Contact::entityInfo()) && ++loadingTurns == 5) {
                // The counter moves only while contacts are loading and nothing has been done yet,
                // so the act happens once, on the fifth such turn.
                acted = true;
                test.act(context);
            }
        });
        test::awaitTask(StoreLoading::load(container));
        // Without this, a load that finished in fewer than five turns would skip the act and test
        // nothing of it.
        ASSERT_TRUE(acted);
        const auto contacts = context.fetch<Contact>();
        ASSERT_EQ(contacts.size(), std::size_t(test.contactsAfter));
        EXPECT_EQ(contacts.front()->name(), test.firstName);
        context.save();
        // A second container on the same path reads what was committed, not the objects the first
        // one holds in memory.
        ModelContainer reopened(librarySchema(), container->path());
        EXPECT_EQ(reopened.mainContext().fetch<Contact>().size(), std::size_t(test.contactsAfter)) << "as saved";
    }
}

TEST_F(StoreLoadingTurns, TheProgramsEndStopsTheLoadingAndLeavesNoTaskWaiting)
{
    auto container = open();
    bool ended = false;
    const test::EachTurn turns([&] {
        // Waits until contacts are being loaded, so the stop lands inside the load and not before
        // it. The flag makes finish() run once, though turns may follow.
        if (!ended && container->mainContext().isLoading(Contact::entityInfo())) {
            ended = true;
            FileWork::finish();
        }
    });
    EXPECT_THROW(test::awaitTask(StoreLoading::load(container)), FileWork::Stopped);
    // Ties the exception to the stop made above: a load that threw before reaching the contacts
    // would leave this false.
    EXPECT_TRUE(ended);
    // The store stays whole: what is used of it now is loaded at once.
    EXPECT_EQ(container->mainContext().fetch<Contact>().size(), std::size_t(kContacts));
}

} // namespace
