#include "account_store_support.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

using namespace zd;
using namespace zd::test;

namespace {

const QString serverWentBack = QStringLiteral("Данные в аккаунте старее последней синхронизации. Локальная копия сохранена.");

// An account whose device agreed with the server on a few contacts, then signed out. `older` is
// the device's store as it was one contact before.
class StoreMishaps : public AccountStoreTest {
protected:
    using AccountStoreTest::AccountStoreTest;

    WorkspaceReply agreeAndSignOut(const Registered& who, const QStringList& first, const QStringList& then)
    {
        auto device = signIn(who);
        if (!device->container())
            throw std::runtime_error("not signed in: " + device->message().toStdString());
        ModelContext& context = contextOf(*device);
        for (const QString& name : first)
            addContact(context, name);
        awaitTask(device->sync());
        device->container()->backupTo(olderCopy());
        for (const QString& name : then)
            addContact(context, name);
        awaitTask(device->sync());
        awaitTask(device->logout());
        if (device->container() || device->conflict())
            throw std::runtime_error("not signed out: " + device->message().toStdString());
        return serverCopy(who);
    }

    QString olderCopy() const { return copies.filePath(QStringLiteral("Library-older.store")); }

    // The account's copy reset, then filled again by another device to `version`, a row an upload.
    void resetThenFilledElsewhere(const Registered& who, int version)
    {
        putBackOnServer(who, std::nullopt);
        QStringList rows;
        for (int number = 1; number <= version; ++number)
            putFromAnotherDevice(who, workspaceOf(rows << QStringLiteral("E%1").arg(number)));
    }

    // Another device deletes a contact from the account's copy.
    void deletedOnAnotherDevice(const Registered& who, const QString& name)
    {
        CloudWorkspace without = serverCopy(who).data;
        std::erase_if(without.contacts, [&](const CloudLead& lead) { return lead.name == name; });
        putFromAnotherDevice(who, without);
    }

    // Nothing was sent to the account, whose server still holds what it held.
    void expectNothingSent(const Registered& who, const WorkspaceReply& held)
    {
        EXPECT_TRUE(uploads().empty()) << "nothing is sent to the account";
        const WorkspaceReply after = serverCopy(who);
        EXPECT_EQ(after.version, held.version);
        EXPECT_EQ(after.data.encoded(), held.data.encoded());
    }

    // What an earlier version left: a store without an agreement of its own, and the agreement
    // beside it in "CloudSync.json".
    static void leaveAsAnEarlierVersion(const Registered& who, const QByteArray& stateFile)
    {
        {
            SQLite::Database store(storePath(who.id).toStdString(), SQLite::OPEN_READWRITE);
            store.exec("DELETE FROM zd_meta WHERE key LIKE 'sync.%'");
        }
        FileSystem::writeFileAtomically(statePath(who.id), stateFile);
    }

    QTemporaryDir copies;
};

} // namespace

// Whatever happened to the files beside or under the store, or to the server's copy, the next
// sign-in sends nothing that empties the server, and replaces the store only with a newer copy.
TEST_F(StoreMishaps, NothingTheServerOrTheStoreHoldsIsEmptied)
{
    enum class Mishap {
        zeroByteStore,
        emptyStore,
        olderCopyPutBack,
        emptyStateFile,
        cutShortStateFile,
        otherJsonStateFile,
        serverReset,
        serverAtLowerVersion,
        serverAtLowerVersionAndALocalEdit,
        killedAfterUpload,
    };
    struct Case {
        const char* what;
        Mishap mishap;
        bool conflict;
        QStringList localAfter;
    };
    const QStringList agreed = sorted({ "Первый", "Второй", "Третий" });
    const std::vector<Case> cases {
        { "a store of 0 bytes beside the earlier state file", Mishap::zeroByteStore, false, agreed },
        { "an empty store beside the earlier state file", Mishap::emptyStore, false, agreed },
        { "a copy from before the last contact put back", Mishap::olderCopyPutBack, false, agreed },
        { "a state file of 0 bytes", Mishap::emptyStateFile, false, agreed },
        { "a state file cut short", Mishap::cutShortStateFile, false, agreed },
        { "a state file of other JSON", Mishap::otherJsonStateFile, false, agreed },
        { "the server reset to an empty copy at version 0", Mishap::serverReset, true, agreed },
        { "the server answering an older version", Mishap::serverAtLowerVersion, true, agreed },
        { "the server answering an older version while the store holds an edit", Mishap::serverAtLowerVersionAndALocalEdit, true,
          sorted({ "Первый", "Второй", "Третий", "Правка" }) },
        { "killed after the upload landed, before the state was saved", Mishap::killedAfterUpload, false,
          sorted({ "Первый", "Второй", "Третий", "Четвёртый" }) },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("mishap%1@example.ru").arg(++n));
        const WorkspaceReply before = agreeAndSignOut(who, { "Первый", "Второй" }, { "Третий" });
        ASSERT_EQ(contactNames(before.data), agreed);
        const QByteArray stateFile = WorkspaceReply { before.version, before.data, std::nullopt }.body();
        std::optional<QByteArray> serverAnswers;   // what the device's next read of the server gets

        switch (c.mishap) {
        case Mishap::zeroByteStore:
            removeStoreFiles(storePath(who.id));
            FileSystem::writeFileAtomically(storePath(who.id), QByteArray());
            FileSystem::writeFileAtomically(statePath(who.id), stateFile);
            break;
        case Mishap::emptyStore:
            removeStoreFiles(storePath(who.id));
            ModelContainer(librarySchema(), storePath(who.id));
            FileSystem::writeFileAtomically(statePath(who.id), stateFile);
            break;
        case Mishap::olderCopyPutBack:
            removeStoreFiles(storePath(who.id));
            ASSERT_TRUE(QFile::copy(olderCopy(), storePath(who.id)));
            break;
        case Mishap::emptyStateFile:
            leaveAsAnEarlierVersion(who, QByteArray());
            break;
        case Mishap::cutShortStateFile:
            leaveAsAnEarlierVersion(who, stateFile.left(stateFile.size() / 2));
            break;
        case Mishap::otherJsonStateFile:
            leaveAsAnEarlierVersion(who, R"({"theme":"dark","window":[0,0,1200,800]})");
            break;
        case Mishap::serverReset:
            serverAnswers = WorkspaceReply { 0, workspaceOf({}), std::nullopt }.body();
            break;
        case Mishap::serverAtLowerVersion:
            serverAnswers = WorkspaceReply { before.version - 1, workspaceOf({ "Первый", "Второй" }), std::nullopt }.body();
            break;
        case Mishap::serverAtLowerVersionAndALocalEdit: {
            ModelContainer store(librarySchema(), storePath(who.id));
            addContact(store.mainContext(), QStringLiteral("Правка"));
            store.mainContext().save();
            serverAnswers = WorkspaceReply { before.version - 1, workspaceOf({ "Первый", "Второй" }), std::nullopt }.body();
            break;
        }
        case Mishap::killedAfterUpload: {
            // The store saved the new contact and the server took the upload; the agreement on it
            // was never written.
            ModelContainer store(librarySchema(), storePath(who.id));
            addContact(store.mainContext(), QStringLiteral("Четвёртый"));
            store.mainContext().save();
            const QByteArray body = WorkspaceReply { before.version, CloudWorkspace::capture(store.mainContext()), std::nullopt }.body();
            ASSERT_EQ(server.call("PUT", "/workspace", body, who.token).status, 200);
            break;
        }
        }
        const WorkspaceReply held = serverCopy(who);
        if (serverAnswers)
            server.script("GET", "/workspace", 200, *serverAnswers);
        server.clearRequests();

        auto account = signIn(who);

        if (!account->container()) {
            ADD_FAILURE() << "kept out of the account: " << account->message().toStdString();
            continue;
        }
        EXPECT_TRUE(uploads().empty()) << "nothing was sent";
        const WorkspaceReply after = serverCopy(who);
        EXPECT_EQ(after.version, held.version);
        EXPECT_EQ(after.data.encoded(), held.data.encoded()) << "the server keeps what it held";
        EXPECT_EQ(contactNames(contextOf(*account)), c.localAfter);
        EXPECT_EQ(account->conflict(), c.conflict);
        if (c.conflict) {
            // The server went back behind what was agreed: no other device is to blame.
            EXPECT_EQ(account->syncMessage(), serverWentBack);
            EXPECT_TRUE(account->serverWentBack());
        } else {
            EXPECT_TRUE(account->syncMessage().startsWith("Синхронизировано")) << account->syncMessage().toStdString();
            EXPECT_EQ(account->version(), held.version);
        }
        EXPECT_FALSE(QFileInfo::exists(statePath(who.id))) << "the agreement lives in the store only";
    }
}

