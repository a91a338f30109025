#include "services/Leads/LeadFileLanding.h"

#include "platform/UserFileWork.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/RecordPass.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <algorithm>
#include <deque>

namespace zd::LeadFileLanding {

namespace {

// On the file work's thread: the file's rows, as they are read, made into the records of those
// that name no stored record.
KnownAddresses::Sorted readAndSort(const QString& path, KnownAddresses::Stored stored, const Steps& steps)
{
    const KnownAddresses known(stored, steps.fold);
    stored = {};
    // The records gather in blocks while the file's whole text is held: a list that doubles would
    // hold its old and its new home beside the text, at the import's peak (50 MB a million).
    std::deque<std::shared_ptr<Record>> made;
    KnownAddresses::Sorted sorted;
    LeadFileImportService::read(path, [&](ImportedLeadRow&& row) { known.sortOne(made, sorted.duplicates, row, steps.make); });
    sorted.records.reserve(made.size());
    for (; !made.empty(); made.pop_front())
        sorted.records.push_back(std::move(made.front()));
    return sorted;
}

// The stored records' addresses, a slice a turn; none when `wanted` said no or the program ends.
QCoro::Task<std::optional<KnownAddresses::Stored>> readStored(ModelContext& context, const Steps& steps,
                                                              const std::function<bool()>& wanted)
{
    KnownAddresses::Stored stored;
    RecordPass pass(RecordPass::recordsOnly(steps.storedPerTurn));
    pass.over(*steps.entity, [&steps, &stored](ModelContext& context, std::size_t first, std::size_t last, bool&) {
        return steps.storedBetween(context, first, last, stored);
    });
    QCoro::Task<bool> reading = RecordPass::run(std::move(pass), context, [&stored] { stored = {}; }, wanted);
    if (!co_await reading)
        co_return std::nullopt;
    co_return stored;
}

} // namespace

QCoro::Task<std::optional<Landed>> land(QString path, std::shared_ptr<ModelContainer> container, Steps steps,
                                        std::function<bool()> wanted, FileWork::StopRequest stop)
{
    // The rows are compared with the records stored before the file is read.
    QCoro::Task<std::optional<KnownAddresses::Stored>> readingStored = readStored(container->mainContext(), steps, wanted);
    std::optional<KnownAddresses::Stored> read = co_await readingStored;
    if (!read)
        co_return std::nullopt;
    KnownAddresses::Stored stored = std::move(*read);
    std::optional<KnownAddresses::Sorted> prepared;
    try {
        // The work stops (FileWork::Stopped) when the program ends, or `stop` is requested, while
        // the file is read; a read the file's drive holds is left to itself.
        QCoro::Task<KnownAddresses::Sorted> reading = FileWork::runOnUserFiles(
            [path, stored = std::move(stored), steps]() mutable { return readAndSort(path, std::move(stored), steps); }, stop);
        prepared = co_await reading;
    } catch (const FileWork::Stopped&) {
        co_return std::nullopt;
    }
    if (!wanted()) {
        RecordBatches::release(std::move(prepared->records));
        co_return std::nullopt;
    }
    KnownAddresses::Sorted sorted = std::move(*prepared);
    Landed landed;
    landed.duplicates = sorted.duplicates;
    QCoro::Task<RecordBatches::Outcome> storing =
        RecordBatches::store(container, std::move(sorted.records), wanted, path, steps.afterFailure, stop);
    landed.batches = co_await storing;
    co_return landed;
}

} // namespace zd::LeadFileLanding
