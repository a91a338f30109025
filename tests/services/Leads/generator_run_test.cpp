#include "relay_support.h"
#include "services/Cloud/account_store_support.h"

#include "models/LeadGeneratorModels.h"
#include "services/Leads/GeneratorRun.h"
#include "support/AwaitTask.h"

#include <SQLiteCpp/Database.h>

#include <QCoro/QCoroSignal>

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zd;
using namespace zd::test;

namespace {

const QString completedText = QStringLiteral("Поиск завершён. Результаты сохранены локально.");
const QString stoppedText = QStringLiteral("Поиск остановлен. Уже найденные данные сохранены.");
const QString fetchingText = QStringLiteral("Получаем данные…");
const QString recordedVideo = QStringLiteral("https://youtu.be/kX2pQ9vLmT4");

// Runs the event loop until the run has ended and been deleted.
void waitForEnd(QPointer<GeneratorRun> run, int limitMs = 60000)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(limitMs);
    while (run && guard.isActive()) {
        if (run->ended())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        else
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    ASSERT_TRUE(run.isNull()) << "the run did not end in time";
}

// Waits for the server to have seen a request on the path (a run's first call under way).
void waitForRequest(TestServer& server, const QString& path)
{
    for (int i = 0; i < 500; ++i) {
        for (const QJsonValue value : server.requests().array())
            if (value.toObject().value("path").toString() == path)
                return;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    FAIL() << "no request on " << path.toStdString();
}

// A throttle's sleep that ends only once its run is stopped and `gate` is cancelled too, and then
// ends as a stopped sleep does.
QCoro::Task<> stopWhenLetGo(Cancellation cancellation, Cancellation gate)
{
    if (!cancellation.isCancelled())
        co_await qCoro(cancellation.notifier(), &detail::CancellationState::wasCancelled);
    if (!gate.isCancelled())
        co_await qCoro(gate.notifier(), &detail::CancellationState::wasCancelled);
    throw CancelledError();
}

// The generator form as it follows its runs: the run it started last, by generation, through a
// QPointer; what an earlier run reports is dropped.
class FormFollower : public QObject {
public:
    GeneratorRun* start(GeneratorRun::Parameters parameters, GeneratorRun::Environment environment)
    {
        GeneratorRun* run = GeneratorRun::start(std::move(parameters), std::move(environment));
        current_ = run;
        generation_ = run->generation();
        connect(run, &GeneratorRun::changed, this, [this, run] {
            if (run->generation() == generation_)
                shown.push_back(run->message());
        });
        shown.push_back(run->message());
        return run;
    }
    void stop()
    {
        if (current_)
            current_->stop();
    }

    std::vector<QString> shown;

private:
    QPointer<GeneratorRun> current_;
    quint64 generation_ = 0;
};

class GeneratorRunTest : public AccountStoreTest {
protected:
    void SetUp() override
    {
        who = registered(QStringLiteral("runs@example.com"));
        account = signIn(who);
        ASSERT_TRUE(account->container());
        server.clearRequests();
    }

    GeneratorRun::Environment environment()
    {
        GeneratorRun::Environment environment;
        environment.account = account.get();
        return environment;
    }

    ModelContext& context() { return account->container()->mainContext(); }

    // The next search finds three channels, but its reply waits until the test calls
    // server.release(hold), however slow or fast the machine.
    void holdSearch(const QString& hold)
    {
        TestServer::Scripted reply;
        reply.body = searchPage(channelIds(0, 3));
        reply.contentType = QStringLiteral("application/json");
        reply.hold = hold;
        server.script(QStringLiteral("GET"), QStringLiteral("/youtube/search"), reply);
    }

    static GeneratorRun::Parameters searchFor(const QString& words, int period = 30)
    {
        return { GeneratorRun::Mode::search, words, 100, period };
    }

    Registered who;
    std::unique_ptr<CloudAccount> account;
};

TEST(GeneratorRunMode, RawValuesInOrder)
{
    EXPECT_EQ(allCases<GeneratorRun::Mode>(), (std::vector { GeneratorRun::Mode::comments, GeneratorRun::Mode::search }));
    EXPECT_EQ(rawValue(GeneratorRun::Mode::comments), QStringLiteral("Артисты из комментариев"));
    EXPECT_EQ(rawValue(GeneratorRun::Mode::search), QStringLiteral("Битмейкеры из поиска"));
}

// Persisting

class PersistTest : public ::testing::Test {
protected:
    PersistTest()
        : container(std::make_shared<ModelContainer>(librarySchema(), dir.filePath(QStringLiteral("Library.store"))))
    {
    }

    ModelContext& context() { return container->mainContext(); }

    std::shared_ptr<GeneratedLead> store(const QString& id, LeadProvider provider = LeadProvider::YouTube)
    {
        auto lead = GeneratedLead::create(QStringLiteral("Stored ") + id, provider, id);
        context().insert(lead);
        return lead;
    }

    std::shared_ptr<GeneratedLead> lead(const QString& id)
    {
        for (const auto& lead : context().fetch<GeneratedLead>())
            if (lead->externalID() == id && lead->providerRaw() == QLatin1String("YouTube")
                && !lead->name().startsWith(QLatin1String("Stored ")))
                return lead;
        return nullptr;
    }

    std::vector<std::shared_ptr<LeadSearchSession>> sessions() { return context().fetch<LeadSearchSession>(); }

    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> container;
};

DiscoveredProfile profile(const QString& id, const QString& bio)
{
    return DiscoveredProfile { .name = QStringLiteral("Name ") + id,
                               .externalID = id,
                               .profileURL = QStringLiteral("https://www.youtube.com/channel/") + id,
                               .avatarURL = QStringLiteral("https://yt3.example/") + id,
                               .bio = bio,
                               .followers = 1200,
                               .contentCount = std::nullopt,
                               .lastActivityAt = std::nullopt,
                               .query = QStringLiteral("drill type beat"),
                               .sourceURL = QString() };
}

TEST_F(PersistTest, WhatIsStoredSkippedOrCountedAsDuplicate)
{
    store(QStringLiteral("UCblack"))->setIsBlacklisted(true);
    store(QStringLiteral("UChanded"))->setCrmContactID(QUuid::createUuid());
    store(QStringLiteral("UCfile"), LeadProvider::File);
    store(QStringLiteral("UCplain"));
    context().save();

    struct Expected {
        const char* outcome;  // "skipped", "duplicate" or "stored"
        QString email;
        QString instagram;
        QString website;
        QString beatStars;
        int leadScore = 0;
    };
    struct Row {
        DiscoveredProfile profile;
        Expected expected;
    };
    DiscoveredProfile full = profile(QStringLiteral("UCfull"),
                                     QStringLiteral("rapper, singer, songwriter. kira@example.com\n"
                                                    "https://instagram.com/kira https://www.beatstars.com/kira"));
    full.lastActivityAt = QDateTime::currentDateTimeUtc().addDays(-3);
    const std::vector<Row> rows {
        { profile("UCnone", "just vibes, no contact"), { "skipped", "", "", "", "", 0 } },
        { profile("UCplain", "stored, but nothing to reach"), { "skipped", "", "", "", "", 0 } },
        { profile("UCblack", "blacklisted@example.com"), { "duplicate", "", "", "", "", 0 } },
        { profile("UChanded", "Instagram @handed.over"), { "duplicate", "", "", "", "", 0 } },
        { profile("UCfile", "from a file: file@example.com"), { "stored", "file@example.com", "", "", "", 30 } },
        { profile("UCcaps", "MAIL: KIRA@EXAMPLE.COM, second: other@example.com"), { "stored", "kira@example.com", "", "", "", 30 } },
        { profile("UCstore", "x@example.com https://www.beatstars.com/kira then https://kira.example.com"),
          { "stored", "x@example.com", "", "https://www.beatstars.com/kira", "https://www.beatstars.com/kira", 45 } },
        { profile("UCupper", "HTTPS://KIRA.EXAMPLE.COM y@example.com"), { "stored", "y@example.com", "", "", "", 30 } },
        { full, { "stored", "kira@example.com", "https://instagram.com/kira", "https://instagram.com/kira",
                  "https://www.beatstars.com/kira", 75 } },
        { profile("UCinsta", "Instagram @kira.holt"), { "stored", "", "https://instagram.com/kira.holt", "", "", 15 } },
    };
    QList<DiscoveredProfile> profiles;
    for (const Row& row : rows)
        profiles.push_back(row.profile);

    awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QStringLiteral("drill type beat"),
                          QString(), 250, 7));
    EXPECT_FALSE(context().hasChanges());

    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile.externalID.toStdString());
        const auto stored = lead(row.profile.externalID);
        ASSERT_EQ(stored != nullptr, QString::fromLatin1(row.expected.outcome) == QLatin1String("stored"));
        if (!stored)
            continue;
        EXPECT_EQ(stored->email(), row.expected.email);
        EXPECT_EQ(stored->instagram(), row.expected.instagram);
        EXPECT_EQ(stored->website(), row.expected.website);
        EXPECT_EQ(stored->beatStars(), row.expected.beatStars);
        EXPECT_EQ(stored->leadScore(), row.expected.leadScore);
    }

    const auto all = sessions();
    ASSERT_EQ(all.size(), 1u);
    const LeadSearchSession& session = *all.front();
    EXPECT_EQ(session.providerRaw(), QStringLiteral("YouTube"));
    EXPECT_EQ(session.mode(), QStringLiteral("Битмейкеры из поиска"));
    EXPECT_EQ(session.query(), QStringLiteral("drill type beat"));
    EXPECT_EQ(session.sourceURL(), QString());
    EXPECT_EQ(session.stateRaw(), QStringLiteral("Завершён"));
    EXPECT_TRUE(session.completedAt());
    EXPECT_EQ(session.requested(), 250);
    EXPECT_EQ(session.processed(), 7);
    EXPECT_EQ(session.newLeads(), 6);
    EXPECT_EQ(session.found(), 6);
    EXPECT_EQ(session.duplicates(), 2);
    EXPECT_EQ(session.withEmail(), 6);  // the duplicate's address counts too
    EXPECT_EQ(session.apiRequests(), 0);
    EXPECT_EQ(session.processedIDsJSON(), QStringLiteral("[]"));
    EXPECT_EQ(session.errorMessage(), QString());

    // Every field of the fullest lead.
    const auto fullest = lead(QStringLiteral("UCfull"));
    ASSERT_TRUE(fullest);
    EXPECT_EQ(fullest->name(), QStringLiteral("Name UCfull"));
    EXPECT_EQ(fullest->profileURL(), QStringLiteral("https://www.youtube.com/channel/UCfull"));
    EXPECT_EQ(fullest->youtubeURL(), fullest->profileURL());
    EXPECT_EQ(fullest->avatarURL(), QStringLiteral("https://yt3.example/UCfull"));
    EXPECT_EQ(fullest->bio(), full.bio);
    EXPECT_EQ(fullest->followers(), 1200);
    EXPECT_FALSE(fullest->contentCount());
    EXPECT_EQ(fullest->discoveryQuery(), QStringLiteral("drill type beat"));
    EXPECT_EQ(fullest->discoveryURL(), QString());
    EXPECT_EQ(fullest->typeRaw(), QStringLiteral("Артист"));
    EXPECT_EQ(fullest->confidence(), 78);
    EXPECT_EQ(fullest->activityRaw(), QStringLiteral("Очень активен"));
    EXPECT_EQ(fullest->activityScore(), 45);
    EXPECT_FALSE(fullest->lastActivityAt());  // the date serves the activity level only
    EXPECT_EQ(fullest->contactSourcesJSON(), QStringLiteral("{}"));
    EXPECT_EQ(fullest->tags(), QString());
    EXPECT_FALSE(fullest->crmContactID());
    const auto small = lead(QStringLiteral("UCfile"));
    EXPECT_EQ(small->typeRaw(), QStringLiteral("Не определено"));
    EXPECT_EQ(small->activityRaw(), QStringLiteral("Недостаточно данных"));
    EXPECT_EQ(small->activityScore(), 0);

    // A second persist sees what the first stored.
    awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QString(), QString(), 100, 10));
    std::shared_ptr<LeadSearchSession> second;
    for (const auto& session : sessions())
        if (session->query().isEmpty())
            second = session;
    ASSERT_TRUE(second);
    EXPECT_EQ(second->newLeads(), 0);
    EXPECT_EQ(second->duplicates(), 8);
}

