/*
 * Checks ArtistRadar against a real store in a temporary directory: how contacts are read from a
 * lead, which leads count as results, and how a lead is excluded, handed over to a CRM contact or
 * backfilled into one. The fixture tests build a few records, run one operation to its end and
 * look at what the store then holds. The two later tests run the backfill and the hand-over one
 * record a turn, change the store midway, and compare the outcome with a single uninterrupted pass
 * over an equal store given the same change.
 */
#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "services/Leads/ArtistRadar.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/AwaitTask.h"
#include "support/TemporaryHome.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

const PublishedContact mail { "Email", "lyra@example.com", "mailto:lyra@example.com", "https://youtube.com/@lyra/about", "Booking: lyra@example.com" };
const PublishedContact instagram { "Instagram", "@lyramonte", "https://instagram.com/lyramonte", "https://youtube.com/@lyra/about", "IG" };
// Same profile as `instagram` but for letter case, with a different source and text, so a merge
// shows which of the two entries survived.
const PublishedContact instagramUpper { "Instagram", "@LyraMonte", "https://instagram.com/LyraMonte", "elsewhere", "other" };
// A second, different Instagram profile. It shares its label with `instagram` but must not be
// taken for a duplicate of it.
const PublishedContact backup { "Instagram", "@lyra.music", "https://instagram.com/lyra.music", "", "" };

