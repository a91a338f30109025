/*
 * Runs the artist discovery against a scripted relay server and checks both ends: the requests
 * that went out and the results handed to the callback. A run searches phrase by phrase, asks for
 * the found channels' details in batches, then reads upload pages one channel at a time, calling
 * back after each channel. The fixture supplies the clock and the throttle's time, so the waits
 * can be compared exactly. Later tests end the run early through a blank style, a server error, a
 * cancel or a throwing callback, and count how far it got.
 */
#include "relay_support.h"
#include "throttle_time.h"

#include "services/Leads/YouTubeLeadService.h"

#include <QRegularExpression>

#include <numeric>

using namespace zd;
using namespace zd::test;

namespace {

// What the run handed over, channel by channel.
struct Received {
    // One entry per callback, rejected channels included, so it can be longer than the list of
    // candidates.
    std::vector<int> counts;
    std::vector<ArtistCandidate> candidates;

    // The returned callback keeps a pointer to this object, so the object must outlive the run.
    // The optional hook receives the same running count.
    YouTubeLeadService::Receive receiver(std::function<void(int)> during = {})
    {
        return [this, during](std::optional<ArtistCandidate> candidate, int count) -> QCoro::Task<> {
            counts.push_back(count);
            if (candidate)
                candidates.push_back(std::move(*candidate));
            // Called after the result is stored, so a hook that cancels at count 2 still leaves 2
            // in the list.
            if (during)
                during(count);
            // Nothing is awaited here; this statement is what makes the lambda a coroutine and
            // lets it return a task.
            co_return;
        };
    }

    QStringList names() const
    {
        QStringList out;
        for (const ArtistCandidate& candidate : candidates)
            out.push_back(candidate.profile.name);
        return out;
    }
};

std::vector<int> oneTo(int last)
{
    // The argument must not be negative, since the cast would turn it into a huge size. For 3 the
    // result is 1, 2, 3.
    std::vector<int> counts(static_cast<std::size_t>(last));
    std::iota(counts.begin(), counts.end(), 1);
    return counts;
}

// A channel with an uploads list, and its upload page.
QJsonObject artistChannel(const QString& id)
{
    QJsonObject item = channel(id, { { "subscriberCount", "1000" } });
    // The list's id is the channel's id with its first two characters replaced by UU, so UCabc
    // would give UUabc.
    item.insert("contentDetails", QJsonObject { { "relatedPlaylists", QJsonObject { { "uploads", "UU" + id.mid(2) } } } });
    return item;
}

// Unlike artistChannel, this adds no uploads list, so a run over these channels ends without
// asking for upload pages.
QJsonArray channelItems(const QStringList& ids)
{
    QJsonArray items;
    for (const QString& id : ids)
        items.append(channel(id, { { "subscriberCount", "10" } }));
    return items;
}

class ArtistDiscoveryRunTest : public RelayTest {
protected:
    // The clock the run reads, with every value it handed out, and the throttle's own clock.
    YouTubeLeadService::Environment environment()
    {
        YouTubeLeadService::Environment environment;
        // Both clocks refer back to the fixture, so a service built from this environment must not
        // outlive it. The value returned is the very one recorded, which lets a test recompute a
        // request's date exactly.
        environment.now = [this] {
            moments.push_back(QDateTime::currentDateTimeUtc());
            return moments.back();
        };
        environment.throttle = throttleTime.environment();
        return environment;
    }

    ArtistSearchOptions options(const QString& style = QStringLiteral("drill"), const QString& language = QStringLiteral("en"))
    {
        ArtistSearchOptions options;
        options.style = style;
        options.language = language;
        options.days = 90;
        options.limit = 25;
        options.maxFollowers = 100000;
        return options;
    }

    // One search naming `count` channels with uploads lists, their details, and `uploadPages`
    // empty upload pages; returns options that examine them all.
    ArtistSearchOptions scriptArtists(int count, int uploadPages)
    {
        // The search page and the details use the same ids in the same order, so each channel
        // found has its details.
        const QStringList ids = channelIds(0, count);
        server.script("GET", "/youtube/search", 200, searchPage(ids));
        QJsonArray items;
        for (const QString& id : ids)
            items.append(artistChannel(id));
        server.script("GET", "/youtube/channels", 200, channelsReply(items));
        server.script("GET", "/youtube/playlistItems", 200, R"({"items":[]})", 0, uploadPages);
        // The limit equals the number of channels, so collecting neither cuts any off nor has to
        // search for more.
        ArtistSearchOptions asked = options();
        asked.limit = count;
        return asked;
    }

    // Joins the ids of all detail batches in the order sent, so the result shows both the order
    // and any repeats across batches.
    QStringList askedChannels()
    {
        QStringList ids;
        for (const QJsonObject& batch : relayed("channels"))
            ids += serverValue(queryOf(batch), "id").split(',');
        return ids;
    }