// A list long enough to be read in slices on the pool's threads: each lead is made of its own
// profile, and the counts add up over the slices.
TEST_F(PersistTest, ALongListIsReadInSlicesAndEachLeadIsItsOwnProfiles)
{
    constexpr int count = 500;
    QList<DiscoveredProfile> profiles;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("UClong%1").arg(i);
        if (i % 5 == 0)
            store(id);
        profiles.push_back(profile(id, i % 3 == 0 ? QStringLiteral("no contact") : QStringLiteral("lead%1@example.com").arg(i)));
    }
    awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QString(), QString(), count, count));

    int storedCount = 0;
    int duplicates = 0;
    for (int i = 0; i < count; ++i) {
        const auto made = lead(profiles[i].externalID);
        const bool reachable = i % 3 != 0;
        duplicates += reachable && i % 5 == 0;
        ASSERT_EQ(made != nullptr, reachable && i % 5 != 0) << i;
        if (!made)
            continue;
        ++storedCount;
        EXPECT_EQ(made->email(), QStringLiteral("lead%1@example.com").arg(i));
        EXPECT_EQ(made->name(), QStringLiteral("Name UClong%1").arg(i));
    }
    ASSERT_EQ(sessions().size(), 1u);
    EXPECT_EQ(sessions().front()->newLeads(), storedCount);
    EXPECT_EQ(sessions().front()->duplicates(), duplicates);
    EXPECT_EQ(sessions().front()->withEmail(), storedCount + duplicates);
}

