#pragma once

// Accounts on the stand-in server with their own stores in the test's home, and what another
// device of the same account would do to the server's copy.

#include "cloud_support.h"

#include "models/Models.h"
#include "platform/FileSystem.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/SyncState.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace zd::test {

inline const QString accountPassword = QStringLiteral("пароль-123456");

// What a pass that sent, took or had nothing to do shows.
inline const QRegularExpression syncedAtTime(QStringLiteral("^Синхронизировано · \\d{2}:\\d{2}$"));

inline std::shared_ptr<Contact> addContact(ModelContext& context, const QString& name)
{
    auto contact = Contact::create(name, ContactKind::Artist, QString(), QStringLiteral("Trap"), LeadStatus::New);
    context.insert(contact);
    return contact;
}

inline QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

inline QStringList contactNames(ModelContext& context)
{
    QStringList names;
    for (const auto& contact : context.fetch<Contact>())
        names << contact->name();
    return sorted(names);
}

inline QStringList contactNames(const CloudWorkspace& workspace)
{
    QStringList names;
    for (const CloudLead& lead : workspace.contacts)
        names << lead.name;
    return sorted(names);
}

// The workspace another device holds: one contact for each name, nothing else.
inline CloudWorkspace workspaceOf(const QStringList& names)
{
    CloudWorkspace workspace;
    for (const QString& name : names) {
        CloudLead lead;
        lead.id = uuidText(QUuid::createUuid());
        lead.name = name;
        lead.kindRaw = QStringLiteral("artist");
        lead.statusRaw = QStringLiteral("New");
        lead.contactChannelsJSON = QStringLiteral("[]");
        lead.createdAt = 1700000000000;
        workspace.contacts.push_back(lead);
    }
    wire::sortById(workspace.contacts);
    workspace.credits.emplace();
    workspace.schemaVersion = CloudWorkspace::currentSchemaVersion;
    return workspace;
}

class AccountStoreTest : public CloudTest {
protected:
    using CloudTest::CloudTest;

    struct Registered {
        QString id;
        QString email;
        QString token;
    };

    // A new account on the server; a role other than "user" is given by the server's test hook.
    Registered registered(const QString& email, const QString& role = QStringLiteral("user"))
    {
        const QJsonObject reply = registerAccount(server, email, accountPassword);
        if (role != QLatin1String("user")) {
            const QJsonObject change { { "email", email }, { "role", role } };
            if (server.call("POST", "/__test/account", QJsonDocument(change).toJson(QJsonDocument::Compact)).status != 200)
                throw std::runtime_error("role not set");
        }
        return { reply.value("user").toObject().value("id").toString(), email, reply.value("token").toString() };
    }

    // Signs in through the account, which opens the account's store and runs the first pass.
    std::unique_ptr<CloudAccount> signIn(const Registered& who)
    {
        auto account = makeAccount();
        CloudAccount::SignInForm form;
        form.email = who.email;
        form.password = accountPassword;
        awaitTask(account->authenticate(form));
        return account;
    }

    static QString accountFolder(const QString& id)
    {
        return QDir(MediaLibraryService::storageRoot()).filePath(QStringLiteral("Accounts/") + id);
    }
    static QString storePath(const QString& id) { return QDir(accountFolder(id)).filePath(QStringLiteral("Library.store")); }
    static QString statePath(const QString& id) { return QDir(accountFolder(id)).filePath(QStringLiteral("CloudSync.json")); }

    static ModelContext& contextOf(CloudAccount& account) { return account.container()->mainContext(); }

    // The agreement the account's store holds, read from the file as the next start would.
    static std::optional<SyncState> storedState(const QString& id)
    {
        ModelContainer store(librarySchema(), storePath(id));
        return SyncState::read(store.mainContext());
    }

    // The store as the user loses it: the file and the companions SQLite keeps beside it.
    static void removeStoreFiles(const QString& store)
    {
        for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(store + suffix);
        ASSERT_FALSE(QFileInfo::exists(store));
    }

    // The server's copy as a device of the account reads it.
    WorkspaceReply serverCopy(const Registered& who)
    {
        const auto reply = server.call("GET", "/workspace", {}, who.token);
        if (reply.status != 200)
            throw std::runtime_error("workspace not readable: " + std::to_string(reply.status) + ' ' + reply.body.toStdString());
        return WorkspaceReply::decode(reply.body);
    }

    // Another device of the account stores its workspace; returns the server's new version.
    qint64 putFromAnotherDevice(const Registered& who, const CloudWorkspace& workspace)
    {
        const WorkspaceReply current = serverCopy(who);
        const auto reply = server.call("PUT", "/workspace", WorkspaceReply { current.version, workspace, std::nullopt }.body(),
                                       who.token);
        if (reply.status != 200)
            throw std::runtime_error("workspace not stored: " + reply.body.toStdString());
        return reply.json().object().value("version").toInteger();
    }

    // What a reset (none: nothing stored) or a restore from the server's backup leaves of the
    // account's copy, written into the server's database as the restore writes it: the copy with
    // its number and its name as they were then.
    void putBackOnServer(const Registered& who, const std::optional<WorkspaceReply>& copy)
    {
        SQLite::Database db(QDir(server.dataDir()).filePath(QStringLiteral("zadudozere-server.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.setBusyTimeout(10000);
        if (!copy) {
            SQLite::Statement reset(db, "DELETE FROM workspaces WHERE user_id = ?");
            reset.bind(1, who.id.toStdString());
            reset.exec();
            return;
        }
        SQLite::Statement restore(db, "INSERT OR REPLACE INTO workspaces (user_id, version, data, updated_at, revision) "
                                      "VALUES (?, ?, ?, ?, ?)");
        restore.bind(1, who.id.toStdString());
        restore.bind(2, static_cast<int64_t>(copy->version));
        restore.bind(3, copy->data.encoded().toStdString());
        restore.bind(4, 1700000000000.0);
        if (copy->revision)
            restore.bind(5, copy->revision->toStdString());
        else
            restore.bind(5);
        restore.exec();
    }

    // The contacts of every "Conflict-" copy in an account's folder, one list per copy, in the
    // order of their names.
    static std::vector<QStringList> conflictCopies(const QString& folder)
    {
        std::vector<QStringList> out;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({ "Conflict-*.json" }, QDir::Files, QDir::Name))
            out.push_back(contactNames(CloudWorkspace::decode(FileSystem::readFile(dir.filePath(name)))));
        return out;
    }

    std::vector<QJsonObject> uploads()
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& entry : seen("/workspace"))
            if (entry.value("method").toString() == QLatin1String("PUT"))
                out.push_back(entry);
        return out;
    }
};

} // namespace zd::test
