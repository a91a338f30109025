/*
 * Ties the radar's stored leads to CRM contacts: a lead is matched to a contact by e-mail or
 * Instagram, or a new contact is made from it, and its published channels are merged into the
 * contact's list. Those channels come from the lead's stored evidence or, failing that, from its
 * bio. addToCRM() and backfillCRMContacts() gather what they need in a RecordPass and write to
 * contacts only after it has ended; their restart callbacks empty what was gathered. exclude()
 * takes a lead out of the results instead.
 */
#include "services/Leads/ArtistRadar.h"

#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "services/RecordPass.h"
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

    bool matches(const Contact& contact, const QString& email, const QString& instagram)
    {
        // Two empty texts compare equal, so without the emptiness tests a lead lacking an address
        // would match the first contact that lacks one too. The same holds for Instagram below.
        if (!contact.email().isEmpty() && sameText(contact.email(), email))
            return true;
        return !instagram.isEmpty() && sameText(contact.instagram(), instagram);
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
        // Decoded once and handed to both the channel list and the notes. It may be empty, in
        // which case the notes get a blank e-mail source.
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

    // The channel list `channels` with the lead's contacts merged in.
    QString mergedChannels(const QString& channels, const GeneratedLead& lead)
    {
        return PublishedContacts::encode(merged(PublishedContacts::decode(channels), publishedContacts(lead)));
    }

    // The lead linked to `found`, its contacts merged in, or to a new contact made from it; saved.
    std::shared_ptr<Contact> link(ModelContext& context, GeneratedLead& lead, std::shared_ptr<Contact> found)
    {
        if (found) {
            found->setContactChannelsJSON(mergedChannels(found->contactChannelsJSON(), lead));
        } else {
            found = newContactFor(lead);
            context.insert(found);
        }
        // This id is also the mark addToCRM() tests before linking, so a lead linked here does not
        // get a second contact.
        lead.setCrmContactID(found->id());
        context.save();
        return found;
    }

} // namespace

bool isRadarLead(const GeneratedLead& lead)
{
    // The whole tags text must equal the tag; a lead with anything added to it no longer counts.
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
    // A stored empty list is returned as it is. The bio is read again only when the evidence is
    // unreadable or holds no list.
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
    // QSet has no fixed order, so the names are sorted to give the same text each time: channels
    // B, A, B become "A · B".
    QStringList names(distinct.begin(), distinct.end());
    std::sort(names.begin(), names.end());
    return names.join(QStringLiteral(" · "));
}

