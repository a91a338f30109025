#include "support/DiskFault.h"
#include "support/SmallDisk.h"

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zd;
using zd::test::DiskFault;
using zd::test::ReadOnlyFolder;

namespace {

class StoreOnARefusingDisk : public ::testing::Test {
protected:
    QString folder() const { return dir.filePath(QStringLiteral("Accounts")); }
    QString path() const { return QDir(folder()).filePath(QStringLiteral("Library.store")); }

    // A healthy store with one contact, closed as the application leaves it.
    void makeHealthyStore()
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        ModelContainer container(librarySchema(), path());
        container.mainContext().insert(Contact::create(QStringLiteral("Аня"), ContactKind::Artist, {}, {}, LeadStatus::New));
        container.mainContext().save();
    }
    QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList contacts()
    {
        ModelContainer container(librarySchema(), path());
        QStringList names;
        for (const auto& contact : container.mainContext().fetch<Contact>())
            names << contact->name();
        return names;
    }

    QTemporaryDir dir;
};

// A store the disk will not read or write is named as the disk's failure, with the file, never as
// a file that is "no store of the application" (which invites deleting it and the edits in it).
TEST_F(StoreOnARefusingDisk, OpeningNamesTheDiskAndLeavesTheStoreWhole)
{
    const struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const QString& folder)> refuse;
        StoreError::Kind kind;
        QString says;
    } cases[] = {
        { "full disk", [](const QString&) { return std::make_shared<DiskFault>(DiskFault::Mode::fullDisk); },
          StoreError::Kind::diskFull, QStringLiteral("Нет места на диске") },
        { "read-only folder", [](const QString& folder) { return std::make_shared<ReadOnlyFolder>(folder); },
          StoreError::Kind::readOnly, QStringLiteral("только для чтения") },
        { "failing disk", [](const QString&) { return std::make_shared<DiskFault>(DiskFault::Mode::failingDisk); },
          StoreError::Kind::diskFailure, QStringLiteral("Ошибка диска") },
    };
    makeHealthyStore();
    const QByteArray before = bytes();
    ASSERT_FALSE(before.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::shared_ptr<void> refusing = c.refuse(folder());
            try {
                ModelContainer container(librarySchema(), path());
                ADD_FAILURE() << "opened on a refusing disk";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.kind(), c.kind) << error.message().toStdString();
                EXPECT_TRUE(error.isDiskError());
                EXPECT_TRUE(error.message().contains(c.says)) << error.message().toStdString();
                EXPECT_TRUE(error.message().contains(path())) << "names the file";
                EXPECT_FALSE(error.message().contains(QStringLiteral("не является хранилищем")));
            }
        }
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(contacts(), QStringList { QStringLiteral("Аня") }) << "the disk back, the store opens as it was";
    }
}

// What the file itself says still tells a damaged or foreign store apart from a disk's failure.
TEST_F(StoreOnARefusingDisk, OnlyTheFilesOwnBytesMakeItNoStore)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    try {
        ModelContainer container(librarySchema(), path());
        FAIL() << "opened bytes that are no database";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::notAStore);
        EXPECT_FALSE(error.isDiskError());
        EXPECT_TRUE(error.message().contains(QStringLiteral("не является хранилищем приложения"))) << error.message().toStdString();
    }
}

// A save that meets a full disk says so, and keeps the changes for the next save.
TEST_F(StoreOnARefusingDisk, ASaveOnAFullDiskSaysSoAndKeepsTheChanges)
{
    makeHealthyStore();
    {
        ModelContainer container(librarySchema(), path());
        ModelContext& context = container.mainContext();
        context.setAutosaveEnabled(false);
        context.insert(Contact::create(QStringLiteral("Борис"), ContactKind::Artist, {}, {}, LeadStatus::New));
        {
            DiskFault full(DiskFault::Mode::fullDisk);
            try {
                context.save();
                ADD_FAILURE() << "saved on a full disk";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.kind(), StoreError::Kind::diskFull) << error.message().toStdString();
                EXPECT_TRUE(error.message().startsWith(QStringLiteral("Не удалось сохранить данные. Нет места на диске")))
                    << error.message().toStdString();
            }
            EXPECT_TRUE(context.hasChanges());
        }
        context.save();
    }
    QStringList names = contacts();
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Аня"), QStringLiteral("Борис") }));
}

} // namespace

