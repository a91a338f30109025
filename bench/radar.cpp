// The artist radar over a store of 100,000 leads, 20,000 of them radar leads with evidence, 10,000
// of those handed over to 10,000 contacts that already hold their channels. In one run:
//  - the CRM back-fill with nothing to change, beside parsing and re-encoding the same texts (each
//    linked contact's channel list and its lead's evidence) with nlohmann::json alone;
//  - the search's working sets, beside decoding the same evidence and extracting the same bios
//    (and the contacts' channel lists and Instagram fields) alone.
// Prints both timings and their ratios. Goals: the back-fill within 3x, the sets within 1.5x.

#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "services/Leads/ArtistRadar.h"
#include "services/Leads/ArtistRadarSearch.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

using namespace zd;

namespace {

// Fills one temporary store, then times four closures over it and keeps each one's fastest round.
// The back-fill is compared with parsing and dumping JSON, the building of the sets with decoding
// and extraction. The closures share the context that fill saved; the two baselines also add to
// one checksum, which is printed so that their results are used. The back-fill's figure counts
// only if the store was already in step, so main looks for pending changes after the rounds and
// returns 1 if it finds some.
constexpr int leadCount = 100'000;
constexpr int radarCount = 20'000;
constexpr int handedOver = 10'000;
constexpr int rounds = 7;

// The same i gives the same list each time. fill relies on this: a lead's evidence and its
// contact's channels are built by separate calls and still agree, so the back-fill finds nothing
// to add.
std::vector<PublishedContact> contactsOf(int i)
{
    const QString n = QString::number(i);
    return { { "Email", "artist" + n + "@example.com", "mailto:artist" + n + "@example.com",
               "https://www.youtube.com/channel/UC" + n + "/about", "Booking: artist" + n + "@example.com" },
             { "Instagram", "@artist" + n, "https://instagram.com/artist" + n, "https://www.youtube.com/channel/UC" + n + "/about",
               "IG: https://instagram.com/artist" + n } };
}

void fill(ModelContext& context)
{
    for (int i = 0; i < leadCount; ++i) {
        const QString n = QString::number(i);
        auto lead = GeneratedLead::create("Artist " + n, LeadProvider::YouTube, "UC" + n);
        lead->setProfileURL("https://www.youtube.com/channel/UC" + n);
        lead->setBio("Rapper from somewhere. Booking: artist" + n + "@example.com\nIG: https://instagram.com/artist" + n);
        lead->setEmail("artist" + n + "@example.com");
        lead->setLeadScore(i % 100);
        // The ranges overlap because handedOver is below radarCount: leads 0 to 9,999 get evidence
        // and a contact, 10,000 to 19,999 evidence only, the rest neither. A handed-over lead
        // without evidence would make reencode parse an empty text, on which nlohmann::json
        // throws.
        if (i < radarCount) {
            lead->setTags(QStringLiteral("artist-radar"));
            ArtistEvidence evidence;
            evidence.reasons = { QStringLiteral("Свежий релиз"), QStringLiteral("Есть email") };
            evidence.recentTitles = { "Single " + n, "Video " + n };
            evidence.releaseURL = "https://www.youtube.com/watch?v=" + n;
            evidence.emailSource = lead->profileURL() + "/about";
            evidence.emailContext = "Booking: artist" + n + "@example.com";
            evidence.contacts = contactsOf(i);
            lead->setContactSourcesJSON(evidence.encode());
        }
        if (i < handedOver) {
            auto contact = Contact::create("Artist " + n, ContactKind::Artist, "artist" + n + "@example.com", {}, LeadStatus::New);
            contact->setInstagram("https://instagram.com/artist" + n);
            contact->setContactChannelsJSON(PublishedContacts::encode(contactsOf(i)));
            context.insert(contact);
            // reencode finds the contact again through this id.
            lead->setCrmContactID(contact->id());
        }
        context.insert(lead);
    }
    // Everything is saved here, with autosave off, so changes still pending after the rounds can
    // only come from the timed work.
    context.save();
}

// The result of a pass given every record in one slice: it ends in the calling turn.
template <class T>
T inOneTurn(QCoro::Task<T> task)
{
    std::optional<T> result;
    // The lambda has a name because its coroutine reaches the captures through the closure object,
    // which has to outlive it. A QCoro task starts running when called, so a pass that never
    // suspends has set result before the next statement.
    auto awaiting = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    QCoro::Task<> running = awaiting();
    // No event loop runs here to resume a suspended pass, so an empty result is an error and not
    // something to wait for.
    if (!result)
        throw std::runtime_error("the pass gave up the turn");
    return std::move(*result);
}

template <class Work>
double secondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Lets up to 512 MiB of freed memory stay at the top of the heap, so that later rounds can
    // reuse it instead of asking the system again.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    QTemporaryDir dir;
    auto container = std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store")));
    ModelContext& context = container->mainContext();
    context.setAutosaveEnabled(false);
    fill(context);

