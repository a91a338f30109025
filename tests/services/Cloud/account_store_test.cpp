/*
 * Checks how signing in gives an account its own store, and how that store, the local library and
 * the server's workspace agree afterwards. Most tests register an account or script a login reply,
 * run the sign-in to its end, then compare three places: the open container, the store file read
 * through a second container, and the server's copy. A scripted server error is often used to stop
 * the first pass, which leaves visible what the store held when it opened. Autosave is switched
 * off wherever a test needs an edit to stay pending. The tests share the PersistentLibrary and
 * Settings singletons, so anything hooked into them must not outlive its test.
 */
#include "account_store_support.h"
#include "workspace_fixture.h"

#include "core/PersistentLibrary.h"
#include "core/ProducerProfile.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include <SQLiteCpp/Database.h>

using namespace zd;
using namespace zd::test;

namespace {

// Every file and folder below a folder, relative to it.
QStringList everythingBelow(const QString& folder)
{
    // Folders, hidden and system entries are included and the list is sorted, so two listings are
    // equal when no entry was added, removed or renamed. Changed file contents do not show.
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    return sorted(out);
}

// The same JSON with the members of every object in reverse order and with line breaks.
nlohmann::ordered_json reordered(const nlohmann::json& value)
{
    if (value.is_object()) {
        // nlohmann::json holds its keys sorted while ordered_json keeps the order of insertion, so
        // walking backwards turns {"a":1,"b":2} into {"b":2,"a":1}.
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (auto it = value.rbegin(); it != value.rend(); ++it)
            out[it.key()] = reordered(it.value());
        return out;
    }
    if (value.is_array()) {
        // Elements keep their places, since the order of an array is part of its value; only
        // objects inside them are turned round.
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& element : value)
            out.push_back(reordered(element));
        return out;
    }
    // A plain value goes through its text to get from one JSON type to the other.
    return nlohmann::ordered_json::parse(value.dump());
}

// The server's account with another id, as a made-up login reply carries it.
QByteArray loginReplyWithId(const QString& id, const QJsonObject& profile = {}, const QString& name = QStringLiteral("Имя"),
                            const QString& role = QStringLiteral("user"))
{
    // The id goes in as given, which lets a test send one such as "../escaped" that the real
    // registration would not be asked for.
    QJsonObject user = userObject(QStringLiteral("artist@example.ru"), role);
    user["id"] = id;
    user["name"] = name;
    user["profile"] = profile;
    return QJsonDocument(QJsonObject { { "token", "t" }, { "user", user } }).toJson(QJsonDocument::Compact);
}

// One form serves every scripted login: the reply, not the form, decides the id and the role.
CloudAccount::SignInForm loginForm()
{
    CloudAccount::SignInForm form;
    form.email = QStringLiteral("artist@example.ru");
    form.password = accountPassword;
    return form;
}

class AccountStore : public AccountStoreTest {
protected:
    // The local store as the application keeps it open: one contact saved, one still pending,
    // and a beat, which is not part of the synchronised workspace.
    void openLocalStoreWithWork()
    {
        // Opened at the path PersistentLibrary itself uses, so that this is the store an owner's
        // first account store is copied from.
        local = std::make_unique<ModelContainer>(librarySchema(), PersistentLibrary::databaseURL());
        ModelContext& context = local->mainContext();
        context.setAutosaveEnabled(false);
        addContact(context, QStringLiteral("Сохранённый"));
        context.insert(Beat::create(QStringLiteral("Бит"), 140, QStringLiteral("A min"), QStringLiteral("Drill"), std::nullopt));
        context.save();
        // Inserted after save() and with autosave off, so it exists in memory alone until
        // something flushes the library.
        addContact(context, QStringLiteral("Ещё не сохранённый"));
        // attach() lets the library reach this container and save the pending contact before the
        // file is copied.
        PersistentLibrary::shared().attach(local.get());
    }

    // The account's store as an earlier session left it (its state file is the test's to write).
    static void leaveStore(const QString& id)
    {
        // The folder has to exist before the store is opened in it. The container is a temporary
        // that closes at once, leaving a file with the schema and no rows added.
        FileSystem::makePath(accountFolder(id));
        ModelContainer(librarySchema(), storePath(id));
    }

    // Owned by the fixture because attach() receives a bare pointer: the container has to outlive
    // the accounts a test body signs in.
    std::unique_ptr<ModelContainer> local;
};

} // namespace

