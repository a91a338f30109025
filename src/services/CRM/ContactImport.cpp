/*
 * Turns lead rows into contacts, leaving out those whose addresses are already stored, and puts
 * the new ones in the store. importRows runs the whole path in one call: read addresses, prepare
 * records, insert, save. landingSteps hands the same helpers over as separate steps, so a change
 * to contactFor, folded or storedBetween affects both paths.
 */
#include "services/CRM/ContactImport.h"

#include "store/ModelContext.h"

#include <limits>

namespace zd::ContactImport {

namespace {

QString folded(const QString& text)
{
    return text.toCaseFolded();
}

// The genre trimmed once, so that every contact of a file shares its text.
Common trimmed(Common common)
{
    common.genre = common.genre.trimmed();
    return common;
}

// `common` trimmed already.
std::shared_ptr<Contact> contactFor(const ImportedLeadRow& row, const Common& common)
{
    // No context is involved here, so a contact can be built before anything is inserted.
    auto contact = Contact::create(row.name, common.kind, row.email, common.genre, LeadStatus::New);
    contact->setInstagram(row.instagram);
    contact->setTags(row.tags);
    contact->setTypeRaw(common.type);
    contact->setCountry(row.country);
    contact->setLeadScore(score(row));
    return contact;
}

// A report of success over contacts that never reached the disk would let a retry call them
// duplicates; take them back so the list and the message agree.
void takeBack(ModelContext& context, const std::vector<std::shared_ptr<Record>>& contacts)
{
    for (const auto& contact : contacts)
        context.remove(contact);
}

} // namespace

QString Result::message() const
{
    return QStringLiteral("Добавлено: %1. Дубликатов пропущено: %2.").arg(added).arg(duplicates);
}

qint64 score(const ImportedLeadRow& row)
{
    // A row with both addresses gets 55, one with only an e-mail 45, one with neither 20.
    return 20 + (row.email.isEmpty() ? 0 : 25) + (row.instagram.isEmpty() ? 0 : 10);
}

namespace {

std::size_t storedBetween(ModelContext& context, std::size_t first, std::size_t last, KnownAddresses::Stored& stored)
{
    return context.forEachBetween<Contact>(first, last, [&stored](const std::shared_ptr<Contact>& contact) {
        stored.add(contact->email(), contact->instagram());
    });
}

} // namespace

KnownAddresses::Stored storedAddresses(ModelContext& context)
{
    KnownAddresses::Stored stored;
    // This range covers every stored contact in one call.
    storedBetween(context, 0, std::numeric_limits<std::size_t>::max(), stored);
    return stored;
}

LeadFileLanding::Steps landingSteps(const Common& common)
{
    // The trimmed copy is captured by value because the returned steps outlive this call and may
    // outlive the caller's `common`.
    return { storedBetween, &Contact::entityInfo(), folded,
             [common = trimmed(common)](const ImportedLeadRow& row) -> std::shared_ptr<Record> { return contactFor(row, common); },
             RecordBatches::AfterFailure::takeBack };
}

KnownAddresses::Sorted prepare(const std::vector<ImportedLeadRow>& rows, const KnownAddresses::Stored& stored, const Common& common)
{
    return KnownAddresses(stored, folded).sort(rows, [common = trimmed(common)](const ImportedLeadRow& row) {
        return contactFor(row, common);
    });
}

Result importRows(ModelContext& context, const std::vector<ImportedLeadRow>& rows, const Common& common)
{
    // Nothing is inserted yet, so an error up to here leaves the context with nothing to take
    // back.
    const KnownAddresses::Sorted prepared = prepare(rows, storedAddresses(context), common);
    for (const auto& contact : prepared.records)
        context.insert(contact);
    try {
        context.save();
    } catch (...) {
        // The removal must come before the rethrow, which passes the save's own error on to the
        // caller.
        takeBack(context, prepared.records);
        throw;
    }
    return { static_cast<int>(prepared.records.size()), prepared.duplicates };
}

} // namespace zd::ContactImport