class ArtistRadarTest : public ::testing::Test {
protected:
    ArtistRadarTest()
        : container(std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store"))))
    {
    }

    ModelContext& context() { return container->mainContext(); }

    // Runs the hand-over to its end with an account that stays signed in, so the caller can check
    // the store straight after.
    std::shared_ptr<Contact> handOver(const std::shared_ptr<GeneratedLead>& lead)
    {
        return awaitTask(ArtistRadar::addToCRM(context(), lead, [] { return true; }));
    }

    // A true result means the pass ran through; the test for sign-out below expects false.
    void backfill() { EXPECT_TRUE(awaitTask(ArtistRadar::backfillCRMContacts(context(), [] { return true; }))); }

    // Inserts a radar lead without saving it, so a later `hasChanges()` of false shows that the
    // operation under test saved. `contacts` has three meanings: a filled list, an empty list
    // (looked for, none found) and `nullopt`, which leaves the evidence without a list.
    std::shared_ptr<GeneratedLead> radarLead(const QString& email = QStringLiteral("lyra@example.com"),
                                             const QString& instagramURL = {},
                                             std::optional<std::vector<PublishedContact>> contacts = std::vector { mail, instagram })
    {
        auto lead = GeneratedLead::create(QStringLiteral("Lyra Monte"), LeadProvider::YouTube, QStringLiteral("UClyra"));
        lead->setTags(QStringLiteral("artist-radar"));
        lead->setEmail(email);
        lead->setInstagram(instagramURL);
        lead->setLeadScore(87);
        lead->setProfileURL(QStringLiteral("https://www.youtube.com/channel/UClyra"));
        lead->setDiscoveryURL(QStringLiteral("https://www.youtube.com/watch?v=abc"));
        lead->setDiscoveryQuery(QStringLiteral("melodic trap"));
        // The bio's address differs from `mail`, so a test can tell whether a contact came from
        // the evidence or from the bio.
        lead->setBio(QStringLiteral("Booking: bio@example.com"));
        ArtistEvidence evidence;
        evidence.reasons = { QStringLiteral("Свежий релиз") };
        evidence.emailSource = QStringLiteral("https://www.youtube.com/channel/UClyra/about");
        evidence.contacts = std::move(contacts);
        lead->setContactSourcesJSON(evidence.encode());
        context().insert(lead);
        return lead;
    }

    // Inserted but not saved, like the leads. The default `[]` is a readable, empty channel list,
    // unlike the broken text one test passes in.
    std::shared_ptr<Contact> contact(const QString& name, const QString& email, const QString& instagramText = {},
                                     const QString& channels = QStringLiteral("[]"))
    {
        auto contact = Contact::create(name, ContactKind::Artist, email, QString(), LeadStatus::New);
        contact->setInstagram(instagramText);
        contact->setContactChannelsJSON(channels);
        context().insert(contact);
        return contact;
    }

    TemporaryHome home;
    QTemporaryDir dir;
    // Must stay declared after `dir`: members are initialised in declaration order and the
    // constructor asks `dir` for the store's path. On the way out the fixture also lets go of the
    // container before the directory is removed.
    std::shared_ptr<ModelContainer> container;
};

TEST_F(ArtistRadarTest, PublishedContactsComeFromTheEvidenceElseTheBio)
{
    EXPECT_EQ(ArtistRadar::publishedContacts(*radarLead()), (std::vector { mail, instagram }));
    // An empty list is an answer in itself: the bio does hold an address, yet nothing is taken
    // from it.
    EXPECT_TRUE(ArtistRadar::publishedContacts(*radarLead({}, {}, std::vector<PublishedContact> {})).empty());

    // Exactly one contact, the bio's address, with the channel's about page as its source.
    const auto fromBio = [](const std::vector<PublishedContact>& contacts) {
        return contacts.size() == 1 && contacts[0].value == QLatin1String("bio@example.com")
            && contacts[0].source == QLatin1String("https://www.youtube.com/channel/UClyra/about");
    };
    EXPECT_TRUE(fromBio(ArtistRadar::publishedContacts(*radarLead({}, {}, std::nullopt))));
    auto broken = radarLead();
    // An object without the expected fields is not read as evidence, so the lead falls back to its
    // bio. With no `emailSource` to draw on, the expected source still equals the profile URL plus
    // `/about`.
    broken->setContactSourcesJSON(QStringLiteral("{}"));
    EXPECT_FALSE(ArtistRadar::evidence(*broken));
    EXPECT_TRUE(fromBio(ArtistRadar::publishedContacts(*broken)));
}

TEST_F(ArtistRadarTest, ResultsAreUnexcludedLeadsTaggedExactly)
{
    auto lead = radarLead();
    EXPECT_TRUE(ArtistRadar::isResult(*lead));
    // The tag text is compared as a whole: `artist-radar` among other tags does not make a lead a
    // result.
    lead->setTags(QStringLiteral("artist-radar, hot"));
    EXPECT_FALSE(ArtistRadar::isResult(*lead));
    lead->setTags(QStringLiteral("artist-radar"));
    lead->setIsBlacklisted(true);
    EXPECT_FALSE(ArtistRadar::isResult(*lead));
    // Being a radar lead depends on the tag and not on the exclusion, so the same lead that just
    // failed `isResult` still passes here.
    EXPECT_TRUE(ArtistRadar::isRadarLead(*lead));
}

TEST_F(ArtistRadarTest, ChannelSummaryAndWebLinks)
{
    // Three entries give two names: Instagram occurs twice but is named once, and Email leads
    // although it was passed second.
    EXPECT_EQ(ArtistRadar::channelSummary({ instagram, mail, backup }), QStringLiteral("Email · Instagram"));
    EXPECT_EQ(ArtistRadar::channelSummary({}), QString());
    for (const char* url : { "https://youtu.be/x", "http://example.com/a" })
        EXPECT_TRUE(ArtistRadar::isWebLink(QString::fromUtf8(url))) << url;
    for (const char* url : { "", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "not a url", "https://" })
        EXPECT_FALSE(ArtistRadar::isWebLink(QString::fromUtf8(url))) << url;
}

TEST_F(ArtistRadarTest, ExcludeRecordsOneYouTubeEntry)
{
    auto lead = radarLead();
    // The contact is linked to the lead and shares its address, so the count at the end shows that
    // excluding a lead leaves its CRM contact in place.
    auto linked = contact("Linked", "lyra@example.com");
    lead->setCrmContactID(linked->id());
    ArtistRadar::exclude(context(), *lead);
    EXPECT_TRUE(lead->isBlacklisted());
    const auto entries = context().fetch<LeadBlacklistEntry>();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->providerRaw(), QStringLiteral("YouTube"));
    EXPECT_EQ(entries[0]->externalID(), QStringLiteral("UClyra"));
    EXPECT_EQ(entries[0]->name(), QStringLiteral("Lyra Monte"));
    EXPECT_EQ(entries[0]->reason(), QStringLiteral("Исключён в Радаре артистов"));
    // Nothing in this test saves, so a clean context means `exclude` stored the flag and the entry
    // itself.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(context().fetch<Contact>().size(), 1u);
}