TEST_F(AccountStore, OnlyTheOwnersFirstStoreStartsAsACopyOfTheLocalStore)
{
    struct Case {
        QString role;
        bool copied;
    };
    // The role is compared exactly, so "Owner" with a capital gets an empty store like any other
    // role.
    const std::vector<Case> cases { { "owner", true }, { "admin", false }, { "Owner", false }, { "user", false } };
    openLocalStoreWithWork();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role.toStdString());
        const QString id = "u-" + c.role;
        server.script("POST", "/auth/login", 200, loginReplyWithId(id, {}, QStringLiteral("Имя"), c.role));
        scriptEmptyWorkspace();
        server.script("PUT", "/workspace", 200, R"({"version":1})");
        server.clearRequests();
        auto account = makeAccount();

        awaitTask(account->authenticate(loginForm()));

        ASSERT_TRUE(account->container()) << account->message().toStdString();
        EXPECT_EQ(account->container()->path(), storePath(id));
        ModelContext& context = contextOf(*account);
        if (c.copied) {
            EXPECT_EQ(contactNames(context), sorted({ "Ещё не сохранённый", "Сохранённый" }))
                << "the local store is flushed before it is copied";
            EXPECT_EQ(context.fetch<Beat>().size(), 1u) << "records outside the workspace carry over too";
            ASSERT_EQ(uploads().size(), 1u) << "the first pass sends the copied workspace";
            const WorkspaceReply sent = WorkspaceReply::decode(uploads()[0].value("body").toString().toUtf8());
            // Version 0 says the upload builds on no earlier copy at the server.
            EXPECT_EQ(sent.version, 0);
            EXPECT_EQ(contactNames(sent.data), contactNames(context));
            EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch()) << account->syncMessage().toStdString();
        } else {
            EXPECT_TRUE(context.fetch<Contact>().empty());
            EXPECT_TRUE(context.fetch<Beat>().empty());
            EXPECT_TRUE(uploads().empty());
            // With nothing on either side the message carries no time, unlike the one syncedAtTime
            // matches.
            EXPECT_EQ(account->syncMessage(), "Синхронизировано");
        }
        EXPECT_FALSE(account->preparing());
    }

    // The owner's store exists now: later local work is not copied again.
    addContact(local->mainContext(), QStringLiteral("Позже"));
    // Saved to the file, so a second copy of the local store would certainly bring this contact
    // along.
    local->mainContext().save();
    server.script("POST", "/auth/login", 200, loginReplyWithId("u-owner", {}, QStringLiteral("Имя"), "owner"));
    // The pass fails here, so the contacts compared below are those the store opened with and not
    // something the server supplied.
    server.script("GET", "/workspace", 503, R"({"error":"Позже"})");
    auto again = makeAccount();
    awaitTask(again->authenticate(loginForm()));
    ASSERT_TRUE(again->container()) << again->message().toStdString();
    EXPECT_EQ(contactNames(contextOf(*again)), sorted({ "Ещё не сохранённый", "Сохранённый" }));
}

// A store an earlier version wrote keeps its agreement in "CloudSync.json" beside it: taken into
// the store once, when it describes the store's rows, whatever the file's layout.
TEST_F(AccountStore, TheStateFileOfAnEarlierVersionIsCarriedIntoTheStore)
{
    const Registered who = registered("artist@example.ru");
    leaveStore(who.id);
    {
        ModelContainer store(librarySchema(), storePath(who.id));
        // The rows come from the same fixture as the state file's data, which is the condition for
        // the file to be taken over.
        CloudWorkspace::decode(workspaceFixture).apply(store.mainContext());
    }
    const nlohmann::json data = nlohmann::json::parse(workspaceFixture.toStdString());
    // Reversed members and an indent of two make the file's bytes differ from the canonical
    // encoding. A digest of the raw bytes would not equal digestOf(workspaceFixture).
    nlohmann::ordered_json state = reordered(nlohmann::json { { "version", 7 }, { "data", data } });
    FileSystem::writeFileAtomically(statePath(who.id), QByteArray::fromStdString(state.dump(2)));
    // The first pass stops at the server, so what the preparation loaded stays to be seen.
    server.script("GET", "/workspace", 500, R"({"error":"Сервер занят"})");

    auto account = signIn(who);

    ASSERT_TRUE(account->container());
    EXPECT_EQ(account->version(), 7);
    EXPECT_EQ(account->baseline(), SyncState::digestOf(workspaceFixture)) << "the canonical form, whatever the file's layout";
    EXPECT_EQ(account->accountFolder(), accountFolder(who.id));
    EXPECT_EQ(account->syncMessage(), "Сервер занят");
    EXPECT_FALSE(account->conflict());
    EXPECT_FALSE(QFileInfo::exists(statePath(who.id))) << "read once";
    // Read through a container of its own, so the agreement must have been written to the store
    // file and not just be held by the account.
    const std::optional<SyncState> carried = storedState(who.id);
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->version, 7);
    EXPECT_EQ(carried->digest, SyncState::digestOf(workspaceFixture));
}

