/*
 * Turns leads into CRM contacts and imported file rows into leads, and tests a lead against a
 * search text. An import collects the stored e-mail and Instagram texts, sorts the rows against
 * them into new leads and duplicates, then inserts and saves the new ones. landingSteps() gives
 * the same pieces to a caller that reads the store by ranges, so both ways share the text folding
 * and the making of a lead.
 */
#include "services/Leads/GeneratedLeads.h"

#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "services/Leads/ArtistDiscovery.h"
#include "services/Leads/LeadIntelligence.h"
#include "store/ModelContext.h"

#include <QSet>
#include <QUuid>

#include <limits>

namespace zd::GeneratedLeads {

namespace {

    QString lowered(const QString& text)
    {
        return LeadIntelligence::lowerCase(text);
    }

    std::shared_ptr<GeneratedLead> leadFor(const ImportedLeadRow& row)
    {
        // The row carries no platform id, so a random one is made. Importing the same row twice
        // gives two ids, which is why duplicates are looked for by address.
        auto lead = GeneratedLead::create(row.name, LeadProvider::File, QUuid::createUuid().toString(QUuid::WithoutBraces));
        lead->setEmail(row.email);
        lead->setInstagram(row.instagram);
        lead->setTypeRaw(rawValue(row.type));
        lead->setTags(row.tags);
        lead->setConfidence(100);
        lead->setLeadScore(importScore(row));
        return lead;
    }

} // namespace

void saveOrKeep(ModelContext& context)
{
    try {
        context.save();
    } catch (const std::exception&) {
        // Kept in the context for the next save.
    }
}

bool matches(const GeneratedLead& lead, const QString& search)
{
    // Tested before the empty search, which accepts everything else, so excluded leads stay out of
    // an unfiltered list too.
    if (lead.isBlacklisted())
        return false;
    if (search.isEmpty())
        return true;
    const auto* name = lead.valueAs<QString>(GeneratedLead::f_name);
    if (name && name->contains(search, Qt::CaseInsensitive))
        return true;
    const auto* email = lead.valueAs<QString>(GeneratedLead::f_email);
    return email && email->contains(search, Qt::CaseInsensitive);
}

ContactKind contactKind(DiscoveredLeadType type)
{
    switch (type) {
    case DiscoveredLeadType::Producer:
    case DiscoveredLeadType::Beatmaker:
    case DiscoveredLeadType::Engineer:
        return ContactKind::Producer;
    // Any type not named above, including one added later, becomes an artist.
    default:
        return ContactKind::Artist;
    }
}

std::vector<PublishedContact> channelsFor(const GeneratedLead& lead)
{
    // A list that is present wins even when it is empty; the bio is read only if the text does not
    // decode or holds no list.
    if (const auto evidence = ArtistEvidence::decode(lead.contactSourcesJSON()); evidence && evidence->contacts)
        return *evidence->contacts;
    return PublishedContacts::extract(lead.bio(), lead.profileURL());
}

// Makes a new contact on each call without looking for an existing one; ArtistRadar::addToCRM() is
// the variant that looks first.
std::shared_ptr<Contact> addToCRM(ModelContext& context, GeneratedLead& lead)
{
    auto contact = Contact::create(lead.name(), contactKind(lead.type()), lead.email(), QString(), LeadStatus::New);
    contact->setInstagram(lead.instagram());
    contact->setContactChannelsJSON(PublishedContacts::encode(channelsFor(lead)));
    contact->setLeadScore(lead.leadScore());
    contact->setNotes(QStringLiteral("Источник: ") + lead.providerRaw() + QLatin1Char('\n') + lead.profileURL());
    context.insert(contact);
    // Contact and link wait in the context together, so one save covers both.
    lead.setCrmContactID(contact->id());
    saveOrKeep(context);
    return contact;
}

QString ImportResult::message() const
{
    return QStringLiteral("Добавлено: %1. Дубликатов пропущено: %2.").arg(added).arg(duplicates);
}

qint64 importScore(const ImportedLeadRow& row)
{
    // The result lies between 20 and 55: a row with only Instagram gets 20 + 10 = 30, one with
    // both addresses 20 + 25 + 10 = 55.
    return 20 + (row.email.isEmpty() ? 0 : 25) + (row.instagram.isEmpty() ? 0 : 10);
}

namespace {

std::size_t storedBetween(ModelContext& context, std::size_t first, std::size_t last, KnownAddresses::Stored& stored)
{
    return context.forEachBetween<GeneratedLead>(first, last, [&stored](const std::shared_ptr<GeneratedLead>& lead) {
        const auto* email = lead->valueAs<QString>(GeneratedLead::f_email);
        const auto* instagram = lead->valueAs<QString>(GeneratedLead::f_instagram);
        // An absent field is passed as empty text, so each lead visited makes exactly one call.
        stored.add(email ? *email : QString(), instagram ? *instagram : QString());
    });
}

} // namespace

KnownAddresses::Stored storedAddresses(ModelContext& context)
{
    KnownAddresses::Stored stored;
    storedBetween(context, 0, std::numeric_limits<std::size_t>::max(), stored);
    return stored;
}

LeadFileLanding::Steps landingSteps()
{
    // The lambda is there for its return type: the steps want the base Record, while leadFor()
    // returns a GeneratedLead.
    return { storedBetween, &GeneratedLead::entityInfo(), lowered, [](const ImportedLeadRow& row) -> std::shared_ptr<Record> { return leadFor(row); },
             RecordBatches::AfterFailure::keepForNextSave };
}

KnownAddresses::Sorted prepareImport(const std::vector<ImportedLeadRow>& rows, const KnownAddresses::Stored& stored)
{
    return KnownAddresses(stored, lowered).sort(rows, leadFor);
}

ImportResult importRows(ModelContext& context, const std::vector<ImportedLeadRow>& rows)
{
    const KnownAddresses::Sorted prepared = prepareImport(rows, storedAddresses(context));
    for (const auto& lead : prepared.records)
        context.insert(lead);
    // Unlike addToCRM(), this lets a failed save reach the caller, so no count is returned for
    // leads that were not stored.
    context.save();
    return { static_cast<int>(prepared.records.size()), prepared.duplicates };
}

} // namespace zd::GeneratedLeads