// Stored ids are passed over by their last characters before they are compared whole: ids that
// share those, are shorter than them or end beyond the basic plane are still told apart exactly.
TEST_F(PersistTest, AStoredIdIsADuplicateWhateverItsLengthOrEnding)
{
    const struct {
        QString id;
        bool stored;
    } rows[] = {
        { QString(), true },
        { QStringLiteral("a"), true },
        { QStringLiteral("ab"), false },
        { QStringLiteral("abc"), true },
        { QStringLiteral("UCaaaaWXYZ"), true },
        { QStringLiteral("UCbbbbWXYZ"), false },
        { QStringLiteral("ucaaaawxyz"), false },
        { QStringLiteral("UCчётЖ"), true },
        { QStringLiteral("UC\U0001F3A4\U0001F3A7"), true },
        { QStringLiteral("UC\U0001F3A7\U0001F3A4"), false },
    };
    QList<DiscoveredProfile> profiles;
    for (const auto& row : rows) {
        if (row.stored)
            store(row.id);
        profiles.push_back(profile(row.id, QStringLiteral("lead@example.com")));
    }
    awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QString(), QString(), 10, 10));

    for (const auto& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(lead(row.id) == nullptr, row.stored);
    }
    ASSERT_EQ(sessions().size(), 1u);
    EXPECT_EQ(sessions().front()->duplicates(), 6);
    EXPECT_EQ(sessions().front()->newLeads(), 4);
}