TEST_F(AccountStore, TheUserIdNamesOneFolderInsideAccountsOrNothing)
{
    struct Case {
        QString id;
        bool accepted;
    };
    // Refused are the empty id, the two dot names, both kinds of separator and an embedded NUL.
    // The last two rows mark the other side: leading dots, spaces and Cyrillic are fine as long as
    // the id remains a single folder name.
    const std::vector<Case> cases {
        { "", false },
        { ".", false },
        { "..", false },
        { "../escaped", false },
        { "a/b", false },
        { "a\\b", false },
        { QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false },
        { "..hidden but one name", true },
        { "Пользователь 7", true },
    };
    const QString documents = home.documents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        server.script("POST", "/auth/login", 200, loginReplyWithId(c.id));
        if (c.accepted)
            scriptEmptyWorkspace();
        // Listed anew for every case, because a sign-in that is accepted does create folders.
        const QStringList before = everythingBelow(documents);
        auto account = makeAccount();

        awaitTask(account->authenticate(loginForm()));

        if (c.accepted) {
            ASSERT_TRUE(account->container()) << account->message().toStdString();
            EXPECT_EQ(account->container()->path(), storePath(c.id));
            continue;
        }
        EXPECT_FALSE(account->container());
        EXPECT_EQ(account->message(), "Сервер прислал недопустимый идентификатор аккаунта, папку для него создать нельзя");
        // The login itself succeeded, so the user stays set although no store could be opened.
        EXPECT_TRUE(account->user());
        EXPECT_FALSE(account->preparing());
        EXPECT_EQ(everythingBelow(documents), before) << "nothing was created anywhere";
        // Joined to "Accounts/", the id "../escaped" would land one level up, so the whole home is
        // searched and not just the documents.
        EXPECT_EQ(everythingBelow(home.path()).filter("escaped"), QStringList());
    }
}

TEST_F(AccountStore, TheAccountIsMirroredIntoTheProfileSettings)
{
    Settings& settings = Settings::shared();
    // Both fields hold old values that the reply below does not mention. Emptying them is what
    // shows that a missing value is written too, instead of being skipped.
    settings.setValue("profile.studio", QStringLiteral("Старая студия"));
    settings.setValue("profile.pro", QStringLiteral("BMI"));
    settings.set(ProducerProfileKeys::completedRegistration, false);
    // The producerName inside the profile is a decoy: the setting has to come from the account's
    // name, "Имя".
    server.script("POST", "/auth/login", 200,
                  loginReplyWithId("u-1", QJsonObject { { "legalName", "ИП Иванов" }, { "website", "https://beats.example" },
                                                        { "producerName", "не отсюда" } }));
    scriptEmptyWorkspace();
    auto account = makeAccount();
    QStringList order;
    // Records the keys in the order they change; the name and the email are expected ahead of all
    // others.
    QObject::connect(&settings, &Settings::changed, account.get(), [&order](const QString& key) { order << key; });

    awaitTask(account->authenticate(loginForm()));

    ASSERT_TRUE(account->container()) << account->message().toStdString();
    EXPECT_EQ(settings.value("profile.producerName"), SettingValue(QStringLiteral("Имя")));
    EXPECT_EQ(settings.value("profile.email"), SettingValue(QStringLiteral("artist@example.ru")));
    EXPECT_EQ(settings.value("profile.legalName"), SettingValue(QStringLiteral("ИП Иванов")));
    EXPECT_EQ(settings.value("profile.website"), SettingValue(QStringLiteral("https://beats.example")));
    EXPECT_EQ(settings.value("profile.studio"), SettingValue(QString())) << "a value the server lacks is emptied";
    EXPECT_EQ(settings.value("profile.pro"), SettingValue(QString()));
    EXPECT_EQ(settings.value("profile.ipi"), SettingValue(QString())) << "every field is written";
    EXPECT_TRUE(settings.get(ProducerProfileKeys::completedRegistration));
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.mid(0, 2), (QStringList { "profile.producerName", "profile.email" }));

    // The second login has neither a name nor a profile. The earlier "Имя" must not survive it,
    // while the completed registration must.
    server.script("POST", "/auth/login", 200, loginReplyWithId("u-1", {}, QString()));
    scriptEmptyWorkspace();
    awaitTask(account->authenticate(loginForm()));
    EXPECT_EQ(settings.value("profile.producerName"), SettingValue(QString())) << "an empty name stays empty";
    EXPECT_TRUE(settings.get(ProducerProfileKeys::completedRegistration));
}