bool isWebLink(const QString& url)
{
    if (url.isEmpty())
        return false;
    // QUrl lowers the scheme, so "HTTPS" passes as well. A bare domain fails for want of a scheme,
    // and "https:" alone for want of a host.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

std::vector<PublishedContact> merged(std::vector<PublishedContact> existing, const std::vector<PublishedContact>& added)
{
    // Existing entries go first and the first of each id is kept, so on a clash the existing entry
    // wins over the added one. Duplicates already inside `existing` collapse too.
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
    // The flag takes this lead out of isResult(), while the entry records the channel's id in a
    // record of its own; one save covers both.
    lead.setIsBlacklisted(true);
    auto entry = LeadBlacklistEntry::create(LeadProvider::YouTube, lead.externalID(), lead.name());
    entry->setReason(QString::fromUtf8(excludedReason));
    context.insert(entry);
    context.save();
}

QCoro::Task<std::shared_ptr<Contact>> addToCRM(ModelContext& context, std::shared_ptr<GeneratedLead> lead,
                                               std::function<bool()> wanted, RecordPass::Turn turn)
{
    for (;;) {
        // Copies, because the lead can change while the pass is suspended; they are compared with
        // its current values afterwards.
        const QString email = lead->email();
        const QString instagram = lead->instagram();
        std::shared_ptr<Contact> found;
        RecordPass pass(turn);
        pass.over<Contact>([&](const std::shared_ptr<Contact>& contact) {
            if (matches(*contact, email, instagram))
                found = contact;
            return !found;
        });
        // A restarted pass must not keep a contact found by the abandoned read. `wanted` is not
        // moved from, since the loop may run another pass.
        QCoro::Task<bool> looking = RecordPass::run(std::move(pass), context, [&found] { found.reset(); }, wanted);
        const bool read = co_await looking;
        // The lead may have been deleted or linked during the wait, so both are tested again. A
        // null result means that nothing was written here.
        if (!read || lead->isDeleted() || lead->crmContactID())
            co_return std::shared_ptr<Contact>();
        // If the address or the Instagram name changed meanwhile, `found` answers the old values
        // and the search starts over. Nothing suspends between this test and the writes in link().
        if (lead->email() == email && lead->instagram() == instagram)
            co_return link(context, *lead, std::move(found));
    }
}

QCoro::Task<bool> backfillCRMContacts(ModelContext& context, std::function<bool()> wanted, RecordPass::Turn turn)
{
    struct Linked {
        std::shared_ptr<Contact> contact; // the first with the id, once found
        std::optional<QString> channels;  // its list with the leads merged so far
    };
    std::vector<std::shared_ptr<GeneratedLead>> leads;
    QHash<QUuid, Linked> contacts;
    // Distinct contact ids not yet met. Leads sharing a contact count once, and at zero the
    // contact callback asks for no more records.
    qsizetype missing = 0;
    bool ordered = false;
    RecordPass pass(turn);
    pass.over<GeneratedLead>([&](const std::shared_ptr<GeneratedLead>& lead) {
            if (!isRadarLead(*lead) || !lead->crmContactID())
                return true;
            leads.push_back(lead);
            if (!contacts.contains(*lead->crmContactID())) {
                contacts.insert(*lead->crmContactID(), {});
                ++missing;
            }
            return true;
        })
        .over<Contact>([&](const std::shared_ptr<Contact>& contact) {
            if (missing == 0)
                return false;
            const auto named = contacts.find(contact->id());
            if (named != contacts.end() && !named->contact) {
                named->contact = contact;
                --missing;
            }
            return missing > 0;
        })
        .then([&](ModelContext&, std::size_t first, std::size_t last, bool&) {
            // In the order the radar lists its leads (highest score first), so when two leads
            // share a contact the better one's entries come first.
            if (!ordered) {
                // Done once per read: the steps below address leads by index, and a fresh sort
                // after a score changed could skip or repeat some.
                std::stable_sort(leads.begin(), leads.end(), [](const auto& a, const auto& b) { return a->leadScore() > b->leadScore(); });
                ordered = true;
            }
            for (std::size_t i = first; i < last; ++i) {
                Linked& linked = contacts[*leads[i]->crmContactID()];
                // The first lead merges into the contact's own list, each later one into the
                // result so far. Leads whose contact was not found are left out.
                if (linked.contact)
                    linked.channels = mergedChannels(linked.channels.value_or(linked.contact->contactChannelsJSON()), *leads[i]);
            }
            return leads.size();
        });
    // `ordered` and `missing` must be reset along with the containers, or the refilled leads would
    // stay unsorted and the count would be wrong.
    const auto restart = [&] {
        leads.clear();
        contacts.clear();
        missing = 0;
        ordered = false;
    };
    QCoro::Task<bool> working = RecordPass::run(std::move(pass), context, restart, std::move(wanted));
    if (!co_await working)
        co_return false;
    // Reached only after a completed pass, so a stopped one leaves the contacts untouched.
    // `channels` is set only where `contact` was found, which makes the dereference valid;
    // unchanged lists are not set again.
    for (const Linked& linked : std::as_const(contacts)) {
        if (linked.channels && *linked.channels != linked.contact->contactChannelsJSON())
            linked.contact->setContactChannelsJSON(*linked.channels);
    }
    if (context.hasChanges())
        context.save();
    co_return true;
}

} // namespace zd::ArtistRadar
