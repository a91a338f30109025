#include "services/Cloud/WorkspaceCapture.h"

#include "models/Models.h"
#include "platform/FileSystem.h"
#include "platform/FileWork.h"
#include "platform/UserFileWork.h"
#include "services/Cloud/SyncState.h"
#include "store/ModelContext.h"

#include <QPointer>

#include <array>
#include <coroutine>
#include <memory>
#include <utility>


namespace zd {

LocalWorkspace::LocalWorkspace(std::shared_ptr<const CloudWorkspace> workspace, QByteArray bytes, QByteArray digest,
                               quint64 revision)
    : workspace(std::move(workspace))
    , bytes(std::move(bytes))
    , digest(std::move(digest))
    , revision(revision)
{
}

LocalWorkspace LocalWorkspace::captureNow(ModelContext& context)
{
    auto workspace = std::make_shared<const CloudWorkspace>(CloudWorkspace::capture(context));
    QByteArray bytes = workspace->encoded();
    QByteArray digest = SyncState::digestOf(bytes);
    return { std::move(workspace), std::move(bytes), std::move(digest), CloudWorkspace::revision(context) };
}

LocalWorkspace::~LocalWorkspace()
{
    WorkspaceCapture::release(std::move(workspace));
}

namespace WorkspaceCapture {

namespace {

std::function<void(std::size_t)>& observer()
{
    static std::function<void(std::size_t)> observing;
    return observing;
}

void tellRead(std::size_t records)
{
    if (observer() && records > 0)
        observer()(records);
}

// Resumes, on a later turn of the event loop, once the context's last NoticeHold has gone, or at
// once when the context goes. Counted for FileWork::finish(): at the program's end the writer
// stops, and the capture resumes to hear it.
struct WritersDone {
    QPointer<ModelContext> context;