TEST_F(AccountStore, WithoutAUserNothingIsPrepared)
{
    auto account = makeAccount();
    QSignalSpy preparing(account.get(), &CloudAccount::preparingChanged);
    // Kept for comparison: the generation changes when a store is opened, and here none is.
    const QUuid generation = account->generation();

    awaitTask(CloudAccountTestProbe::prepare(*account));

    // Once on and once off: even with nothing to do the flag is raised and taken back, so it does
    // not stay set.
    EXPECT_EQ(preparing.count(), 2);
    EXPECT_FALSE(account->preparing());
    EXPECT_EQ(account->generation(), generation);
    EXPECT_FALSE(account->accountFolder());
    EXPECT_FALSE(QFileInfo::exists(QDir(MediaLibraryService::storageRoot()).filePath("Accounts")));
}

TEST_F(AccountStore, APreparationReopensTheSameStoreAndState)
{
    const Registered who = registered("artist@example.ru");
    auto account = signIn(who);
    ASSERT_TRUE(account->container());
    // This contact is synchronised and so becomes part of the agreement; the one added after it
    // stays pending in memory. The two are told apart at the end.
    addContact(contextOf(*account), QStringLiteral("Первый"));
    awaitTask(account->sync());
    contextOf(*account).setAutosaveEnabled(false);
    addContact(contextOf(*account), QStringLiteral("Ещё не сохранён"));
    const qint64 version = account->version();
    const QUuid generation = account->generation();
    // Set by hand, so that finding it cleared later proves the preparation resets it.
    CloudAccountTestProbe::setConflict(*account, true);
    QSignalSpy containers(account.get(), &CloudAccount::containerChanged);
    // The new store's first pass stops at the server, so what was reloaded stays to be seen.
    server.script("GET", "/workspace", 503, R"({"error":"Позже"})");

    awaitTask(CloudAccountTestProbe::prepare(*account));

    // Reopening the same file still counts as a new generation, so work begun on the replaced
    // container can be told from work on the new one.
    EXPECT_NE(account->generation(), generation);
    EXPECT_FALSE(account->conflict());
    EXPECT_EQ(containers.count(), 2) << "emptied at the start, set again";
    EXPECT_EQ(account->version(), version);
    EXPECT_EQ(contactNames(contextOf(*account)), sorted({ "Первый", "Ещё не сохранён" }))
        << "the edit pending in the replaced store was saved first";
    const std::optional<SyncState> stored = storedState(who.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(account->baseline(), stored->digest);
    // The pending edit reached the store, but the failed pass sent nothing, so the server still
    // has the first contact alone.
    EXPECT_EQ(contactNames(serverCopy(who).data), QStringList { "Первый" });
    // The agreement describes what the server holds. If it covered the store's two contacts, the
    // second would look already sent and the next pass would have no reason to upload it.
    EXPECT_EQ(stored->digest, SyncState::digestOf(serverCopy(who).data.encoded())) << "agreed on the server's copy";
}

// Edits of the last second are not autosaved yet when the session ends; the store keeps them.
TEST_F(AccountStore, AnEditJustBeforeSignOutIsInTheAccountsStore)
{
    enum class End { logoutInConflict, logoutWhileTheServerIsTold, sessionRefused };
    struct Case {
        const char* what;
        End end;
    };
    const std::vector<Case> cases {
        { "sign-out while a conflict stops the final pass", End::logoutInConflict },
        { "an edit while the sign-out is sent", End::logoutWhileTheServerIsTold },
        { "the server refuses the session", End::sessionRefused },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("edit%1@example.ru").arg(++n));
        auto account = signIn(who);
        ASSERT_TRUE(account->container());
        ModelContext& context = contextOf(*account);
        context.setAutosaveEnabled(false);

        switch (c.end) {
        case End::logoutInConflict:
            // With a conflict standing, the final pass sends nothing, so the edit can survive only
            // by being saved as the store closes.
            CloudAccountTestProbe::setConflict(*account, true);
            addContact(context, QStringLiteral("Последняя правка"));
            awaitTask(account->logout());
            break;
        case End::logoutWhileTheServerIsTold: {
            // The answer is held back, which leaves time to add a contact after the request has
            // gone out and before the sign-out goes on.
            server.script("POST", "/auth/logout", 200, R"({"ok":true})", 500);
            // Cleared so that the wait below is met by this sign-out's request and no earlier one.
            server.clearRequests();
            auto running = account->logout();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !seen("/auth/logout").empty(); }, 10000));
            addContact(context, QStringLiteral("Последняя правка"));
            // Finishing the sign-out drops the container, so context must not be used past this
            // point.
            awaitTask(std::move(running));
            break;
        }
        case End::sessionRefused:
            addContact(context, QStringLiteral("Последняя правка"));
            // A 401 from "/me" ends the session during a refresh, without any sign-out by the
            // user.
            server.script("GET", "/me", 401, R"({"error":"Требуется вход в аккаунт"})");
            awaitTask(account->refresh());
            break;
        }

        ASSERT_FALSE(account->container());
        // The account has let go of its container, so the file is opened afresh: what is found was
        // really written.
        EXPECT_EQ(contactNames(ModelContainer(librarySchema(), storePath(who.id)).mainContext()),
                  QStringList { "Последняя правка" });
    }
}

