#include "services/RecordBatches.h"

#include "platform/UserFileWork.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Record.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zd::RecordBatches {

namespace {

constexpr std::size_t smallestBatch = 64;
constexpr std::size_t largestBatch = 65536;

// The next batch, sized to take about one turn at the pace the last one went (never more than
// twice the last: a batch that took under a millisecond says little). A save costs what it writes,
// whatever the records stored before, so the pace holds from the first batch to the last.
std::size_t nextBatch(std::size_t batch, qint64 tookMs)
{
    const std::size_t paced = batch * turnMs / std::size_t(std::max<qint64>(tookMs, 1));
    return std::clamp(std::min(paced, batch * 2), smallestBatch, largestBatch);
}

// The context grows its lists once, before the first batch, not in the middle of one. The records
// of one storing are of one type (a file's leads or contacts); reading the type of each of a
// million records would cost a stretch of its own.
void makeRoom(ModelContext& context, const std::vector<std::shared_ptr<Record>>& records)
{
    if (!records.empty())
        context.reserve(records.front()->entity(), records.size());
}

// Notes in the store what of the file is there after the next save: none once all of it or none
// of it is.
void noteLanded(ModelContext& context, const QString& file, std::size_t landed, std::size_t records)
{
    if (landed > 0 && landed < records)
        context.stageStoreValue(unfinishedKey, Unfinished { file, qint64(landed), qint64(records) }.encoded());
    else
        forgetUnfinished(context);
}

// Batches commit faster than the store's log is copied back beside them, and only a commit that
// finds the log copied whole starts it over: once it is long, the next batch waits (the window
// alive) for the copy to finish. A copy late in a million rows takes seconds, and the store may
// sit on a drive that stopped answering: neither the program's end nor `stop` waits for it (false
// then; the copy goes on alone, and the store's end interrupts it).
QCoro::Task<bool> waitForTheCopy(ModelContainer& container, FileWork::StopRequest stop)
{
    QCoro::Task<> copying =
        FileWork::runOnUserFiles([copied = container.logCopied()]() mutable { copied.waitForFinished(); }, stop);
    try {
        co_await copying;
    } catch (const FileWork::Stopped&) {
        co_return false;
    }
    co_return true;
}

// A writer's commits went to the log unsynced: it is synced once they are done, off the window's
// thread. The store may sit on a drive that stopped answering: the program's end does not wait for
// the sync (false then), and the rows are left as safe as a program that ended there leaves them.
QCoro::Task<bool> syncTheLog(const ModelContainer& container)
{
    QCoro::Task<> syncing = FileWork::runOnUserFiles([path = container.path()] { ModelContainer::syncLog(path); });
    try {
        co_await syncing;
    } catch (const FileWork::Stopped&) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> letTheLogBeCopied(ModelContainer& container, FileWork::StopRequest stop = {})
{
    if (!container.logIsLong())
        co_return true;
    QCoro::Task<bool> copying = waitForTheCopy(container, stop);
    co_return co_await copying;
}

// The writer's log is left copied back into the store file (and cut back), the window alive: the
// store's close copies what is left on the window's thread, and a sign-out right after a large
// import held it a tenth of a second syncing the file and removing the log. The copy under way
// may have begun before the last batches: a second one copies the rest.
QCoro::Task<> leaveTheLogCopied(ModelContainer& container, FileWork::StopRequest stop = {})
{
    for (int round = 0; round < 2; ++round) {
        QCoro::Task<bool> copying = waitForTheCopy(container, stop);
        if (!co_await copying)
            co_return;
    }
}

// A file cut short leaves none of its records behind, so a retry finds no duplicates of it.
// Deleting rows costs about what storing them did, so they go a batch at a time from the last,
// the window taking its turns between the batches, each save noting what is still there. The
// program's end takes the rest back at once when they are few, and otherwise keeps them with the
// note for the next start (`kept`). A save that fails leaves the deletions of the rest to the
// context's next save, which reports its own failure.
QCoro::Task<> takeBack(ModelContext& context, Outcome& out, const QString& file, bool ending)
{
    std::size_t batch = firstBatch;
    while (out.inserted > 0) {
        if (ending && out.inserted > takeBackLimit) {
            out.kept = true;
            co_return;
        }
        if (!ending) {
            QCoro::Task<bool> copying = letTheLogBeCopied(context.container());
            if (!co_await copying) {
                // The program's end came: its limit decides before anything more is deleted.
                ending = true;
                continue;
            }
        }
        QElapsedTimer took;
        took.start();
        const std::size_t count = ending ? out.inserted : std::min(batch, out.inserted);
        for (std::size_t i = out.inserted - count; i < out.inserted; ++i)
            context.remove(out.records[i]);
        out.inserted -= count;
        noteLanded(context, file, out.inserted, out.records.size());
        try {
            context.save();
        } catch (const std::exception&) {
            for (std::size_t i = 0; i < out.inserted; ++i)
                context.remove(out.records[i]);
            out.inserted = 0;
            forgetUnfinished(context);
            co_return;
        }
        batch = nextBatch(batch, took.elapsed());
        if (out.inserted > 0 && !ending) {
            QCoro::Task<bool> turn = FileWork::yieldTurn();
            ending = !co_await turn;
        }
    }
}

} // namespace

QByteArray Unfinished::encoded() const
{
    return QJsonDocument(QJsonObject { { QStringLiteral("file"), file }, { QStringLiteral("landed"), landed }, { QStringLiteral("records"), records } }).toJson(QJsonDocument::Compact);
}

std::optional<Unfinished> Unfinished::decode(const QByteArray& bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (!object.value(QLatin1String("file")).isString())
        return std::nullopt;
    return Unfinished { object.value(QLatin1String("file")).toString(), object.value(QLatin1String("landed")).toInteger(),
                        object.value(QLatin1String("records")).toInteger() };
}

std::optional<Unfinished> unfinished(ModelContext& context)
{
    const std::optional<QByteArray> stored = context.storeValue(unfinishedKey);
    return stored ? Unfinished::decode(*stored) : std::nullopt;
}

void forgetUnfinished(ModelContext& context)
{
    // The value stays, empty: the store has no way to drop one, and an empty note is none.
    context.stageStoreValue(unfinishedKey, {});
}

void release(std::vector<std::shared_ptr<Record>>&& records)
{
    if (!records.empty())
        FileWork::release(std::move(records));
}

QCoro::Task<Outcome> store(std::shared_ptr<ModelContainer> container, std::vector<std::shared_ptr<Record>> records,
                           std::function<bool()> wanted, QString file, AfterFailure afterFailure, FileWork::StopRequest stop)
{
    ModelContext& context = container->mainContext();
    const ModelContext::NoticeHold hold(context);
    std::optional<ModelContainer::UnsyncedCommits> unsynced(std::in_place, *container);
    Outcome out;
    out.records = std::move(records);
    makeRoom(context, out.records);
    std::size_t batch = firstBatch;
    bool ending = false; // the program's end stopped it
    do {
        QCoro::Task<bool> copying = letTheLogBeCopied(*container, stop);
        if (!co_await copying) {
            ending = FileWork::ending();
            out.stopped = true;
            break;
        }
        if (!wanted()) {
            out.stopped = true;
            break;
        }
        QElapsedTimer took;
        took.start();
        const std::size_t end = std::min(out.records.size(), out.inserted + batch);
        for (std::size_t i = out.inserted; i < end; ++i)
            context.insert(out.records[i]);
        out.inserted = end;
        noteLanded(context, file, end, out.records.size());
        try {
            context.save();
        } catch (...) {
            // The callers write the rest or take the file back with the context's next save; the
            // note saved with the last batch that landed stays until then.
            forgetUnfinished(context);
            out.failure = std::current_exception();
            break;
        }
        batch = nextBatch(batch, took.elapsed());
        if (out.inserted == out.records.size())
            break;
        QCoro::Task<bool> turn = FileWork::yieldTurn();
        ending = !co_await turn;
        out.stopped = ending;
    } while (!out.stopped);
    if (out.stopped || (out.failure && afterFailure == AfterFailure::takeBack)) {
        QCoro::Task<> undoing = takeBack(context, out, file, ending);
        co_await undoing;
    }
    // Ended first, so that a save made while the log syncs is synced by its own commit.
    unsynced.reset();
    QCoro::Task<bool> syncing = syncTheLog(*container);
    if (co_await syncing) {
        QCoro::Task<> copying = leaveTheLogCopied(*container, stop);
        co_await copying;
    }
    co_return out;
}

QCoro::Task<Removal> remove(std::shared_ptr<ModelContainer> container, std::vector<std::shared_ptr<Record>> records,
                            std::function<bool(const Record&)> still, std::function<bool()> wanted)
{
    ModelContext& context = container->mainContext();
    Removal out;
    {
        const ModelContext::NoticeHold hold(context);
        std::optional<ModelContainer::UnsyncedCommits> unsynced(std::in_place, *container);
        std::size_t batch = firstBatch;
        // From the last: the store's list of the type is walked only back to the batch's first.
        for (std::size_t left = records.size(); left > 0;) {
            if (left < records.size()) {
                QCoro::Task<bool> turn = FileWork::yieldTurn();
                if (!co_await turn || !wanted()) {
                    out.stopped = true;
                    break;
                }
                QCoro::Task<bool> copying = letTheLogBeCopied(*container);
                if (!co_await copying) {
                    out.stopped = true;
                    break;
                }
            }
            QElapsedTimer took;
            took.start();
            const std::size_t first = left - std::min(left, batch);
            std::size_t removed = 0;
            for (std::size_t i = first; i < left; ++i) {
                if (!records[i]->isDeleted() && still(*records[i])) {
                    context.remove(records[i]);
                    ++removed;
                }
            }
            try {
                context.save();
            } catch (...) {
                context.rollback();
                out.failure = std::current_exception();
                break;
            }
            out.removed += removed;
            left = first;
            batch = nextBatch(batch, took.elapsed());
        }
        unsynced.reset();
    }
    QCoro::Task<bool> syncing = syncTheLog(*container);
    if (co_await syncing) {
        QCoro::Task<> copying = leaveTheLogCopied(*container);
        co_await copying;
    }
    // The last references to a million records: freed elsewhere.
    release(std::move(records));
    co_return out;
}

} // namespace zd::RecordBatches
