#include "services/Leads/LeadFileLanding.h"

#include "platform/FileWork.h"
#include "services/Leads/LeadFileImportService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

namespace zd::LeadFileLanding {

QCoro::Task<std::optional<Landed>> land(QString path, std::shared_ptr<ModelContainer> container, Steps steps,
                                        std::function<bool()> wanted)
{
    // The work stops (FileWork::Stopped) when the program ends while the file is read or sorted.
    std::optional<KnownAddresses::Sorted> prepared;
    try {
        QCoro::Task<std::vector<ImportedLeadRow>> reading = FileWork::run([path] { return LeadFileImportService::read(path); });
        std::vector<ImportedLeadRow> rows = co_await reading;
        if (!wanted())
            co_return std::nullopt;
        // Read after the file, so a lead added while it was read counts as stored.
        KnownAddresses::Stored stored = steps.stored(container->mainContext());
        // The rows go with the work and are freed on its thread.
        QCoro::Task<KnownAddresses::Sorted> preparing = FileWork::run(
            [rows = std::move(rows), stored = std::move(stored), prepare = steps.prepare] { return prepare(rows, stored); });
        prepared = co_await preparing;
    } catch (const FileWork::Stopped&) {
        co_return std::nullopt;
    }
    if (!wanted())
        co_return std::nullopt;
    KnownAddresses::Sorted sorted = std::move(*prepared);
    Landed landed;
    landed.duplicates = sorted.duplicates;
    QCoro::Task<RecordBatches::Outcome> storing = RecordBatches::store(container, std::move(sorted.records), wanted, path);
    landed.batches = co_await storing;
    co_return landed;
}

} // namespace zd::LeadFileLanding