// Which contact a lead is handed to: the first with the same e-mail or Instagram text, letter
// case aside, nothing else normalised; else a new one.
TEST_F(ArtistRadarTest, HandOverMatching)
{
    // One existing contact against one lead. `links` says whether the lead goes to that contact;
    // if false, a new contact is expected beside it.
    struct Case {
        const char* name;
        QString leadEmail;
        QString leadInstagram;
        QString contactEmail;
        QString contactInstagram;
        bool links;
    };
    const std::vector<Case> cases {
        { "e-mail in other letter case", "lyra@example.com", "", "LYRA@Example.com", "", true },
        { "e-mail with a trailing space", "lyra@example.com", "", "lyra@example.com ", "", false },
        { "two empty e-mails", "", "", "", "", false },
        { "Instagram in other letter case", "", "https://instagram.com/lyramonte", "", "https://Instagram.com/LyraMonte", true },
        { "empty Instagram on both sides", "", "", "x@example.com", "", false },
        { "a handle and a link of one account", "", "https://instagram.com/lyramonte", "", "@lyramonte", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops whatever an earlier round left unsaved, so that it cannot slip into this round's
        // save.
        context().rollback();
        auto existing = contact("Existing", c.contactEmail, c.contactInstagram);
        context().save();
        auto lead = radarLead(c.leadEmail, c.leadInstagram);
        const auto linked = handOver(lead);
        EXPECT_EQ(lead->crmContactID(), linked->id());
        // Compares the pointers, so a match must return the very object that was inserted, not a
        // copy with equal fields.
        EXPECT_EQ(linked == existing, c.links);
        EXPECT_EQ(context().fetch<Contact>().size(), c.links ? 1u : 2u);
        for (const auto& record : context().fetch<Contact>())
            context().remove(record);
        for (const auto& record : context().fetch<GeneratedLead>())
            context().remove(record);
        context().save();
    }
}

TEST_F(ArtistRadarTest, HandOverLinksTheFirstOfTwoAndMergesItsChannels)
{
    auto first = contact("First", "lyra@example.com", {}, PublishedContacts::encode({ instagramUpper }));
    // Matches the lead as well, since letter case is ignored, but comes second: it must be neither
    // linked nor given channels.
    auto second = contact("Second", "LYRA@example.com");
    context().save();
    // Instagram comes first here, so the merged order shows both rules: `instagram` is dropped as
    // the profile `first` already has, then `mail` is appended, giving `instagramUpper`, `mail`.
    auto lead = radarLead(QStringLiteral("lyra@example.com"), {}, std::vector { instagram, mail });
    handOver(lead);
    EXPECT_EQ(lead->crmContactID(), first->id());
    // The existing entry keeps its place and its texts; the lead's same profile is dropped.
    EXPECT_EQ(PublishedContacts::decode(first->contactChannelsJSON()), (std::vector { instagramUpper, mail }));
    EXPECT_EQ(first->name(), QStringLiteral("First"));
    EXPECT_EQ(second->contactChannelsJSON(), QStringLiteral("[]"));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ArtistRadarTest, HandOverMakesAContactFromTheLead)
{
    // The store holds no contact yet, so nothing can match and the hand-over has to build one from
    // the lead's fields.
    auto lead = radarLead(QStringLiteral("lyra@example.com"), QStringLiteral("https://instagram.com/lyramonte"));
    const auto made = handOver(lead);
    EXPECT_EQ(made->name(), QStringLiteral("Lyra Monte"));
    EXPECT_EQ(made->kindRaw(), QStringLiteral("Артист"));
    EXPECT_EQ(made->statusRaw(), QStringLiteral("New"));
    EXPECT_EQ(made->typeRaw(), QStringLiteral("Artist"));
    EXPECT_EQ(made->email(), QStringLiteral("lyra@example.com"));
    EXPECT_EQ(made->instagram(), QStringLiteral("https://instagram.com/lyramonte"));
    EXPECT_EQ(made->leadScore(), 87);
    // The genre is the search query that found the lead.
    EXPECT_EQ(made->genre(), QStringLiteral("melodic trap"));
    EXPECT_EQ(made->contactChannelsJSON(), PublishedContacts::encode({ mail, instagram }));
    // The three addresses come from the profile URL, the discovery URL and the evidence's
    // `emailSource`, in that order.
    EXPECT_EQ(made->notes(), QStringLiteral("Радар артистов\nhttps://www.youtube.com/channel/UClyra\n"
                                            "Релиз: https://www.youtube.com/watch?v=abc\n"
                                            "Email: https://www.youtube.com/channel/UClyra/about"));
    EXPECT_TRUE(ArtistRadar::isRadarLead(*lead));

    // The address differs from the contact just made; with the same one the lead would be linked
    // to it and no new notes written. Unreadable evidence has no `emailSource`, so the last line
    // of the notes keeps its label with nothing after it.
    auto broken = radarLead(QStringLiteral("other@example.com"));
    broken->setContactSourcesJSON(QStringLiteral("not json"));
    EXPECT_TRUE(handOver(broken)->notes().endsWith(QStringLiteral("\nEmail: ")));
}

TEST_F(ArtistRadarTest, BackfillCopiesContactsOnce)
{
    // Two contacts that need filling: one with an empty list, one whose list cannot be read and is
    // expected to end up with just its lead's channels.
    auto empty = contact("Empty", "a@example.com");
    auto broken = contact("Broken", "b@example.com", {}, QStringLiteral("{not a list"));
    auto lead = radarLead();
    lead->setCrmContactID(empty->id());
    auto second = radarLead(QStringLiteral("b@example.com"), {}, std::vector { backup });
    second->setCrmContactID(broken->id());
    auto orphan = radarLead(QStringLiteral("c@example.com"), {}, std::vector { instagram });
    // An id that belongs to no contact: the pass has to step over this lead and still finish.
    orphan->setCrmContactID(QUuid::createUuid());
    // Linked to the same contact as `lead` but without the radar tag, so its bio address must not
    // show up in that contact's list.
    auto generator = GeneratedLead::create(QStringLiteral("Generated"), LeadProvider::YouTube, QStringLiteral("UCgen"));
    generator->setBio(QStringLiteral("gen@example.com"));
    generator->setCrmContactID(empty->id());
    context().insert(generator);
    context().save();

    // Set up after the save above, so it counts the backfill's own saves. Two contacts change but
    // one save is expected, and the second run, finding nothing to add, must not save again.
    QSignalSpy saved(&context(), &ModelContext::saved);
    backfill();
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(empty->contactChannelsJSON(), PublishedContacts::encode({ mail, instagram }));
    EXPECT_EQ(broken->contactChannelsJSON(), PublishedContacts::encode({ backup }));

    backfill();
    EXPECT_EQ(saved.count(), 1);
}

} // namespace

