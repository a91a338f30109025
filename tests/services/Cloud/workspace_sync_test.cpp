#include "account_store_support.h"

#include "platform/FileSystem.h"
#include "platform/FileWork.h"
#include "services/Cloud/WorkspaceCapture.h"
#include "services/RecordBatches.h"
#include "support/StalledRead.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <SQLiteCpp/Database.h>

using namespace zd;
using namespace zd::test;

namespace {

const QString conflictText = QStringLiteral("Есть изменения на другом устройстве. Локальная копия сохранена.");

class SyncPass : public AccountStoreTest {
protected:
    // An account whose first pass has run against a server without a workspace.
    std::unique_ptr<CloudAccount> signedIn(const Registered& who)
    {
        auto account = signIn(who);
        if (!account->container())
            throw std::runtime_error("not signed in: " + account->message().toStdString());
        return account;
    }

    static SyncState stateOf(const Registered& who)
    {
        const std::optional<SyncState> state = storedState(who.id);
        if (!state)
            throw std::runtime_error("no agreement in the store");
        return *state;
    }

    // Leaves a store for the account before it signs in for the first time.
    static void leaveStore(const Registered& who, const QStringList& names)
    {
        FileSystem::makePath(accountFolder(who.id));
        ModelContainer store(librarySchema(), storePath(who.id));
        for (const QString& name : names)
            addContact(store.mainContext(), name);
        store.mainContext().insert(Beat::create(QStringLiteral("Бит"), 120, QString(), QString(), std::nullopt));
        store.mainContext().save();
    }

    // The account's local workspace with a conflict raised: a local edit against a server that
    // another device moved on.
    std::unique_ptr<CloudAccount> inConflict(const Registered& who)
    {
        auto account = signedIn(who);
        addContact(contextOf(*account), QStringLiteral("Локальный"));
        putFromAnotherDevice(who, workspaceOf({ "С другого устройства" }));
        awaitTask(account->sync());
        if (!account->conflict())
            throw std::runtime_error("no conflict");
        return account;
    }
};

} // namespace

TEST_F(SyncPass, TheFirstPassSendsOrTakesAsTheTableSays)
{
    struct Case {
        const char* what;
        int serverVersion;
        QStringList local;
        bool sends;
        QStringList contactsAfter;
        QString message;          // empty: "Синхронизировано · " and the time; with a copy, its name follows
        qint64 versionAfter;
        bool keptInACopy;         // the local contacts the server's copy replaced are kept in a copy
    };
    const std::vector<Case> cases {
        { "server 0, two local contacts", 0, { "Первый", "Второй" }, true, { "Первый", "Второй" }, {}, 1, false },
        { "server 3, local contacts", 3, { "Первый", "Второй" }, false, { "С сервера" }, "Синхронизировано. Прежняя копия: ", 3, true },
        { "server 3, no local contacts", 3, {}, false, { "С сервера" }, "Синхронизировано", 3, false },
        { "server 0, empty local workspace", 0, {}, false, {}, "Синхронизировано", 0, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("first%1@example.ru").arg(++n));
        for (int i = 0; i < c.serverVersion; ++i)
            putFromAnotherDevice(who, workspaceOf({ "С сервера" }));
        leaveStore(who, c.local);
        server.clearRequests();

        auto account = signedIn(who);

        ModelContext& context = contextOf(*account);
        EXPECT_EQ(contactNames(context), sorted(c.contactsAfter));
        EXPECT_EQ(context.fetch<Beat>().size(), 1u) << "records outside the workspace stay as they were";
        ASSERT_EQ(uploads().size(), c.sends ? 1u : 0u);
        if (c.sends) {
            const QJsonObject body = bodyOf(uploads()[0]);
            EXPECT_EQ(body.value("version").toInteger(-1), 0);
            EXPECT_FALSE(body.contains("user"));
            EXPECT_EQ(contactNames(serverCopy(who).data), sorted(c.local));
        }
        const QDir folder(accountFolder(who.id));
        const QStringList copies = folder.entryList({ "Conflict-*.json" });
        ASSERT_EQ(copies.size(), c.keptInACopy ? 1 : 0);
        if (c.keptInACopy) {
            EXPECT_EQ(contactNames(CloudWorkspace::decode(FileSystem::readFile(folder.filePath(copies[0])))), sorted(c.local));
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch()) << account->syncMessage().toStdString();
        } else if (c.keptInACopy) {
            EXPECT_EQ(account->syncMessage(), c.message + copies[0]);
        } else {
            EXPECT_EQ(account->syncMessage(), c.message);
        }
        EXPECT_EQ(account->version(), c.versionAfter);
        const SyncState state = stateOf(who);
        EXPECT_EQ(state.version, c.versionAfter);
        EXPECT_EQ(state.digest, SyncState::digestOf(CloudWorkspace::capture(context).encoded()));
        EXPECT_EQ(account->baseline(), state.digest);
        EXPECT_FALSE(account->syncing());
        EXPECT_FALSE(account->conflict());
    }
}