// The whole way a user meets it, on a workspace of a real size: the store lost to a 0-byte file,
// then a copy from before the last ten contacts put back.
TEST_F(StoreMishaps, AThousandAndAHalfContactsSurviveALostStoreAndAnOlderCopyPutBack)
{
    const Registered who = registered("artist@example.ru");
    QStringList names;
    for (int i = 0; i < 1500; ++i)
        names << QStringLiteral("Контакт %1").arg(i, 4, 10, QLatin1Char('0'));
    const QStringList later { "Поздний 0", "Поздний 1", "Поздний 2", "Поздний 3", "Поздний 4",
                              "Поздний 5", "Поздний 6", "Поздний 7", "Поздний 8", "Поздний 9" };
    agreeAndSignOut(who, names, {});
    ASSERT_EQ(serverCopy(who).data.contacts.size(), 1500u);
    const QString beforeTheTen = copies.filePath(QStringLiteral("before-the-ten.store"));
    ASSERT_TRUE(QFile::copy(storePath(who.id), beforeTheTen));

    {
        QFile store(storePath(who.id));
        ASSERT_TRUE(store.resize(0));
        auto account = signIn(who);
        ASSERT_TRUE(account->container()) << account->message().toStdString();
        EXPECT_EQ(serverCopy(who).data.contacts.size(), 1500u);
        EXPECT_EQ(contextOf(*account).fetch<Contact>().size(), 1500u);
        EXPECT_FALSE(account->conflict()) << account->syncMessage().toStdString();

        for (const QString& name : later)
            addContact(contextOf(*account), name);
        awaitTask(account->sync());
        ASSERT_EQ(serverCopy(who).data.contacts.size(), 1510u) << account->syncMessage().toStdString();
        awaitTask(account->logout());
        ASSERT_FALSE(account->container());
    }

    removeStoreFiles(storePath(who.id));
    ASSERT_TRUE(QFile::copy(beforeTheTen, storePath(who.id)));
    server.clearRequests();
    auto account = signIn(who);

    ASSERT_TRUE(account->container()) << account->message().toStdString();
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(serverCopy(who).data.contacts.size(), 1510u);
    EXPECT_EQ(contactNames(contextOf(*account)), sorted(names + later));
    EXPECT_FALSE(account->conflict()) << account->syncMessage().toStdString();
}

namespace {

CloudWorkspace withContacts(CloudWorkspace workspace, const QStringList& names)
{
    for (const CloudLead& lead : workspaceOf(names).contacts)
        workspace.contacts.push_back(lead);
    wire::sortById(workspace.contacts);
    return workspace;
}

} // namespace