// The BeatStars link is told by its lower-case form: upper-case ASCII letters count, a letter
// that only folds to "s" (the long s) does not.
TEST_F(PersistTest, ABeatStarsLinkIsKnownByItsLowerCaseForm)
{
    const struct {
        const char* id;
        QString link;
        bool beatStars;
    } rows[] {
        { "UCmixed", QStringLiteral("https://WWW.BeatStars.COM/kira"), true },
        { "UClong", QStringLiteral("https://beat\u017Ftars.com/kira"), false },
        { "UCother", QStringLiteral("https://beatstar.com/kira"), false },
    };
    QList<DiscoveredProfile> profiles;
    for (const auto& row : rows)
        profiles.push_back(profile(QString::fromLatin1(row.id), QStringLiteral("kira@example.com ") + row.link));
    awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QString(), QString(), 10, 3));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto stored = lead(QString::fromLatin1(row.id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->beatStars(), row.beatStars ? row.link : QString());
    }
}

// What a description holds only in appearance: a link's credentials, a host cut by a space, a
// post before the profile, a bare domain word after "ig:".
TEST_F(PersistTest, AddressesLinksAndProfilesAreWhatTheTextMeans)
{
    struct Row {
        const char* id;
        const char* bio;
        const char* email; // nullptr: the profile is skipped
        const char* instagram;
        const char* website;
    };
    const Row rows[] {
        { "UCcredentials", "https://user:pass@evil.com", nullptr, "", "" },
        { "UCcredentialsThenMail", "https://user:pass@evil.com kira@example.com", "kira@example.com", "",
          "https://user:pass@evil.com" },
        { "UCspace", "kira@example.com https://exa mple.com", "kira@example.com", "", "" },
        { "UCpost", "kira@example.com IG: instagram.com/kira, new post https://instagram.com/p/XYZ/", "kira@example.com",
          "https://instagram.com/kira", "https://instagram.com/p/XYZ/" },
        { "UCdomainWord", "ig: com", nullptr, "", "" },
    };
    QList<DiscoveredProfile> profiles;
    for (const Row& row : rows)
        profiles.push_back(profile(QString::fromLatin1(row.id), QString::fromUtf8(row.bio)));
    awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QString(), QString(), 10, 5));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const auto stored = lead(QString::fromLatin1(row.id));
        ASSERT_EQ(stored != nullptr, row.email != nullptr);
        if (!stored)
            continue;
        EXPECT_EQ(stored->email(), QString::fromUtf8(row.email));
        EXPECT_EQ(stored->instagram(), QString::fromUtf8(row.instagram));
        EXPECT_EQ(stored->website(), QString::fromUtf8(row.website));
    }
    ASSERT_EQ(sessions().size(), 1u);
    EXPECT_EQ(sessions().front()->withEmail(), 3);
}