TEST_F(SyncPass, AnUnchangedWorkspaceFollowsTheServer)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    ModelContext& context = contextOf(*account);

    server.clearRequests();
    awaitTask(account->sync());
    EXPECT_EQ(paths(), std::vector<QString> { "GET /workspace" }) << "nothing to do";
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch());

    // The server moved on.
    const qint64 moved = putFromAnotherDevice(who, workspaceOf({ "С другого устройства" }));
    awaitTask(account->sync());
    EXPECT_EQ(contactNames(context), QStringList { "С другого устройства" });
    EXPECT_EQ(account->version(), moved);
    EXPECT_EQ(stateOf(who).version, moved);
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch());

    // Same version, other content.
    const CloudWorkspace other = workspaceOf({ "Подменённый" });
    server.script("GET", "/workspace", 200, WorkspaceReply { moved, other, std::nullopt }.body());
    server.clearRequests();
    awaitTask(account->sync());
    EXPECT_EQ(contactNames(context), QStringList { "Подменённый" });
    EXPECT_EQ(account->version(), moved);
    EXPECT_EQ(account->baseline(), SyncState::digestOf(other.encoded()));
    EXPECT_TRUE(uploads().empty());
}

// An account that goes while its pass waits on the server ends that pass while it is still whole:
// the reply that comes afterwards (or the program's end, which aborts every transfer) wakes nothing
// of an account that is gone.
TEST_F(SyncPass, AnAccountThatGoesEndsThePassThatWaitsOnTheServerFirst)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    TestServer::Scripted held;
    held.body = WorkspaceReply { account->version(), workspaceOf({ "Позже" }), std::nullopt }.body();
    held.contentType = QStringLiteral("application/json");
    held.hold = QStringLiteral("workspace");
    server.script("GET", "/workspace", held);
    server.clearRequests();

    QCoro::Task<> pass = account->sync();
    const QDeadlineTimer asked(60000);
    while (paths().empty() && !asked.hasExpired())
        QTest::qWait(10);
    ASSERT_EQ(paths(), std::vector<QString> { "GET /workspace" });
    ASSERT_FALSE(pass.isReady());
    account.reset();
    EXPECT_TRUE(pass.isReady()) << "the pass ended with its account";

    server.release(QStringLiteral("workspace"));
    QTest::qWait(300);
}

TEST_F(SyncPass, ALocalEditAgainstAServerThatMovedOnRaisesTheConflict)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    addContact(contextOf(*account), QStringLiteral("Локальный"));
    putFromAnotherDevice(who, workspaceOf({ "С другого устройства" }));
    const SyncState state = stateOf(who);
    const qint64 version = account->version();
    server.clearRequests();

    awaitTask(account->sync());

    EXPECT_TRUE(account->conflict());
    EXPECT_EQ(account->syncMessage(), conflictText);
    EXPECT_FALSE(account->serverWentBack());
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(stateOf(who).version, state.version);
    EXPECT_EQ(stateOf(who).digest, state.digest);
    EXPECT_EQ(account->version(), version);
    EXPECT_EQ(contactNames(contextOf(*account)), QStringList { "Локальный" }) << "the local copy is kept";

    server.clearRequests();
    awaitTask(account->sync());
    EXPECT_TRUE(seen().empty()) << "while the conflict stands nothing is synchronised";
}

