#include "services/Cloud/WorkspaceSync.h"

#include "platform/FileSystem.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/CloudWorkspace.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>


namespace zd {

namespace {

// "Conflict-<seconds>.json", or with "-2", "-3", ... when that name is taken: a copy never
// replaces an earlier one, which may be the only one left of a workspace.
QString freeConflictName(const QString& folder)
{
    const QString stem = QStringLiteral("Conflict-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString name = stem + QStringLiteral(".json");
    for (int n = 2; FileSystem::itemExists(QDir(folder).filePath(name)); ++n)
        name = stem + QStringLiteral("-%1.json").arg(n);
    return name;
}

// What a first sync agrees on before it sends a workspace to a server that holds none: no
// contacts, no tasks, no credits list.
QByteArray nothingAgreed()
{
    CloudWorkspace empty;
    empty.schemaVersion = CloudWorkspace::currentSchemaVersion;
    return empty.encoded();
}

} // namespace

WorkspaceSync::WorkspaceSync(CloudAccount& account, QObject* parent)
    : QObject(parent)
    , account_(account)
{
}

void WorkspaceSync::reset()
{
    baseline_.reset();
    version_ = 0;
    setConflict(false);
}

void WorkspaceSync::loadState(ModelContainer& container, const QString& folder, const QString& userId)
{
    folder_ = folder;
    userId_ = userId;
    ModelContext& context = container.mainContext();
    const QString stateFile = QDir(folder).filePath(QStringLiteral("CloudSync.json"));
    std::optional<SyncState> state = SyncState::read(context);
    if (!state)
        state = carryOverStateFile(context, stateFile);
    else
        discardStateFile(stateFile);
    // A store agreed with another account was copied here from that account's folder: what it
    // agreed on is the other account's copy. Without an agreement the first pass takes this
    // account's copy and keeps the store's rows in a "Conflict-" copy; nothing of them is sent.
    if (state && !state->holdsFor(userId))
        state.reset();
    if (state) {
        version_ = state->version;
        baseline_ = std::move(state->baseline);
    }
}

std::optional<SyncState> WorkspaceSync::carryOverStateFile(ModelContext& context, const QString& path)
{
    std::optional<SyncState> state;
    try {
        if (const std::optional<WorkspaceReply> file = SyncStateFile::read(path))
            state = agreement(file->version, file->data.encoded());
    } catch (const Error&) {
        // Empty, cut short, other JSON or unreadable: no agreement, and no reason to keep the user
        // out of the account.
    }
    // Only an agreement on exactly these rows is this store's. Beside a store that lost its rows,
    // or one put back from an older copy, it would read every difference as the user's edit and
    // send it; without it the first pass takes the server's copy and keeps the local rows in a
    // "Conflict-" copy.
    if (state && state->baseline != CloudWorkspace::capture(context).encoded())
        state.reset();
    if (!state) {
        discardStateFile(path);
        return state;
    }
    state->stage(context);
    try {
        context.save();
    } catch (const StoreError&) {
        // The agreement holds for this session; the file stays, to be carried over next time.
        return state;
    }
    discardStateFile(path);
    return state;
}

void WorkspaceSync::discardStateFile(const QString& path)
{
    try {
        SyncStateFile::discard(path);
    } catch (const FileError&) {
        // Nothing reads it once the store holds an agreement, and without one it is judged again
        // against the store at every opening.
    }
}

void WorkspaceSync::setSyncMessage(const QString& message)
{
    syncMessage_ = message;
    Q_EMIT syncMessageChanged();
}

void WorkspaceSync::setConflict(bool conflict)
{
    conflict_ = conflict;
    if (!conflict)
        serverWentBack_ = false;
    Q_EMIT conflictChanged();
}

QString WorkspaceSync::syncedNow() const
{
    return QStringLiteral("Синхронизировано · ") + QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
}

QCoro::Task<> WorkspaceSync::sync()
{
    if (syncing_ || conflict_ || !account_.container())
        co_return;
    // Held for the whole pass: the context must outlive a preparation that replaces the container.
    std::shared_ptr<ModelContainer> container = account_.container();
    syncing_ = true;
    const QUuid generation = account_.generation();
    QString failure;
    std::optional<qint64> status;
    try {
        co_await runPass(std::move(container), generation);
        co_return;
    } catch (const CloudError& error) {
        failure = describe(error);
        status = error.status();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // A failure that arrives after another store was prepared (or after sign-out) is that old
    // store's: it must not raise a conflict on, or refresh away, the session that followed.
    if (account_.generation() != generation) {
        syncing_ = false;
        co_return;
    }
    setSyncMessage(failure);
    if (status == 409)
        setConflict(true);
    if (status == 401 || status == 403)
        co_await account_.refresh();
    syncing_ = false;
}

QCoro::Task<> WorkspaceSync::runPass(std::shared_ptr<ModelContainer> container, QUuid generation)
{
    ModelContext& context = container->mainContext();
    context.save();
    const CloudWorkspace local = CloudWorkspace::capture(context);
    const QByteArray localBytes = local.encoded();

    const WorkspaceReply server = co_await account_.request<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
    if (account_.generation() != generation) {
        syncing_ = false;
        co_return;
    }

    if (!baseline_ || baseline_->isEmpty()) {
        if (server.version != 0 || local.isEmpty()) {
            const std::optional<QString> copy = keepRowsTheServerCopyReplaces(context, server.data);
            takeServerCopy(context, server);
            setSyncMessage(copy ? QStringLiteral("Синхронизировано. Прежняя копия: ") + *copy
                                : QStringLiteral("Синхронизировано"));
            syncing_ = false;
            co_return;
        }
        // Nothing agreed yet and nothing on the server: everything local counts as a change.
        version_ = 0;
        baseline_ = nothingAgreed();
    }

    if (localBytes != *baseline_) {
        if (server.data == local) {
            adoptServerCopy(context, local, server.version);
            syncing_ = false;
            co_return;
        }
        // A deletion is an edit like any other and is sent: a store that lost its rows (a 0-byte
        // or empty file, an older copy put back) carries its own agreement, or none, and never
        // reaches this point with the rows it lost counted as deleted. It goes only over the copy
        // agreed on: sent over another of the same number (a server reset or restored, then
        // brought back to that number by another device) it would replace rows never seen here.
        if (!serverHoldsTheAgreedCopy(server)) {
            raiseConflict(server.version);
            syncing_ = false;
            co_return;
        }
        const QByteArray body = WorkspaceReply { server.version, local, std::nullopt }.body();
        const VersionReply sent = co_await account_.request<VersionReply>(QStringLiteral("/workspace"), QStringLiteral("PUT"), body);
        if (account_.generation() != generation) {
            syncing_ = false;
            co_return;
        }
        version_ = sent.version;
        saveState(context, local);
        setSyncMessage(syncedNow());
        syncing_ = false;
        co_return;
    }

    // A server copy older than the agreed one (a reset or restored server) is not newer work to
    // take: replacing this store with it would lose what both sides had agreed on.
    if (server.version < version_) {
        if (server.data == local)
            adoptServerCopy(context, local, server.version);
        else
            raiseConflict(server.version);
        syncing_ = false;
        co_return;
    }
    // The local workspace encodes to the baseline here, so a server document equal to it does too;
    // only a different one needs encoding, which on a large workspace costs as much as the capture.
    const auto serverAtBaseline = [&] { return server.data == local || server.data.encoded() == *baseline_; };
    if (server.version != version_ || !serverAtBaseline()) {
        // An edit made while the request was out is the user's newest work: leave it for the next pass.
        if (CloudWorkspace::capture(context).encoded() != localBytes) {
            syncing_ = false;
            co_return;
        }
        takeServerCopy(context, server);
    }
    setSyncMessage(syncedNow());
    syncing_ = false;
}

void WorkspaceSync::takeServerCopy(ModelContext& context, const WorkspaceReply& reply)
{
    QByteArray canonical = reply.data.encoded();
    reply.data.apply(context, [&] { agreement(reply.version, canonical).stage(context); });
    version_ = reply.version;
    baseline_ = std::move(canonical);
}

void WorkspaceSync::adoptServerCopy(ModelContext& context, const CloudWorkspace& local, qint64 serverVersion)
{
    version_ = serverVersion;
    saveState(context, local);
    setSyncMessage(syncedNow());
}

bool WorkspaceSync::serverHoldsTheAgreedCopy(const WorkspaceReply& server) const
{
    if (server.version != version_)
        return false;
    // A server that holds nothing answers with an empty credits list, which the first sync's
    // agreement on nothing does not have.
    if (server.data.isEmpty() && *baseline_ == nothingAgreed())
        return true;
    // Encoded only on the way to an upload, which encodes the whole workspace anyway.
    return server.data.encoded() == *baseline_;
}

void WorkspaceSync::raiseConflict(qint64 serverVersion)
{
    // Going back is no other device's work: the server lost what was agreed (a reset, a restore
    // from its backup), and the user should not look for the device that did it.
    serverWentBack_ = serverVersion < version_;
    setConflict(true);
    setSyncMessage(serverWentBack_
                       ? QStringLiteral("Данные в аккаунте старее последней синхронизации. Локальная копия сохранена.")
                       : QStringLiteral("Есть изменения на другом устройстве. Локальная копия сохранена."));
}

std::optional<QString> WorkspaceSync::keepRowsTheServerCopyReplaces(ModelContext& context, const CloudWorkspace& server)
{
    // Read now, not before the request: an edit made while it was out is replaced as well.
    const CloudWorkspace current = CloudWorkspace::capture(context);
    if (current.isEmpty())
        return std::nullopt;
    const QByteArray bytes = current.encoded();
    if (bytes == server.encoded())
        return std::nullopt;
    return writeConflictCopy(bytes);
}

QString WorkspaceSync::writeConflictCopy(const QByteArray& workspace)
{
    if (!folder_)
        throw FileError(QStringLiteral("Не удалось сохранить локальную копию: папка аккаунта неизвестна"));
    const QString name = freeConflictName(*folder_);
    FileSystem::writeFileAtomically(QDir(*folder_).filePath(name), workspace);
    return name;
}

SyncState WorkspaceSync::agreement(qint64 version, QByteArray canonical) const
{
    return SyncState { version, std::move(canonical), userId_ };
}

void WorkspaceSync::rewriteConflictCopy(const QString& name, const QByteArray& workspace)
{
    FileSystem::writeFileAtomically(QDir(*folder_).filePath(name), workspace);
}

void WorkspaceSync::saveState(ModelContext& context, const CloudWorkspace& workspace)
{
    QByteArray canonical = workspace.encoded();
    agreement(version_, canonical).stage(context);
    context.save();
    baseline_ = std::move(canonical);
}

QCoro::Task<> WorkspaceSync::resolveUsingServer()
{
    if (syncing_ || !account_.container() || !folder_)
        co_return;
    syncing_ = true;
    const std::shared_ptr<ModelContainer> container = account_.container();
    const QUuid generation = account_.generation();
    QString failure;
    try {
        ModelContext& context = container->mainContext();
        // Written before the request, so that a server that cannot be reached leaves the copy the
        // user asked for all the same.
        const QByteArray atStart = CloudWorkspace::capture(context).encoded();
        const QString copyName = writeConflictCopy(atStart);

        const WorkspaceReply server = co_await account_.request<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
        if (account_.generation() != generation) {
            syncing_ = false;
            co_return;
        }
        // The user may have gone on working while the request was out: the copy holds what the
        // server's copy replaces now, nothing between the two can change it.
        const QByteArray replaced = CloudWorkspace::capture(context).encoded();
        if (replaced != atStart)
            rewriteConflictCopy(copyName, replaced);
        takeServerCopy(context, server);
        setConflict(false);
        setSyncMessage(QStringLiteral("Обновлено. Прежняя копия: ") + copyName);
        syncing_ = false;
        co_return;
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (account_.generation() == generation)
        setSyncMessage(failure);
    syncing_ = false;
}

} // namespace zd