// An agreement is on one copy of one account. A server whose copy reached the agreed number again
// with other rows (reset or restored from its backup, then edited on another device), and a store
// agreed with another account and copied into this one's folder, meet the device's unsent work:
// nothing is sent over the server's rows, and once the user has taken the server's copy, the
// device's rows are in a "Conflict-" copy.
TEST_F(StoreMishaps, AnAgreementHoldsOnlyForTheCopyAndTheAccountItWasMadeWith)
{
    enum class Mishap {
        serverResetThenRefilled,      // reset to nothing, then another device to the agreed number
        serverRestoredThenRefilled,   // restored to its first copy, then another device to the agreed number
        storeOfAnotherAccount,        // the store of another account, at the same number, with an unsent row
        storeOfAnotherAccountFromAnEarlierBuild,   // the same, written before agreements named their account
    };
    struct Case {
        const char* what;
        Mishap mishap;
        bool deletes;       // the device's unsent edit deletes a row instead of adding one
        bool conflict;      // else the first pass takes the server's copy at once and keeps the store's rows
    };
    const std::vector<Case> cases {
        { "server reset, then another device to v3; a row added here", Mishap::serverResetThenRefilled, false, true },
        { "server reset, then another device to v3; a row deleted here", Mishap::serverResetThenRefilled, true, true },
        { "server restored to v1, then another device to v3; a row added here", Mishap::serverRestoredThenRefilled, false, true },
        { "server restored to v1, then another device to v3; a row deleted here", Mishap::serverRestoredThenRefilled, true, true },
        { "another account's store at the same version with an unsent row", Mishap::storeOfAnotherAccount, false, false },
        { "another account's store of an earlier build at the same version with an unsent row",
          Mishap::storeOfAnotherAccountFromAnEarlierBuild, false, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const Registered who = registered(QStringLiteral("agreed%1@example.ru").arg(n));
        std::unique_ptr<CloudAccount> device;
        QStringList localRows;   // what the device holds and has not sent when it meets the server

        if (c.mishap == Mishap::serverResetThenRefilled || c.mishap == Mishap::serverRestoredThenRefilled) {
            device = signIn(who);
            ASSERT_TRUE(device->container()) << device->message().toStdString();
            ModelContext& context = contextOf(*device);
            std::optional<WorkspaceReply> first;
            for (const QString name : { "X1", "X2", "X3" }) {
                addContact(context, name);
                awaitTask(device->sync());
                if (!first)
                    first = serverCopy(who);
            }
            ASSERT_EQ(device->version(), 3);
            ASSERT_FALSE(device->conflict()) << device->syncMessage().toStdString();

            const bool reset = c.mishap == Mishap::serverResetThenRefilled;
            putBackOnServer(who, reset ? std::nullopt : first);
            const CloudWorkspace start = reset ? workspaceOf({}) : first->data;
            const QStringList others = reset ? QStringList { "E1", "E2", "E3" } : QStringList { "E1", "E2" };
            for (qsizetype i = 1; i <= others.size(); ++i)
                putFromAnotherDevice(who, withContacts(start, others.mid(0, i)));
            ASSERT_EQ(serverCopy(who).version, 3);

            if (c.deletes) {
                for (const auto& contact : context.fetch<Contact>())
                    if (contact->name() == QLatin1String("X3"))
                        context.remove(contact);
                localRows = { "X1", "X2" };
            } else {
                addContact(context, QStringLiteral("X4"));
                localRows = { "X1", "X2", "X3", "X4" };
            }
        } else {
            const Registered other = registered(QStringLiteral("other%1@example.ru").arg(n));
            {
                auto theirs = signIn(other);
                ASSERT_TRUE(theirs->container()) << theirs->message().toStdString();
                ModelContext& context = contextOf(*theirs);
                for (const QString name : { "X1", "X2" }) {
                    addContact(context, name);
                    awaitTask(theirs->sync());
                }
                ASSERT_EQ(theirs->version(), 2);
                addContact(context, QStringLiteral("X-unsent"));
                context.save();
            }
            TemporaryHome::relaunch();
            putFromAnotherDevice(who, workspaceOf({ "Y1" }));
            putFromAnotherDevice(who, workspaceOf({ "Y1", "Y2" }));
            FileSystem::makePath(accountFolder(who.id));
            ModelContainer(librarySchema(), storePath(other.id)).backupTo(storePath(who.id));
            if (c.mishap == Mishap::storeOfAnotherAccountFromAnEarlierBuild) {
                SQLite::Database store(storePath(who.id).toStdString(), SQLite::OPEN_READWRITE);
                store.exec("DELETE FROM zd_meta WHERE key = 'sync.account'");
            }
            localRows = { "X-unsent", "X1", "X2" };
        }
        const WorkspaceReply held = serverCopy(who);
        server.clearRequests();

        if (device)
            awaitTask(device->sync());
        else
            device = signIn(who);

        ASSERT_TRUE(device->container()) << device->message().toStdString();
        expectNothingSent(who, held);
        EXPECT_EQ(device->conflict(), c.conflict) << device->syncMessage().toStdString();
        if (c.conflict) {
            EXPECT_EQ(device->syncMessage(), QStringLiteral("Есть изменения на другом устройстве. Локальная копия сохранена."));
            EXPECT_EQ(contactNames(contextOf(*device)), sorted(localRows)) << "the local copy is kept";
            awaitTask(device->resolveUsingServer());
            EXPECT_FALSE(device->conflict()) << device->syncMessage().toStdString();
        }
        EXPECT_EQ(contactNames(contextOf(*device)), contactNames(held.data));
        EXPECT_EQ(conflictCopies(accountFolder(who.id)), std::vector<QStringList> { sorted(localRows) })
            << "the device's rows are kept";
        EXPECT_TRUE(uploads().empty());
        EXPECT_EQ(device->version(), held.version);
    }
}

// A device that agreed on a copy and has edited nothing since meets another copy on the server.
// One made from the agreed copy by another device (a deletion there) arrives as it is. One of
// another line (the server reset, or put back from its backup, then filled again by another
// device, to the agreed number or past it) would replace rows that are nowhere else: the device
// keeps them in a "Conflict-" copy first and says so, whether it stayed open or was started again.
TEST_F(StoreMishaps, ADeviceWithoutEditsKeepsItsRowsWhenTheServersCopyIsOfAnotherLine)
{
    enum class Server {
        resetThenFilledToTheAgreedNumber,
        restoredThenFilledToTheAgreedNumber,
        resetThenFilledPastIt,
        aDeletionOnAnotherDevice,
    };
    struct Case {
        const char* what;
        Server server;
        bool closedMeanwhile;
    };
    const std::vector<Case> cases {
        { "reset to v0, then another device to the agreed v3", Server::resetThenFilledToTheAgreedNumber, false },
        { "restored to v1, then another device to v3", Server::restoredThenFilledToTheAgreedNumber, false },
        { "reset, then another device past it to v5", Server::resetThenFilledPastIt, false },
        { "another device deletes a row (v4)", Server::aDeletionOnAnotherDevice, false },
        { "closed; reset to v0, then another device to the agreed v3", Server::resetThenFilledToTheAgreedNumber, true },
        { "closed; restored to v1, then another device to v3", Server::restoredThenFilledToTheAgreedNumber, true },
        { "closed; reset, then another device past it to v5", Server::resetThenFilledPastIt, true },
        { "closed; another device deletes a row (v4)", Server::aDeletionOnAnotherDevice, true },
    };
    const QStringList agreed { "X1", "X2", "X3" };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("lineage%1@example.ru").arg(++n));
        auto device = signIn(who);
        ASSERT_TRUE(device->container()) << device->message().toStdString();
        std::optional<WorkspaceReply> first;
        for (const QString& name : agreed) {
            addContact(contextOf(*device), name);
            awaitTask(device->sync());
            if (!first)
                first = serverCopy(who);
        }
        ASSERT_EQ(device->version(), 3) << device->syncMessage().toStdString();
        if (c.closedMeanwhile) {
            awaitTask(device->logout());
            ASSERT_FALSE(device->container());
        }

        switch (c.server) {
        case Server::resetThenFilledToTheAgreedNumber:
            resetThenFilledElsewhere(who, 3);
            break;
        case Server::restoredThenFilledToTheAgreedNumber:
            putBackOnServer(who, first);
            putFromAnotherDevice(who, withContacts(first->data, { "E1" }));
            putFromAnotherDevice(who, withContacts(first->data, { "E1", "E2" }));
            break;
        case Server::resetThenFilledPastIt:
            resetThenFilledElsewhere(who, 5);
            break;
        case Server::aDeletionOnAnotherDevice:
            deletedOnAnotherDevice(who, QStringLiteral("X3"));
            break;
        }
        const WorkspaceReply held = serverCopy(who);
        server.clearRequests();

        if (c.closedMeanwhile)
            device = signIn(who);
        else
            awaitTask(device->sync());

        ASSERT_TRUE(device->container()) << device->message().toStdString();
        expectNothingSent(who, held);
        EXPECT_FALSE(device->conflict()) << device->syncMessage().toStdString();
        EXPECT_EQ(contactNames(contextOf(*device)), contactNames(held.data));
        EXPECT_EQ(device->version(), held.version);
        const std::vector<QStringList> copies = conflictCopies(accountFolder(who.id));
        if (c.server == Server::aDeletionOnAnotherDevice) {
            EXPECT_TRUE(copies.empty()) << "the other devices' work arrives as it is";
            EXPECT_TRUE(syncedAtTime.match(device->syncMessage()).hasMatch()) << device->syncMessage().toStdString();
            EXPECT_TRUE(device->keptCopy().isEmpty());
        } else {
            EXPECT_EQ(copies, std::vector<QStringList> { agreed }) << "the rows only this device held are kept";
            const QStringList names = QDir(accountFolder(who.id)).entryList({ "Conflict-*.json" });
            EXPECT_EQ(names.size(), 1);
            EXPECT_EQ(device->syncMessage(), QStringLiteral("Синхронизировано. Прежняя копия: ") + names.value(0));
            EXPECT_EQ(device->keptCopy(), device->syncMessage());
        }

        // Agreed on the server's copy now: the next pass has nothing to do and keeps nothing more.
        awaitTask(device->sync());
        EXPECT_TRUE(syncedAtTime.match(device->syncMessage()).hasMatch()) << device->syncMessage().toStdString();
        EXPECT_EQ(conflictCopies(accountFolder(who.id)).size(), copies.size());
        EXPECT_TRUE(uploads().empty());
    }
}

