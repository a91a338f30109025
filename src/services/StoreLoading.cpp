#include "services/StoreLoading.h"

#include "platform/FileWork.h"
#include "platform/UserFileWork.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoredRows.h"

#include <QElapsedTimer>

#include <algorithm>
#include <optional>

namespace zd::StoreLoading {

namespace {

using Reader = std::shared_ptr<StoredRowReader>;

// On a thread nothing joins: the store may be on a drive that stopped answering, and the program's
// end lets a read that never comes back go.
QCoro::Task<StoredRows> readPiece(Reader reader, std::size_t type, qint64 after)
{
    return FileWork::runOnUserFiles([reader = std::move(reader), type, after] { return reader->read(type, after, rowsPerPiece); });
}

// How many rows to make in the next turn: as many as took the turn's time in the last one.
std::size_t nextTurnRows(std::size_t made, qint64 tookNs)
{
    const double perRow = double(std::max<qint64>(tookNs, 1)) / double(std::max<std::size_t>(made, 1));
    const auto rows = static_cast<std::size_t>(double(turnMs) * 1e6 / perRow);
    return std::clamp<std::size_t>(rows, 64, rowsPerPiece);
}

// One type's rows, piece by piece: the next piece is read on the file-work threads while the main
// thread makes records of the one before, a turn's time at a time. A read under way is always
// awaited before leaving, so no task is left suspended.
QCoro::Task<> makeRecords(ModelContext& context, const Reader& reader, std::size_t type, std::size_t& perTurn)
{
    const EntityInfo& entity = *reader->plan().types[type].entity;
    std::optional<QCoro::Task<StoredRows>> next = readPiece(reader, type, 0);
    bool stopped = false;
    bool taken = true;
    while (next) {
        StoredRows rows = co_await *next;
        next.reset();
        const bool last = rows.size() < rowsPerPiece;
        if (!last && !stopped)
            next = readPiece(reader, type, rows.keys.back());
        for (std::size_t from = 0; from < rows.size() && taken && !stopped;) {
            const std::size_t count = std::min(perTurn, rows.size() - from);
            QElapsedTimer took;
            took.start();
            // A type something used meanwhile was loaded whole at once; its pieces go unmade.
            taken = context.adopt(rows.take(from, count));
            from += count;
            perTurn = nextTurnRows(count, took.nsecsElapsed());
            if (!co_await FileWork::yieldTurn())
                stopped = true;
        }
        if (!taken || stopped) {
            if (next)
                co_await *next;
            break;
        }
        if (last)
            context.endRows(entity);
    }
    if (stopped)
        throw FileWork::Stopped();
}

} // namespace

QCoro::Task<> load(std::shared_ptr<ModelContainer> container)
{
    ModelContext& context = container->mainContext();
    const Reader reader = std::make_shared<StoredRowReader>(context.beginLoading());
    const auto& types = reader->plan().types;
    std::size_t perTurn = firstTurnRows;
    for (std::size_t type = 0; type < types.size(); ++type) {
        auto making = makeRecords(context, reader, type, perTurn);
        co_await making;
    }
    for (const StoreLoadPlan::Type& type : types) {
        for (;;) {
            QElapsedTimer took;
            took.start();
            const std::size_t linking = perTurn;
            if (context.linkOwners(*type.entity, linking) == 0)
                break;
            perTurn = nextTurnRows(linking, took.nsecsElapsed());
            if (!co_await FileWork::yieldTurn())
                throw FileWork::Stopped();
        }
    }
}

} // namespace zd::StoreLoading
