/*
 * Runs the artist radar search from start to end against a relay test server and the store of a
 * signed-in account, then tests the parts it builds on by themselves. The fixture signs in, starts
 * a search and pumps the event loop until the search has deleted itself, copying its status on the
 * way, because the object is gone when the checks run. Further tests build a lead from a made-up
 * candidate and check which stored records make a candidate a duplicate. The last one changes the
 * store while known records are gathered in slices and compares the result with a single pass.
 */
#include "relay_support.h"
#include "services/Cloud/account_store_support.h"

#include "models/LeadGeneratorModels.h"
#include "services/Leads/ArtistRadar.h"
#include "services/Leads/ArtistRadarSearch.h"
#include "services/Leads/PublishedContacts.h"

#include <SQLiteCpp/Database.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <array>

using namespace zd;
using namespace zd::test;

namespace {

const QString nothingNewText = QStringLiteral(
    "Поиск завершён: новых подходящих кандидатов нет. Попробуйте другие слова, больший период или отключите фильтр email.");

QString storedText(int count)
{
    return QStringLiteral("Сохранено новых артистов: %1. Послушайте релиз и проверьте контакт перед письмом.").arg(count);
}

// Runs the event loop until the search has ended and been deleted.
void waitForEnd(QPointer<ArtistRadarSearch> search, int limitMs = 60000)
{
    // The parameter is a QPointer, which turns null when the search is deleted; that is what the
    // loop waits for. A search already gone returns at once.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    // WaitForMoreEvents blocks until something arrives. The timer's expiry is such an event, so a
    // stalled search cannot hold the test much past limitMs.
    guard.start(limitMs);
    while (search && guard.isActive()) {
        // deleteLater posts a DeferredDelete event, which processEvents does not dependably
        // deliver when no exec() is running, so once the search has ended these events are sent by
        // hand.
        if (search->ended())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        else
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    // ASSERT leaves this helper, not the calling test, which goes on with the failure recorded.
    ASSERT_TRUE(search.isNull()) << "the search did not end in time";
}

// The last message a search showed, and what it had saved, as the screen would read them.
struct Outcome {
    QString message;
    int added = 0;
    int processed = 0;
};

class ArtistRadarSearchTest : public AccountStoreTest {
protected:
    void SetUp() override
    {
        who = registered(QStringLiteral("radar@example.com"));
        account = signIn(who);
        ASSERT_TRUE(account->container());
        // Drops the requests made by registering and signing in, so that a test looking at the
        // requests sees those of its search.
        server.clearRequests();
    }

    ModelContext& context() { return account->container()->mainContext(); }

    static ArtistSearchOptions drill()
    {
        ArtistSearchOptions options;
        options.style = QStringLiteral("drill");
        return options;
    }

    // The pointer is not the caller's to delete: the search deletes itself after its end, so hold
    // it in a QPointer while events run.
    ArtistRadarSearch* start(const ArtistSearchOptions& options = drill())
    {
        ArtistRadarSearch::Environment environment;
        environment.account = account.get();
        return ArtistRadarSearch::start(options, environment);
    }

    // Starts a search, lets `during` act on every change it reports, and waits for its end.
    Outcome run(std::function<void(ArtistRadarSearch&)> during = {})
    {
        ArtistRadarSearch* search = start();
        // A search may end before start() returns (a failing first save).
        Outcome outcome { search->message(), search->added(), search->processed() };
        QObject::connect(search, &ArtistRadarSearch::changed, search, [&outcome, search, during] {
            // Copied before `during` acts, since that may end the search. Changes it brings about
            // are reported through this same handler and copied in turn.
            outcome = { search->message(), search->added(), search->processed() };
            if (during)
                during(*search);
        });
        waitForEnd(search);
        return outcome;
    }

    std::vector<std::shared_ptr<GeneratedLead>> radarLeads()
    {
        return context().fetch<GeneratedLead>({ [](const GeneratedLead& lead) { return ArtistRadar::isRadarLead(lead); }, {}, {} });
    }

    QStringList radarNames()
    {
        QStringList names;
        for (const auto& lead : radarLeads())
            names << lead->name();
        return names;
    }

    // Null when there is no session; a count other than one is recorded as a failure without
    // ending the test.
    std::shared_ptr<LeadSearchSession> onlySession()
    {
        const auto sessions = context().fetch<LeadSearchSession>();
        EXPECT_EQ(sessions.size(), 1u);
        return sessions.empty() ? nullptr : sessions.front();
    }

    Registered who;
    std::unique_ptr<CloudAccount> account;
    bool restored = false;
};

// In the order the leads are read back. The indexes in the next test follow it, so leads[3] is
// Lyra Monte.
const QStringList recordedArtists { "Mira Vale", "Kato Blaze", "Juno Reyes", "Lyra Monte" };

TEST_F(ArtistRadarSearchTest, StoresTheQualifiedChannelsAsRadarLeads)
{
    const Outcome outcome = run();
    EXPECT_EQ(outcome.message, storedText(4));
    EXPECT_EQ(outcome.added, 4);
    EXPECT_EQ(radarNames(), recordedArtists);

    for (const auto& lead : radarLeads()) {
        SCOPED_TRACE(lead->name().toStdString());
        EXPECT_EQ(lead->typeRaw(), QStringLiteral("Артист"));
        EXPECT_EQ(lead->providerRaw(), QStringLiteral("YouTube"));
        EXPECT_EQ(lead->youtubeURL(), lead->profileURL());
        EXPECT_EQ(lead->discoveryQuery(), QStringLiteral("drill"));
        const auto evidence = ArtistRadar::evidence(*lead);
        ASSERT_TRUE(evidence);
        EXPECT_EQ(lead->discoveryURL(), evidence->releaseURL);
    }
    const auto leads = radarLeads();
    // Recorded "yesterday".
    EXPECT_EQ(leads[0]->activityRaw(), QStringLiteral("Очень активен"));
    EXPECT_EQ(leads[0]->activityScore(), 45);
    EXPECT_EQ(leads[0]->email(), QStringLiteral("mira.vale.music@example.com"));
    EXPECT_EQ(leads[0]->leadScore(), 55);
    EXPECT_EQ(leads[1]->leadScore(), 100);

    // Two Instagram profiles, a link page, then a site: the first of each.
    const auto lyra = ArtistRadar::evidence(*leads[3]);
    // The operands run left to right, so each is checked before the next reads through it. Four
    // contacts make the indexes 0 and 2 below valid.
    ASSERT_TRUE(lyra && lyra->contacts && lyra->contacts->size() == 4u);
    EXPECT_EQ(leads[3]->instagram(), (*lyra->contacts)[0].url);
    EXPECT_EQ((*lyra->contacts)[2].channel, QStringLiteral("Все ссылки"));
    EXPECT_EQ(leads[3]->website(), (*lyra->contacts)[2].url);
    EXPECT_EQ(leads[3]->tiktok(), QString());

    const auto session = onlySession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->mode(), QStringLiteral("Радар артистов"));
    EXPECT_EQ(session->query(), QStringLiteral("drill"));
    EXPECT_EQ(session->stateRaw(), QStringLiteral("Завершён"));
    EXPECT_TRUE(session->completedAt());
    EXPECT_EQ(session->requested(), 25);
    // Of 13 processed, 4 became leads; with no duplicates counted, the other 9 fell out for other
    // reasons.
    EXPECT_EQ(session->processed(), 13);
    EXPECT_EQ(session->newLeads(), 4);
    EXPECT_EQ(session->found(), 4);
    EXPECT_EQ(session->withEmail(), 2);
    EXPECT_EQ(session->duplicates(), 0);
    // The end state and the counters must have reached the store, not just the context.
    EXPECT_FALSE(context().hasChanges());
}

// How a search ends: the record's state and the status line, for each way out.
TEST_F(ArtistRadarSearchTest, EndStatesAndTexts)
{
    struct Case {
        const char* name;
        std::function<Outcome()> act;
        QString state;
        QString message;
        QString errorMessage;
        int leads;  // radar leads in the store
        int saved;  // by the search
    };
    const QString relayFailure = QStringLiteral("Ретранслятор недоступен");
    const std::vector<Case> cases {
        { "all stored", [this] { return run(); }, "Завершён", storedText(4), {}, 4, 4 },
        { "nothing new",
          [this] {
              // The first run fills the store, so the second meets the same channels as known. The
              // first record is removed because onlySession() expects one; the leads stay, hence 4
              // in the store and 0 saved.
              run();
              context().remove(context().fetch<LeadSearchSession>().front());
              context().save();
              return run();
          },
          "Завершён", nothingNewText, {}, 4, 0 },
        { "stopped after one",
          [this] {
              // stop() is called from within the search's own signal. The end is reported through
              // that signal too, with added() still 1, so stop() has to bear a second call.
              return run([](ArtistRadarSearch& search) {
                  if (search.added() == 1)
                      search.stop();
              });
          },
          "Остановлен", QStringLiteral("Поиск остановлен. Сохранено кандидатов: 1."), {}, 1, 1 },
        { "relay failure after two",
          [this, relayFailure] {
              bool scripted = false;
              return run([&](ArtistRadarSearch& search) {
                  // Armed after the second lead, so that earlier playlist requests are answered as
                  // usual. The flag keeps a repeated report of the same count from scripting the
                  // failure twice.
                  if (search.added() == 2 && !scripted) {
                      scripted = true;
                      server.script("GET", "/youtube/playlistItems", 500,
                                      json(QJsonObject { { "error", relayFailure } }));
                  }
              });
          },
          "Ошибка", relayFailure + QStringLiteral(" Уже сохранено: 2."), relayFailure, 2, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one account. A lead left from the row before would make its channel a
        // duplicate and change the counts, so the removals are saved before the next search
        // starts.
        for (const auto& lead : context().fetch<GeneratedLead>())
            context().remove(lead);
        for (const auto& session : context().fetch<LeadSearchSession>())
            context().remove(session);
        context().save();

        const Outcome outcome = c.act();
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(radarLeads().size(), static_cast<std::size_t>(c.leads));
        const auto session = onlySession();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->stateRaw(), c.state);
        EXPECT_EQ(session->errorMessage(), c.errorMessage);
        EXPECT_EQ(session->newLeads(), c.saved);
        EXPECT_EQ(session->found(), c.saved);
        EXPECT_TRUE(session->completedAt());
    }
}

TEST_F(ArtistRadarSearchTest, AFailingFirstSaveSendsNoRequest)
{
    std::optional<Outcome> outcome;
    {
        // A second connection to the same file. Its exclusive transaction keeps other connections
        // from writing, so the search's saves fail until the rollback.
        SQLite::Database lock(storePath(who.id).toStdString(), SQLite::OPEN_READWRITE);
        lock.exec("BEGIN EXCLUSIVE");
        outcome = run();
        lock.exec("ROLLBACK");
    }
    // The session record has to be saved before the relay is asked; when that fails, no search is
    // sent.
    EXPECT_TRUE(seen(QStringLiteral("/youtube/search")).empty());
    EXPECT_EQ(outcome->added, 0);
    // The end's own save fails as well, and says so in place of the end text.
    EXPECT_TRUE(outcome->message.startsWith(QStringLiteral("Не удалось сохранить: "))) << outcome->message.toStdString();
    // With the lock gone, the context still holds the unsaved record, and this save brings it into
    // the store in its failed state.
    context().save();
    const auto session = onlySession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->stateRaw(), QStringLiteral("Ошибка"));
    EXPECT_FALSE(session->errorMessage().isEmpty());
}