    std::vector<QDateTime> moments;
    ThrottleTime throttleTime;
};

// The recorded "drill" searches in English name fourteen channels, one of them unknown to the
// platform; four of the thirteen examined pass the rules.
TEST_F(ArtistDiscoveryRunTest, TheRecordedDrillSearch)
{
    // Copied before the run, because the throttle's clock moves on with each wait.
    const auto started = throttleTime.now;
    YouTubeLeadService service(*account, environment());
    Received received;
    awaitTask(service.discoverArtists(options(), QStringLiteral("never-sent"), received.receiver()));

    // Thirteen calls for four candidates: a channel that fails the rules is still reported, with a
    // count and no candidate.
    EXPECT_EQ(received.counts, oneTo(13));
    EXPECT_EQ(received.names(), (QStringList { "Mira Vale", "Kato Blaze", "Juno Reyes", "Lyra Monte" }));

    // Three searches, in phrase order, each with its own moment.
    const auto searches = relayed("search");
    ASSERT_EQ(searches.size(), 3u);
    const QStringList phrases = ArtistDiscovery::queries(QStringLiteral("drill"), QStringLiteral("en"));
    static const QRegularExpression wholeSecondZ(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    // At least three, since the run may read the clock for other purposes too. The comparison
    // below needs the first three readings to belong to the three searches in order.
    ASSERT_GE(moments.size(), 3u);
    for (std::size_t i = 0; i < searches.size(); ++i) {
        const QString query = queryOf(searches[i]);
        EXPECT_EQ(serverValue(query, "q"), phrases[static_cast<qsizetype>(i)]);
        EXPECT_EQ(serverValue(query, "relevanceLanguage"), QStringLiteral("en"));
        EXPECT_EQ(serverValue(query, "maxResults"), QStringLiteral("50"));
        EXPECT_EQ(serverValue(query, "order"), QStringLiteral("relevance"));
        EXPECT_EQ(serverValue(query, "type"), QStringLiteral("video"));
        EXPECT_EQ(serverValue(query, "part"), QStringLiteral("snippet"));
        const QString after = serverValue(query, "publishedAfter");
        EXPECT_TRUE(wholeSecondZ.match(after).hasMatch()) << after.toStdString();
        // The ISO format leaves out milliseconds and writes UTC with a Z, which is the form the
        // pattern above demands.
        EXPECT_EQ(after, moments[i].addDays(-90).toString(Qt::ISODate));
        // The run was given "never-sent" as its key; no search may carry a key parameter.
        EXPECT_FALSE(itemNames(query).contains(QStringLiteral("key")));
    }

    // One batch with every distinct id in first-seen order, the unknown one included.
    const auto batches = relayed("channels");
    ASSERT_EQ(batches.size(), 1u);
    const QStringList asked = askedChannels();
    EXPECT_EQ(asked.size(), 14);
    // A set drops repeats, so an equal size proves that no id was asked for twice.
    EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()).size(), 14);
    EXPECT_TRUE(asked.contains(QStringLiteral("UCmissingChannel000000ZZ")));
    EXPECT_EQ(serverValue(queryOf(batches[0]), "part"), QStringLiteral("snippet,statistics,contentDetails"));

    // Uploads for every channel but the big audience and the one without an uploads list.
    QStringList lists;
    for (const QJsonObject& page : relayed("playlistItems")) {
        lists.push_back(serverValue(queryOf(page), "playlistId"));
        EXPECT_EQ(serverValue(queryOf(page), "maxResults"), QStringLiteral("8"));
        EXPECT_EQ(serverValue(queryOf(page), "part"), QStringLiteral("snippet,contentDetails"));
    }
    // Thirteen channels examined, less the two named below, leaves eleven.
    EXPECT_EQ(lists.size(), 11);
    EXPECT_FALSE(lists.contains(QStringLiteral("UUvexxMilan0bigAudienceJ")));
    EXPECT_FALSE(lists.contains(QStringLiteral("UUoshiLowe0noUploads000K")));

    // Strictly one after another, each held back by the throttle's quarter second: calls sent
    // together would share one wait, and the last of them would leave sooner.
    const auto calls = static_cast<long>(seen().size());
    const std::chrono::milliseconds interval(250);
    // The first call goes out at once, so there is one wait fewer than calls. With 15 calls that
    // makes 14 waits, and the last call leaves 3.5 seconds after the start.
    EXPECT_EQ(throttleTime.sleeps, std::vector<std::chrono::nanoseconds>(static_cast<std::size_t>(calls - 1), interval));
    EXPECT_EQ(service.throttle().lastRequest(), started + (calls - 1) * interval);

