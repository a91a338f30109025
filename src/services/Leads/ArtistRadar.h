#pragma once

#include "services/Leads/ArtistDiscovery.h"
#include "services/Leads/PublishedContacts.h"
#include "services/RecordPass.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class Contact;
class GeneratedLead;
class ModelContext;

// What the artist radar does with the artists it stored: which leads are its results, what each
// one published, its exclusion from later searches, its hand-over to the CRM and the copy of its
// contacts into the CRM contact it was handed to. Main thread only; the writers save the context
// and throw the store's error when that fails (the changes then stay in the context). The caller
// of a task keeps the context alive until its `wanted` says no.
namespace ArtistRadar {

    // The tag every lead the radar stores carries, compared as the whole text.
    inline constexpr const char* tag = "artist-radar";
    inline constexpr const char* excludedReason = "Исключён в Радаре артистов";

    bool isRadarLead(const GeneratedLead& lead);
    // A radar lead that has not been excluded: a row of the results.
    bool isResult(const GeneratedLead& lead);

    // The lead's evidence; none when its text does not decode.
    std::optional<ArtistEvidence> evidence(const GeneratedLead& lead);
    // The evidence's list when it has one (even an empty one), else what the bio publishes, with
    // the channel's "/about" page as the source.
    std::vector<PublishedContact> publishedContacts(const GeneratedLead& lead);
    std::vector<PublishedContact> publishedContacts(const std::optional<ArtistEvidence>& evidence,
                                                    const GeneratedLead& lead);

    // The distinct channel names, sorted, joined with " · ".
    QString channelSummary(const std::vector<PublishedContact>& contacts);

    // A release page or an e-mail source is opened only as a web page: the text comes from the
    // channel's description.
    bool isWebLink(const QString& url);

    // `existing` followed by `added`, each contact once by id, the first occurrence kept as it is.
    std::vector<PublishedContact> merged(std::vector<PublishedContact> existing,
                                         const std::vector<PublishedContact>& added);

    // Marks the lead excluded and records a "YouTube" blacklist entry for its channel; saves.
    void exclude(ModelContext& context, GeneratedLead& lead);

    // Links the lead to the first contact with the same e-mail or Instagram text (letter case
    // aside, nothing else normalised), merging the lead's contacts into its channel list, or to a
    // new contact made from the lead; saves. The contacts are looked through a slice a turn of the
    // event loop (RecordPass; a million in one turn held the window for most of a second), again
    // from the start when a contact or the lead's texts changed meanwhile. Returns the
    // linked contact; null, changing nothing, when `wanted` said no or the program is ending, or
    // when the lead was deleted or handed over (by another click) meanwhile.
    QCoro::Task<std::shared_ptr<Contact>> addToCRM(ModelContext& context, std::shared_ptr<GeneratedLead> lead,
                                                   std::function<bool()> wanted, RecordPass::Turn turn = {});

    // Copies the contacts of every handed-over radar lead into its linked contact's channel list
    // when that adds something, then saves when the context has any unsaved change. The leads and
    // the contacts are read, and the copies worked out, a slice a turn, again from the start when
    // one changed meanwhile; the copies are written in the turn the last slice ends. False, changing nothing, when `wanted` said no
    // or the program is ending.
    QCoro::Task<bool> backfillCRMContacts(ModelContext& context, std::function<bool()> wanted,
                                          RecordPass::Turn turn = {});

} // namespace ArtistRadar

} // namespace zd