TEST_F(SyncPass, RefusalsOfThePassAreShownAndActedOn)
{
    struct Case {
        const char* what;
        QString method;
        int status;
        QByteArray body;
        bool refuseSession;      // the refresh that follows is refused too
        QString message;
        bool conflict;
        bool signedOut;
    };
    const std::vector<Case> cases {
        { "upload refused as stale", "PUT", 409, R"({"error":"Данные на сервере изменились на другом устройстве"})", false,
          "Данные на сервере изменились на другом устройстве", true, false },
        { "read refused, session gone", "GET", 401, R"({"error":"Требуется вход в аккаунт"})", true,
          "Требуется вход в аккаунт", false, true },
        { "read refused, session still valid", "GET", 403, R"({"error":"Нет доступа"})", false, "Нет доступа", false, false },
        { "server error", "GET", 500, "", false, "Сервер недоступен (500)", false, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("refused%1@example.ru").arg(++n));
        auto account = signedIn(who);
        addContact(contextOf(*account), QStringLiteral("Локальный"));
        server.script(c.method, "/workspace", c.status, c.body);
        if (c.refuseSession)
            server.script("GET", "/me", 401, R"({"error":"Требуется вход в аккаунт"})");
        server.clearRequests();

        awaitTask(account->sync());

        EXPECT_EQ(account->syncMessage(), c.message);
        EXPECT_TRUE(account->syncFailed()) << "a screen tells the failure apart from an outcome";
        EXPECT_EQ(account->conflict(), c.conflict);
        EXPECT_EQ(!account->user(), c.signedOut);
        EXPECT_EQ(!account->container(), c.signedOut);
        EXPECT_EQ(seen("/me").size(), c.status == 401 || c.status == 403 ? 1u : 0u) << "only a refused session is checked";
        EXPECT_FALSE(account->syncing());
        EXPECT_EQ(account->version(), 0) << "nothing was agreed";
    }
}

TEST_F(SyncPass, AnEditWhileTheServerIsReadIsKeptAndSentByTheNextPass)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    ModelContext& context = contextOf(*account);
    addContact(context, QStringLiteral("Первый"));
    awaitTask(account->sync());
    const qint64 version = account->version();
    const QString before = account->syncMessage();
    // The server's copy differs from the baseline, so this pass would take it.
    // Its reply waits until the test lets it go, so the edit comes while it is on its way however
    // fast or slow the machine.
    TestServer::Scripted theirs;
    theirs.body = WorkspaceReply { version, workspaceOf({ "Чужой" }), std::nullopt }.body();
    theirs.contentType = QStringLiteral("application/json");
    theirs.hold = QStringLiteral("server copy");
    server.script(QStringLiteral("GET"), QStringLiteral("/workspace"), theirs);
    server.clearRequests();

    auto pass = account->sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen("/workspace").empty(); }, 20000));
    addContact(context, QStringLiteral("Во время чтения"));
    server.release(theirs.hold);
    awaitTask(std::move(pass));

    EXPECT_EQ(contactNames(context), sorted({ "Первый", "Во время чтения" }));
    EXPECT_EQ(account->syncMessage(), before) << "no message for a pass that stepped aside";
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(account->version(), version);

    awaitTask(account->sync());
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(contactNames(serverCopy(who).data), sorted({ "Первый", "Во время чтения" }));
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch());
}

TEST_F(SyncPass, PassesAndResolutionsDoNotOverlap)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    const QString message = account->syncMessage();
    server.clearRequests();

    CloudAccountTestProbe::setSyncing(*account, true);
    awaitTask(account->sync());
    awaitTask(account->resolveUsingServer());
    CloudAccountTestProbe::setSyncing(*account, false);
    CloudAccountTestProbe::setConflict(*account, true);
    awaitTask(account->sync());

    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(account->syncMessage(), message);
    EXPECT_TRUE(QDir(accountFolder(who.id)).entryList({ "Conflict-*" }).isEmpty());
}