// The texts are read off the main thread. `wanted` is asked once they are read, the moment at
// which a sync or another run may have changed the stored leads: the duplicate test sees them as
// they are then.
TEST_F(PersistTest, LeadsStoredOrTakenAwayWhileTheTextsAreReadAreSeenByTheDuplicateTest)
{
    const auto gone = store(QStringLiteral("UCgone"));
    const auto renamed = store(QStringLiteral("UCrenamed"));
    context().save();
    QList<DiscoveredProfile> profiles;
    for (const char* id : { "UCgone", "UCrenamed", "UCsynced", "UCnew" })
        profiles.push_back(profile(QString::fromLatin1(id), QStringLiteral("kira@example.com")));
    awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QString(), QString(), 10, 4,
                                    [&] {
                                        store(QStringLiteral("UCsynced"));
                                        context().remove(gone);
                                        renamed->setExternalID(QStringLiteral("UCother"));
                                        return true;
                                    }));
    EXPECT_TRUE(lead(QStringLiteral("UCgone")));
    EXPECT_TRUE(lead(QStringLiteral("UCrenamed")));
    EXPECT_FALSE(lead(QStringLiteral("UCsynced")));
    EXPECT_TRUE(lead(QStringLiteral("UCnew")));
    ASSERT_EQ(sessions().size(), 1u);
    EXPECT_EQ(sessions().front()->newLeads(), 3);
    EXPECT_EQ(sessions().front()->duplicates(), 1);
}

// A run whose account left while the texts were read stores nothing, not even its search.
TEST_F(PersistTest, NothingIsStoredWhenTheTextsAreReadForAnAccountThatLeft)
{
    const QList<DiscoveredProfile> profiles { profile(QStringLiteral("UCkira"), QStringLiteral("kira@example.com")) };
    EXPECT_THROW(awaitTask(GeneratorRun::persist(context(), profiles, rawValue(GeneratorRun::Mode::search), QString(),
                                                 QString(), 10, 1, [] { return false; })),
                 CancelledError);
    EXPECT_FALSE(lead(QStringLiteral("UCkira")));
    EXPECT_TRUE(sessions().empty());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(PersistTest, AnEmptyListStillRecordsTheSearch)
{
    awaitTask(GeneratorRun::persist(context(), {}, rawValue(GeneratorRun::Mode::comments), QString(), recordedVideo, 100, 0));
    const auto all = sessions();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front()->stateRaw(), QStringLiteral("Завершён"));
    EXPECT_EQ(all.front()->mode(), QStringLiteral("Артисты из комментариев"));
    EXPECT_EQ(all.front()->sourceURL(), recordedVideo);
    for (const qint64 counter : { all.front()->found(), all.front()->newLeads(), all.front()->duplicates(),
                                  all.front()->withEmail() })
        EXPECT_EQ(counter, 0);
    EXPECT_TRUE(context().fetch<GeneratedLead>().empty());
}