    std::size_t checksum = 0;
    const auto always = [] { return true; };
    const auto backfill = [&] { inOneTurn(ArtistRadar::backfillCRMContacts(context, always, RecordPass::wholePass)); };
    const auto reencode = [&] {
        // Building this index is part of the measured time. It keeps addresses after the callback
        // has returned, so the contacts must stay in place until the second walk ends.
        QHash<QUuid, const Contact*> contacts;
        context.forEach<Contact>([&](const Contact& contact) { contacts.insert(contact.id(), &contact); });
        context.forEach<GeneratedLead>([&](const GeneratedLead& lead) {
            if (!lead.crmContactID())
                return;
            // value() gives null for an unknown id; the dereference below holds because fill
            // inserts a contact for each id it links.
            const Contact* contact = contacts.value(*lead.crmContactID());
            const nlohmann::json channels = nlohmann::json::parse(contact->contactChannelsJSON().toStdString());
            const nlohmann::json evidence = nlohmann::json::parse(lead.contactSourcesJSON().toStdString());
            checksum += channels.dump().size() + evidence.dump().size();
        });
    };
    RadarKnownSets sets;
    // From the second round on, the time includes letting go of the previous round's sets.
    const auto buildSets = [&] { sets = *inOneTurn(RadarKnownSets::gather(context, always, RecordPass::wholePass)); };
    const auto decodeAlone = [&] {
        context.forEach<GeneratedLead>([&](const GeneratedLead& lead) {
            // Evidence that decodes with a contact list adds that list's size; any other lead has
            // its bio searched instead.
            if (auto evidence = ArtistEvidence::decode(lead.contactSourcesJSON()); evidence && evidence->contacts)
                checksum += evidence->contacts->size();
            else
                checksum += PublishedContacts::extract(lead.bio(), lead.profileURL() + QStringLiteral("/about")).size();
        });
        context.forEach<Contact>([&](const Contact& contact) {
            checksum += PublishedContacts::decode(contact.contactChannelsJSON()).size()
                + PublishedContacts::extract(contact.instagram(), QString()).size();
        });
    };

    // 1e9 seconds is above any real round, so the first round replaces it.
    double backfillBest = 1e9, reencodeBest = 1e9, setsBest = 1e9, decodeBest = 1e9;
    // The four take turns within a round, so a slow spell of the machine is likely to touch both
    // sides of a ratio.
    for (int round = 0; round < rounds; ++round) {
        backfillBest = std::min(backfillBest, secondsOf(backfill));
        reencodeBest = std::min(reencodeBest, secondsOf(reencode));
        setsBest = std::min(setsBest, secondsOf(buildSets));
        decodeBest = std::min(decodeBest, secondsOf(decodeAlone));
    }
    if (context.hasChanges()) {
        std::fprintf(stderr, "the back-fill changed something\n");
        return 1;
    }
    std::printf("store: %d leads, %d radar leads, %d handed over to as many contacts; %lld known ids, %lld keys (checksum %zu)\n",
                leadCount, radarCount, handedOver, static_cast<long long>(sets.ids.size()),
                static_cast<long long>(sets.identityKeys.size()), checksum);
    std::printf("best of %d rounds:\n", rounds);
    std::printf("  back-fill, nothing to change         %8.2f ms\n", backfillBest * 1e3);
    std::printf("  parse + re-encode with nlohmann      %8.2f ms\n", reencodeBest * 1e3);
    // The goals are printed, not enforced: 30 ms against 12 ms prints 2.50 and 60 ms prints 5.00,
    // and both runs return 0.
    std::printf("ratio %.2f (back-fill / re-encode; goal: 3x or less)\n", backfillBest / reencodeBest);
    std::printf("  search's working sets                %8.2f ms\n", setsBest * 1e3);
    std::printf("  evidence decode + bio extraction     %8.2f ms\n", decodeBest * 1e3);
    std::printf("ratio %.2f (sets / decode and extract; goal: 1.5x or less)\n", setsBest / decodeBest);
    return 0;
}