TEST_F(SyncPass, TheResolutionKeepsTheLocalWorkspaceThenTakesTheServers)
{
    const Registered who = registered("artist@example.ru");
    auto account = inConflict(who);
    ModelContext& context = contextOf(*account);
    const QByteArray local = CloudWorkspace::capture(context).encoded();
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    awaitTask(account->resolveUsingServer());

    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QStringList copies = QDir(accountFolder(who.id)).entryList({ "Conflict-*" });
    ASSERT_EQ(copies.size(), 1);
    const qint64 seconds = copies[0].mid(9, copies[0].size() - 14).toLongLong();
    EXPECT_TRUE(seconds >= before && seconds <= after) << copies[0].toStdString();
    EXPECT_EQ(FileSystem::readFile(QDir(accountFolder(who.id)).filePath(copies[0])), local);
    EXPECT_EQ(account->syncMessage(), "Обновлено. Прежняя копия: " + copies[0]);
    EXPECT_FALSE(account->conflict());
    EXPECT_EQ(contactNames(context), QStringList { "С другого устройства" });
    const WorkspaceReply stored = serverCopy(who);
    EXPECT_EQ(account->version(), stored.version);
    EXPECT_EQ(stateOf(who).digest, SyncState::digestOf(stored.data.encoded()));

    server.clearRequests();
    awaitTask(account->sync());
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch());
    EXPECT_EQ(paths(), std::vector<QString> { "GET /workspace" }) << "nothing left to do";
}

// The account's folder stopped answering as the resolution writes its copy: the program's end does
// not wait for it, nothing is taken without the copy, and nothing of the copy is left, then or
// once the write comes back.
TEST_F(SyncPass, TheProgramsEndDoesNotWaitForAConflictCopyWhoseWriteNeverComesBack)
{
    const Registered who = registered("artist@example.ru");
    auto account = inConflict(who);
    ModelContext& context = contextOf(*account);
    const QStringList names = contactNames(context);
    const auto besideTheStore = [&who] {
        QStringList files = QDir(accountFolder(who.id)).entryList(QDir::Files | QDir::Hidden);
        files.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("Library.store")); });
        return files;
    };
    const QStringList before = besideTheStore();
    test::StalledRead stall(0, 20000, FileWork::Moment::starting);
    QCoro::Task<> resolving = account->resolveUsingServer();
    ASSERT_TRUE(stall.waitForStall());

    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the write";
    awaitTask(std::move(resolving));
    EXPECT_EQ(contactNames(context), names);
    EXPECT_TRUE(account->conflict());
    EXPECT_EQ(besideTheStore(), before);
    ASSERT_TRUE(stall.letGo());
    EXPECT_EQ(besideTheStore(), before);
}

TEST_F(SyncPass, AConflictCopyNeverReplacesAnEarlierOne)
{
    const Registered who = registered("artist@example.ru");
    auto account = inConflict(who);
    // Earlier copies under every name the next seconds could give, and their first alternative.
    const QDir folder(accountFolder(who.id));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (qint64 s = now; s < now + 30; ++s) {
        FileSystem::writeFileAtomically(folder.filePath(QStringLiteral("Conflict-%1.json").arg(s)), "earlier");
        FileSystem::writeFileAtomically(folder.filePath(QStringLiteral("Conflict-%1-2.json").arg(s)), "earlier");
    }

    awaitTask(account->resolveUsingServer());

    const QStringList fresh = folder.entryList({ "Conflict-*-3.json" });
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(account->syncMessage(), "Обновлено. Прежняя копия: " + fresh[0]);
    for (const QString& name : folder.entryList({ "Conflict-*" })) {
        if (name != fresh[0]) {
            EXPECT_EQ(FileSystem::readFile(folder.filePath(name)), "earlier") << name.toStdString();
        }
    }
}

