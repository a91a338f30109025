#include "services/Cloud/WorkspaceSync.h"

#include "platform/FileSystem.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/ConflictCopy.h"
#include "services/Cloud/WorkspaceCapture.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>
#include <QUrl>


namespace zd {

namespace {

// What a first sync agrees on before it sends a workspace to a server that holds none: no
// contacts, no tasks, no credits list.
const QByteArray& nothingAgreed()
{
    static const QByteArray digest = [] {
        CloudWorkspace empty;
        empty.schemaVersion = CloudWorkspace::currentSchemaVersion;
        return SyncState::digestOf(empty.encoded());
    }();
    return digest;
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
    revision_.clear();
    strangersRows_ = false;
    setConflict(false);
    setFailed(false);
    setKeptCopy(QString());
}

void WorkspaceSync::setKeptCopy(const QString& note)
{
    if (keptCopy_ == note)
        return;
    keptCopy_ = note;
    Q_EMIT outcomeChanged();
}

void WorkspaceSync::forgetKeptCopy()
{
    if (keptCopy_.isEmpty())
        return;
    setKeptCopy(QString());
    const std::shared_ptr<ModelContainer> container = account_.container();
    if (!container)
        return;
    ModelContext& context = container->mainContext();
    KeptCopyNote::stage(context, QString());
    try {
        context.save();
    } catch (const StoreError&) {
        // The value stays staged: the next save writes it, and a store that cannot be saved is
        // the flush's alert to tell.
    }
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
    if (state && !state->holdsFor(userId)) {
        strangersRows_ = true;
        state.reset();
    }
    if (state)
        agreeOn(*state);
    // Another account's note names copies in that account's folder; the first agreement made
    // here replaces it, whether or not it keeps a copy.
    if (!strangersRows_)
        setKeptCopy(KeptCopyNote::read(context));
}

std::optional<SyncState> WorkspaceSync::carryOverStateFile(ModelContext& context, const QString& path)
{
    std::optional<SyncState> state;
    try {
        if (const std::optional<WorkspaceReply> file = SyncStateFile::read(path))
            state = agreement(file->version, SyncState::digestOf(file->data.encoded()), QString());
    } catch (const Error&) {
        // Empty, cut short, other JSON or unreadable: no agreement, and no reason to keep the user
        // out of the account.
    }
    // Only an agreement on exactly these rows is this store's. Beside a store that lost its rows,
    // or one put back from an older copy, it would read every difference as the user's edit and
    // send it; without it the first pass takes the server's copy and keeps the local rows in a
    // "Conflict-" copy.
    if (state && state->digest != SyncState::digestOf(CloudWorkspace::capture(context).encoded()))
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
    setFailed(false);
}

void WorkspaceSync::setFailure(const QString& message)
{
    syncMessage_ = message;
    Q_EMIT syncMessageChanged();
    setFailed(true);
}

void WorkspaceSync::setFailed(bool failed)
{
    if (failed_ == failed)
        return;
    failed_ = failed;
    Q_EMIT outcomeChanged();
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
    setFailure(failure);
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
        if (baseline_)
            refuseAsTooLarge(context, generation);
        auto getting = account_.requestReadAside<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
        const HeldAside<WorkspaceReply> server(std::make_shared<const WorkspaceReply>(co_await getting));
        if (wanted() && server->version == 0 && !strangersRows_)
            refuseAsTooLarge(context, generation);
        if (wanted()) {
            auto taking = takeKeepingLocal(context, server.shared(), std::nullopt, wanted, QStringLiteral("Синхронизировано"));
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

    if (!baseline_) {
        // Another account's rows are never sent to this one, not even to a server that holds
        // nothing: they are kept in a "Conflict-" copy as the server's copy replaces them.
        if (server->version != 0 || localData.isEmpty() || strangersRows_) {
            auto taking = takeKeepingLocal(context, server.shared(), std::move(captured), wanted, QStringLiteral("Синхронизировано"));
            co_await taking;
            co_return;
        }
        // Nothing agreed yet and nothing on the server: everything local counts as a change.
        version_ = 0;
        baseline_ = nothingAgreed();
        revision_.clear();
    }

    // Compared on the file-work threads: tens of thousands of contacts field by field.
    auto comparing = WorkspaceCapture::same(documentOf(server.shared()), local.workspace);
    const bool serverHoldsLocal = co_await comparing;
    if (!wanted())
        co_return;
    if (local.digest != *baseline_) {
        if (serverHoldsLocal) {
            adoptServerCopy(context, local.digest, *server);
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
        if (WorkspaceReply::bodySize(server->version, local.bytes.size(), revision_) > WorkspaceReply::maxBodyBytes)
            refuseAsTooLarge(context, generation);
        auto building = WorkspaceCapture::body(server->version, local.bytes, revision_);
        const QByteArray body = co_await building;
        const VersionReply sent = co_await account_.request<VersionReply>(QStringLiteral("/workspace"), QStringLiteral("PUT"), body);
        if (!wanted())
            co_return;
        version_ = sent.version;
        saveState(context, local.digest, sent.revision.value_or(QString()));
        setSyncMessage(syncedNow());
        co_return;
    }

    // A server copy older than the agreed one (a reset or restored server) is not newer work to
    // take: replacing this store with it would lose what both sides had agreed on.
    if (server->version < version_) {
        if (serverHoldsLocal)
            adoptServerCopy(context, local.digest, *server);
        else
            raiseConflict(server->version);
        co_return;
    }
    if (server->version == version_ && serverHoldsLocal) {
        // The same rows under another name (another line that reached them) are agreed on by it.
        if (server->revision && *server->revision != revision_)
            adoptServerCopy(context, local.digest, *server);
        else
            setSyncMessage(syncedNow());
        co_return;
    }
    // The local workspace encodes to the baseline here, so only a different server copy is taken.
    auto encoding = WorkspaceCapture::digest(documentOf(server.shared()));
    QByteArray serverDigest = co_await encoding;
    if (!wanted())
        co_return;
    if (server->version == version_ && serverDigest == *baseline_) {
        setSyncMessage(syncedNow());
        co_return;
    }
    auto tracing = lineageOf(server.shared());
    const Lineage lineage = co_await tracing;
    if (!wanted())
        co_return;
    // An edit made while the requests were out is the user's newest work: leave it for the next
    // pass. Nothing runs between this look and the replacement.
    if (CloudWorkspace::revision(context) != local.revision)
        co_return;
    // The other devices' work, made from the copy agreed on: it replaces this store's, deletions
    // included. A copy of another line would replace rows that are nowhere else (the server lost
    // them): they are kept first, as a first agreement keeps them. So are they when the line
    // cannot be told: a spare copy costs a file, a lost row costs the user.
    if (lineage == Lineage::descends) {
        takeServerCopy(context, *server, std::move(serverDigest));
        setSyncMessage(syncedNow());
        co_return;
    }
    auto taking = takeKeepingLocal(context, server.shared(), std::move(captured), wanted, syncedNow());
    co_await taking;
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

QCoro::Task<> WorkspaceSync::takeKeepingLocal(ModelContext& context, std::shared_ptr<const WorkspaceReply> server,
                                              std::optional<LocalWorkspace> current, std::function<bool()> wanted,
                                              QString withoutCopy)
{
    std::optional<QString> copy;
    const QString telling = QStringLiteral("Синхронизировано. Прежняя копия: ");
    auto taking = keepAndTakeServerCopy(context, std::move(server), std::move(current), copy, QByteArray(), telling, wanted);
    if (!co_await taking)
        co_return;
    setSyncMessage(copy ? telling + *copy : withoutCopy);
}

QCoro::Task<WorkspaceSync::Lineage> WorkspaceSync::lineageOf(std::shared_ptr<const WorkspaceReply> server)
{
    // A copy made from the agreed one bears a higher number; at the agreed number the caller
    // found other bytes, which no name can make the agreed copy's. Past it the two names differ
    // (each begins with its copy's number), and only the server can tell their lines.
    if (server->version <= version_)
        co_return Lineage::departs;
    if (revision_.isEmpty() || !server->revision)
        co_return Lineage::unknown;
    const QString path = QStringLiteral("/workspace/lineage?revision=")
        + QString::fromLatin1(QUrl::toPercentEncoding(*server->revision)) + QStringLiteral("&ancestor=")
        + QString::fromLatin1(QUrl::toPercentEncoding(revision_));
    const LineageReply reply = co_await account_.request<LineageReply>(path, QStringLiteral("GET"));
    co_return reply.descends ? Lineage::descends : Lineage::departs;
}

QCoro::Task<bool> WorkspaceSync::keepAndTakeServerCopy(ModelContext& context, std::shared_ptr<const WorkspaceReply> server,
                                                       std::optional<LocalWorkspace> current, std::optional<QString>& copy,
                                                       QByteArray written, QString telling, std::function<bool()> wanted)
{
    auto encoding = WorkspaceCapture::digest(documentOf(server));
    QByteArray serverDigest = co_await encoding;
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
        const bool keep = copy || (!current->workspace->isEmpty() && current->digest != serverDigest);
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
        takeServerCopy(context, *server, std::move(serverDigest), copy ? std::optional(telling + *copy) : std::nullopt);
        co_return true;
    }
}

void WorkspaceSync::takeServerCopy(ModelContext& context, const WorkspaceReply& reply, QByteArray digest,
                                   const std::optional<QString>& told)
{
    const SyncState state = agreement(reply.version, std::move(digest), reply.revision.value_or(QString()));
    // Told in the save that moves the rows away: no quit or kill can come between the two.
    const QString note = told ? KeptCopyNote::adding(keptCopy_, *told) : keptCopy_;
    reply.data.apply(context, [&] { stageAgreement(context, state, note); });
    agreeOn(state);
    setKeptCopy(note);
}

void WorkspaceSync::stageAgreement(ModelContext& context, const SyncState& state, const QString& note)
{
    state.stage(context);
    // The note goes with every agreement, so the store's note is always the word of the account
    // its agreement names: the first agreement a store copied from another account's folder makes
    // here writes over that account's word, which this one was never shown (loadState).
    KeptCopyNote::stage(context, note);
}

void WorkspaceSync::adoptServerCopy(ModelContext& context, const QByteArray& localDigest, const WorkspaceReply& server)
{
    version_ = server.version;
    saveState(context, localDigest, server.revision.value_or(QString()));
    setSyncMessage(syncedNow());
}

QCoro::Task<bool> WorkspaceSync::serverHoldsTheAgreedCopy(std::shared_ptr<const WorkspaceReply> server) const
{
    if (server->version != version_)
        co_return false;
    // A name is given to the very copy it names: no need to encode the server's document.
    if (!revision_.isEmpty() && server->revision)
        co_return *server->revision == revision_;
    // A server that holds nothing answers with an empty credits list, which the first sync's
    // agreement on nothing does not have.
    if (server->data.isEmpty() && *baseline_ == nothingAgreed())
        co_return true;
    auto encoding = WorkspaceCapture::digest(documentOf(server));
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
    return ConflictCopy::freeName(*folder_);
}

SyncState WorkspaceSync::agreement(qint64 version, QByteArray digest, QString revision) const
{
    return SyncState { version, std::move(digest), userId_, std::move(revision) };
}

void WorkspaceSync::agreeOn(const SyncState& state)
{
    version_ = state.version;
    baseline_ = state.digest;
    revision_ = state.revision;
    strangersRows_ = false;
}

void WorkspaceSync::saveState(ModelContext& context, const QByteArray& digest, const QString& revision)
{
    const SyncState state = agreement(version_, digest, revision);
    stageAgreement(context, state, keptCopy_);
    context.save();
    agreeOn(state);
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
            const QString telling = QStringLiteral("Обновлено. Прежняя копия: ");
            auto taking
                = keepAndTakeServerCopy(context, server.shared(), std::move(atStart), copy, std::move(written), telling, wanted);
            if (co_await taking) {
                setConflict(false);
                setSyncMessage(telling + *copy);
            }
        }
        syncing_ = false;
        co_return;
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (account_.generation() == generation)
        setFailure(failure);
    syncing_ = false;
}

} // namespace zd