namespace {

// What a build that did not record the account, nor keep the agreement's digest and name, leaves
// in a store: the agreed workspace whole.
void writeAsAnEarlierBuild(const QString& store, const QByteArray& agreedBytes)
{
    SQLite::Database db(store.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("DELETE FROM zd_meta WHERE key IN ('sync.account', 'sync.digest', 'sync.revision')");
    SQLite::Statement write(db, "INSERT OR REPLACE INTO zd_meta (key, value) VALUES ('sync.baseline', ?)");
    write.bind(1, agreedBytes.constData(), int(agreedBytes.size()));
    write.exec();
}

} // namespace

// A store agreed with another account (x) and copied into this account's (y) folder holds x's
// rows. Whatever y's server holds (nothing yet, or one to three versions), whether this build wrote
// the store or an earlier one that did not record the account, and with or without a row x never
// sent, nothing of it is sent to y, and x's rows are kept: in the store under the conflict, or in a
// "Conflict-" copy once y's copy replaced them.
TEST_F(StoreMishaps, AnotherAccountsStoreIsNeverSentAtAnyVersion)
{
    struct Case {
        bool earlierBuild;
        int serverVersion;
        bool unsent;
        bool conflict;   // else y's copy is taken at once and x's rows are in a "Conflict-" copy
    };
    std::vector<Case> cases;
    for (const bool earlierBuild : { false, true })
        for (int version = 0; version <= 3; ++version)
            for (const bool unsent : { false, true })
                // An earlier build's agreement is taken as y's: a copy older than it, or an unsent
                // row, meets the conflict; y's copy at or past its number is taken with x's rows kept.
                cases.push_back({ earlierBuild, version, unsent, earlierBuild && (version < 2 || unsent) });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 store, y's server at v%2, %3")
                         .arg(c.earlierBuild ? "an earlier build's" : "this build's")
                         .arg(c.serverVersion)
                         .arg(c.unsent ? "a row x never sent" : "every row sent")
                         .toStdString());
        ++n;
        const Registered x = registered(QStringLiteral("x%1@example.ru").arg(n));
        const Registered y = registered(QStringLiteral("y%1@example.ru").arg(n));
        QStringList xRows { "X1", "X2" };
        {
            auto theirs = signIn(x);
            ASSERT_TRUE(theirs->container()) << theirs->message().toStdString();
            ModelContext& context = contextOf(*theirs);
            for (const QString& name : xRows) {
                addContact(context, name);
                awaitTask(theirs->sync());
            }
            ASSERT_EQ(theirs->version(), 2);
            if (c.unsent) {
                addContact(context, QStringLiteral("X-unsent"));
                context.save();
                xRows << QStringLiteral("X-unsent");
            }
        }
        TemporaryHome::relaunch();
        for (int version = 1; version <= c.serverVersion; ++version)
            putFromAnotherDevice(y, workspaceOf({ QStringLiteral("Y%1").arg(version) }));
        FileSystem::makePath(accountFolder(y.id));
        ModelContainer(librarySchema(), storePath(x.id)).backupTo(storePath(y.id));
        if (c.earlierBuild)
            writeAsAnEarlierBuild(storePath(y.id), serverCopy(x).data.encoded());
        const WorkspaceReply held = serverCopy(y);
        ASSERT_EQ(held.version, c.serverVersion);
        server.clearRequests();

        auto device = signIn(y);

        ASSERT_TRUE(device->container()) << device->message().toStdString();
        expectNothingSent(y, held);   // nothing of x reaches y's server
        EXPECT_EQ(device->conflict(), c.conflict) << device->syncMessage().toStdString();
        if (c.conflict) {
            EXPECT_EQ(contactNames(contextOf(*device)), sorted(xRows)) << "kept in the store under the conflict";
            EXPECT_TRUE(conflictCopies(accountFolder(y.id)).empty());
        } else {
            EXPECT_EQ(contactNames(contextOf(*device)), contactNames(held.data));
            EXPECT_EQ(conflictCopies(accountFolder(y.id)), std::vector<QStringList> { sorted(xRows) }) << "kept in a copy";
            EXPECT_TRUE(device->syncMessage().startsWith(QStringLiteral("Синхронизировано. Прежняя копия: Conflict-")))
                << device->syncMessage().toStdString();
        }
        EXPECT_EQ(serverCopy(x).version, 2) << "x's server is not touched either";
    }
}