// The server's copy replaces what the workspace holds when it arrives: what the user typed while
// the resolution waited for it is kept in the "Conflict-" copy with the rest.
TEST_F(SyncPass, AnEditDuringTheResolutionIsKeptInTheConflictCopy)
{
    const Registered who = registered("artist@example.ru");
    auto account = inConflict(who);
    ModelContext& context = contextOf(*account);
    TestServer::Scripted held;
    held.body = serverCopy(who).body();
    held.contentType = QStringLiteral("application/json");
    held.hold = QStringLiteral("resolution");
    server.script("GET", "/workspace", held);

    auto resolution = account->resolveUsingServer();
    ASSERT_TRUE(account->syncing());
    addContact(context, QStringLiteral("Во время загрузки"));
    context.fetch<Contact>().front()->setNotes(QStringLiteral("Правка во время загрузки"));
    const QByteArray typed = CloudWorkspace::capture(context).encoded();
    server.release(QStringLiteral("resolution"));
    awaitTask(std::move(resolution));

    ASSERT_FALSE(account->conflict()) << account->syncMessage().toStdString();
    const QDir folder(accountFolder(who.id));
    const QStringList copies = folder.entryList({ "Conflict-*" });
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(FileSystem::readFile(folder.filePath(copies[0])), typed);
    EXPECT_EQ(contactNames(CloudWorkspace::decode(typed)), sorted({ "Локальный", "Во время загрузки" }));
    EXPECT_EQ(account->syncMessage(), "Обновлено. Прежняя копия: " + copies[0]);
    EXPECT_EQ(contactNames(context), QStringList { "С другого устройства" });
}

TEST_F(SyncPass, AResolutionWithoutTheServerKeepsTheConflictAndTheCopy)
{
    const Registered who = registered("artist@example.ru");
    auto account = inConflict(who);
    server.script("GET", "/workspace", 502, R"({"error":"Нет связи"})");

    awaitTask(account->resolveUsingServer());

    EXPECT_EQ(account->syncMessage(), "Нет связи");
    EXPECT_TRUE(account->conflict());
    EXPECT_EQ(QDir(accountFolder(who.id)).entryList({ "Conflict-*" }).size(), 1);
    EXPECT_EQ(contactNames(contextOf(*account)), QStringList { "Локальный" });
    EXPECT_FALSE(account->syncing());
}

// A result that arrives after another store was prepared belongs to the store that is gone.
TEST_F(SyncPass, LateResultsOfAnEarlierStoreAreDropped)
{
    struct Case {
        const char* what;
        bool resolution;
        QString method;
        int status;
        QByteArray body;
    };
    const std::vector<Case> cases {
        { "upload accepted", false, "PUT", 200, R"({"version":41})" },
        { "upload refused as stale", false, "PUT", 409, R"({"error":"Данные на сервере изменились на другом устройстве"})" },
        { "read refused", false, "GET", 401, R"({"error":"Требуется вход в аккаунт"})" },
        { "resolution's read", true, "GET", 200,
          WorkspaceReply { 41, workspaceOf({ "Из прошлого" }), std::nullopt }.body() },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("late%1@example.ru").arg(++n));
        auto account = c.resolution ? inConflict(who) : signedIn(who);
        if (!c.resolution)
            addContact(contextOf(*account), QStringLiteral("Локальный"));
        const SyncState state = stateOf(who);
        const QString message = account->syncMessage();
        // The reply waits until the account has been prepared again, however slow the machine.
        TestServer::Scripted late;
        late.status = c.status;
        late.body = c.body;
        late.contentType = QStringLiteral("application/json");
        late.hold = QString::fromUtf8(c.what);
        server.script(c.method, "/workspace", late);
        server.clearRequests();

        auto running = c.resolution ? account->resolveUsingServer() : account->sync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seen("/workspace").empty() && seen("/workspace").back().value("method") == c.method; }, 10000));
        awaitTask(CloudAccountTestProbe::prepare(*account));
        server.release(late.hold);
        awaitTask(std::move(running));

        EXPECT_EQ(stateOf(who).version, state.version);
        EXPECT_EQ(stateOf(who).digest, state.digest);
        EXPECT_FALSE(account->conflict());
        EXPECT_EQ(account->syncMessage(), message);
        EXPECT_TRUE(account->user());
        EXPECT_TRUE(account->container());
        EXPECT_TRUE(seen("/me").empty());
        EXPECT_EQ(contactNames(contextOf(*account)), QStringList { "Локальный" });
        EXPECT_NE(account->version(), 41);
        EXPECT_FALSE(account->syncing());
    }
}