namespace zd {
namespace {

    // Three contacts, the first two with radar leads handed over to them, and a radar lead not
    // handed over whose address is the last contact's; read one record a turn.
    struct HandedOverStore {
        HandedOverStore()
            : container(std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store"))))
        {
            // B starts with `backup`, which `other` lists too, so the pass also meets a channel
            // that the contact already has. A and X start empty.
            a = contact("A", "a@example.com", QStringLiteral("[]"));
            b = contact("B", "b@example.com", PublishedContacts::encode({ backup }));
            x = contact("X", "lyra@example.com", QStringLiteral("[]"));
            // The scores 87 and 60 settle which lead is merged first. `lyra` is linked to nobody,
            // so the backfill has nothing to copy from it; the hand-over test uses it.
            best = lead("UCbest", 87, { mail, instagram }, a);
            other = lead("UCother", 60, { instagramUpper, backup }, b);
            lyra = lead("UClyra", 70, { mail }, nullptr);
            lyra->setEmail(QStringLiteral("lyra@example.com"));
            // Starts the store without pending changes, so `unsaved` in `contacts()` points to
            // something that happened later.
            context().save();
        }
        ModelContext& context() { return container->mainContext(); }
        std::shared_ptr<Contact> contact(const QString& name, const QString& email, const QString& channels)
        {
            auto made = Contact::create(name, ContactKind::Artist, email, {}, LeadStatus::New);
            made->setContactChannelsJSON(channels);
            context().insert(made);
            return made;
        }
        // Also called from the changes made mid-pass, so it inserts without saving. A null
        // `linked` leaves the lead not handed over.
        std::shared_ptr<GeneratedLead> lead(const QString& id, qint64 score, std::vector<PublishedContact> contacts,
                                            const std::shared_ptr<Contact>& linked)
        {
            auto made = GeneratedLead::create(QStringLiteral("Lead ") + id, LeadProvider::YouTube, id);
            made->setTags(QString::fromUtf8(ArtistRadar::tag));
            made->setLeadScore(score);
            ArtistEvidence evidence;
            evidence.contacts = std::move(contacts);
            made->setContactSourcesJSON(evidence.encode());
            if (linked)
                made->setCrmContactID(linked->id());
            context().insert(made);
            return made;
        }
        // Each live contact's name with its channel list, and whether anything is left unsaved.
        QStringList contacts()
        {
            QStringList lines;
            for (const auto& contact : context().fetch<Contact>())
                lines << contact->name() + QLatin1Char(' ') + contact->contactChannelsJSON();
            // Sorting makes two stores comparable whatever order their fetch returns. `unsaved` is
            // added afterwards and so stays the last line.
            lines.sort();
            if (context().hasChanges())
                lines << QStringLiteral("unsaved");
            return lines;
        }

        TemporaryHome home;
        QTemporaryDir dir;
        // Declared after `dir`, whose path the constructor needs to create it.
        std::shared_ptr<ModelContainer> container;
        std::shared_ptr<Contact> a, b, x;
        std::shared_ptr<GeneratedLead> best, other, lyra;
    };