// Runs against the stand-in server

TEST_F(GeneratorRunTest, ASearchRunStoresTheRecordedChannelsWithOneSearchRecord)
{
    FormFollower form;
    QPointer<GeneratorRun> run = form.start(searchFor(QStringLiteral("  drill type beat \n")), environment());
    EXPECT_TRUE(run->running());
    EXPECT_EQ(run->message(), fetchingText);
    EXPECT_EQ(run->parameters().input, QStringLiteral("drill type beat"));
    const quint64 generation = run->generation();
    // The form's limit changed during the run: the record keeps the one shown at the end.
    run->setLimit(250);
    waitForEnd(run);

    const auto leads = context().fetch<GeneratedLead>();
    const auto sessions = context().fetch<LeadSearchSession>();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(leads.empty());
    EXPECT_EQ(sessions.front()->newLeads(), static_cast<qint64>(leads.size()));
    EXPECT_EQ(sessions.front()->query(), QStringLiteral("drill type beat"));
    EXPECT_EQ(sessions.front()->requested(), 250);
    EXPECT_EQ(form.shown.back(), completedText);
    for (const auto& lead : leads) {
        EXPECT_EQ(lead->discoveryQuery(), QStringLiteral("drill type beat"));
        EXPECT_FALSE(lead->email().isEmpty() && lead->instagram().isEmpty()) << lead->name().toStdString();
    }
    // On disk, not only in the context.
    EXPECT_FALSE(context().hasChanges());

    // The next run finds them all stored already and has a generation of its own.
    run = form.start(searchFor(QStringLiteral("drill type beat")), environment());
    EXPECT_GT(run->generation(), generation);
    waitForEnd(run);
    EXPECT_EQ(context().fetch<GeneratedLead>().size(), leads.size());
    std::shared_ptr<LeadSearchSession> second;
    for (const auto& session : context().fetch<LeadSearchSession>())
        if (session->newLeads() == 0)
            second = session;
    ASSERT_TRUE(second);
    EXPECT_EQ(second->duplicates(), static_cast<qint64>(leads.size()));
}

TEST_F(GeneratorRunTest, ACommentsRunRecordsItsLinkAndAnUnreadableLinkIsAnError)
{
    struct Counters {
        int processed = 0;
        int found = 0;
    };
    FormFollower form;
    QPointer<GeneratorRun> run = form.start({ GeneratorRun::Mode::comments, recordedVideo, 100, 30 }, environment());
    GeneratorRun* raw = run.data();
    Counters last;
    QObject::connect(raw, &GeneratorRun::changed, &form, [&last, raw] { last = { raw->processed(), raw->found() }; });
    waitForEnd(run);
    EXPECT_EQ(form.shown.back(), completedText);
    EXPECT_EQ(last.processed, 8);
    EXPECT_EQ(last.found, 8);
    const auto sessions = context().fetch<LeadSearchSession>();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front()->mode(), QStringLiteral("Артисты из комментариев"));
    EXPECT_EQ(sessions.front()->query(), QString());
    EXPECT_EQ(sessions.front()->sourceURL(), recordedVideo);
    for (const auto& lead : context().fetch<GeneratedLead>())
        EXPECT_EQ(lead->discoveryURL(), recordedVideo);

    run = form.start({ GeneratorRun::Mode::comments, QStringLiteral("https://vimeo.com/1"), 100, 30 }, environment());
    waitForEnd(run);
    EXPECT_EQ(form.shown.back(), QStringLiteral("Ошибка: Не удалось определить ID YouTube-видео."));
    EXPECT_EQ(context().fetch<LeadSearchSession>().size(), 1u);
}