// Taking the server's copy saves its rows and the agreement on them in one transaction: a save
// that fails leaves the store with neither, and the next pass takes the copy whole.
TEST_F(SyncPass, TheServersCopyAndItsAgreementAreSavedTogetherOrNotAtAll)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    ModelContext& context = contextOf(*account);
    addContact(context, QStringLiteral("Мой"));
    awaitTask(account->sync());
    const SyncState before = stateOf(who);
    const qint64 moved = putFromAnotherDevice(who, workspaceOf({ "С другого устройства" }));
    const auto current = server.call("GET", "/workspace", {}, who.token);
    // The copy comes only once the lock below is taken, however slow the machine.
    TestServer::Scripted copy;
    copy.body = current.body;
    copy.contentType = QStringLiteral("application/json");
    copy.hold = QStringLiteral("server copy");
    server.script(QStringLiteral("GET"), QStringLiteral("/workspace"), copy);
    server.clearRequests();

    auto pass = account->sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen("/workspace").empty(); }, 10000));
    {
        // Another connection holds the write lock until the pass has ended, so its save fails.
        SQLite::Database other(storePath(who.id).toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        server.release(copy.hold);
        awaitTask(std::move(pass));
        other.exec("ROLLBACK");
    }

    EXPECT_TRUE(account->syncMessage().startsWith("Не удалось сохранить данные")) << account->syncMessage().toStdString();
    EXPECT_EQ(contactNames(context), QStringList { "Мой" });
    EXPECT_EQ(account->version(), before.version);
    EXPECT_EQ(account->baseline(), before.digest);
    EXPECT_EQ(stateOf(who).version, before.version);
    EXPECT_EQ(stateOf(who).digest, before.digest);
    EXPECT_EQ(contactNames(ModelContainer(librarySchema(), storePath(who.id)).mainContext()), QStringList { "Мой" });

    awaitTask(account->sync());

    EXPECT_EQ(contactNames(context), QStringList { "С другого устройства" });
    EXPECT_EQ(stateOf(who).version, moved);
    EXPECT_EQ(stateOf(who).digest, SyncState::digestOf(CloudWorkspace::capture(context).encoded()));
    EXPECT_FALSE(account->conflict());
    EXPECT_TRUE(uploads().empty());
}

namespace {

// Contacts enough for the pass to read them over several turns of the event loop.
void addManyContacts(ModelContext& context, int count)
{
    for (int i = 0; i < count; ++i)
        addContact(context, QStringLiteral("Контакт %1").arg(i, 5, 10, QLatin1Char('0')));
    context.save();
}

// Deletes every contact of the account's store in batches over the turns to come, as "Удалить
// выбранных" does; `removing` turns false once the batches have ended.
QCoro::Task<> removeEveryContact(CloudAccount& account, bool& removing)
{
    std::vector<std::shared_ptr<Record>> doomed;
    for (const auto& contact : account.container()->mainContext().fetch<Contact>())
        doomed.push_back(contact);
    co_await RecordBatches::remove(account.container(), std::move(doomed), [](const Record&) { return true; }, [] { return true; });
    removing = false;
}

} // namespace

