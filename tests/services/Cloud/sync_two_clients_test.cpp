/*
 * Drives two signed-in accounts by hand through sync passes against one server and compares what
 * each device and the server hold afterwards. Edits go straight into a device's model context, and
 * awaited sync() calls carry them up or down, so the order of those calls decides which device is
 * first and which one meets a changed server. One test takes a conflict through its resolution,
 * the other runs a table of deletions, each on a fresh account. Names and titles are compared as
 * sorted lists, so the order of fetching does not matter.
 */
#include "account_store_support.h"

#include "platform/FileSystem.h"

using namespace zd;
using namespace zd::test;

namespace {

// Two devices of one account, each with its own home (its own account store and state file),
// against one server.
class SyncTwoClients : public AccountStoreTest {
protected:
    // The home is not read here. Taking it as an argument makes the caller create it first, so
    // that signIn works in that home and not in the other device's. Failure is thrown because
    // ASSERT_ macros return without a value and cannot be used in a function that returns one;
    // GoogleTest reports the exception as a failed test.
    std::unique_ptr<CloudAccount> deviceIn(TemporaryHome&, const Registered& who)
    {
        auto account = signIn(who);
        if (!account->container())
            throw std::runtime_error("not signed in: " + account->message().toStdString());
        return account;
    }

    // Pools the contacts of every conflict copy in the account's folder into one list. A second
    // copy with the same contacts would show up as repeated names, so comparing with a plain list
    // also checks that nothing was set aside twice. The account must have a folder, since the
    // result of accountFolder() is dereferenced unchecked.
    static QStringList conflictCopyNames(CloudAccount& account)
    {
        const QDir folder(*account.accountFolder());
        QStringList names;
        for (const QString& copy : folder.entryList({ "Conflict-*.json" }))
            names << contactNames(CloudWorkspace::decode(FileSystem::readFile(folder.filePath(copy))));
        return sorted(names);
    }
};

} // namespace

TEST_F(SyncTwoClients, EditsAndAResolvedConflictLoseNoSavedContact)
{
    const Registered who = registered("artist@example.ru");
    TemporaryHome laptopHome(QStringLiteral("laptop"));
    auto laptop = deviceIn(laptopHome, who);
    TemporaryHome studioHome(QStringLiteral("studio"));
    auto studio = deviceIn(studioHome, who);
    // Were both devices on one store, every later comparison would hold without any sync, so the
    // test stops here if the paths agree.
    ASSERT_NE(laptop->container()->path(), studio->container()->path());
    ModelContext& onLaptop = contextOf(*laptop);
    ModelContext& inStudio = contextOf(*studio);

    // The laptop's first contact reaches the studio.
    addContact(onLaptop, QStringLiteral("С ноутбука"));
    awaitTask(laptop->sync());
    awaitTask(studio->sync());
    EXPECT_EQ(contactNames(inStudio), QStringList { "С ноутбука" });

    // Both edit; the laptop is first, the studio meets the conflict.
    addContact(onLaptop, QStringLiteral("Второй с ноутбука"));
    addContact(inStudio, QStringLiteral("Из студии"));
    // The laptop's pass has to come first: it moves the server on while the studio still holds an
    // unsent contact of its own. That leaves changes on both sides when the studio's pass runs,
    // which is what makes the conflict.
    awaitTask(laptop->sync());
    awaitTask(studio->sync());
    EXPECT_FALSE(laptop->conflict());
    ASSERT_TRUE(studio->conflict());
    EXPECT_EQ(contactNames(inStudio), sorted({ "С ноутбука", "Из студии" })) << "nothing is taken while in conflict";

    // The studio takes the server's copy; its own side is kept in the conflict copy.
    awaitTask(studio->resolveUsingServer());
    ASSERT_FALSE(studio->conflict()) << studio->syncMessage().toStdString();
    EXPECT_EQ(contactNames(inStudio), sorted({ "С ноутбука", "Второй с ноутбука" }));
    // The copy holds the studio's side as it was before resolving: the shared contact and its own,
    // without the laptop's second one, which the studio had not taken.
    EXPECT_EQ(conflictCopyNames(*studio), sorted({ "С ноутбука", "Из студии" }));

    // Re-entered from the copy, the studio's contact travels to the laptop as well.
    addContact(inStudio, QStringLiteral("Из студии"));
    // The studio sends, the laptop receives, and the studio's last pass must find nothing that
    // changes the result or starts a new conflict.
    awaitTask(studio->sync());
    awaitTask(laptop->sync());
    awaitTask(studio->sync());

    const QStringList everything = sorted({ "С ноутбука", "Второй с ноутбука", "Из студии" });
    EXPECT_EQ(contactNames(serverCopy(who).data), everything);
    EXPECT_EQ(contactNames(onLaptop), everything);
    EXPECT_EQ(contactNames(inStudio), everything);
    EXPECT_FALSE(laptop->conflict());
    EXPECT_FALSE(studio->conflict());
    // Equal contact lists are not enough: both devices must also end on the same version and the
    // same baseline.
    EXPECT_EQ(laptop->version(), studio->version());
    EXPECT_EQ(laptop->baseline(), studio->baseline());
}

namespace {

// The two overloads read titles from a live context and from a decoded document, so one expected
// list can be held against both the devices and the server's copy.
QStringList taskTitles(ModelContext& context)
{
    QStringList titles;
    for (const auto& task : context.fetch<ProducerTask>())
        titles << task->title();
    return sorted(titles);
}

QStringList taskTitles(const CloudWorkspace& workspace)
{
    QStringList titles;
    for (const CloudTask& task : workspace.tasks)
        titles << task.title;
    return sorted(titles);
}

} // namespace

