// The program's end and a store whose disk stopped answering (a network drive holds a read for a
// minute or for ever): neither its loading nor its close holds the end, and nothing is lost.

#include "models/Models.h"
#include "platform/UserFileWork.h"
#include "services/StoreLoading.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/AwaitTask.h"
#include "support/DiskFault.h"
#include "support/StalledRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

constexpr int kContacts = 50;

class StoreOnAStalledDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModelContainer container(librarySchema(), storePath());
        ModelContext& context = container.mainContext();
        context.setAutosaveEnabled(false);
        for (int i = 0; i < kContacts; ++i)
            context.insert(Contact::create(QStringLiteral("Контакт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New));
        context.save();
    }
    void TearDown() override { ModelContainer::setFileCloser(nullptr); }

    QString storePath() const { return folder_.filePath(QStringLiteral("Library.store")); }
    static std::size_t contactsIn(const QString& path) { return ModelContainer(librarySchema(), path).mainContext().fetch<Contact>().size(); }

    QTemporaryDir folder_;
};

TEST_F(StoreOnAStalledDisk, TheProgramsEndDoesNotWaitForALoadingWhoseReadNeverComesBack)
{
    auto container = std::make_shared<ModelContainer>(librarySchema(), storePath());
    container->mainContext().setAutosaveEnabled(false);
    test::StalledDisk stall;
    QCoro::Task<> loading = StoreLoading::load(container);
    ASSERT_TRUE(stall.waitForStall());

    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    EXPECT_THROW(test::awaitTask(std::move(loading)), FileWork::Stopped);
    stall.letGo();
    EXPECT_TRUE(FileWork::detail::waitForWorkLeftBehind(30000));
    // The store stays whole: what is used of it now is read at once.
    EXPECT_EQ(container->mainContext().fetch<Contact>().size(), std::size_t(kContacts));
}

// The close copies the log into the file, reading it. Held there, the end goes on; what the disk
// then holds, as a process that ends there leaves it, opens with every saved contact.
TEST_F(StoreOnAStalledDisk, TheProgramsEndDoesNotWaitForACloseWhoseReadNeverComesBackAndLosesNothing)
{
    auto container = std::make_unique<ModelContainer>(librarySchema(), storePath());
    ModelContext& context = container->mainContext();
    context.setAutosaveEnabled(false);
    context.insert(Contact::create(QStringLiteral("Последний"), ContactKind::Artist, {}, {}, LeadStatus::New));
    context.save();
    ModelContainer::setFileCloser(&FileWork::closeAlone);
    test::StalledDisk stall;
    container.reset();
    ASSERT_TRUE(stall.waitForStall());
    EXPECT_FALSE(FileWork::closingsEnded(FileWork::endGraceMs)) << "held in the close";

    QTemporaryDir left;
    for (const QString& companion : { QString(), QStringLiteral("-wal") })
        ASSERT_TRUE(QFile::copy(storePath() + companion, left.filePath(QStringLiteral("Library.store")) + companion));
    EXPECT_EQ(contactsIn(left.filePath(QStringLiteral("Library.store"))), std::size_t(kContacts + 1));

    stall.letGo();
    EXPECT_TRUE(FileWork::closingsEnded(30000));
    EXPECT_FALSE(QFile::exists(storePath() + QStringLiteral("-wal"))) << "the close ended as ever";
    EXPECT_EQ(contactsIn(storePath()), std::size_t(kContacts + 1));
}

} // namespace