TEST_F(SyncPass, ALargeWorkspaceIsReadBetweenTheWindowsTurnsAndSentAsOneState)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    ModelContext& context = contextOf(*account);
    addManyContacts(context, 3 * int(WorkspaceCapture::recordsPerTurn));
    const std::shared_ptr<Contact> readFirst = context.fetch<Contact>().front();

    struct Case {
        const char* what;
        bool editAtEveryTurn;   // someone editing all the time: the pass still ends, with one state
    };
    for (const Case& c : { Case { "an edit while the capture waits for a turn", false },
                           Case { "edits at every turn", true } }) {
        SCOPED_TRACE(c.what);
        // Renames the contact the capture read first, while the capture waits for its next turn.
        int edits = 0;
        QTimer editor;
        editor.setInterval(0);
        QObject::connect(&editor, &QTimer::timeout, [&] {
            readFirst->setName(QStringLiteral("Правка %1").arg(++edits));
            if (!c.editAtEveryTurn)
                editor.stop();
        });
        server.clearRequests();
        auto pass = account->sync();
        editor.start();
        ASSERT_TRUE(account->syncing()) << "the capture goes on in the turns to come";
        awaitTask(std::move(pass));
        editor.stop();

        ASSERT_GE(edits, 1);
        ASSERT_EQ(uploads().size(), 1u) << account->syncMessage().toStdString();
        EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch()) << account->syncMessage().toStdString();
        const CloudWorkspace sent = serverCopy(who).data;
        EXPECT_EQ(SyncState::digestOf(sent.encoded()), *account->baseline()) << "what was sent is what was agreed";
        if (!c.editAtEveryTurn) {
            EXPECT_EQ(sent.encoded(), CloudWorkspace::capture(context).encoded()) << "one state of the store, with the edit";
            EXPECT_TRUE(contactNames(sent).contains(QStringLiteral("Правка 1")));
        }
        const auto renamed = std::find_if(sent.contacts.begin(), sent.contacts.end(),
                                          [&](const CloudLead& lead) { return lead.id == uuidText(readFirst->id()); });
        ASSERT_NE(renamed, sent.contacts.end());
        EXPECT_TRUE(renamed->name.startsWith(QStringLiteral("Правка "))) << "never the name from before the edits";
    }
}

// A deletion of many contacts in batches over many turns (every artist of a million) overtook
// every capture the pass made over turns; the fourth then read the whole workspace in one turn and
// sent the deletion half done. The pass waits for the batches' end and reads no record meanwhile.
TEST_F(SyncPass, ADeletionInBatchesIsWaitedForAndSentWhole)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    ModelContext& context = contextOf(*account);
    addManyContacts(context, 3 * int(WorkspaceCapture::recordsPerTurn));
    awaitTask(account->sync());
    ASSERT_EQ(serverCopy(who).data.contacts.size(), 3 * WorkspaceCapture::recordsPerTurn);

    bool removing = true;
    std::size_t readWhileRemoving = 0;
    std::size_t mostInATurn = 0;
    WorkspaceCapture::setObserver([&](std::size_t records) {
        if (removing)
            readWhileRemoving += records;
        mostInATurn = std::max(mostInATurn, records);
    });
    auto removal = removeEveryContact(*account, removing);
    ASSERT_TRUE(removing) << "the deletion goes on over the turns to come";
    server.clearRequests();
    awaitTask(account->sync());
    WorkspaceCapture::setObserver({});
    awaitTask(std::move(removal));

    EXPECT_EQ(readWhileRemoving, 0u) << "no record read while the batches went on";
    EXPECT_LE(mostInATurn, WorkspaceCapture::recordsPerTurn);
    ASSERT_EQ(uploads().size(), 1u) << account->syncMessage().toStdString();
    EXPECT_TRUE(serverCopy(who).data.contacts.empty()) << "the deletion sent whole";
    EXPECT_EQ(SyncState::digestOf(serverCopy(who).data.encoded()), *account->baseline());
}

// The program's end while a pass waits for a deletion's batches: the deletion stops, the pass
// hears of the end and sends nothing, and neither is left suspended.
TEST_F(SyncPass, APassWaitingForADeletionEndsWithTheProgram)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    ModelContext& context = contextOf(*account);
    addManyContacts(context, 3 * int(WorkspaceCapture::recordsPerTurn));
    awaitTask(account->sync());

    bool removing = true;
    bool syncing = true;
    // Named: a lambda coroutine's captures live with the lambda, not with its task.
    const auto syncOnce = [&]() -> QCoro::Task<> {
        co_await account->sync();
        syncing = false;
    };
    auto removal = removeEveryContact(*account, removing);
    server.clearRequests();
    auto pass = syncOnce();
    ASSERT_TRUE(removing && syncing);

    FileWork::finish();
    EXPECT_FALSE(removing);
    EXPECT_FALSE(syncing);
    EXPECT_TRUE(uploads().empty());
    awaitTask(std::move(removal));
    awaitTask(std::move(pass));
}

