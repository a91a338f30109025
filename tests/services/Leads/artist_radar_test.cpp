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
const PublishedContact instagramUpper { "Instagram", "@LyraMonte", "https://instagram.com/LyraMonte", "elsewhere", "other" };
const PublishedContact backup { "Instagram", "@lyra.music", "https://instagram.com/lyra.music", "", "" };

class ArtistRadarTest : public ::testing::Test {
protected:
    ArtistRadarTest()
        : container(std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store"))))
    {
    }

    ModelContext& context() { return container->mainContext(); }

    std::shared_ptr<Contact> handOver(const std::shared_ptr<GeneratedLead>& lead)
    {
        return awaitTask(ArtistRadar::addToCRM(context(), lead, [] { return true; }));
    }

    void backfill() { EXPECT_TRUE(awaitTask(ArtistRadar::backfillCRMContacts(context(), [] { return true; }))); }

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
        lead->setBio(QStringLiteral("Booking: bio@example.com"));
        ArtistEvidence evidence;
        evidence.reasons = { QStringLiteral("Свежий релиз") };
        evidence.emailSource = QStringLiteral("https://www.youtube.com/channel/UClyra/about");
        evidence.contacts = std::move(contacts);
        lead->setContactSourcesJSON(evidence.encode());
        context().insert(lead);
        return lead;
    }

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
    std::shared_ptr<ModelContainer> container;
};

TEST_F(ArtistRadarTest, PublishedContactsComeFromTheEvidenceElseTheBio)
{
    EXPECT_EQ(ArtistRadar::publishedContacts(*radarLead()), (std::vector { mail, instagram }));
    EXPECT_TRUE(ArtistRadar::publishedContacts(*radarLead({}, {}, std::vector<PublishedContact> {})).empty());

    const auto fromBio = [](const std::vector<PublishedContact>& contacts) {
        return contacts.size() == 1 && contacts[0].value == QLatin1String("bio@example.com")
            && contacts[0].source == QLatin1String("https://www.youtube.com/channel/UClyra/about");
    };
    EXPECT_TRUE(fromBio(ArtistRadar::publishedContacts(*radarLead({}, {}, std::nullopt))));
    auto broken = radarLead();
    broken->setContactSourcesJSON(QStringLiteral("{}"));
    EXPECT_FALSE(ArtistRadar::evidence(*broken));
    EXPECT_TRUE(fromBio(ArtistRadar::publishedContacts(*broken)));
}

TEST_F(ArtistRadarTest, ResultsAreUnexcludedLeadsTaggedExactly)
{
    auto lead = radarLead();
    EXPECT_TRUE(ArtistRadar::isResult(*lead));
    lead->setTags(QStringLiteral("artist-radar, hot"));
    EXPECT_FALSE(ArtistRadar::isResult(*lead));
    lead->setTags(QStringLiteral("artist-radar"));
    lead->setIsBlacklisted(true);
    EXPECT_FALSE(ArtistRadar::isResult(*lead));
    EXPECT_TRUE(ArtistRadar::isRadarLead(*lead));
}

TEST_F(ArtistRadarTest, ChannelSummaryAndWebLinks)
{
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
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(context().fetch<Contact>().size(), 1u);
}

// Which contact a lead is handed to: the first with the same e-mail or Instagram text, letter
// case aside, nothing else normalised; else a new one.
TEST_F(ArtistRadarTest, HandOverMatching)
{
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
        context().rollback();
        auto existing = contact("Existing", c.contactEmail, c.contactInstagram);
        context().save();
        auto lead = radarLead(c.leadEmail, c.leadInstagram);
        const auto linked = handOver(lead);
        EXPECT_EQ(lead->crmContactID(), linked->id());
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
    auto second = contact("Second", "LYRA@example.com");
    context().save();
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
    auto lead = radarLead(QStringLiteral("lyra@example.com"), QStringLiteral("https://instagram.com/lyramonte"));
    const auto made = handOver(lead);
    EXPECT_EQ(made->name(), QStringLiteral("Lyra Monte"));
    EXPECT_EQ(made->kindRaw(), QStringLiteral("Артист"));
    EXPECT_EQ(made->statusRaw(), QStringLiteral("New"));
    EXPECT_EQ(made->typeRaw(), QStringLiteral("Artist"));
    EXPECT_EQ(made->email(), QStringLiteral("lyra@example.com"));
    EXPECT_EQ(made->instagram(), QStringLiteral("https://instagram.com/lyramonte"));
    EXPECT_EQ(made->leadScore(), 87);
    EXPECT_EQ(made->genre(), QStringLiteral("melodic trap"));
    EXPECT_EQ(made->contactChannelsJSON(), PublishedContacts::encode({ mail, instagram }));
    EXPECT_EQ(made->notes(), QStringLiteral("Радар артистов\nhttps://www.youtube.com/channel/UClyra\n"
                                            "Релиз: https://www.youtube.com/watch?v=abc\n"
                                            "Email: https://www.youtube.com/channel/UClyra/about"));
    EXPECT_TRUE(ArtistRadar::isRadarLead(*lead));

    auto broken = radarLead(QStringLiteral("other@example.com"));
    broken->setContactSourcesJSON(QStringLiteral("not json"));
    EXPECT_TRUE(handOver(broken)->notes().endsWith(QStringLiteral("\nEmail: ")));
}

TEST_F(ArtistRadarTest, BackfillCopiesContactsOnce)
{
    auto empty = contact("Empty", "a@example.com");
    auto broken = contact("Broken", "b@example.com", {}, QStringLiteral("{not a list"));
    auto lead = radarLead();
    lead->setCrmContactID(empty->id());
    auto second = radarLead(QStringLiteral("b@example.com"), {}, std::vector { backup });
    second->setCrmContactID(broken->id());
    auto orphan = radarLead(QStringLiteral("c@example.com"), {}, std::vector { instagram });
    orphan->setCrmContactID(QUuid::createUuid());
    auto generator = GeneratedLead::create(QStringLiteral("Generated"), LeadProvider::YouTube, QStringLiteral("UCgen"));
    generator->setBio(QStringLiteral("gen@example.com"));
    generator->setCrmContactID(empty->id());
    context().insert(generator);
    context().save();

    QSignalSpy saved(&context(), &ModelContext::saved);
    backfill();
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(empty->contactChannelsJSON(), PublishedContacts::encode({ mail, instagram }));
    EXPECT_EQ(broken->contactChannelsJSON(), PublishedContacts::encode({ backup }));

    backfill();
    EXPECT_EQ(saved.count(), 1);
}

} // namespace