    bool await_ready() const noexcept { return !context || !context->noticesHeld(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
        // Once: a release posted before the disconnection still arrives (a writer may let go and
        // hold again before the event loop turns).
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [handle, connections, resumed] {
            for (const QMetaObject::Connection& connection : *connections)
                QObject::disconnect(connection);
            if (std::exchange(*resumed, true))
                return;
            handle.resume();
        };
        (*connections)[0] = QObject::connect(context, &ModelContext::noticesReleased, context, resume, Qt::QueuedConnection);
        (*connections)[1] = QObject::connect(context, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept { }
};

// Waits, the window alive, until no writer stores or deletes records in batches. False when
// `wanted` says no meanwhile or the context went; throws FileWork::Stopped at the program's end.
QCoro::Task<bool> waitForWriters(ModelContext& context, const std::function<bool()>& wanted)
{
    const QPointer<ModelContext> alive(&context);
    while (alive && alive->noticesHeld()) {
        {
            const FileWork::detail::Awaiting awaiting;
            // Named: GCC 12 destroys a temporary in a co_await operand twice.
            WritersDone writersDone { alive };
            co_await writersDone;
        }
        if (FileWork::ending())
            throw FileWork::Stopped();
        if (!wanted())
            co_return false;
    }
    co_return alive != nullptr;
}

// Appends the wire form of every live record of a type in storage order, handing the event loop a
// turn whenever `sinceTurn` (shared by the types read one after the other) reaches
// recordsPerTurn. False when `wanted` says no after a turn. Records inserted or deleted meanwhile
// move the positions; the caller's revision check throws such a capture away.
template <class Record, class Wire>
QCoro::Task<bool> readInTurns(ModelContext& context, std::vector<Wire>& out, std::size_t& sinceTurn,
                              const std::function<bool()>& wanted)
{
    std::size_t position = 0;
    // The list grows once: moving a million records' wire forms to a larger home would hold one
    // turn for a second.
    out.reserve(context.forEachBetween<Record>(0, 0, [](const auto&) {}));
    for (;;) {
        const std::size_t end = position + (recordsPerTurn - sinceTurn);
        const std::size_t size
            = context.forEachBetween<Record>(position, end, [&out](const std::shared_ptr<Record>& record) { out.emplace_back(*record); });
        tellRead(std::min(end, size) - std::min(position, size));
        sinceTurn += std::min(end, size) - std::min(position, size);
        position = end;
        if (position >= size)
            co_return true;
        if (!co_await FileWork::yieldTurn())
            throw FileWork::Stopped();
        if (!wanted())
            co_return false;
        sinceTurn = 0;
    }
}

// The workspace's records as they are, lists in storage order; none when no longer wanted.
QCoro::Task<std::optional<CloudWorkspace>> readOverTurns(ModelContext& context, const std::function<bool()>& wanted)
{
    CloudWorkspace workspace;
    std::size_t sinceTurn = 0;
    auto contacts = readInTurns<Contact>(context, workspace.contacts, sinceTurn, wanted);
    if (!co_await contacts)
        co_return std::nullopt;
    auto tasks = readInTurns<ProducerTask>(context, workspace.tasks, sinceTurn, wanted);
    if (!co_await tasks)
        co_return std::nullopt;
    auto credits = readInTurns<Credit>(context, workspace.credits.emplace(), sinceTurn, wanted);
    if (!co_await credits)
        co_return std::nullopt;
    workspace.schemaVersion = CloudWorkspace::currentSchemaVersion;
    co_return workspace;
}

struct Encoded {
    std::shared_ptr<const CloudWorkspace> workspace;
    QByteArray bytes;
    QByteArray digest;
};

} // namespace

void setObserver(std::function<void(std::size_t records)> observing)
{
    observer() = std::move(observing);
}

qsizetype leastBytes(ModelContext& context)
{
    // A contact with every text empty and an id of 36 characters, and the comma before it.
    static const qsizetype leastContact = [] {
        CloudLead shortest;
        shortest.id = QString(36, QLatin1Char('0'));
        return qsizetype(shortest.toJson().dump().size()) + 1;
    }();
    const std::size_t contacts = context.forEachBetween<Contact>(0, 0, [](const auto&) {});
    return qsizetype(contacts) * leastContact;
}

QCoro::Task<std::optional<LocalWorkspace>> read(ModelContext& context, std::function<bool()> wanted)
{
    for (int attempt = 0;; ++attempt) {
        auto waiting = waitForWriters(context, wanted);
        if (!co_await waiting)
            co_return std::nullopt;
        const quint64 revision = CloudWorkspace::revision(context);
        CloudWorkspace workspace;
        if (attempt < readsOverTurns) {
            auto reading = readOverTurns(context, wanted);
            std::optional<CloudWorkspace> read = co_await reading;
            if (!read)
                co_return std::nullopt;
            if (CloudWorkspace::revision(context) != revision) {
                release(std::make_shared<const CloudWorkspace>(std::move(*read)));
                continue;
            }
            workspace = std::move(*read);
        } else {
            workspace = CloudWorkspace::capture(context);
        }
        auto encoding = FileWork::run([workspace = std::move(workspace)]() mutable {
            workspace.sortLists();
            QByteArray bytes = workspace.encoded(&FileWork::stopIfAsked);
            QByteArray digest = SyncState::digestOf(bytes);
            return Encoded { std::make_shared<const CloudWorkspace>(std::move(workspace)), std::move(bytes), std::move(digest) };
        });
        Encoded encoded = co_await encoding;
        if (!wanted()) {
            release(std::move(encoded.workspace));
            co_return std::nullopt;
        }
        co_return LocalWorkspace { std::move(encoded.workspace), std::move(encoded.bytes), std::move(encoded.digest), revision };
    }
}

QCoro::Task<QByteArray> digest(std::shared_ptr<const CloudWorkspace> workspace)
{
    auto encoding = FileWork::run(
        [workspace = std::move(workspace)] { return SyncState::digestOf(workspace->encoded(&FileWork::stopIfAsked)); });
    co_return co_await encoding;
}

QCoro::Task<bool> same(std::shared_ptr<const CloudWorkspace> a, std::shared_ptr<const CloudWorkspace> b)
{
    auto comparing = FileWork::run([a = std::move(a), b = std::move(b)] { return *a == *b; });
    co_return co_await comparing;
}

QCoro::Task<> write(QString path, QByteArray bytes)
{
    // The account's folder may be on a drive that stopped answering: the program's end does not
    // wait for the copy, and the pass it belongs to ends there, replacing nothing. A copy that
    // lands after that was never told of, and goes.
    auto writing = FileWork::runOnUserFiles(
        [path = std::move(path), bytes = std::move(bytes)] {
            FileSystem::writeFileAtomically(path, bytes);
            return path;
        },
        {}, [](const QString& landed) { FileSystem::removeItem(landed); });
    co_await writing;
}

QCoro::Task<QByteArray> body(qint64 version, QByteArray encodedData, QString revision)
{
    auto building = FileWork::run([version, data = std::move(encodedData), revision = std::move(revision)] {
        return WorkspaceReply::body(version, data, revision);
    });
    co_return co_await building;
}

void release(std::shared_ptr<const void>&& workspace)
{
    if (workspace)
        FileWork::release(std::move(workspace));
}

} // namespace WorkspaceCapture

} // namespace zd