// A radar shown afresh may start a search while its earlier one still runs: each channel is
// stored once all the same.
TEST_F(ArtistRadarSearchTest, TwoSearchesAtOnceStoreEachChannelOnce)
{
    // Both run on one event loop and take turns there, so either may delete itself while the other
    // is awaited.
    QPointer<ArtistRadarSearch> first = start();
    QPointer<ArtistRadarSearch> second = start();
    EXPECT_LT(first->generation(), second->generation());
    waitForEnd(first);
    waitForEnd(second);
    QStringList names = radarNames();
    // Which search stores a channel first is open, so the names are compared without their order.
    names.sort();
    QStringList expected = recordedArtists;
    expected.sort();
    EXPECT_EQ(names, expected);
    qint64 duplicates = 0;
    for (const auto& session : context().fetch<LeadSearchSession>())
        duplicates += session->duplicates();
    // Both searches meet the same four channels: 8 finds less 4 stored leaves 4 duplicates,
    // however they split between the two sessions.
    EXPECT_EQ(duplicates, 4);
}

TEST_F(ArtistRadarSearchTest, ASessionDeletedFromTheHistoryStaysDeleted)
{
    const Outcome outcome = run([this](ArtistRadarSearch& search) {
        // A count of 1 may be reported more than once; the isDeleted() check keeps the removal
        // from running again on a record already gone.
        if (search.added() == 1 && search.session() && !search.session()->isDeleted()) {
            for (const auto& session : context().fetch<LeadSearchSession>())
                context().remove(session);
            context().save();
        }
    });
    EXPECT_EQ(outcome.message, storedText(4));
    EXPECT_EQ(radarLeads().size(), 4u);
    // The search went on counting and ended after the deletion; none of that may bring the record
    // back.
    EXPECT_TRUE(context().fetch<LeadSearchSession>().empty());
}