TEST_F(GeneratorRunTest, ThePublicationBoundCountsCalendarDays)
{
    const QDateTime fixed(QDate(2025, 3, 30), QTime(12, 30, 15));
    for (const auto& [period, expected] : { std::pair { 7, fixed.addDays(-7).toUTC().toString(Qt::ISODate) },
                                            std::pair { 1, fixed.addDays(-1).toUTC().toString(Qt::ISODate) },
                                            std::pair { 0, QStringLiteral("<absent>") } }) {
        SCOPED_TRACE(period);
        server.clearRequests();
        GeneratorRun::Environment environment = this->environment();
        environment.now = [fixed] { return fixed; };
        QPointer<GeneratorRun> run = GeneratorRun::start(searchFor(QStringLiteral("trap"), period), environment);
        waitForEnd(run);
        const auto searches = seen(QStringLiteral("/youtube/search"));
        ASSERT_FALSE(searches.empty());
        EXPECT_EQ(serverValue(searches.front().value("query").toString(), "publishedAfter"), expected);
    }
}

TEST_F(GeneratorRunTest, AStopDuringADelayedReplyStoresNothing)
{
    holdSearch(QStringLiteral("slow reply"));
    FormFollower form;
    QPointer<GeneratorRun> run = form.start(searchFor(QStringLiteral("drill")), environment());
    waitForRequest(server, QStringLiteral("/youtube/search"));
    form.stop();
    // The call under way is abandoned: the run ends without waiting for the slow reply.
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->running());
    EXPECT_TRUE(run->ended());
    waitForEnd(run);
    server.release(QStringLiteral("slow reply"));
    EXPECT_EQ(form.shown.back(), stoppedText);
    EXPECT_TRUE(context().fetch<GeneratedLead>().empty());
    EXPECT_TRUE(context().fetch<LeadSearchSession>().empty());
    EXPECT_TRUE(seen(QStringLiteral("/youtube/channels")).empty());
}

TEST_F(GeneratorRunTest, AStoppedRunEndingLateNeverReachesTheRunStartedAfterIt)
{
    // The first run stops in the throttle's wait before its second comment page, and that wait
    // gives up only when the test says so (a token used as a gate): its end comes while the next
    // run waits for its first reply, which the server holds until the test lets it go.
    server.script("GET", "/youtube/commentThreads", 200,
                  R"({"items":[{"snippet":{"topLevelComment":{"snippet":{"authorDisplayName":"@a",)"
                  R"("authorChannelId":{"value":"UCa"}}}}}],"nextPageToken":"p2"})");
    holdSearch(QStringLiteral("next run"));
    Cancellation giveUp;
    auto waiting = std::make_shared<bool>(false);
    GeneratorRun::Environment slowToStop = environment();
    // The throttle's clock stands still, so its wait before the second page is due however long
    // the first reply took on a busy machine.
    slowToStop.provider.throttle.now = [frozen = APIThrottle::Clock::now()] { return frozen; };
    slowToStop.provider.throttle.sleep = [giveUp, waiting](std::chrono::nanoseconds, Cancellation cancellation) {
        *waiting = true;
        return stopWhenLetGo(std::move(cancellation), giveUp);
    };
    FormFollower form;
    QPointer<GeneratorRun> stopped = form.start({ GeneratorRun::Mode::comments, recordedVideo, 100, 30 }, slowToStop);
    // The stop comes once the run is in that wait, not between two of its steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *waiting; }, 30000));
    ASSERT_EQ(stopped->processed(), 1);

    form.stop();
    EXPECT_FALSE(stopped->ended());
    QPointer<GeneratorRun> current = form.start(searchFor(QStringLiteral("drill type beat")), environment());
    const std::size_t shownBeforeTheNewRun = form.shown.size() - 1;
    EXPECT_NE(stopped->generation(), current->generation());
    bool endedLate = false;
    QString stoppedMessage;
    QObject::connect(stopped.data(), &GeneratorRun::finished, &form, [&] {
        endedLate = current && !current->ended();
        stoppedMessage = stopped->message();
    });
    waitForRequest(server, QStringLiteral("/youtube/search"));
    giveUp.cancel();
    waitForEnd(stopped);
    server.release(QStringLiteral("next run"));
    waitForEnd(current);

    EXPECT_TRUE(endedLate);
    EXPECT_EQ(stoppedMessage, stoppedText);
    const std::vector<QString> sinceTheNewRun(form.shown.begin() + static_cast<std::ptrdiff_t>(shownBeforeTheNewRun),
                                              form.shown.end());
    EXPECT_EQ(sinceTheNewRun.front(), fetchingText);
    EXPECT_EQ(std::count(sinceTheNewRun.begin(), sinceTheNewRun.end(), stoppedText), 0);
    EXPECT_EQ(form.shown.back(), completedText);
    // Only the new run stored anything.
    const auto sessions = context().fetch<LeadSearchSession>();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front()->mode(), QStringLiteral("Битмейкеры из поиска"));
}

