#include "services/Cloud/WorkspaceSync.h"

#include "platform/FileSystem.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/WorkspaceCapture.h"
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
        syncing_ = false;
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
    // Reading and encoding a workspace that was too large to send, and has not changed since,
    // would only find it too large again.
    if (tooLarge_ && tooLarge_->generation == generation && tooLarge_->revision == CloudWorkspace::revision(context))
        throw tooLargeToSend();
    const std::function<bool()> wanted = stillWanted(generation);
    // So many contacts that they cannot fit however short: told without reading them, also at
    // every start, where the first pass is waited for. Only a first agreement taking the server's
    // copy in their place goes on; any other pass would send them.
    if (WorkspaceReply::bodySize(version_, WorkspaceCapture::leastBytes(context)) > WorkspaceReply::maxBodyBytes) {
        if (baseline_ && !baseline_->isEmpty())
            refuseAsTooLarge(context, generation);
        auto getting = account_.requestReadAside<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
        const HeldAside<WorkspaceReply> server(std::make_shared<const WorkspaceReply>(co_await getting));
        if (wanted() && server->version == 0)
            refuseAsTooLarge(context, generation);
        if (wanted()) {
            auto taking = takeFirstAgreement(context, server.shared(), std::nullopt, wanted);
            co_await taking;
        }
        co_return;
    }
    auto reading = WorkspaceCapture::read(context, wanted);
    std::optional<LocalWorkspace> captured = co_await reading;
    if (!captured)
        co_return;
    const LocalWorkspace& local = *captured;
    const CloudWorkspace& localData = *local.workspace;

    auto getting = account_.requestReadAside<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
    const HeldAside<WorkspaceReply> server(std::make_shared<const WorkspaceReply>(co_await getting));
    if (!wanted())
        co_return;

    if (!baseline_ || baseline_->isEmpty()) {
        if (server->version != 0 || localData.isEmpty()) {
            auto taking = takeFirstAgreement(context, server.shared(), std::move(captured), wanted);
            co_await taking;
            co_return;
        }
        // Nothing agreed yet and nothing on the server: everything local counts as a change.
        version_ = 0;
        baseline_ = nothingAgreed();
    }

    // Compared on the file-work threads: tens of thousands of contacts field by field.
    auto comparing = WorkspaceCapture::same(documentOf(server.shared()), local.workspace);
    const bool serverHoldsLocal = co_await comparing;
    if (!wanted())
        co_return;
    if (local.bytes != *baseline_) {
        if (serverHoldsLocal) {
            adoptServerCopy(context, local.bytes, server->version);
            co_return;
        }
        // A deletion is an edit like any other and is sent: a store that lost its rows (a 0-byte
        // or empty file, an older copy put back) carries its own agreement, or none, and never
        // reaches this point with the rows it lost counted as deleted. It goes only over the copy
        // agreed on: sent over another of the same number (a server reset or restored, then
        // brought back to that number by another device) it would replace rows never seen here.
        auto checking = serverHoldsTheAgreedCopy(server.shared());
        const bool agreedCopy = co_await checking;
        if (!wanted())
            co_return;
        if (!agreedCopy) {
            raiseConflict(server->version);
            co_return;
        }
        if (WorkspaceReply::bodySize(server->version, local.bytes.size()) > WorkspaceReply::maxBodyBytes)
            refuseAsTooLarge(context, generation);
        auto building = WorkspaceCapture::body(server->version, local.bytes);
        const QByteArray body = co_await building;
        const VersionReply sent = co_await account_.request<VersionReply>(QStringLiteral("/workspace"), QStringLiteral("PUT"), body);
        if (!wanted())
            co_return;
        version_ = sent.version;
        saveState(context, local.bytes);
        setSyncMessage(syncedNow());
        co_return;
    }

    // A server copy older than the agreed one (a reset or restored server) is not newer work to
    // take: replacing this store with it would lose what both sides had agreed on.
    if (server->version < version_) {
        if (serverHoldsLocal)
            adoptServerCopy(context, local.bytes, server->version);
        else
            raiseConflict(server->version);
        co_return;
    }
    // The local workspace encodes to the baseline here, so a server document equal to it does too;
    // only a different one needs encoding.
    if (server->version != version_ || !serverHoldsLocal) {
        auto encoding = WorkspaceCapture::encode(documentOf(server.shared()));
        QByteArray serverBytes = co_await encoding;
        if (!wanted())
            co_return;
        if (server->version != version_ || serverBytes != *baseline_) {
            // An edit made while the request was out is the user's newest work: leave it for the
            // next pass. Nothing runs between this look and the replacement.
            if (CloudWorkspace::revision(context) != local.revision)
                co_return;
            takeServerCopy(context, *server, std::move(serverBytes));
        }
    }
    setSyncMessage(syncedNow());
}

std::function<bool()> WorkspaceSync::stillWanted(QUuid generation) const
{
    return [&account = account_, generation] { return account.generation() == generation; };
}

std::shared_ptr<const CloudWorkspace> WorkspaceSync::documentOf(const std::shared_ptr<const WorkspaceReply>& reply)
{
    return { reply, &reply->data };
}

CloudError WorkspaceSync::tooLargeToSend()
{
    return CloudError(413, QStringLiteral("Контакты, задачи и кредиты занимают больше 48 МБ: синхронизация невозможна"));
}

void WorkspaceSync::refuseAsTooLarge(ModelContext& context, QUuid generation)
{
    tooLarge_ = TooLarge { generation, CloudWorkspace::revision(context) };
    throw tooLargeToSend();
}