// What the user deletes in the application is an edit like any other: it reaches the server and
// the account's other devices, however much of the workspace it empties, and raises no conflict.
TEST_F(SyncTwoClients, DeletionsReachTheServerAndTheOtherDevice)
{
    // Each row gives the agreed state, what the laptop then deletes and adds, and how the laptop's
    // turn ends. Deletions are matched by name or title, so these must be unique within a row.
    const struct Case {
        const char* what;
        QStringList contacts;         // agreed by both devices before
        QStringList tasks;
        QStringList deletedContacts;  // then deleted on the laptop
        QStringList deletedTasks;
        QStringList addedContacts;    // and added with them
        bool quitBeforeThePass;       // the laptop's application closed before its next pass
    } cases[] = {
        { "the only contact", { "Единственный" }, {}, { "Единственный" }, {}, {}, false },
        { "five contacts of five", { "A", "B", "C", "D", "E" }, {}, { "A", "B", "C", "D", "E" }, {}, {}, false },
        { "every contact, the tasks left", { "A", "B" }, { "Позвонить", "Отправить биты" }, { "A", "B" }, {}, {}, false },
        { "every contact and every task", { "A", "B" }, { "Позвонить" }, { "A", "B" }, { "Позвонить" }, {}, false },
        { "the old contacts while new ones are added", { "Старый 1", "Старый 2", "Старый 3" }, {},
          { "Старый 1", "Старый 2", "Старый 3" }, {}, { "Новый 1", "Новый 2" }, false },
        { "every contact, the application closed before the pass", { "A", "B", "C" }, {}, { "A", "B", "C" }, {}, {}, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new account for each row, deleting1 to deleting6, keeps the contacts and versions of
        // earlier rows out of the server copy being checked.
        const Registered who = registered(QStringLiteral("deleting%1@example.ru").arg(++n));
        TemporaryHome studioHome(QStringLiteral("studio"));
        auto studio = deviceIn(studioHome, who);
        // The laptop's home is the one in force from here on, so it can be started again.
        TemporaryHome laptopHome(QStringLiteral("laptop"));
        auto laptop = deviceIn(laptopHome, who);
        for (const QString& name : c.contacts)
            addContact(contextOf(*laptop), name);
        for (const QString& title : c.tasks)
            contextOf(*laptop).insert(ProducerTask::create(title, Timestamp::now()));
        awaitTask(laptop->sync());
        awaitTask(studio->sync());
        // Deletions prove something only if the studio really had the items, so a failed first
        // exchange ends the test here.
        ASSERT_EQ(contactNames(contextOf(*studio)), sorted(c.contacts)) << studio->syncMessage().toStdString();
        ASSERT_EQ(taskTitles(contextOf(*studio)), sorted(c.tasks));

        // This reference belongs to the account signed in now. After laptop.reset() below it must
        // not be used, which is why the final checks ask contextOf(*device) again.
        ModelContext& onLaptop = contextOf(*laptop);
        for (const auto& contact : onLaptop.fetch<Contact>())
            if (c.deletedContacts.contains(contact->name()))
                onLaptop.remove(contact);
        for (const auto& task : onLaptop.fetch<ProducerTask>())
            if (c.deletedTasks.contains(task->title()))
                onLaptop.remove(task);
        for (const QString& name : c.addedContacts)
            addContact(onLaptop, name);
        if (c.quitBeforeThePass) {
            // Saved first, so the deletions are in the store when the account object goes and the
            // next sign-in starts from them.
            onLaptop.save();
            laptop.reset();
            TemporaryHome::relaunch();
            // No sync() is awaited for the laptop in this branch, yet the studio's pass below must
            // find the deletions on the server. Closing and signing in again therefore has to
            // deliver them without a further call.
            laptop = signIn(who);
            ASSERT_TRUE(laptop->container()) << laptop->message().toStdString();
        } else {
            awaitTask(laptop->sync());
        }
        awaitTask(studio->sync());

        // The expected state is worked out from the row. With three old contacts deleted and two
        // added, removeAll leaves an empty list and the sum is "Новый 1", "Новый 2"; where only
        // contacts are deleted, both tasks stay.
        QStringList contactsLeft = c.contacts;
        for (const QString& name : c.deletedContacts)
            contactsLeft.removeAll(name);
        contactsLeft = sorted(contactsLeft + c.addedContacts);
        QStringList tasksLeft = c.tasks;
        for (const QString& title : c.deletedTasks)
            tasksLeft.removeAll(title);
        tasksLeft = sorted(tasksLeft);
        for (CloudAccount* device : { laptop.get(), studio.get() }) {
            EXPECT_FALSE(device->conflict()) << device->syncMessage().toStdString();
            // The status text is checked besides the data, so a pass that ends with some other
            // message fails even when the lists agree.
            EXPECT_TRUE(syncedAtTime.match(device->syncMessage()).hasMatch()) << device->syncMessage().toStdString();
            EXPECT_EQ(contactNames(contextOf(*device)), contactsLeft);
            EXPECT_EQ(taskTitles(contextOf(*device)), tasksLeft);
        }
        // Fetched once, so the contents and the version compared below come from the same reply.
        const WorkspaceReply held = serverCopy(who);
        EXPECT_EQ(contactNames(held.data), contactsLeft);
        EXPECT_EQ(taskTitles(held.data), tasksLeft);
        EXPECT_EQ(laptop->version(), held.version);
        EXPECT_EQ(studio->version(), held.version);
        EXPECT_TRUE(QDir(accountFolder(who.id)).entryList({ "Conflict-*.json" }).isEmpty()) << "nothing set aside";
    }
}