// A store that cannot be saved when the session ends is shown as a failed flush is; the session
// still ends.
TEST_F(AccountStore, AStoreThatCannotBeSavedAtSignOutIsReportedLikeAFailedFlush)
{
    const Registered who = registered("artist@example.ru");
    auto account = signIn(who);
    ASSERT_TRUE(account->container());
    ModelContext& context = contextOf(*account);
    context.setAutosaveEnabled(false);
    addContact(context, QStringLiteral("Не сохранится"));
    // The insert is already pending when its table disappears, so the save at the session's end is
    // bound to fail inside SQLite.
    account->container()->database().exec("DROP TABLE \"Contact\"");
    // The account's failed save is expected on the library's signal, the same one a failed flush
    // uses.
    QSignalSpy failed(&PersistentLibrary::shared(), &PersistentLibrary::flushFailed);
    server.script("GET", "/me", 401, R"({"error":"Требуется вход в аккаунт"})");

    awaitTask(account->refresh());

    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().at(0).toString().startsWith("Не удалось сохранить данные")) << failed.first().at(0).toString().toStdString();
    // Store and user are both gone despite the error: a save that fails must not hold the user in
    // a refused session.
    EXPECT_FALSE(account->container());
    EXPECT_FALSE(account->user());
}

// Saving and snapshots of the library reach the store of the signed-in account.
TEST_F(AccountStore, FlushAndBackupActOnTheAccountsStore)
{
    const Registered who = registered("artist@example.ru");
    auto account = signIn(who);
    ASSERT_TRUE(account->container());
    PersistentLibrary& library = PersistentLibrary::shared();
    // The source is asked for the container at each use. It captures the local variable by
    // reference, so it has to be taken back before the test returns.
    library.setAccountContainerSource([&account] { return account->container().get(); });
    ModelContext& context = contextOf(*account);
    context.setAutosaveEnabled(false);
    addContact(context, QStringLiteral("Только в памяти"));

    library.flush();

    EXPECT_FALSE(context.hasChanges());
    // A second container sees only what was committed, which tells a real save from a context that
    // merely dropped its changes.
    EXPECT_EQ(contactNames(ModelContainer(librarySchema(), storePath(who.id)).mainContext()), QStringList { "Только в памяти" });

    const QString snapshot = PersistentLibrary::backupDatabase(QStringLiteral("Проверка"));
    EXPECT_TRUE(QFileInfo(snapshot).fileName().startsWith("Проверка-"));
    EXPECT_EQ(contactNames(ModelContainer(librarySchema(), snapshot).mainContext()), QStringList { "Только в памяти" });
    // The library is shared by all tests; left in place, the source would refer to an account that
    // no longer exists.
    library.setAccountContainerSource({});
}

