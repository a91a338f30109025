#pragma once

#include "models/Enums.h"
#include "services/Leads/KnownAddresses.h"
#include "services/Leads/LeadFileLanding.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/Leads/PublishedContacts.h"

#include <QString>

#include <memory>
#include <vector>

namespace zd {

class Contact;
class GeneratedLead;
class ModelContext;

// What the table of found leads does with them: its filter, the hand-over of one lead to the CRM
// and the import of a producer's own lead file. Main thread, on the context given.
namespace GeneratedLeads {

    // A lead the table lists for a search text: never a blacklisted one; with a text, one whose
    // name or else e-mail contains it, ignoring case. The text is used as typed (not trimmed).
    bool matches(const GeneratedLead& lead, const QString& search);

    // The CRM kind a lead of a type becomes: beat makers, producers and engineers are producers,
    // everyone else an artist.
    ContactKind contactKind(DiscoveredLeadType type);

    // The published contacts a new contact takes over: the radar's evidence when it has a contact
    // list (an empty list included), else what the bio publishes, sourced to the profile page.
    std::vector<PublishedContact> channelsFor(const GeneratedLead& lead);

    // A new contact for the lead, inserted, with the lead pointing at it; the context is saved. A
    // failing save is left to the next one: the contact and the link stay in the context.
    std::shared_ptr<Contact> addToCRM(ModelContext& context, GeneratedLead& lead);

    // Saves the context. The table's edits are not reported when they fail to reach the disk:
    // they stay in the context, and its autosave (which reports its own failures) or the next
    // action writes them.
    void saveOrKeep(ModelContext& context);

    struct ImportResult {
        int added = 0;
        int duplicates = 0;
        // "Добавлено: N. Дубликатов пропущено: M."
        QString message() const;
    };

    // The lead score of an imported row: 20, plus 25 with an e-mail, plus 10 with an Instagram.
    qint64 importScore(const ImportedLeadRow& row);

    // One "Файл" lead per row that names no stored lead by e-mail or Instagram (ignoring case,
    // blacklisted leads included), then one save. The test sees only the leads stored before the
    // import, so two equal rows of one file both become leads. When the save fails its error is
    // thrown and the new leads stay in the context for the next save.
    ImportResult importRows(ModelContext& context, const std::vector<ImportedLeadRow>& rows);

    // importRows in the steps a screen spreads over threads (LeadFileLanding): the stored leads'
    // addresses read on the main thread (a copy of the texts), the rows tested and made into new
    // leads, not inserted, on the file work's threads. A failed save leaves the leads for the
    // context's next save.
    LeadFileLanding::Steps landingSteps();
    KnownAddresses::Stored storedAddresses(ModelContext& context);
    KnownAddresses::Sorted prepareImport(const std::vector<ImportedLeadRow>& rows, const KnownAddresses::Stored& stored);

} // namespace GeneratedLeads

} // namespace zd