// An earlier build's store (no account recorded) in this account's folder, whose server holds
// exactly the copy it agreed on: the agreement is this account's after all. With nothing edited
// there is nothing to do; a row the earlier build never sent is sent. Either way nothing is kept
// aside, and the next agreement names the account and the copy.
TEST_F(StoreMishaps, AnEarlierBuildsStoreOverTheVeryCopyItAgreedOnGoesOnSyncing)
{
    for (const bool unsent : { false, true }) {
        SCOPED_TRACE(unsent ? "a row never sent" : "nothing edited");
        const Registered who = registered(unsent ? QStringLiteral("earlier-unsent@example.ru") : QStringLiteral("earlier@example.ru"));
        const WorkspaceReply agreed = agreeAndSignOut(who, { "Первый" }, { "Второй" });
        ASSERT_EQ(agreed.version, 2);
        writeAsAnEarlierBuild(storePath(who.id), agreed.data.encoded());
        if (unsent) {
            ModelContainer store(librarySchema(), storePath(who.id));
            addContact(store.mainContext(), QStringLiteral("Неотправленный"));
            store.mainContext().save();
        }
        server.clearRequests();

        auto device = signIn(who);

        ASSERT_TRUE(device->container()) << device->message().toStdString();
        EXPECT_FALSE(device->conflict()) << device->syncMessage().toStdString();
        EXPECT_TRUE(syncedAtTime.match(device->syncMessage()).hasMatch()) << device->syncMessage().toStdString();
        EXPECT_TRUE(device->keptCopy().isEmpty());
        EXPECT_TRUE(conflictCopies(accountFolder(who.id)).empty());
        EXPECT_EQ(uploads().size(), unsent ? 1u : 0u);
        const WorkspaceReply held = serverCopy(who);
        EXPECT_EQ(held.version, unsent ? 3 : 2);
        EXPECT_EQ(contactNames(held.data), contactNames(contextOf(*device)));
        EXPECT_EQ(contactNames(contextOf(*device)).contains(QStringLiteral("Неотправленный")), unsent);
        const std::optional<SyncState> state = storedState(who.id);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->account, who.id);
        EXPECT_EQ(state->revision, held.revision.value_or(QString()));
        EXPECT_EQ(state->digest, SyncState::digestOf(held.data.encoded()));
    }
}

namespace {

std::optional<QByteArray> rawStoreValue(const QString& store, const char* key)
{
    SQLite::Database db(store.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement read(db, "SELECT value FROM zd_meta WHERE key = ?");
    read.bind(1, key);
    if (!read.executeStep())
        return std::nullopt;
    const SQLite::Column value = read.getColumn(0);
    return QByteArray(static_cast<const char*>(value.getBlob()), value.getBytes());
}

} // namespace

// The agreement keeps the digest of the agreed workspace, not the workspace: an earlier build,
// which reads the workspace whole from "sync.baseline", finds it empty there and so no agreement,
// never a stale one. An agreement an earlier build wrote is still read, and the next one is
// written in this build's form.
TEST_F(StoreMishaps, AnAgreementKeepsItsDigestAndOneAnEarlierBuildWroteIsStillRead)
{
    const Registered who = registered("digest@example.ru");
    {
        auto device = signIn(who);
        ASSERT_TRUE(device->container()) << device->message().toStdString();
        addContact(contextOf(*device), QStringLiteral("Первый"));
        awaitTask(device->sync());
        awaitTask(device->logout());
    }
    const WorkspaceReply agreed = serverCopy(who);
    ASSERT_EQ(agreed.version, 1);
    EXPECT_EQ(rawStoreValue(storePath(who.id), "sync.baseline"), QByteArray()) << "an earlier build reads no agreement";
    EXPECT_EQ(rawStoreValue(storePath(who.id), "sync.digest"), SyncState::digestOf(agreed.data.encoded()));
    EXPECT_EQ(rawStoreValue(storePath(who.id), "sync.revision"), agreed.revision.value_or(QString()).toUtf8());
    EXPECT_EQ(rawStoreValue(storePath(who.id), "sync.account"), who.id.toUtf8());

    writeAsAnEarlierBuild(storePath(who.id), agreed.data.encoded());
    SQLite::Database(storePath(who.id).toStdString(), SQLite::OPEN_READWRITE)
        .exec("INSERT OR REPLACE INTO zd_meta (key, value) VALUES ('sync.account', '" + who.id.toStdString() + "')");
    server.clearRequests();
    auto device = signIn(who);
    ASSERT_TRUE(device->container()) << device->message().toStdString();
    EXPECT_FALSE(device->conflict()) << device->syncMessage().toStdString();
    EXPECT_TRUE(syncedAtTime.match(device->syncMessage()).hasMatch()) << device->syncMessage().toStdString();
    EXPECT_EQ(device->version(), 1);
    EXPECT_EQ(device->baseline(), SyncState::digestOf(agreed.data.encoded()));
    EXPECT_TRUE(uploads().empty());

    addContact(contextOf(*device), QStringLiteral("Второй"));
    awaitTask(device->sync());
    ASSERT_EQ(uploads().size(), 1u) << device->syncMessage().toStdString();
    EXPECT_EQ(rawStoreValue(storePath(who.id), "sync.baseline"), QByteArray());
    EXPECT_EQ(rawStoreValue(storePath(who.id), "sync.digest"), SyncState::digestOf(serverCopy(who).data.encoded()));
}

namespace {

// A data folder an earlier server left, one that predates the names of copies: each account's
// copy (X1, X2, X3 at version 3) stored unnamed, and no history of names. The test's server starts
// on it and migrates it as it would any such folder.
struct EarlierServersFolder {
    struct Account {
        QString id;
        QString email;
        QString token;
    };