// The state agreed with the server belongs to the store it was agreed in. A store made anew (the
// old one deleted, or refused as damaged and then deleted) or seeded from an owner's older local
// library must not be measured against it: every row the server holds would look deleted, and the
// first pass would empty the server's copy for every device.
TEST_F(AccountStore, AStoreMadeAnewTakesTheServersCopyInsteadOfEmptyingIt)
{
    enum class Loss { deleted, refusedAsDamagedThenDeleted, deletedAndTheFirstPassFailed };
    struct Case {
        const char* what;
        QString role;
        Loss loss;
    };
    const std::vector<Case> cases {
        { "the store deleted", "user", Loss::deleted },
        { "the store refused as damaged, then deleted", "user", Loss::refusedAsDamagedThenDeleted },
        { "the new store's first pass failed, then a new start", "user", Loss::deletedAndTheFirstPassFailed },
        { "an owner's new store seeded from the older local library", "owner", Loss::deleted },
    };
    // Gives the owner's case older local rows, which are not among the agreed names and must not
    // reach the server at the end.
    openLocalStoreWithWork();
    const QStringList agreed = sorted({ "Первый", "Второй" });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("anew%1@example.ru").arg(++n), c.role);
        {
            auto account = signIn(who);
            ASSERT_TRUE(account->container()) << account->message().toStdString();
            ModelContext& context = contextOf(*account);
            // Fetched before the two contacts are added, so it holds just the rows an owner's
            // store was seeded with; for a member it is empty. Removing them brings every case to
            // the same agreed pair.
            const auto seeded = context.fetch<Contact>();
            addContact(context, QStringLiteral("Первый"));
            addContact(context, QStringLiteral("Второй"));
            for (const auto& contact : seeded)
                context.remove(contact);
            awaitTask(account->sync());
            ASSERT_EQ(contactNames(serverCopy(who).data), agreed);
            // Signing out closes the store, so its files can be deleted or replaced below.
            awaitTask(account->logout());
            ASSERT_FALSE(account->container()) << account->message().toStdString();
        }
        // Read after the sign-out, since its final pass could still have changed the number.
        const qint64 agreedVersion = serverCopy(who).version;

        switch (c.loss) {
        case Loss::deleted:
            removeStoreFiles(storePath(who.id));
            break;
        case Loss::refusedAsDamagedThenDeleted: {
            removeStoreFiles(storePath(who.id));
            // 8192 bytes of "x" do not start with SQLite's header, so the file cannot be opened as
            // a database. The sign-in must refuse it with a message instead of replacing it.
            FileSystem::writeFileAtomically(storePath(who.id), QByteArray(8192, 'x'));
            auto refused = signIn(who);
            ASSERT_FALSE(refused->container());
            EXPECT_FALSE(refused->message().isEmpty());
            removeStoreFiles(storePath(who.id));
            break;
        }
        // Leaves an empty store on disk whose first pass never agreed on anything. The next start
        // finds an existing store, and must still treat its missing rows as not yet fetched rather
        // than deleted.
        case Loss::deletedAndTheFirstPassFailed: {
            removeStoreFiles(storePath(who.id));
            server.script("GET", "/workspace", 503, R"({"error":"Позже"})");
            auto offline = signIn(who);
            ASSERT_TRUE(offline->container());
            EXPECT_EQ(offline->syncMessage(), "Позже");
            break; // the program ends without signing out
        }
        }
        // From here uploads() covers the last sign-in alone.
        server.clearRequests();

        auto account = signIn(who);

        ASSERT_TRUE(account->container()) << account->message().toStdString();
        EXPECT_TRUE(uploads().empty()) << "nothing was sent";
        EXPECT_EQ(contactNames(serverCopy(who).data), agreed);
        // An unchanged number rules out an upload that happened to send the same names.
        EXPECT_EQ(serverCopy(who).version, agreedVersion);
        EXPECT_EQ(contactNames(contextOf(*account)), agreed);
        EXPECT_TRUE(account->syncMessage().startsWith("Синхронизировано")) << account->syncMessage().toStdString();
        EXPECT_EQ(account->version(), agreedVersion);
        // The new store now carries an agreement of its own, so later passes can measure local
        // deletions against it.
        EXPECT_EQ(storedState(who.id)->version, agreedVersion);
        EXPECT_FALSE(account->conflict());
    }
}