TEST_F(ArtistRadarSearchTest, ASignOutEndsTheSearchWithoutWriting)
{
    const Outcome outcome = run([this](ArtistRadarSearch& search) {
        // Waits for the sign-out inside the search's own signal, so the search loses its account
        // in the middle of its work.
        if (search.added() == 1)
            awaitTask(account->logout());
    });
    EXPECT_EQ(outcome.added, 1);
    EXPECT_EQ(outcome.message, QStringLiteral("Поиск остановлен. Сохранено кандидатов: 1."));
}

// Another window restoring the session of the open account changes nothing the search stands on.
TEST_F(ArtistRadarSearchTest, ARestoreFromAnotherWindowLeavesTheSearchGoing)
{
    const Outcome outcome = run([this](ArtistRadarSearch& search) {
        if (search.added() == 1 && !restored) {
            // Set before the wait, because changes reported while restore() is awaited may come
            // through here with the same count.
            restored = true;
            awaitTask(account->restore());
        }
    });
    EXPECT_TRUE(restored);
    EXPECT_EQ(outcome.added, 4);
    EXPECT_EQ(outcome.message, storedText(4));
    EXPECT_EQ(onlySession()->stateRaw(), QStringLiteral("Завершён"));
}

// The sink's lead for made-up candidates: the activity from the newest upload's age.
TEST(ArtistRadarLead, ActivityFromTheNewestUpload)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        std::optional<int> daysOld;
        QString level;
        qint64 score;
    };
    // The older the newest upload, the lower the score: 45, 35, 22, 10. An unknown date gives 0,
    // below a channel silent for 200 days.
    const std::vector<Case> cases { { 3, "Очень активен", 45 },      { 20, "Активен", 35 },
                                    { 60, "Средняя активность", 22 }, { 200, "Неактивен", 10 },
                                    { std::nullopt, "Недостаточно данных", 0 } };
    for (const Case& c : cases) {
        ArtistCandidate candidate;
        candidate.profile.name = QStringLiteral("Made Up");
        candidate.profile.externalID = QStringLiteral("UCmadeUp");
        if (c.daysOld)
            candidate.profile.lastActivityAt = now.addDays(-*c.daysOld);
        const auto lead = ArtistRadarSearch::leadFrom(candidate, QStringLiteral(" melodic trap "), now);
        EXPECT_EQ(lead->activityRaw(), c.level);
        EXPECT_EQ(lead->activityScore(), c.score);
        // The query keeps its blanks, unlike the phrases from ArtistDiscovery::queries, where the
        // style is trimmed.
        EXPECT_EQ(lead->discoveryQuery(), QStringLiteral(" melodic trap "));
        EXPECT_EQ(lead->followers(), std::nullopt);
    }
}