    explicit EarlierServersFolder(int accounts)
    {
        {
            TestServer earlier(TestServer::Options { {}, {}, data() });
            for (int i = 1; i <= accounts; ++i) {
                const QString email = QStringLiteral("earlier-server%1@example.ru").arg(i);
                const QJsonObject reply = registerAccount(earlier, email, accountPassword);
                const Account account { reply.value("user").toObject().value("id").toString(), email,
                                        reply.value("token").toString() };
                const QStringList rows { "X1", "X2", "X3" };
                for (int version = 0; version < 3; ++version) {
                    const QByteArray body = WorkspaceReply { version, workspaceOf(rows.mid(0, version + 1)), std::nullopt }.body();
                    if (earlier.call("PUT", "/workspace", body, account.token).status != 200)
                        throw std::runtime_error("the earlier server's copy not stored");
                }
                this->accounts.push_back(account);
            }
        }
        SQLite::Database db(QDir(data()).filePath(QStringLiteral("zadudozere-server.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
        db.exec(R"sql(
            CREATE TABLE earlier (user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, version INTEGER NOT NULL,
                                  data TEXT NOT NULL, updated_at REAL NOT NULL);
            INSERT INTO earlier SELECT user_id, version, data, updated_at FROM workspaces;
            DROP TABLE workspaces;
            ALTER TABLE earlier RENAME TO workspaces;
            DROP INDEX workspace_revisions_by_version;
            DROP TABLE workspace_revisions;
        )sql");
    }

    QString data() const { return folder.filePath(QStringLiteral("data")); }

    QTemporaryDir folder;
    std::vector<Account> accounts;
};

// Who the device's agreement was made with, and by what.
enum class Agreement {
    named,            // this build, over a copy the server named
    earlierBuild,     // an earlier build's: the agreed document whole, no name, the account set
    earlierServer,    // made with a server whose data folder predates names: an empty name
    garbledName,      // a name no server wrote (a gateway's placeholder an earlier build kept)
    anotherAccount,   // another account's (its store copied into this account's folder)
    none,
};

// What the account's copy became while the device, agreed on X1..X3 at version 3, was closed.
enum class ServerCopy {
    agreed,                 // the very copy agreed on
    sameNumberOtherBytes,   // reset, then another device to version 3 with other rows
    sameNumberAgreedName,   // the same, passed on under the agreed copy's name (a stale gateway)
    pastFromTheAgreed,      // another device's upload over the agreed copy (version 4)
    pastOtherLine,          // reset, then another device past it (version 5), named
    pastUnnamed,            // another device's version 4, stored over by an earlier server (version 5): no name
    older,                  // put back to version 1
};

// What stands where the copy's name should when the device reads the account's copy: the
// server's word, or what a gateway between them makes of it.
enum class Served {
    asTheServerNamesIt,
    missing,
    null,
    empty,           // a gateway that writes a missing name as an empty one
    number,          // a name of another JSON type
    otherShape,      // a placeholder of the gateway's: the same text as the garbled agreement's
    otherNumber,     // a name of the server's shape, of another copy's number
};

// The placeholder a gateway writes for a name; an earlier build kept it as the agreed one.
constexpr const char* gatewaysPlaceholder = "none";

enum class Outcome {
    nothingToDo,
    taken,            // the server's copy replaces the store's rows, none lost
    keptThenTaken,    // the store's rows go to a "Conflict-" copy first, and the notice says so
    sent,             // the device's edit goes over the agreed copy
    conflict,         // the device's edit meets another copy: nothing sent, nothing replaced
    serverWentBack,   // the conflict: the account's copy is older than the agreed one
};

} // namespace

// Every agreement the device may hold meets every kind of copy the server may hold, on a server
// started on an earlier server's data folder, under every name a copy may arrive with. A copy that
// may be of another line never replaces the store's rows silently: at the agreed number other
// bytes prove another line, and past it only the server's word that the agreed copy lies on its
// line spares the "Conflict-" copy. A name is that word only as the server writes it; anything
// else reads as no name, on the copy and in the agreement alike.
class AgreementsMeetServerCopies : private EarlierServersFolder, public StoreMishaps, public testing::WithParamInterface<Served> {
protected:
    static constexpr int earlierServersAccounts = 11;

    AgreementsMeetServerCopies()
        : EarlierServersFolder(earlierServersAccounts)
        , StoreMishaps(TestServer::Options { {}, {}, EarlierServersFolder::data() })
    {
    }

    // The account agreed on X1..X3 at version 3 as `agreement` says, and signed out.
    Registered agreedAndClosed(Agreement agreement, int n)
    {
        if (agreement == Agreement::earlierServer) {
            const Account& earlier = accounts.at(earlierUsed_++);
            const Registered who { earlier.id, earlier.email, earlier.token };
            auto device = signIn(who);
            if (!device->container() || !device->keptCopy().isEmpty())
                throw std::runtime_error("the earlier server's copy not taken: " + device->syncMessage().toStdString());
            awaitTask(device->logout());
            const std::optional<SyncState> state = storedState(who.id);
            if (!state || state->version != 3 || !state->revision.isEmpty() || state->account != who.id)
                throw std::runtime_error("no unnamed agreement with the earlier server's copy");
            return who;
        }
        const Registered who = registered(QStringLiteral("agreement%1@example.ru").arg(n));
        {
            auto device = signIn(who);
            for (const QString name : { "X1", "X2", "X3" }) {
                addContact(contextOf(*device), name);
                awaitTask(device->sync());
            }
            if (device->version() != 3)
                throw std::runtime_error("not agreed at version 3: " + device->syncMessage().toStdString());
            awaitTask(device->logout());
        }
        SQLite::Database store(storePath(who.id).toStdString(), SQLite::OPEN_READWRITE);
        switch (agreement) {
        case Agreement::named:
        case Agreement::earlierServer:
            break;
        case Agreement::earlierBuild:
            writeAsAnEarlierBuild(storePath(who.id), serverCopy(who).data.encoded());
            store.exec("INSERT OR REPLACE INTO zd_meta (key, value) VALUES ('sync.account', '" + who.id.toStdString() + "')");
            break;
        case Agreement::garbledName:
            store.exec(std::string("UPDATE zd_meta SET value = '") + gatewaysPlaceholder + "' WHERE key = 'sync.revision'");
            break;
        case Agreement::anotherAccount:
            store.exec("UPDATE zd_meta SET value = 'someone-else' WHERE key = 'sync.account'");
            break;
        case Agreement::none:
            store.exec("DELETE FROM zd_meta WHERE key LIKE 'sync.%'");
            break;
        }
        return who;
    }

    // An earlier server, run on the data folder again, stores over the account's copy: it writes
    // the number and the text and leaves the name it does not know of.
    void storedOverByAnEarlierServer(const Registered& who, const CloudWorkspace& workspace)
    {
        SQLite::Database db(QDir(server.dataDir()).filePath(QStringLiteral("zadudozere-server.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.setBusyTimeout(10000);
        SQLite::Statement over(db, "UPDATE workspaces SET version = version + 1, data = ? WHERE user_id = ?");
        over.bind(1, workspace.encoded().toStdString());
        over.bind(2, who.id.toStdString());
        over.exec();
    }

    void change(const Registered& who, ServerCopy copy)
    {
        switch (copy) {
        case ServerCopy::agreed:
            break;
        case ServerCopy::sameNumberOtherBytes:
        case ServerCopy::sameNumberAgreedName:
            resetThenFilledElsewhere(who, 3);
            break;
        case ServerCopy::pastFromTheAgreed:
            deletedOnAnotherDevice(who, QStringLiteral("X3"));
            break;
        case ServerCopy::pastOtherLine:
            resetThenFilledElsewhere(who, 5);
            break;
        case ServerCopy::pastUnnamed:
            putFromAnotherDevice(who, workspaceOf({ "E1" }));
            storedOverByAnEarlierServer(who, workspaceOf({ "E1", "E2" }));
            break;
        case ServerCopy::older:
            putBackOnServer(who, WorkspaceReply { 1, workspaceOf({ "X1" }), std::nullopt });
            break;
        }
    }

    // The device's next read of the account's copy arrives as `served` says, under `name` when the
    // server's word is passed on as it is (none: unnamed).
    void serveNextRead(const Registered& who, Served served, const std::optional<QString>& name)
    {
        const auto reply = server.call("GET", "/workspace", {}, who.token);
        ASSERT_EQ(reply.status, 200);
        nlohmann::json copy = nlohmann::json::parse(reply.body.toStdString());
        const qint64 version = copy.at("version").get<qint64>();
        copy.erase("revision");
        switch (served) {
        case Served::asTheServerNamesIt:
            if (name)
                copy["revision"] = name->toStdString();
            break;
        case Served::missing:
            break;
        case Served::null:
            copy["revision"] = nullptr;
            break;
        case Served::empty:
            copy["revision"] = "";
            break;
        case Served::number:
            copy["revision"] = version;
            break;
        case Served::otherShape:
            copy["revision"] = gatewaysPlaceholder;
            break;
        case Served::otherNumber:
            copy["revision"] = std::to_string(version + 1) + "-" + std::string(32, 'a');
            break;
        }
        server.script("GET", "/workspace", 200, QByteArray::fromStdString(copy.dump()));
    }

private:
    std::size_t earlierUsed_ = 0;
};

TEST_P(AgreementsMeetServerCopies, NoCopyThatMayBeOfAnotherLineReplacesTheRowsSilently)
{
    using enum Agreement;
    using enum ServerCopy;
    using enum Outcome;
    struct Case {
        Agreement agreement;
        ServerCopy copy;
        bool edited;      // the device holds an edit it has not sent
        Outcome whenNamed;     // the copy arrives under the server's name (or none, as the server keeps it)
        Outcome whenUnnamed;   // whatever stands there reads as no name
    };
    const std::vector<Case> cases {
        { named, agreed, false, nothingToDo, nothingToDo },
        { named, sameNumberOtherBytes, false, keptThenTaken, keptThenTaken },
        { named, sameNumberAgreedName, false, keptThenTaken, keptThenTaken },
        { named, pastFromTheAgreed, false, taken, keptThenTaken },
        { named, pastOtherLine, false, keptThenTaken, keptThenTaken },
        { named, pastUnnamed, false, keptThenTaken, keptThenTaken },
        { named, older, false, serverWentBack, serverWentBack },
        { named, agreed, true, sent, sent },
        { named, sameNumberOtherBytes, true, conflict, conflict },
        { named, pastFromTheAgreed, true, conflict, conflict },
        { named, older, true, serverWentBack, serverWentBack },
        { earlierBuild, agreed, false, nothingToDo, nothingToDo },
        { earlierBuild, sameNumberOtherBytes, false, keptThenTaken, keptThenTaken },
        { earlierBuild, sameNumberAgreedName, false, keptThenTaken, keptThenTaken },
        { earlierBuild, pastFromTheAgreed, false, keptThenTaken, keptThenTaken },
        { earlierBuild, pastOtherLine, false, keptThenTaken, keptThenTaken },
        { earlierBuild, pastUnnamed, false, keptThenTaken, keptThenTaken },
        { earlierBuild, older, false, serverWentBack, serverWentBack },
        { earlierServer, agreed, false, nothingToDo, nothingToDo },
        { earlierServer, sameNumberOtherBytes, false, keptThenTaken, keptThenTaken },
        { earlierServer, sameNumberAgreedName, false, keptThenTaken, keptThenTaken },
        { earlierServer, pastFromTheAgreed, false, keptThenTaken, keptThenTaken },
        { earlierServer, pastOtherLine, false, keptThenTaken, keptThenTaken },
        { earlierServer, pastUnnamed, false, keptThenTaken, keptThenTaken },
        { earlierServer, older, false, serverWentBack, serverWentBack },
        { earlierServer, agreed, true, sent, sent },
        { earlierServer, sameNumberOtherBytes, true, conflict, conflict },
        { earlierServer, pastFromTheAgreed, true, conflict, conflict },
        { earlierServer, older, true, serverWentBack, serverWentBack },
        { garbledName, agreed, false, nothingToDo, nothingToDo },
        { garbledName, sameNumberOtherBytes, false, keptThenTaken, keptThenTaken },
        { garbledName, sameNumberAgreedName, false, keptThenTaken, keptThenTaken },
        { garbledName, pastFromTheAgreed, false, keptThenTaken, keptThenTaken },
        { garbledName, pastOtherLine, false, keptThenTaken, keptThenTaken },
        { garbledName, pastUnnamed, false, keptThenTaken, keptThenTaken },
        { garbledName, older, false, serverWentBack, serverWentBack },
        { garbledName, agreed, true, sent, sent },
        { garbledName, sameNumberOtherBytes, true, conflict, conflict },
        { garbledName, pastFromTheAgreed, true, conflict, conflict },
        { garbledName, older, true, serverWentBack, serverWentBack },
        { anotherAccount, agreed, false, taken, taken },
        { anotherAccount, sameNumberOtherBytes, false, keptThenTaken, keptThenTaken },
        { anotherAccount, sameNumberAgreedName, false, keptThenTaken, keptThenTaken },
        { anotherAccount, pastFromTheAgreed, false, keptThenTaken, keptThenTaken },
        { anotherAccount, pastOtherLine, false, keptThenTaken, keptThenTaken },
        { anotherAccount, pastUnnamed, false, keptThenTaken, keptThenTaken },
        { anotherAccount, older, false, keptThenTaken, keptThenTaken },
        { none, agreed, false, taken, taken },
        { none, sameNumberOtherBytes, false, keptThenTaken, keptThenTaken },
        { none, sameNumberAgreedName, false, keptThenTaken, keptThenTaken },
        { none, pastFromTheAgreed, false, keptThenTaken, keptThenTaken },
        { none, pastOtherLine, false, keptThenTaken, keptThenTaken },
        { none, pastUnnamed, false, keptThenTaken, keptThenTaken },
        { none, older, false, keptThenTaken, keptThenTaken },
    };
    ASSERT_EQ(std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.agreement == earlierServer; }),
              earlierServersAccounts);
    const Served served = GetParam();
    const QStringList agreedRows { "X1", "X2", "X3" };
    const QStringList editedRows = sorted(agreedRows + QStringList { "Правка" });
    int n = 0;
    for (const Case& c : cases) {
        static const char* const agreements[] = { "named", "an earlier build's", "an earlier server's", "a garbled name",
                                                  "another account's", "none" };
        static const char* const copiesOnServer[] = { "the agreed one", "the same number, other bytes",
                                                      "the same number, other bytes, the agreed name",
                                                      "past it, from the agreed one", "past it, of another line",
                                                      "past it, unnamed", "older" };
        SCOPED_TRACE(std::string("agreement: ") + agreements[int(c.agreement)] + "; the server's copy: " + copiesOnServer[int(c.copy)]
                     + (c.edited ? "; an unsent edit" : ""));
        const Registered who = agreedAndClosed(c.agreement, n++);
        const std::optional<QString> agreedName = serverCopy(who).revision;
        change(who, c.copy);
        if (c.edited) {
            ModelContainer store(librarySchema(), storePath(who.id));
            addContact(store.mainContext(), QStringLiteral("Правка"));
            store.mainContext().save();
        }
        const WorkspaceReply held = serverCopy(who);
        const std::optional<QString> name = c.copy == sameNumberAgreedName ? agreedName : held.revision;
        serveNextRead(who, served, name);
        server.clearRequests();

        auto device = signIn(who);

        ASSERT_TRUE(device->container()) << device->message().toStdString();
        EXPECT_FALSE(device->syncFailed()) << device->syncMessage().toStdString();
        const Outcome outcome = served == Served::asTheServerNamesIt ? c.whenNamed : c.whenUnnamed;
        if (outcome != sent)
            expectNothingSent(who, held);
        const std::vector<QStringList> copies = conflictCopies(accountFolder(who.id));
        EXPECT_EQ(device->conflict(), outcome == conflict || outcome == serverWentBack) << device->syncMessage().toStdString();
        EXPECT_EQ(device->serverWentBack(), outcome == serverWentBack);
        switch (outcome) {
        case nothingToDo: {
            EXPECT_TRUE(syncedAtTime.match(device->syncMessage()).hasMatch()) << device->syncMessage().toStdString();
            // Agreed on by the server's name when it came with one, else by the one agreed before.
            const std::optional<SyncState> state = storedState(who.id);
            ASSERT_TRUE(state);
            const std::optional<QString> servedName = served == Served::asTheServerNamesIt ? name : std::nullopt;
            EXPECT_EQ(state->revision, servedName.value_or(c.agreement == named ? agreedName.value_or(QString()) : QString()));
            EXPECT_EQ(contactNames(contextOf(*device)), agreedRows);
            EXPECT_TRUE(copies.empty());
            EXPECT_TRUE(device->keptCopy().isEmpty());
            break;
        }
        case conflict:
        case serverWentBack:
            EXPECT_EQ(contactNames(contextOf(*device)), c.edited ? editedRows : agreedRows);
            EXPECT_TRUE(copies.empty());
            EXPECT_TRUE(device->keptCopy().isEmpty());
            break;
        case taken:
            EXPECT_EQ(contactNames(contextOf(*device)), contactNames(held.data));
            EXPECT_TRUE(copies.empty()) << "nothing of the store's is lost";
            EXPECT_TRUE(device->keptCopy().isEmpty());
            break;
        case keptThenTaken: {
            EXPECT_EQ(contactNames(contextOf(*device)), contactNames(held.data));
            EXPECT_EQ(copies, std::vector<QStringList> { agreedRows }) << "the rows only this device held are kept";
            const QStringList names = QDir(accountFolder(who.id)).entryList({ "Conflict-*.json" });
            EXPECT_EQ(device->syncMessage(), QStringLiteral("Синхронизировано. Прежняя копия: ") + names.value(0));
            EXPECT_EQ(device->keptCopy(), device->syncMessage()) << "the notice says where the rows went";
            break;
        }
        case sent: {
            EXPECT_EQ(uploads().size(), 1u);
            const WorkspaceReply after = serverCopy(who);
            EXPECT_EQ(after.version, held.version + 1);
            EXPECT_EQ(contactNames(after.data), editedRows);
            EXPECT_EQ(contactNames(contextOf(*device)), editedRows);
            EXPECT_TRUE(copies.empty());
            EXPECT_TRUE(device->keptCopy().isEmpty());
            EXPECT_TRUE(syncedAtTime.match(device->syncMessage()).hasMatch()) << device->syncMessage().toStdString();
            const std::optional<SyncState> state = storedState(who.id);
            ASSERT_TRUE(state);
            EXPECT_EQ(state->revision, after.revision.value_or(QString())) << "agreed on the copy it made, by its name";
            break;
        }
        }
        if (outcome == conflict) {
            EXPECT_EQ(device->syncMessage(), QStringLiteral("Есть изменения на другом устройстве. Локальная копия сохранена."));
        }
        if (outcome != conflict && outcome != serverWentBack && outcome != sent) {
            EXPECT_EQ(device->version(), held.version);
        }
    }
}

namespace {

std::string testNameOf(const testing::TestParamInfo<Served>& info)
{
    static const char* const names[] = { "AsTheServerNamesIt", "Missing", "Null", "Empty", "Number", "OtherShape", "OtherNumber" };
    return names[int(info.param)];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(WhateverStandsForTheName, AgreementsMeetServerCopies,
                         testing::Values(Served::asTheServerNamesIt, Served::missing, Served::null, Served::empty, Served::number,
                                         Served::otherShape, Served::otherNumber),
                         testNameOf);