TEST_F(SyncPass, AWorkspaceLargerThanTheServerTakesIsToldAndNotSent)
{
    const QString tooLarge = QStringLiteral("Контакты, задачи и кредиты занимают больше 48 МБ: синхронизация невозможна");
    const Registered who = registered("artist@example.ru");
    // The test is about the bound, not the time: a busy machine may take minutes over a 48 MB
    // upload, which the application's time-out and the tasks' hang guard would cut short.
    constexpr auto patience = std::chrono::minutes(10);
    const int patienceMs = int(std::chrono::milliseconds(patience).count());
    auto account = makeAccount([&](CloudAccount::Environment& environment) { environment.transferTimeout = patience; });
    CloudAccount::SignInForm form;
    form.email = who.email;
    form.password = accountPassword;
    awaitTask(account->authenticate(form), patienceMs);
    ASSERT_TRUE(account->container()) << account->message().toStdString();
    ModelContext& context = contextOf(*account);
    const std::shared_ptr<Contact> large = addContact(context, QStringLiteral("Большие заметки"));
    const qint64 version = account->version();
    // Notes that bring the upload to exactly the server's bound: the server takes it.
    const qsizetype room = WorkspaceReply::maxBodyBytes - WorkspaceReply::bodySize(version, CloudWorkspace::capture(context).encoded().size());
    const QString notes(room, QLatin1Char('x'));
    large->setNotes(notes);
    awaitTask(account->sync(), patienceMs);
    // (The request log is not read here: it would parse the 48 MB upload again.)
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch()) << account->syncMessage().toStdString();
    const qint64 agreed = account->version();
    EXPECT_GT(agreed, version) << "the server took it";
    const QByteArray baseline = *account->baseline();

    // One byte more and the pass says so instead of sending it.
    large->setNotes(notes + QLatin1Char('x'));
    server.clearRequests();
    awaitTask(account->sync(), patienceMs);
    EXPECT_EQ(account->syncMessage(), tooLarge);
    EXPECT_TRUE(account->syncFailed());
    EXPECT_TRUE(uploads().empty());
    EXPECT_FALSE(account->conflict());
    EXPECT_EQ(account->version(), agreed);
    EXPECT_EQ(*account->baseline(), baseline);

    // Unchanged, it is not read, encoded or asked about again.
    server.clearRequests();
    awaitTask(account->sync(), patienceMs);
    EXPECT_EQ(account->syncMessage(), tooLarge);
    EXPECT_TRUE(account->syncFailed());
    EXPECT_TRUE(seen().empty());

    // Once it fits again it is sent.
    large->setNotes(QStringLiteral("Коротко"));
    awaitTask(account->sync(), patienceMs);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch()) << account->syncMessage().toStdString();
    EXPECT_FALSE(account->syncFailed()) << "a pass that succeeds ends the failure";
    EXPECT_EQ(serverCopy(who).data.contacts.front().notes, QStringLiteral("Коротко"));
}

TEST_F(SyncPass, SoManyContactsThatNoneCouldFitAreToldWithoutReadingThem)
{
    const Registered who = registered("artist@example.ru");
    auto account = signedIn(who);
    ModelContext& context = contextOf(*account);
    // Each contact encodes to at least its keys and its id: this many cannot fit in 48 MiB.
    CloudLead shortest;
    shortest.id = uuidText(QUuid::createUuid());
    const int many = int(WorkspaceReply::maxBodyBytes / qsizetype(shortest.toJson().dump().size() + 1)) + 1;
    context.reserve(Contact::entityInfo(), std::size_t(many));
    addManyContacts(context, many);
    server.clearRequests();

    awaitTask(account->sync());

    EXPECT_EQ(account->syncMessage(), QStringLiteral("Контакты, задачи и кредиты занимают больше 48 МБ: синхронизация невозможна"));
    EXPECT_TRUE(seen().empty()) << "neither read nor sent";
    EXPECT_FALSE(account->syncing());
}
