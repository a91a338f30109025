#pragma once

#include "services/Leads/KnownAddresses.h"
#include "services/RecordBatches.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class ModelContainer;
class ModelContext;

// A lead file brought into a store as new records (leads of the table, contacts of the CRM),
// spread over threads so that a file of a million rows never holds the window: read, tested
// against the stored addresses and made into records on the file work's threads; the stored
// addresses read, and the records stored in batches (RecordBatches), on the main thread.
namespace LeadFileLanding {

struct Steps {
    // Main thread: the stored records' addresses (KnownAddresses::Stored).
    std::function<KnownAddresses::Stored(ModelContext&)> stored;
    // File work: the rows' new records and the duplicates counted.
    std::function<KnownAddresses::Sorted(const std::vector<ImportedLeadRow>&, const KnownAddresses::Stored&)> prepare;
};

struct Landed {
    int duplicates = 0;
    RecordBatches::Outcome batches;  // the new records, how many were stored, and a failed save
};

// Reads the file and stores its new records. Throws what the reader throws. None when `wanted`
// (the account's generation) said no, or the program ended, before the storing began; once it
// began, the batches stop when either comes and take back what they stored (`batches.stopped`).
// Either way the file lands nothing.
QCoro::Task<std::optional<Landed>> land(QString path, std::shared_ptr<ModelContainer> container, Steps steps,
                                        std::function<bool()> wanted);

} // namespace LeadFileLanding

} // namespace zd
