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

void WorkspaceSync::loadState(const QString& path)
{
    stateURL_ = QUrl::fromLocalFile(path);
    if (const std::optional<WorkspaceReply> state = SyncStateFile::read(path)) {
        version_ = state->version;
        baseline_ = state->data.encoded();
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
        CloudWorkspace empty;
        empty.schemaVersion = CloudWorkspace::currentSchemaVersion;
        baseline_ = empty.encoded();
    }

    if (localBytes != *baseline_) {
        if (server.version != version_) {
            setConflict(true);
            setSyncMessage(QStringLiteral("Есть изменения на другом устройстве. Локальная копия сохранена."));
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
        saveState(local);
        setSyncMessage(syncedNow());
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
    reply.data.apply(context);
    version_ = reply.version;
    try {
        saveState(reply.data);
    } catch (const FileError&) {
        // The store holds the server's copy now. Were the baseline left behind, the next pass could
        // take the first-synchronisation branch again and overwrite edits made in between.
        baseline_ = reply.data.encoded();
        throw;
    }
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
    if (!stateURL_)
        throw FileError(QStringLiteral("Не удалось сохранить локальную копию: папка аккаунта неизвестна"));
    const QString folder = QFileInfo(stateURL_->toLocalFile()).absolutePath();
    const QString name = freeConflictName(folder);
    FileSystem::writeFileAtomically(QDir(folder).filePath(name), workspace);
    return name;
}

void WorkspaceSync::saveState(const CloudWorkspace& workspace)
{
    if (!stateURL_)
        return;
    const QByteArray canonical = workspace.encoded();
    SyncStateFile::write(stateURL_->toLocalFile(), version_, workspace);
    baseline_ = canonical;
}

QCoro::Task<> WorkspaceSync::resolveUsingServer()
{
    if (syncing_ || !account_.container() || !stateURL_)
        co_return;
    syncing_ = true;
    const std::shared_ptr<ModelContainer> container = account_.container();
    const QUuid generation = account_.generation();
    QString failure;
    try {
        ModelContext& context = container->mainContext();
        const QString copyName = writeConflictCopy(CloudWorkspace::capture(context).encoded());

        const WorkspaceReply server = co_await account_.request<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
        if (account_.generation() != generation) {
            syncing_ = false;
            co_return;
        }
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