TEST(ArtistRadarLead, FirstContactOfEachChannel)
{
    ArtistCandidate candidate;
    // The order decides. A link page and a site compete for the website field, and the page stands
    // earlier; of the two Instagram profiles, @one stands earlier.
    candidate.evidence.contacts = std::vector<PublishedContact> {
        { "Все ссылки", "linktr.ee/a", "https://linktr.ee/a", "", "" },
        { "Instagram", "@one", "https://instagram.com/one", "", "" },
        { "Сайт / ссылка", "a.example", "https://a.example", "", "" },
        { "Instagram", "@two", "https://instagram.com/two", "", "" },
        { "TikTok", "@t", "https://tiktok.com/@t", "", "" },
    };
    const auto lead = ArtistRadarSearch::leadFrom(candidate, QStringLiteral("x"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(lead->instagram(), QStringLiteral("https://instagram.com/one"));
    EXPECT_EQ(lead->website(), QStringLiteral("https://linktr.ee/a"));
    EXPECT_EQ(lead->tiktok(), QStringLiteral("https://tiktok.com/@t"));
    EXPECT_EQ(lead->soundCloudURL(), QString());
    EXPECT_EQ(lead->tags(), QStringLiteral("artist-radar"));
}

// A post or a track found first does not stand for the person: the first profile does.
TEST(ArtistRadarLead, AProfileWinsOverAPostOrTrackFoundBeforeIt)
{
    ArtistCandidate candidate;
    // Goes through the real extractor, so the contacts have the form a search gets. The post and
    // the track stand ahead of the profiles, where a plain first-one rule would pick them.
    candidate.evidence.contacts = PublishedContacts::extract(
        QStringLiteral("new post https://instagram.com/p/XYZ/ · https://soundcloud.com/one/track-1\n"
                       "https://instagram.com/one https://soundcloud.com/one https://instagram.com/two"),
        QString());
    const auto lead = ArtistRadarSearch::leadFrom(candidate, QStringLiteral("x"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(lead->instagram(), QStringLiteral("https://instagram.com/one"));
    EXPECT_EQ(lead->soundCloudURL(), QStringLiteral("https://soundcloud.com/one"));

    candidate.evidence.contacts = PublishedContacts::extract(QStringLiteral("https://instagram.com/p/XYZ/"), QString());
    EXPECT_EQ(ArtistRadarSearch::leadFrom(candidate, QStringLiteral("x"), QDateTime::currentDateTimeUtc())->instagram(),
              QStringLiteral("https://instagram.com/p/XYZ/"));
}

// What makes a candidate a duplicate, each case on a store of its own.
class RadarDuplicates : public ::testing::Test {
protected:
    // The store lies in dir, so dir has to be declared before container: it then exists when the
    // path is built and is removed after the fixture's hold on the container is released.
    RadarDuplicates()
        : container(std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store"))))
    {
    }
    ModelContext& context() { return container->mainContext(); }
    // The callback answers yes throughout, so sets are expected. value() throws if none come back,
    // which fails the test.
    RadarKnownSets gather() { return awaitTask(RadarKnownSets::gather(context(), [] { return true; })).value(); }

    TemporaryHome home;
    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> container;
};

// Without contacts the evidence holds an empty list, not a missing one, since the vector is
// assigned either way.
ArtistCandidate candidateWith(const QString& id, const QString& email = {}, std::vector<PublishedContact> contacts = {})
{
    ArtistCandidate candidate;
    candidate.profile.name = QStringLiteral("Candidate");
    candidate.profile.externalID = id;
    candidate.email = email;
    candidate.evidence.contacts = std::move(contacts);
    return candidate;
}

// The profile as the extractor publishes it from a channel's description.
PublishedContact lyraProfile()
{
    return PublishedContacts::extract(QStringLiteral("IG: https://instagram.com/lyramonte"), QStringLiteral("about")).at(0);
}

TEST_F(RadarDuplicates, Table)
{
    struct Case {
        const char* name;
        std::function<void(ModelContext&)> store;
        ArtistCandidate candidate;
        bool duplicate;
    };
    const auto blacklist = [](LeadProvider provider) {
        return [provider](ModelContext& c) { c.insert(LeadBlacklistEntry::create(provider, "UC1", "Blocked")); };
    };
    const PublishedContact lyraInstagram = lyraProfile();
    const auto contactWith = [](const QString& email, const QString& instagram, const QString& channels) {
        // [=] copies the strings behind the reference parameters. The table passes temporaries,
        // which are gone by the time this function runs.
        return [=](ModelContext& c) {
            auto contact = Contact::create("Known", ContactKind::Artist, email, {}, LeadStatus::New);
            contact->setInstagram(instagram);
            contact->setContactChannelsJSON(channels);
            c.insert(contact);
        };
    };
    // The candidate's id is blocked just under its own provider, since another provider's UC1 is
    // someone else. E-mails and Instagram names match without regard to letter case, so LyraMonte
    // equals lyramonte. An empty e-mail must match nothing, or a candidate without one would equal
    // a contact without one.
    const std::vector<Case> cases {
        { "a YouTube blacklist entry", blacklist(LeadProvider::YouTube), candidateWith("UC1"), true },
        { "another provider's blacklist entry", blacklist(LeadProvider::Genius), candidateWith("UC1"), false },
        { "a generator lead with the id",
          [](ModelContext& c) { c.insert(GeneratedLead::create("Generated", LeadProvider::YouTube, "UC1")); },
          candidateWith("UC1"), true },
        { "a contact's e-mail in other letter case", contactWith("Lyra@Example.COM", {}, "[]"),
          candidateWith("UC1", "lyra@example.com"), true },
        { "no e-mail never matches an empty one", contactWith({}, {}, "[]"), candidateWith("UC1"), false },
        { "a lead's e-mail",
          [](ModelContext& c) {
              auto lead = GeneratedLead::create("Other", LeadProvider::Genius, "G1");
              lead->setEmail("LYRA@example.com");
              c.insert(lead);
          },
          candidateWith("UC1", "lyra@example.com"), true },
        { "an Instagram profile a contact lists",
          contactWith({}, {}, PublishedContacts::encode({ lyraInstagram })),
          candidateWith("UC1", {}, { lyraInstagram }), true },
        { "an Instagram link in a contact's instagram field", contactWith({}, "https://instagram.com/LyraMonte", "[]"),
          candidateWith("UC1", {}, { lyraInstagram }), true },
        { "an undecodable channel list adds nothing", contactWith({}, {}, "not json"),
          candidateWith("UC1", {}, { lyraInstagram }), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows insert without saving, so a rollback returns the context to an empty store.
        // gather() therefore has to see unsaved records.
        context().rollback();
        c.store(context());
        EXPECT_EQ(gather().holds(c.candidate), c.duplicate);
    }
}

TEST_F(RadarDuplicates, OneAddressTwiceInOneSearch)
{
    RadarKnownSets known = gather();
    const ArtistCandidate first = candidateWith("UC1", "same@example.com");
    ASSERT_FALSE(known.holds(first));
    // holds() just asks, so a search has to add what it stores. Without this step the next two
    // checks would fail.
    known.add(first);
    EXPECT_TRUE(known.holds(candidateWith("UC2", "SAME@example.com")));
    EXPECT_TRUE(known.holds(candidateWith("UC1")));
    EXPECT_FALSE(known.holds(candidateWith("UC3", "other@example.com")));
}

} // namespace

namespace {

// Two leads, two contacts and a blacklist entry, read one record a turn: the change is made after
// both contacts were read, before the entry.
struct KnownStore {
    KnownStore()
        : container(std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store"))))
    {
        auto lead = GeneratedLead::create("First", LeadProvider::YouTube, "UC1");
        lead->setEmail("first@example.com");
        context().insert(lead);
        // Kept, like one and two, so that a change can hit a record gather has already read.
        first = lead;
        auto second = GeneratedLead::create("Second", LeadProvider::Genius, "G2");
        second->setBio("IG: https://instagram.com/second");
        context().insert(second);
        one = contact("One", "one@example.com", "https://instagram.com/one");
        two = contact("Two", "two@example.com", {});
        context().insert(LeadBlacklistEntry::create(LeadProvider::YouTube, "UCX", "Blocked"));
        context().save();
    }
    ModelContext& context() { return container->mainContext(); }
    std::shared_ptr<Contact> contact(const QString& name, const QString& email, const QString& instagram)
    {
        // Inserts without saving: the constructor saves afterwards, while a contact added by a
        // change stays pending.
        auto made = Contact::create(name, ContactKind::Artist, email, {}, LeadStatus::New);
        made->setInstagram(instagram);
        context().insert(made);
        return made;
    }

    TemporaryHome home;
    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<GeneratedLead> first;
    std::shared_ptr<Contact> one;
    std::shared_ptr<Contact> two;
};

using Sets = std::array<QSet<QString>, 4>;

Sets setsOf(const RadarKnownSets& known)
{
    // QSet compares without order, so two results are equal when their contents are, however the
    // reading was split.
    return { known.ids, known.emails, known.identityKeys, known.blacklisted };
}

} // namespace

// Whatever changes between the slices, the sets are those one pass over the changed store takes;
// a sign-out meanwhile gives none.
TEST(RadarKnownSetsOverTurns, WhateverChangesMeanwhileTheSetsAreTheOnePassOnes)
{
    struct Case {
        const char* what;
        std::function<void(KnownStore&)> change;
    };
    // Changes to records already read matter most: a pass that simply carried on would keep a
    // deleted address or miss a new one. Additions, deletions and edits of each contact field that
    // feeds the sets get their own rows.
    const Case cases[] = {
        { "nothing", [](KnownStore&) {} },
        { "a contact added", [](KnownStore& s) { s.contact("Three", "three@example.com", "https://instagram.com/three"); } },
        { "a contact read deleted", [](KnownStore& s) { s.context().remove(s.one); } },
        { "a contact read given another e-mail", [](KnownStore& s) { s.one->setEmail("changed@example.com"); } },
        { "a contact read given an Instagram profile", [](KnownStore& s) { s.two->setInstagram("https://instagram.com/two"); } },
        { "a contact read given a channel list",
          [](KnownStore& s) { s.two->setContactChannelsJSON(PublishedContacts::encode({ lyraProfile() })); } },
        { "a lead read deleted", [](KnownStore& s) { s.context().remove(s.first); } },
        { "a lead added", [](KnownStore& s) { s.context().insert(GeneratedLead::create("Late", LeadProvider::YouTube, "UC9")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor fills this store and onePass alike; this one is changed in the middle of
        // the reading, the other before it.
        KnownStore sliced;
        int asked = 0;
        const auto wanted = [&] {
            // gather asks this callback as it goes, one record a turn. The change comes at the
            // fourth question, and == keeps it to once if more follow.
            if (++asked == 4)
                c.change(sliced);
            return true;
        };
        const auto gathered = awaitTask(RadarKnownSets::gather(sliced.context(), wanted, RecordPass::recordsOnly(1)));
        EXPECT_GE(asked, 4);
        KnownStore onePass;
        c.change(onePass);
        const auto whole = awaitTask(RadarKnownSets::gather(onePass.context(), [] { return true; }, RecordPass::wholePass));
        ASSERT_TRUE(gathered && whole);
        EXPECT_EQ(setsOf(*gathered), setsOf(*whole));
    }

    KnownStore signedOut;
    int asked = 0;
    // Answers yes three times and no at the fourth, while records remain to be read; the part
    // gathered so far must not come back.
    EXPECT_FALSE(awaitTask(RadarKnownSets::gather(signedOut.context(), [&] { return ++asked < 4; }, RecordPass::recordsOnly(1))));
    // After a no, gather must not ask again.
    EXPECT_EQ(asked, 4);
}