// An automatic save the disk refuses keeps the edits in memory, says why each time, and is tried
// again with no new edit, until one reaches the file once the disk takes it.
TEST_F(StoreOnARefusingDisk, AFailedAutosaveIsTriedAgainUntilTheDiskTakesIt)
{
    makeHealthyStore();
    {
        ModelContainer container(librarySchema(), path());
        ModelContext& context = container.mainContext();
        context.setAutosaveDelay(10);
        context.setAutosaveRetryDelay(20);
        QSignalSpy failures(&context, &ModelContext::autosaveFailed);
        QSignalSpy saves(&context, &ModelContext::saved);
        {
            DiskFault full(DiskFault::Mode::fullDisk);
            context.insert(Contact::create(QStringLiteral("Борис"), ContactKind::Artist, {}, {}, LeadStatus::New));
            // Failures after the first come from the retries alone: nothing was edited since.
            ASSERT_TRUE(QTest::qWaitFor([&] { return failures.count() >= 3; }, 30000)) << failures.count();
            EXPECT_TRUE(failures.front().front().toString().startsWith(QStringLiteral("Не удалось сохранить данные. Нет места на диске")))
                << failures.front().front().toString().toStdString();
            EXPECT_TRUE(context.hasChanges());
            EXPECT_EQ(context.count<Contact>(), 2);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return saves.count() == 1; }, 30000)) << "no save once the disk took it";
        EXPECT_FALSE(context.hasChanges());
        // Saved, nothing is tried again.
        const qsizetype failed = failures.count();
        QTest::qWait(100);
        EXPECT_EQ(failures.count(), failed);
        EXPECT_EQ(saves.count(), 1);
    }
    QStringList names = contacts();
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Аня"), QStringLiteral("Борис") }));
}

// A disk out of entries (inodes) while its bytes are free refuses the store's file, or its log and
// index beside a store that is there: SQLite says it "cannot open" the file, and a read-only
// folder was named instead of the disk. With the entries the store needs, it opens and saves.
TEST(StoreOnADiskOutOfEntries, IsToldAsAFullDiskAndAStoreWithRoomOpens)
{
    QTemporaryDir scratch;
    const QString disk = scratch.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString store = QDir(disk).filePath(QStringLiteral("Library.store"));
    const auto openAndSave = [&store] {
        ModelContainer container(librarySchema(), store);
        container.mainContext().insert(Contact::create(QStringLiteral("Аня"), ContactKind::Artist, {}, {}, LeadStatus::New));
        container.mainContext().save();
        return container.mainContext().fetch<Contact>().size();
    };
    const struct {
        const char* name;
        unsigned entries;
        bool storeThere;  // a store closed as the application leaves it (its log and index gone)
        bool opens;
    } cases[] = {
        { "a new store, no entry left", 0, false, false },
        { "a new store, no entry left for its log", 1, false, false },
        { "a new store, no entry left for its index", 2, false, false },
        { "a store there, no entry left for its log", 0, true, false },
        { "a new store with room", 3, false, true },
        { "a store there with room", 2, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StoreError::Kind> kind;
        QString message;
        std::size_t contacts = 0;
        const bool ran = test::onSmallDisk(disk, c.storeThere ? 8 : c.entries, [&] {
            try {
                if (c.storeThere) {
                    openAndSave();
                    if (!test::leaveEntries(disk, c.entries))
                        return;
                }
                contacts = openAndSave();
            } catch (const StoreError& error) {
                kind = error.kind();
                message = error.message();
            }
        });
        if (!ran)
            GTEST_SKIP() << "this system does not let the tests mount a disk of their own";
        if (c.opens) {
            EXPECT_EQ(kind, std::nullopt) << message.toStdString();
            EXPECT_EQ(contacts, c.storeThere ? 2u : 1u);
        } else {
            EXPECT_EQ(kind, StoreError::Kind::diskFull) << message.toStdString();
            EXPECT_TRUE(message.startsWith(QStringLiteral("Нет места на диске: не удалось записать ") + store)) << message.toStdString();
        }
    }
}