TEST_F(GeneratorRunTest, AFailedSaveIsShownAsAnErrorAndTheRecordsWaitForTheNextSave)
{
    context().setAutosaveEnabled(false);
    const QString table = ModelContainer::tableName(GeneratedLead::entityInfo());
    SQLite::Database& database = account->container()->database();
    database.exec(("CREATE TRIGGER test_refuse_leads BEFORE INSERT ON " + table
                   + " BEGIN SELECT RAISE(ABORT, 'no space left'); END").toStdString());

    FormFollower form;
    QPointer<GeneratorRun> run = form.start(searchFor(QStringLiteral("drill type beat")), environment());
    waitForEnd(run);
    ASSERT_FALSE(form.shown.empty());
    const QString message = form.shown.back();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("no space left"))) << message.toStdString();
    EXPECT_NE(message, completedText);
    EXPECT_TRUE(context().hasChanges());
    const auto unsaved = context().fetch<GeneratedLead>().size();
    EXPECT_GT(unsaved, 0u);
    EXPECT_EQ(database.execAndGet(("SELECT COUNT(*) FROM " + table).toStdString()).getInt(), 0);

    database.exec("DROP TRIGGER test_refuse_leads");
    context().save();
    EXPECT_EQ(database.execAndGet(("SELECT COUNT(*) FROM " + table).toStdString()).getInt(),
              static_cast<int>(unsaved));
}

TEST_F(GeneratorRunTest, ASignOutMidRunStoresNothing)
{
    holdSearch(QStringLiteral("slow reply"));
    const std::shared_ptr<ModelContainer> store = account->container();
    FormFollower form;
    QPointer<GeneratorRun> run = form.start(searchFor(QStringLiteral("drill")), environment());
    waitForRequest(server, QStringLiteral("/youtube/search"));
    awaitTask(account->logout());
    ASSERT_FALSE(account->user());
    waitForEnd(run);
    server.release(QStringLiteral("slow reply"));
    EXPECT_EQ(form.shown.back(), stoppedText);
    EXPECT_TRUE(store->mainContext().fetch<GeneratedLead>().empty());
    EXPECT_TRUE(store->mainContext().fetch<LeadSearchSession>().empty());
    EXPECT_TRUE(seen(QStringLiteral("/youtube/channels")).empty());
}

// A window that appears restores the session; for the account whose store is open that changes
// nothing a run depends on.
TEST_F(GeneratorRunTest, ARestoreFromAnotherWindowMidRunLeavesItGoing)
{
    holdSearch(QStringLiteral("slow reply"));
    FormFollower form;
    QPointer<GeneratorRun> run = form.start(searchFor(QStringLiteral("drill")), environment());
    waitForRequest(server, QStringLiteral("/youtube/search"));

    awaitTask(account->restore());
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->running());
    awaitTask(account->restore());
    EXPECT_TRUE(run && run->running());

    server.release(QStringLiteral("slow reply"));
    waitForEnd(run);
    EXPECT_EQ(form.shown.back(), completedText);
    EXPECT_EQ(context().fetch<LeadSearchSession>().size(), 1u);
}

TEST_F(GeneratorRunTest, WithoutAnAccountStoreARunEndsAtOnce)
{
    awaitTask(account->logout());
    QPointer<GeneratorRun> run = GeneratorRun::start(searchFor(QStringLiteral("drill")), environment());
    EXPECT_TRUE(run->ended());
    EXPECT_FALSE(run->running());
    EXPECT_EQ(run->message(), stoppedText);
    waitForEnd(run);
    EXPECT_TRUE(seen(QStringLiteral("/youtube/search")).empty());
}

} // namespace
