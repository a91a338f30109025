#pragma once

#include "platform/FileWorkStop.h"
#include "services/Leads/KnownAddresses.h"
#include "services/RecordBatches.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

struct EntityInfo;
class ModelContainer;
class ModelContext;
class Record;

// A lead file brought into a store as new records (leads of the table, contacts of the CRM),
// spread over threads so that a file of a million rows never holds the window: the stored
// addresses read on the main thread over its turns; the file read, its rows tested against those addresses and
// made into records one at a time on the file work's threads (the rows of the whole file are
// never held, only the records made of them); the records stored in batches (RecordBatches) on
// the main thread.
namespace LeadFileLanding {

struct Steps {
    // Main thread, before the file is read: the addresses of the stored records at positions
    // [first, last) of `entity`'s storage order added to `stored`; returns how many positions
    // the type has (ModelContext::forEachBetween). Read `storedPerTurn` positions a turn of the
    // event loop (a million contacts' took the window 100 ms and more), again from the start when
    // a record of the type changed meanwhile, so they are the records as the reading ends.
    std::function<std::size_t(ModelContext&, std::size_t first, std::size_t last, KnownAddresses::Stored&)> storedBetween;
    const EntityInfo* entity = nullptr;
    // How two addresses are the same.
    KnownAddresses::Fold fold = nullptr;
    // File work: the new record of a row that names no stored record.
    std::function<std::shared_ptr<Record>(const ImportedLeadRow&)> make;
    // What a failed save leaves (RecordBatches::AfterFailure).
    RecordBatches::AfterFailure afterFailure = RecordBatches::AfterFailure::keepForNextSave;
    std::size_t storedPerTurn = 65536;
};

struct Landed {
    int duplicates = 0;
    RecordBatches::Outcome batches;  // the new records, how many were stored, and a failed save
};

// Reads the file and stores its new records, compared with the records stored when it began.
// Throws what the reader throws. None when `wanted` (the account's generation, the import not
// cancelled) said no, or `stop` was requested, or the program ended, before the storing began:
// the reading stops at its next megabyte or few thousand rows. Once the storing began, the batches
// stop when any of them comes and take back what they stored (`batches.stopped`). Either way the
// file lands nothing. `stop` is the request the main thread makes when the user cancels, heard by
// the work on its own thread; `wanted` should say no once it is made.
QCoro::Task<std::optional<Landed>> land(QString path, std::shared_ptr<ModelContainer> container, Steps steps,
                                        std::function<bool()> wanted, FileWork::StopRequest stop = {});

} // namespace LeadFileLanding

} // namespace zd
