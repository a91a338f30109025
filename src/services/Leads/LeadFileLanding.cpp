#include "services/Leads/LeadFileLanding.h"

#include "platform/FileWork.h"
#include "services/Leads/LeadFileImportService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

namespace zd::LeadFileLanding {

QCoro::Task<std::optional<Landed>> land(QString path, std::shared_ptr<ModelContainer> container, Steps steps,
                                        std::function<bool()> wanted)
{
    QCoro::Task<std::vector<ImportedLeadRow>> reading = FileWork::run([path] { return LeadFileImportService::read(path); });
    std::vector<ImportedLeadRow> rows = co_await reading;
    if (!wanted())
        co_return std::nullopt;
    // Read after the file, so a lead added while it was read counts as stored.
    KnownAddresses::Stored stored = steps.stored(container->mainContext());
    // The rows go with the work and are freed on its thread.
    QCoro::Task<KnownAddresses::Sorted> preparing = FileWork::run(
        [rows = std::move(rows), stored = std::move(stored), prepare = steps.prepare] { return prepare(rows, stored); });
    KnownAddresses::Sorted sorted = co_await preparing;
    if (!wanted())
        co_return std::nullopt;
    Landed landed;
    landed.duplicates = sorted.duplicates;
    QCoro::Task<RecordBatches::Outcome> storing = RecordBatches::store(container, std::move(sorted.records), wanted);
    landed.batches = co_await storing;
    co_return landed;
}

} // namespace zd::LeadFileLanding