    // One disturbance of a running pass: what changes, at which ask, and whether the account signs
    // out at that moment.
    struct Meanwhile {
        const char* what;
        std::function<void(HandedOverStore&)> change;
        int afterTurns;       // the change comes when the pass asks for its next turn this many times
        bool signOut = false; // and the account leaves there

        // What the pass over `store` hears when it asks whether it is still wanted; `asked` counts.
        std::function<bool()> askedOver(HandedOverStore& store, int& asked) const
        {
            // The change runs once, on the exact count, and before the answer is given, so the
            // pass resumes on an altered store. A sign-out lasts: with `afterTurns` 5, asks 1 to 4
            // hear true, the fifth and later ones false. The lambda refers to this case, the store
            // and the counter, so all three must outlive the pass.
            return [this, &store, &asked] {
                if (++asked == afterTurns)
                    change(store);
                return !(signOut && asked >= afterTurns);
            };
        }
    };

} // namespace
} // namespace zd

// The leads and contacts are read over the turns (both leads, then A and B), then merged one lead
// a turn, the better lead first; whatever changes meanwhile, the contacts end as one pass over the
// changed store leaves them, and a sign-out leaves them as they were.
TEST(ArtistRadarBackfillOverTurns, WhateverChangesMeanwhileTheContactsAreTheOnePassOnes)
{
    // Four turns go to reading, so ask 5 falls before the first merge and ask 6 between the two.
    // At 5 the leads already read have gone stale: a new lead with score 99 now ranks first, or
    // `best`, lowered to 1, drops below the 60 of `other`. At 6 it is the finished merge into A
    // that is undone or loses its contact.
    const Meanwhile cases[] = {
        { "nothing", [](HandedOverStore&) {}, 6 },
        { "a merged contact's list changed before the second merge",
          [](HandedOverStore& s) { s.a->setContactChannelsJSON(PublishedContacts::encode({ backup })); }, 6 },
        { "a merged contact deleted before the second merge", [](HandedOverStore& s) { s.context().remove(s.a); }, 6 },
        { "a lead handed over to X after the reading",
          [](HandedOverStore& s) { s.lead("UClate", 99, { mail }, s.x); }, 5 },
        { "a lead handed over to another contact after the reading",
          [](HandedOverStore& s) { s.other->setCrmContactID(s.x->id()); }, 5 },
        { "the better lead's score lowered before the first merge", [](HandedOverStore& s) { s.best->setLeadScore(1); }, 5 },
        { "signed out before the merges", [](HandedOverStore&) {}, 5, true },
    };
    for (const Meanwhile& c : cases) {
        SCOPED_TRACE(c.what);
        HandedOverStore sliced;
        int asked = 0;
        const auto wanted = c.askedOver(sliced, asked);
        const bool done = awaitTask(ArtistRadar::backfillCRMContacts(sliced.context(), wanted, RecordPass::recordsOnly(1)));
        // Makes sure the change really took place; a pass that asked fewer times would have run
        // undisturbed and shown nothing.
        EXPECT_GE(asked, c.afterTurns);
        EXPECT_EQ(done, !c.signOut);

        // The expected outcome comes from a second, equal store that gets the change before the
        // pass starts. After a sign-out no pass is run on it, so the sliced one must have left A,
        // B and X untouched and nothing unsaved.
        HandedOverStore onePass;
        c.change(onePass);
        if (!c.signOut)
            awaitTask(ArtistRadar::backfillCRMContacts(onePass.context(), [] { return true; }, RecordPass::wholePass));
        EXPECT_EQ(sliced.contacts(), onePass.contacts());
    }
}

// The contacts are looked through one a turn (the lead's address is the last one's); whatever
// changes meanwhile, the lead is linked as one pass over the changed store links it; a sign-out,
// or the lead handed over by another click or deleted meanwhile, links nothing.
TEST(ArtistRadarHandOverOverTurns, WhateverChangesMeanwhileTheLinkIsTheOnePassOne)
{
    // At ask 2 A has been looked through and X, the match, has not been reached. Giving A the
    // lead's address then tests the hardest rule: A now comes before X as a match, though the
    // search has already passed it. With X deleted or its address changed, no contact matches and
    // a new one is due.
    const Meanwhile cases[] = {
        { "nothing", [](HandedOverStore&) {}, 2 },
        { "a contact looked through given the lead's e-mail", [](HandedOverStore& s) { s.a->setEmail("LYRA@example.com"); }, 2 },
        { "the matching contact deleted", [](HandedOverStore& s) { s.context().remove(s.x); }, 2 },
        { "the matching contact given another e-mail", [](HandedOverStore& s) { s.x->setEmail("gone@example.com"); }, 2 },
        { "a contact with the lead's e-mail added", [](HandedOverStore& s) { s.contact("Y", "lyra@example.com", "[]"); }, 2 },
        { "the lead given a looked-through contact's e-mail", [](HandedOverStore& s) { s.lyra->setEmail("b@example.com"); }, 2 },
        { "the lead handed over by another click", [](HandedOverStore& s) { s.lyra->setCrmContactID(s.b->id()); }, 2 },
        { "the lead deleted", [](HandedOverStore& s) { s.context().remove(s.lyra); }, 2 },
        { "signed out", [](HandedOverStore&) {}, 2, true },
    };
    // The contact linked, every contact, and the one the lead names.
    const auto handOver = [](HandedOverStore& s, std::function<bool()> wanted, RecordPass::Turn turn) {
        const auto linked = awaitTask(ArtistRadar::addToCRM(s.context(), s.lyra, std::move(wanted), turn));
        // A null result is written as `none`, so an attempt that linked nothing can be compared
        // like the others.
        QStringList result { linked ? linked->name() : QStringLiteral("none") };
        result << s.contacts();
        // The lead's own link is read apart from the returned contact: after another click the
        // call returns none while the lead still names B. `s.lyra` keeps the lead object alive, so
        // this also works once it is removed from the store.
        for (const auto& contact : s.context().fetch<Contact>()) {
            if (s.lyra->crmContactID() == contact->id())
                result << QStringLiteral("lead linked to ") + contact->name();
        }
        return result;
    };
    for (const Meanwhile& c : cases) {
        SCOPED_TRACE(c.what);
        HandedOverStore sliced;
        int asked = 0;
        const auto wanted = c.askedOver(sliced, asked);
        const QStringList slicedResult = handOver(sliced, wanted, RecordPass::recordsOnly(1));
        EXPECT_GE(asked, c.afterTurns);

        HandedOverStore onePass;
        c.change(onePass);
        // For a sign-out the expectation is written out instead of run: no contact returned, the
        // contacts as they were, and no line for a linked lead because `lyra` starts without one.
        const QStringList onePassResult = c.signOut ? QStringList { QStringLiteral("none") } + onePass.contacts()
                                                    : handOver(onePass, [] { return true; }, RecordPass::wholePass);
        EXPECT_EQ(slicedResult, onePassResult);
    }
}