    // The checks below index the four candidates directly, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(received.candidates.size(), 4u);
    const ArtistCandidate& mira = received.candidates[0];
    EXPECT_EQ(mira.score, 55);
    EXPECT_EQ(mira.email, QStringLiteral("mira.vale.music@example.com"));
    EXPECT_EQ(mira.evidence.emailContext, QStringLiteral("Booking: mira.vale.music@example.com"));
    EXPECT_FALSE(mira.profile.followers);
    EXPECT_EQ(mira.profile.query, QStringLiteral("drill"));
    // Recorded "yesterday": still yesterday today.
    ASSERT_TRUE(mira.profile.lastActivityAt);
    // The age is taken against the real clock, so two minutes of slack cover the time the run
    // itself takes.
    EXPECT_NEAR(static_cast<double>(mira.profile.lastActivityAt->secsTo(QDateTime::currentDateTimeUtc())), 86400.0, 120.0);

    const ArtistCandidate& kato = received.candidates[1];
    EXPECT_EQ(kato.score, 100);
    EXPECT_TRUE(kato.evidence.invitesBeats);
    EXPECT_EQ(received.candidates[2].email, QString());
    const ArtistCandidate& lyra = received.candidates[3];
    EXPECT_EQ(lyra.email, QString());
    ASSERT_TRUE(lyra.evidence.contacts);
    QStringList channels;
    for (const PublishedContact& contact : *lyra.evidence.contacts)
        channels.push_back(contact.channel);
    // Two contacts may share a channel label; they are listed separately and not merged.
    EXPECT_EQ(channels, (QStringList { "Instagram", "Instagram", "Все ссылки", "Сайт / ссылка" }));
}

TEST_F(ArtistDiscoveryRunTest, EmailOnlyKeepsTheChannelsThatPublishAnAddress)
{
    YouTubeLeadService service(*account, environment());
    ArtistSearchOptions only = options();
    only.emailOnly = true;
    Received received;
    awaitTask(service.discoverArtists(only, QString(), received.receiver()));
    // The filter works on results, not on the search: the same thirteen are counted, and the two
    // candidates with an empty address in the recorded run drop out.
    EXPECT_EQ(received.counts, oneTo(13));
    EXPECT_EQ(received.names(), (QStringList { "Mira Vale", "Kato Blaze" }));
}

