#pragma once

#include "models/Models.h"
#include "services/Leads/KnownAddresses.h"
#include "services/Leads/LeadFileLanding.h"
#include "services/Leads/LeadFileImportService.h"

#include <QString>

#include <memory>
#include <vector>

namespace zd {

class ModelContext;
class Record;

// Turns the rows of a lead file into new contacts of one kind, skipping the rows that name a
// contact already stored (of any kind) by e-mail or Instagram.
namespace ContactImport {

// What every contact of one import gets.
struct Common {
    ContactKind kind = ContactKind::Artist;
    QString genre;  // trimmed here
    QString type;   // the Type as picked, "Не определено" for none
};

struct Result {
    int added = 0;
    int duplicates = 0;
    // "Добавлено: N. Дубликатов пропущено: M."
    QString message() const;
};

// The lead score of a new contact: 20, plus 25 with an e-mail, plus 10 with an Instagram.
qint64 score(const ImportedLeadRow& row);

// Inserts one contact per row that is no duplicate and saves once. Duplicates are judged
// against the contacts stored when the import began, never against this import's own rows. When
// the save fails the contacts this import inserted are taken back out of the context and the
// save's error is thrown, so nothing of the file stays behind.
Result importRows(ModelContext& context, const std::vector<ImportedLeadRow>& rows, const Common& common);

// importRows in the steps a screen spreads over threads (LeadFileLanding): the stored contacts'
// addresses read on the main thread (a copy of the texts), the rows tested and made into new
// contacts, not inserted, on the file work's threads. A failed save takes the import back, as
// importRows does.
LeadFileLanding::Steps landingSteps(const Common& common);
KnownAddresses::Stored storedAddresses(ModelContext& context);
KnownAddresses::Sorted prepare(const std::vector<ImportedLeadRow>& rows, const KnownAddresses::Stored& stored, const Common& common);

} // namespace ContactImport

} // namespace zd