// A power cut in the account store's first session can take the log that held its tables: the
// file left is a bare SQLite header. It holds nothing, so it opens as a new store (an owner's
// seeded from the local library, as any first store of an owner), never keeping the user out.
TEST_F(AccountStore, AStoreWhoseTablesNeverReachedTheDiskOpensAsANewOne)
{
    struct Case {
        const char* what;
        QString role;
        QStringList contactsAfter;
    };
    // The member's server already has a workspace, which the new store takes. The owner's has
    // none, so the seeded local rows are sent. "Потерянный" appears in neither result, as its row
    // was lost with the log.
    const std::vector<Case> cases {
        { "a member's store, the workspace on the server", "user", { "С другого устройства" } },
        { "an owner's store, the local library not yet sent", "owner", sorted({ "Ещё не сохранённый", "Сохранённый" }) },
    };
    openLocalStoreWithWork();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("powercut%1@example.ru").arg(++n), c.role);
        if (c.role == QLatin1String("user"))
            putFromAnotherDevice(who, workspaceOf({ "С другого устройства" }));
        // QFile::copy does not create folders, and no sign-in has made this one yet.
        FileSystem::makePath(accountFolder(who.id));
        {
            // The store file as the disk holds it while its first session runs: every record is in the log.
            const QString session = QDir(home.scratch()).filePath(QStringLiteral("session%1.store").arg(n));
            // The container must stay open while its file is copied: closing the last connection
            // moves the log into the main file, and the copy would then contain the tables.
            ModelContainer first(librarySchema(), session);
            addContact(first.mainContext(), QStringLiteral("Потерянный"));
            first.mainContext().save();
            // Only the main file is taken; leaving the "-wal" behind is what the power cut amounts
            // to.
            ASSERT_TRUE(QFile::copy(session, storePath(who.id)));
            SQLite::Database left(storePath(who.id).toStdString(), SQLite::OPEN_READONLY);
            // An empty sqlite_master means a database that opens but has no tables, a different
            // case from the damaged file of 8192 bytes above.
            ASSERT_EQ(left.execAndGet("SELECT count(*) FROM sqlite_master").getInt(), 0) << "a bare header";
        }

        auto account = signIn(who);

        ASSERT_TRUE(account->container()) << account->message().toStdString();
        EXPECT_EQ(account->message(), QString());
        EXPECT_EQ(contactNames(contextOf(*account)), c.contactsAfter);
        EXPECT_EQ(contactNames(serverCopy(who).data), c.contactsAfter);
        EXPECT_FALSE(account->conflict()) << account->syncMessage().toStdString();
        EXPECT_TRUE(account->syncMessage().startsWith("Синхронизировано")) << account->syncMessage().toStdString();
    }
}

// The account's rows are worth as much as the local library's: a save that returned survives a
// power cut there too.
TEST_F(AccountStore, TheAccountsStoreSyncsEachSaveToTheDisk)
{
    auto account = signIn(registered("artist@example.ru"));
    ASSERT_TRUE(account->container()) << account->message().toStdString();
    // SQLite keeps this setting per connection, so it is asked on the account's own one; another
    // connection to the same file would report its own value.
    EXPECT_EQ(account->container()->database().execAndGet("PRAGMA synchronous").getInt(), 2) << "FULL";
}

// An owner's first account store starts as a copy of the local library; when the server holds a
// workspace already, the first pass takes it, and the local rows it replaces stay in a copy.
TEST_F(AccountStore, TheOwnersFirstSyncKeepsTheLocalRowsTheServersCopyReplaces)
{
    const QString fromElsewhere = QStringLiteral("С другого компьютера");
    struct Case {
        const char* what;
        QStringList local;
        std::vector<QStringList> copies;
    };
    // copies lists the contacts expected in each "Conflict-" file. With no local rows nothing is
    // replaced, so no file may appear.
    const std::vector<Case> cases {
        { "local rows the server lacks", { "Локальный 1", "Локальный 2" }, { sorted({ "Локальный 1", "Локальный 2" }) } },
        { "no local rows", {}, {} },
    };
    openLocalStoreWithWork();
    ModelContext& library = local->mainContext();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own set of local contacts. The beat is left alone, so it can
        // be checked as carried over in both.
        for (const auto& contact : library.fetch<Contact>())
            library.remove(contact);
        for (const QString& name : c.local)
            addContact(library, name);
        library.save();
        const Registered who = registered(QStringLiteral("owner%1@example.ru").arg(++n), "owner");
        // Stored before the owner's first sign-in, so the first pass meets a server that already
        // has a workspace.
        putFromAnotherDevice(who, workspaceOf({ fromElsewhere }));
        server.clearRequests();

        auto account = signIn(who);

        ASSERT_TRUE(account->container()) << account->message().toStdString();
        ModelContext& context = contextOf(*account);
        EXPECT_EQ(contactNames(context), QStringList { fromElsewhere });
        EXPECT_EQ(context.fetch<Beat>().size(), 1u) << "records outside the workspace stay as copied";
        // The server's copy wins without an upload; sending the seeded rows would have overwritten
        // the other device's work.
        EXPECT_TRUE(uploads().empty());
        EXPECT_EQ(conflictCopies(accountFolder(who.id)), c.copies);
        const QStringList names = QDir(accountFolder(who.id)).entryList({ "Conflict-*.json" });
        if (c.copies.empty()) {
            EXPECT_EQ(account->syncMessage(), "Синхронизировано");
        } else {
            // Exactly one file is required before its name is used, because the message has to
            // name it for the user.
            ASSERT_EQ(names.size(), 1);
            EXPECT_EQ(account->syncMessage(), "Синхронизировано. Прежняя копия: " + names[0]);
        }
    }
}