TEST_F(ArtistDiscoveryRunTest, CollectingStopsAtTheLimitAndBatchesHoldFifty)
{
    struct Case {
        const char* name;
        int limit;
        QString language;
        std::vector<QStringList> pages;
        std::vector<qsizetype> batches;
    };
    // Ids 30 to 39 repeat the first page and 40 to 59 are new, so this page of 30 adds 20. The
    // total is 40 + 20 + 35 = 95, which stays below the limit of 100 and splits into batches of 50
    // and 45.
    QStringList second = channelIds(30, 10) + channelIds(40, 20);  // ten already seen on the first page
    const std::vector<Case> cases {
        { "25 of a page of 30", 25, QString(), { channelIds(0, 30) }, { 25 } },
        { "95 of pages of 40, 30 and 35", 100, QStringLiteral("ru"),
          { channelIds(0, 40), second, channelIds(60, 35) }, { 50, 45 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one server, so requests from the first would otherwise be counted in
        // the second.
        server.clearRequests();
        for (const QStringList& page : c.pages)
            server.script("GET", "/youtube/search", 200, searchPage(page, QStringLiteral("unused")));
        // Each scripted reply continues where the last one ended: for 50 and 45, ids 0 to 49 and
        // then 50 to 94.
        int first = 0;
        for (const qsizetype size : c.batches) {
            server.script("GET", "/youtube/channels", 200, channelsReply(channelItems(channelIds(first, static_cast<int>(size)))));
            first += static_cast<int>(size);
        }

        YouTubeLeadService service(*account, environment());
        ArtistSearchOptions asked = options(QStringLiteral("drill"), c.language);
        asked.limit = c.limit;
        Received received;
        awaitTask(service.discoverArtists(asked, QString(), received.receiver()));

        const int total = std::accumulate(c.batches.begin(), c.batches.end(), 0);
        EXPECT_EQ(received.counts, oneTo(total));
        EXPECT_TRUE(received.candidates.empty());
        const auto searches = relayed("search");
        // In the first case one page already fills the limit of 25, so a single search goes out;
        // the second case needs all three phrases.
        ASSERT_EQ(searches.size(), c.pages.size());
        const QStringList phrases = ArtistDiscovery::queries(QStringLiteral("drill"), c.language);
        for (std::size_t i = 0; i < searches.size(); ++i) {
            EXPECT_EQ(serverValue(queryOf(searches[i]), "q"), phrases[static_cast<qsizetype>(i)]);
            // Without a language the parameter is left out altogether, not sent empty.
            EXPECT_EQ(serverValue(queryOf(searches[i]), "relevanceLanguage"),
                      c.language.isEmpty() ? QStringLiteral("<absent>") : c.language);
        }
        const auto batches = relayed("channels");
        ASSERT_EQ(batches.size(), c.batches.size());
        for (std::size_t i = 0; i < batches.size(); ++i)
            EXPECT_EQ(serverValue(queryOf(batches[i]), "id").split(',').size(), c.batches[i]);
        // Ids keep their first-seen order across batches, and those past the limit are dropped
        // from the end.
        EXPECT_EQ(askedChannels(), channelIds(0, total));
        EXPECT_TRUE(relayed("playlistItems").empty());
    }
}

TEST_F(ArtistDiscoveryRunTest, ABlankStyleSendsNothing)
{
    YouTubeLeadService service(*account, environment());
    Received received;
    try {
        // The style is nothing but whitespace, so a check for an empty string alone would let it
        // through.
        awaitTask(service.discoverArtists(options(QStringLiteral(" \n\t ")), QString(), received.receiver()));
        ADD_FAILURE() << "no error";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Укажите стиль или поисковые слова."));
    }
    EXPECT_TRUE(received.counts.empty());
    // The refusal comes before any request, so a blank style costs no search.
    EXPECT_TRUE(seen().empty());
}

TEST_F(ArtistDiscoveryRunTest, AFailedPlaylistEndsTheRunAfterTheChannelsBeforeIt)
{
    // Ten channels but six good upload pages; the error scripted next answers the seventh.
    const ArtistSearchOptions asked = scriptArtists(10, 6);
    server.script("GET", "/youtube/playlistItems", 500, R"({"error":"Квота исчерпана"})");

    YouTubeLeadService service(*account, environment());
    Received received;
    const std::exception_ptr failure = failureOf(service.discoverArtists(asked, QString(), received.receiver()));
    try {
        std::rethrow_exception(failure);
    } catch (const CloudError& error) {
        EXPECT_EQ(error.status(), 500);
        // The message shown is the error text from the server's reply body.
        EXPECT_EQ(error.message(), QStringLiteral("Квота исчерпана"));
    } catch (...) {
        ADD_FAILURE() << "another failure";
    }
    EXPECT_EQ(received.counts, oneTo(6));
    // Seven requests against six callbacks: the failing channel is not reported, and the three
    // after it are not asked for.
    EXPECT_EQ(relayed("playlistItems").size(), 7u);
}

TEST_F(ArtistDiscoveryRunTest, ACancelInsideTheCallbackEndsBeforeTheNextPlaylist)
{
    // All five channels have a page waiting, so a run that ignored the cancel would carry on and
    // be caught by the counts below.
    const ArtistSearchOptions asked = scriptArtists(5, 5);
    YouTubeLeadService service(*account, environment());
    Cancellation cancellation;
    Received received;
    const auto receive = received.receiver([&cancellation](int count) {
        if (count == 2)
            cancellation.cancel();
    });
    EXPECT_THROW(awaitTask(service.discoverArtists(asked, QString(), receive, cancellation)), CancelledError);
    // The cancel takes effect between channels: the second is fully reported, and the third's page
    // is not requested.
    EXPECT_EQ(received.counts, oneTo(2));
    EXPECT_EQ(relayed("playlistItems").size(), 2u);
}

TEST_F(ArtistDiscoveryRunTest, AFailureOfTheCallbackEndsTheRun)
{
    server.script("GET", "/youtube/search", 200, searchPage(channelIds(0, 3)));
    server.script("GET", "/youtube/channels", 200, channelsReply(channelItems(channelIds(0, 3))));
    YouTubeLeadService service(*account, environment());
    std::vector<int> counts;
    const YouTubeLeadService::Receive failing = [&counts](std::optional<ArtistCandidate>, int count) -> QCoro::Task<> {
        counts.push_back(count);
        // The exception is stored in the callback's task and surfaces when the run awaits it. The
        // co_return after it is not reached but is needed to make the lambda a coroutine.
        throw std::runtime_error("Диск переполнен");
        co_return;
    };
    ArtistSearchOptions asked = options();
    asked.limit = 3;
    // The callback's own exception type arrives unchanged, not wrapped in a provider or cloud
    // error.
    EXPECT_THROW(awaitTask(service.discoverArtists(asked, QString(), failing)), std::runtime_error);
    // Three channels were available, but the first failure ends the run, so the callback is not
    // tried again.
    EXPECT_EQ(counts, oneTo(1));
}

} // namespace