QCoro::Task<> WorkspaceSync::takeFirstAgreement(ModelContext& context, std::shared_ptr<const WorkspaceReply> server,
                                                std::optional<LocalWorkspace> current, std::function<bool()> wanted)
{
    std::optional<QString> copy;
    auto taking = keepAndTakeServerCopy(context, std::move(server), std::move(current), copy, QByteArray(), wanted);
    if (co_await taking)
        setSyncMessage(copy ? QStringLiteral("Синхронизировано. Прежняя копия: ") + *copy : QStringLiteral("Синхронизировано"));
}

QCoro::Task<bool> WorkspaceSync::keepAndTakeServerCopy(ModelContext& context, std::shared_ptr<const WorkspaceReply> server,
                                                       std::optional<LocalWorkspace> current, std::optional<QString>& copy,
                                                       QByteArray written, std::function<bool()> wanted)
{
    auto encoding = WorkspaceCapture::encode(documentOf(server));
    QByteArray serverBytes = co_await encoding;
    if (!wanted())
        co_return false;
    for (int attempt = 0;; ++attempt) {
        // The last attempt reads, encodes and writes at once: someone editing all the time makes
        // the window wait once, never the replacement fail.
        const bool atOnce = attempt >= WorkspaceCapture::readsOverTurns;
        if (!current || CloudWorkspace::revision(context) != current->revision) {
            current.reset();
            if (atOnce) {
                current = LocalWorkspace::captureNow(context);
            } else {
                auto reading = WorkspaceCapture::read(context, wanted);
                current = co_await reading;
                if (!current)
                    co_return false;
            }
        }
        // The first agreement keeps the rows only when the server's copy would lose some; a
        // resolution's copy always holds what is replaced.
        const bool keep = copy || (!current->workspace->isEmpty() && current->bytes != serverBytes);
        if (keep && current->bytes != written) {
            if (!copy)
                copy = newConflictCopyName();
            const QString path = QDir(*folder_).filePath(*copy);
            if (atOnce) {
                FileSystem::writeFileAtomically(path, current->bytes);
            } else {
                auto writing = WorkspaceCapture::write(path, current->bytes);
                co_await writing;
                if (!wanted())
                    co_return false;
            }
            written = current->bytes;
        }
        // An edit made while the copy was written would be lost without a copy: read it again.
        if (CloudWorkspace::revision(context) != current->revision)
            continue;
        takeServerCopy(context, *server, std::move(serverBytes));
        co_return true;
    }
}

void WorkspaceSync::takeServerCopy(ModelContext& context, const WorkspaceReply& reply, QByteArray canonical)
{
    reply.data.apply(context, [&] { agreement(reply.version, canonical).stage(context); });
    version_ = reply.version;
    baseline_ = std::move(canonical);
}

void WorkspaceSync::adoptServerCopy(ModelContext& context, const QByteArray& local, qint64 serverVersion)
{
    version_ = serverVersion;
    saveState(context, local);
    setSyncMessage(syncedNow());
}

QCoro::Task<bool> WorkspaceSync::serverHoldsTheAgreedCopy(std::shared_ptr<const WorkspaceReply> server) const
{
    if (server->version != version_)
        co_return false;
    // A server that holds nothing answers with an empty credits list, which the first sync's
    // agreement on nothing does not have.
    if (server->data.isEmpty() && *baseline_ == nothingAgreed())
        co_return true;
    auto encoding = WorkspaceCapture::encode(documentOf(server));
    co_return co_await encoding == *baseline_;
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

QString WorkspaceSync::newConflictCopyName() const
{
    if (!folder_)
        throw FileError(QStringLiteral("Не удалось сохранить локальную копию: папка аккаунта неизвестна"));
    return freeConflictName(*folder_);
}

SyncState WorkspaceSync::agreement(qint64 version, QByteArray canonical) const
{
    return SyncState { version, std::move(canonical), userId_ };
}

void WorkspaceSync::saveState(ModelContext& context, const QByteArray& canonical)
{
    agreement(version_, canonical).stage(context);
    context.save();
    baseline_ = canonical;
}

QCoro::Task<> WorkspaceSync::resolveUsingServer()
{
    if (syncing_ || !account_.container() || !folder_)
        co_return;
    syncing_ = true;
    const std::shared_ptr<ModelContainer> container = account_.container();
    const QUuid generation = account_.generation();
    const std::function<bool()> wanted = stillWanted(generation);
    QString failure;
    try {
        ModelContext& context = container->mainContext();
        // Written before the request, so that a server that cannot be reached leaves the copy the
        // user asked for all the same.
        std::optional<QString> copy = newConflictCopyName();
        auto reading = WorkspaceCapture::read(context, wanted);
        std::optional<LocalWorkspace> atStart = co_await reading;
        if (!atStart) {
            syncing_ = false;
            co_return;
        }
        QByteArray written = atStart->bytes;
        auto writing = WorkspaceCapture::write(QDir(*folder_).filePath(*copy), written);
        co_await writing;

        auto getting = account_.requestReadAside<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
        const HeldAside<WorkspaceReply> server(std::make_shared<const WorkspaceReply>(co_await getting));
        // The user may have gone on working while the request was out: the copy holds what the
        // server's copy replaces then.
        if (wanted()) {
            auto taking = keepAndTakeServerCopy(context, server.shared(), std::move(atStart), copy, std::move(written), wanted);
            if (co_await taking) {
                setConflict(false);
                setSyncMessage(QStringLiteral("Обновлено. Прежняя копия: ") + *copy);
            }
        }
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