// Each window's gate restores the session when it appears. For the account whose store is open
// that is a refresh: the store, its generation and whatever works on them stay.
TEST_F(AccountStore, ARestoreForTheAccountWhoseStoreIsOpenKeepsTheStore)
{
    struct Case {
        const char* what;
        bool anotherAccountInTheKeychain;
    };
    const std::vector<Case> cases { { "the same account", false }, { "another account's session", true } };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Registered who = registered(QStringLiteral("open%1@example.ru").arg(++n));
        // Uses the number already raised for the first account, so both accounts of a case share
        // it and no address repeats between cases.
        const Registered other = registered(QStringLiteral("other%1@example.ru").arg(n));
        auto account = signIn(who);
        ASSERT_TRUE(account->container());
        addContact(contextOf(*account), QStringLiteral("Первый"));
        awaitTask(account->sync());
        const std::shared_ptr<ModelContainer> store = account->container();
        const QUuid generation = account->generation();
        const QByteArray renamed = QJsonDocument(QJsonObject { { "name", "Новое имя" } }).toJson(QJsonDocument::Compact);
        // Renamed straight at the server, so the account can learn the new name only by asking
        // again.
        ASSERT_EQ(server.call("PATCH", "/me", renamed, who.token).status, 200);
        // Swaps the saved session while the first account's store is still open. The restore goes
        // by this token and has to change over to the other account.
        if (c.anotherAccountInTheKeychain)
            keychain.items[APICredential::cloudSession] = other.token;
        QSignalSpy containers(account.get(), &CloudAccount::containerChanged);
        QSignalSpy preparing(account.get(), &CloudAccount::preparingChanged);
        server.clearRequests();

        awaitTask(account->restore());

        ASSERT_TRUE(account->user());
        ASSERT_TRUE(account->container());
        EXPECT_FALSE(account->busy());
        if (c.anotherAccountInTheKeychain) {
            EXPECT_EQ(account->user()->id, other.id);
            EXPECT_EQ(account->container()->path(), storePath(other.id)) << "another account gets its own store";
            EXPECT_NE(account->generation(), generation);
            // The checks below are about a store that was kept, which does not apply after a
            // change of account.
            continue;
        }
        EXPECT_EQ(account->user()->name, "Новое имя") << "the account is taken as the server has it";
        // Compares the pointers, not the paths: reopening the same file would give a different
        // container and fail here.
        EXPECT_EQ(account->container(), store);
        EXPECT_EQ(account->generation(), generation);
        EXPECT_EQ(containers.count(), 0);
        EXPECT_EQ(preparing.count(), 0);
        // The complete list of requests is compared, so a single extra read of the workspace would
        // fail the test.
        EXPECT_EQ(paths(), std::vector<QString> { "GET /me" }) << "no pass, no upload";
    }
}

// Another window appearing while this device's own upload is out: the upload's answer still counts,
// and no conflict is raised with no other device involved.
TEST_F(AccountStore, ARestoreDuringTheDevicesOwnUploadRaisesNoConflict)
{
    const Registered who = registered("artist@example.ru");
    auto account = signIn(who);
    ASSERT_TRUE(account->container());
    addContact(contextOf(*account), QStringLiteral("Первый"));
    server.clearRequests();
    // The answer is held back so that the restore can run while the upload is still out.
    server.script("PUT", "/workspace", 200, R"({"version":1})", 800);

    // Kept as a running task and awaited last; awaiting it here would finish the upload before the
    // restore begins.
    auto pass = account->sync();
    // Waits up to ten seconds for the server to see the upload, so the restore surely starts in
    // the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !uploads().empty(); }, 10000));
    awaitTask(account->restore());
    awaitTask(std::move(pass));

    EXPECT_FALSE(account->conflict());
    EXPECT_TRUE(syncedAtTime.match(account->syncMessage()).hasMatch()) << account->syncMessage().toStdString();
    // The number comes from the upload's answer. Had the restore made the pass drop that answer,
    // the account would not have moved on to version 1.
    EXPECT_EQ(account->version(), 1);
    EXPECT_EQ(storedState(who.id)->version, 1);
    // The agreement must match what the store holds now, so the next pass finds nothing left to
    // send.
    EXPECT_EQ(account->baseline(), SyncState::digestOf(CloudWorkspace::capture(contextOf(*account)).encoded()));
}
