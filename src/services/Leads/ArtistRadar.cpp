#include "services/Leads/ArtistRadar.h"

#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "store/ModelContext.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace zd::ArtistRadar {

namespace {

    bool sameText(const QString& a, const QString& b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    bool matches(const Contact& contact, const GeneratedLead& lead)
    {
        if (!contact.email().isEmpty() && sameText(contact.email(), lead.email()))
            return true;
        return !lead.instagram().isEmpty() && sameText(contact.instagram(), lead.instagram());
    }

    QString notesFor(const GeneratedLead& lead, const std::optional<ArtistEvidence>& evidence)
    {
        return QStringList { QStringLiteral("Радар артистов"), lead.profileURL(),
                             QStringLiteral("Релиз: ") + lead.discoveryURL(),
                             QStringLiteral("Email: ") + (evidence ? evidence->emailSource : QString()) }
            .join(QLatin1Char('\n'));
    }

    std::shared_ptr<Contact> newContactFor(const GeneratedLead& lead)
    {
        const std::optional<ArtistEvidence> found = evidence(lead);
        auto contact = Contact::create(lead.name(), ContactKind::Artist, lead.email(), QString(), LeadStatus::New);
        contact->setTypeRaw(QStringLiteral("Artist"));
        contact->setInstagram(lead.instagram());
        contact->setLeadScore(lead.leadScore());
        contact->setGenre(lead.discoveryQuery());
        contact->setContactChannelsJSON(PublishedContacts::encode(publishedContacts(found, lead)));
        contact->setNotes(notesFor(lead, found));
        return contact;
    }

    // The channel list the contact would hold with the lead's contacts merged in.
    QString mergedChannels(const Contact& contact, const GeneratedLead& lead)
    {
        return PublishedContacts::encode(
            merged(PublishedContacts::decode(contact.contactChannelsJSON()), publishedContacts(lead)));
    }

} // namespace

bool isRadarLead(const GeneratedLead& lead)
{
    return lead.tags() == QLatin1String(tag);
}

bool isResult(const GeneratedLead& lead)
{
    return isRadarLead(lead) && !lead.isBlacklisted();
}

std::optional<ArtistEvidence> evidence(const GeneratedLead& lead)
{
    return ArtistEvidence::decode(lead.contactSourcesJSON());
}

std::vector<PublishedContact> publishedContacts(const std::optional<ArtistEvidence>& evidence, const GeneratedLead& lead)
{
    if (evidence && evidence->contacts)
        return *evidence->contacts;
    return PublishedContacts::extract(lead.bio(), lead.profileURL() + QStringLiteral("/about"));
}

std::vector<PublishedContact> publishedContacts(const GeneratedLead& lead)
{
    return publishedContacts(evidence(lead), lead);
}

QString channelSummary(const std::vector<PublishedContact>& contacts)
{
    QSet<QString> distinct;
    for (const PublishedContact& contact : contacts)
        distinct.insert(contact.channel);
    QStringList names(distinct.begin(), distinct.end());
    std::sort(names.begin(), names.end());
    return names.join(QStringLiteral(" · "));
}

bool isWebLink(const QString& url)
{
    if (url.isEmpty())
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

std::vector<PublishedContact> merged(std::vector<PublishedContact> existing, const std::vector<PublishedContact>& added)
{
    existing.insert(existing.end(), added.begin(), added.end());
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(existing.size()));
    std::vector<PublishedContact> kept;
    kept.reserve(existing.size());
    for (PublishedContact& contact : existing) {
        const QString key = contact.id();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back(std::move(contact));
    }
    return kept;
}

void exclude(ModelContext& context, GeneratedLead& lead)
{
    lead.setIsBlacklisted(true);
    auto entry = LeadBlacklistEntry::create(LeadProvider::YouTube, lead.externalID(), lead.name());
    entry->setReason(QString::fromUtf8(excludedReason));
    context.insert(entry);
    context.save();
}

std::shared_ptr<Contact> addToCRM(ModelContext& context, GeneratedLead& lead)
{
    std::shared_ptr<Contact> linked;
    for (const auto& contact : context.fetch<Contact>()) {
        if (matches(*contact, lead)) {
            linked = contact;
            break;
        }
    }
    if (linked) {
        linked->setContactChannelsJSON(mergedChannels(*linked, lead));
    } else {
        linked = newContactFor(lead);
        context.insert(linked);
    }
    lead.setCrmContactID(linked->id());
    context.save();
    return linked;
}

void backfillCRMContacts(ModelContext& context)
{
    QHash<QUuid, Contact*> contacts;
    context.forEach<Contact>([&](const Contact& contact) {
        // The first contact with an id is the one a lead was linked to.
        if (!contacts.contains(contact.id()))
            contacts.insert(contact.id(), const_cast<Contact*>(&contact));
    });
    // In the order the radar lists its leads (highest score first), so when two leads share a
    // contact the better one's entries come first.
    std::vector<const GeneratedLead*> linked;
    context.forEach<GeneratedLead>([&](const GeneratedLead& lead) {
        if (isRadarLead(lead) && lead.crmContactID())
            linked.push_back(&lead);
    });
    std::stable_sort(linked.begin(), linked.end(),
                     [](const GeneratedLead* a, const GeneratedLead* b) { return a->leadScore() > b->leadScore(); });
    for (const GeneratedLead* lead : linked) {
        Contact* contact = contacts.value(*lead->crmContactID());
        if (!contact)
            continue;
        const QString text = mergedChannels(*contact, *lead);
        if (text != contact->contactChannelsJSON())
            contact->setContactChannelsJSON(text);
    }
    if (context.hasChanges())
        context.save();
}

} // namespace zd::ArtistRadar
