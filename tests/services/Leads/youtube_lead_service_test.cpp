#include "relay_support.h"
#include "throttle_time.h"

#include "services/Leads/YouTubeLeadService.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>
#include <set>

namespace zd {

// Lets a test run a single relay call or the channel step alone, without a search or comment
// collection around it, so the log holds just the calls the test caused.
struct YouTubeLeadServiceTestProbe {
    template <class T>
    static QCoro::Task<T> request(YouTubeLeadService& service, QString endpoint, YouTubeLeadService::Query query,
                                  Cancellation cancellation = {})
    {
        // T has to be named by the caller: it is the record the reply is decoded into and cannot
        // be deduced from the arguments.
        return service.request<T>(std::move(endpoint), std::move(query), QStringLiteral("probe-key"),
                                  std::move(cancellation));
    }

    static QCoro::Task<QList<DiscoveredProfile>> enrich(YouTubeLeadService& service, QStringList ids)
    {
        // The fixed "q" and "src" come back in the profiles' query and sourceURL, which is how the
        // batch test sees that enrich hands them through.
        return service.enrich(std::move(ids), QStringLiteral("q"), QStringLiteral("src"), QString(), Cancellation {});
    }
};

} // namespace zd

using namespace zd;
using namespace zd::test;
using Probe = YouTubeLeadServiceTestProbe;

namespace {

// The recorded video with two pages of comments by eight channels (one of them twice, one
// comment by a deleted account).
const QString recordedVideo = QStringLiteral("https://www.youtube.com/watch?v=kX2pQ9vLmT4&t=42s");

// An empty author leaves out authorChannelId altogether, the shape of a comment by a deleted
// account. The display name stays, because the reply would not decode without one.
QJsonObject commentThread(const QString& author)
{
    // With an empty author the display name is a bare "@".
    QJsonObject snippet { { "authorDisplayName", "@" + author }, { "textDisplay", "бит огонь" } };
    if (!author.isEmpty())
        snippet.insert("authorChannelId", QJsonObject { { "value", author } });
    return QJsonObject { { "snippet", QJsonObject { { "topLevelComment", QJsonObject { { "snippet", snippet } } } } } };
}

// Repeats in authors are kept as separate threads, so a page can hold more threads than distinct
// channels.
QByteArray commentPage(const QStringList& authors, const QString& nextPageToken)
{
    QJsonArray items;
    for (const QString& author : authors)
        items.append(commentThread(author));
    QJsonObject page { { "items", items } };
    // An empty token means no member at all, not an empty string.
    if (!nextPageToken.isEmpty())
        page.insert("nextPageToken", nextPageToken);
    return json(page);
}

// Adds a controllable throttle clock to the signed-in account of RelayTest. Tests that do not care
// about spacing construct the service directly and run on its default environment.
class YouTubeLeadServiceTest : public RelayTest {
protected:
    // A service whose throttle reads `time`: the spacing of its calls is what the throttle
    // decided, whatever a busy machine made of the replies.
    std::unique_ptr<YouTubeLeadService> serviceOn(ThrottleTime& time)
    {
        // The environment's callbacks keep a pointer to `time`, so declare the ThrottleTime before
        // the service: locals are destroyed in reverse order, and the service then goes first.
        YouTubeLeadService::Environment environment;
        environment.throttle = time.environment();
        return std::make_unique<YouTubeLeadService>(*account, environment);
    }

    // The least distance the throttle is expected to keep between two calls that follow each
    // other.
    static constexpr std::chrono::milliseconds interval { 250 };
};

// Covers the encoding of the query, the conversion of the date bound and the absence of the key
// that search is given as an argument.
TEST_F(YouTubeLeadServiceTest, TheQueryReachesTheRelayExactlyWithTheSessionAndWithoutAnyKey)
{
    YouTubeLeadService service(*account);
    const QString secret = QStringLiteral("AIzaSy-not-to-be-sent");
    // 03:00 at three hours east of UTC is midnight UTC, so publishedAfter must read
    // 2024-03-01T00:00:00Z: the bound is converted, not just relabelled with a Z.
    const QDateTime bound(QDate(2024, 3, 1), QTime(3, 0), QTimeZone(3 * 3600));
    awaitTask(service.search(QStringLiteral("R&B тест +1"), 5, bound, secret, {}));
    awaitTask(service.search(QStringLiteral("drill"), 5, std::nullopt, secret, {}));

    const auto searches = relayed("search");
    // A search may ask for more than one page, so the count is a lower bound. The front entry
    // still belongs to the first search and the back entry to the second.
    ASSERT_GE(searches.size(), 2u);
    const QString first = queryOf(searches.front());
    // The raw text matters here: "&" must go out as %26 or it would end the item, and the plus
    // sign as %2B or the server would read a space and see "R&B тест  1".
    EXPECT_TRUE(first.contains(QStringLiteral("q=R%26B%20%D1%82%D0%B5%D1%81%D1%82%20%2B1"))) << first.toStdString();
    EXPECT_EQ(serverValue(first, "q"), QStringLiteral("R&B тест +1"));
    EXPECT_EQ(serverValue(first, "publishedAfter"), QStringLiteral("2024-03-01T00:00:00Z"));
    EXPECT_EQ(serverValue(first, "maxResults"), QStringLiteral("5"));
    EXPECT_EQ(serverValue(first, "order"), QStringLiteral("date"));
    EXPECT_EQ(serverValue(first, "type"), QStringLiteral("video"));
    // Without a bound the item is left out entirely rather than sent empty.
    EXPECT_EQ(serverValue(queryOf(searches.back()), "publishedAfter"), QStringLiteral("<absent>"));

    // Without an argument seen() covers the other endpoints too, so the channel requests that
    // follow a search are held to the same rules.
    const auto all = seen();
    ASSERT_FALSE(all.empty());
    for (const QJsonObject& entry : all) {
        EXPECT_EQ(header(entry, "Authorization"), "Bearer " + token);
        EXPECT_FALSE(itemNames(queryOf(entry)).contains(QStringLiteral("key")));
        // Searching the whole serialized entry finds the key in whatever logged field it might
        // turn up, not just in the query.
        EXPECT_FALSE(QJsonDocument(entry).toJson().contains(secret.toUtf8()));
    }
}

// An error status from the relay must surface as a CloudError that carries the status and a
// message fit to show.
TEST_F(YouTubeLeadServiceTest, RelayRefusalsComeBackAsTheBackendClientsErrors)
{
    YouTubeLeadService service(*account);
    server.script("GET", "/youtube/search", 404, R"({"error":"Неизвестный метод YouTube"})");
    // The empty plain-text body has no "error" member to quote, so the expected message is built
    // from the status instead.
    server.script("GET", "/youtube/search", 502, "", 0, 1, "text/plain");
    // The pairs stand in the order of the scripted replies: the first search gets the 404 and the
    // second the 502.
    for (const auto& [status, message] : { std::pair { 404, QStringLiteral("Неизвестный метод YouTube") },
                                           std::pair { 502, QStringLiteral("Сервер недоступен (502)") } }) {
        SCOPED_TRACE(status);
        try {
            awaitTask(service.search(QStringLiteral("trap"), 10, std::nullopt, QString(), {}));
            ADD_FAILURE() << "no error";
        } catch (const CloudError& error) {
            EXPECT_EQ(error.status(), status);
            EXPECT_EQ(error.message(), message);
        }
    }

    // Through the real relay: an endpoint it does not know.
    try {
        // Nothing is scripted for "videos", so this refusal comes from the relay itself and shows
        // that the scripted 404 above has the real wording.
        awaitTask(Probe::request<SearchResponse>(service, QStringLiteral("videos"), {}));
        ADD_FAILURE() << "no error";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(error.message(), QStringLiteral("Неизвестный метод YouTube"));
    }
}

// One bad value must throw instead of being dropped, even when the rest of the reply is good.
TEST_F(YouTubeLeadServiceTest, AMistypedValueFailsTheWholeReply)
{
    YouTubeLeadService service(*account);
    // UCa is valid, but UCb carries its count as a JSON number where text is required, so enrich
    // returns neither channel.
    server.script("GET", "/youtube/channels", 200,
                  channelsReply({ channel("UCa", { { "subscriberCount", "10" } }),
                                  channel("UCb", { { "subscriberCount", 1234 } }) }));
    EXPECT_THROW(awaitTask(Probe::enrich(service, { "UCa", "UCb" })), DecodingError);

    // The fraction in "17:05:00.123Z" is the fault here: upload dates are accepted in whole
    // seconds.
    server.script("GET", "/youtube/playlistItems", 200,
                  R"({"items":[{"snippet":{"title":"t"},"contentDetails":{"videoPublishedAt":"2024-03-01T17:05:00.123Z"}}]})");
    EXPECT_THROW(awaitTask(Probe::request<ArtistPlaylistResponse>(service, QStringLiteral("playlistItems"),
                                                                  { { "playlistId", "UUa" } })),
                 DecodingError);
}

// The second page's size is the limit minus the distinct authors found so far. With a limit of 150
// and 90 authors on the first page it asks for 60; subtracting the 100 threads would ask for 50
// and end short.
TEST_F(YouTubeLeadServiceTest, CommentPagesAskOnlyForTheAuthorsStillMissing)
{
    struct Case {
        int limit;
        QStringList firstPage;
        QStringList secondPage;
        QString secondMaxResults;
        // Running totals of distinct authors, one per page, not the number added by that page.
        std::vector<int> progress;
    };
    // 100 threads by 90 channels: five repeat an author, five have no channel.
    QStringList crowded = channelIds(0, 90);
    crowded += channelIds(0, 5);
    crowded += QStringList(5, QString());
    // The first case has 100 distinct authors and 160 - 100 = 60 still missing. The crowded one
    // has 90, and 150 - 90 gives the same 60.
    const std::vector<Case> cases {
        { 160, channelIds(0, 100), channelIds(100, 60), "60", { 100, 160 } },
        { 150, crowded, channelIds(90, 60), "60", { 90, 150 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // Both cases share one server, and the counts below would otherwise include the previous
        // case's requests.
        server.clearRequests();
        server.script("GET", "/youtube/commentThreads", 200, commentPage(c.firstPage, "page-2"));
        // The second page offers more, but the limit is reached.
        server.script("GET", "/youtube/commentThreads", 200, commentPage(c.secondPage, "page-3"));
        // Ten uses are more than enough: in batches of fifty, 160 ids need four requests and 150
        // need three. The leftovers are the same empty reply, so they do not disturb the next
        // case.
        server.script("GET", "/youtube/channels", 200, channelsReply(), 0, 10);

        YouTubeLeadService service(*account);
        std::vector<int> progress;
        const auto profiles = awaitTask(service.comments(
            QStringLiteral("https://youtu.be/kX2pQ9vLmT4"), c.limit, QString(),
            [&progress](int count) -> QCoro::Task<> {
                progress.push_back(count);
                co_return;
            }));
        // Authors whose channels the relay does not return yield no profile and no error.
        EXPECT_TRUE(profiles.isEmpty());
        EXPECT_EQ(progress, c.progress);

        const auto pages = relayed("commentThreads");
        // The second page still offers "page-3"; a third request would mean that reaching the
        // limit did not end the paging.
        ASSERT_EQ(pages.size(), 2u);
        // The limit is above 100 in both cases, yet the first request stays at 100.
        EXPECT_EQ(serverValue(queryOf(pages[0]), "maxResults"), QStringLiteral("100"));
        EXPECT_EQ(serverValue(queryOf(pages[0]), "pageToken"), QStringLiteral("<absent>"));
        EXPECT_EQ(serverValue(queryOf(pages[0]), "videoId"), QStringLiteral("kX2pQ9vLmT4"));
        EXPECT_EQ(serverValue(queryOf(pages[0]), "textFormat"), QStringLiteral("plainText"));
        EXPECT_EQ(serverValue(queryOf(pages[0]), "order"), QStringLiteral("time"));
        EXPECT_EQ(serverValue(queryOf(pages[1]), "maxResults"), c.secondMaxResults);
        EXPECT_EQ(serverValue(queryOf(pages[1]), "pageToken"), QStringLiteral("page-2"));

        // Batches may arrive in any order, so the ids are summed. A repeated author or one without
        // a channel slipping through would take the sum away from the limit.
        int asked = 0;
        for (const QJsonObject& batch : relayed("channels"))
            asked += static_cast<int>(serverValue(queryOf(batch), "id").split(',').size());
        EXPECT_EQ(asked, c.limit);
    }
}

// Search differs from comments: the page size is not reduced to what is missing, and channels
// beyond the limit are kept.
TEST_F(YouTubeLeadServiceTest, SearchPagesAskForTheFullPageAndMayPassTheLimit)
{
    // 20 channels (one of them twice), then 25 new ones: 45 channels for a limit of 25.
    QStringList first = channelIds(0, 20);
    // Puts the first channel in a second time at index 5, making 21 results for 20 distinct
    // channels. The first progress value must therefore be 20, not 21.
    first.insert(5, first[0]);
    server.script("GET", "/youtube/search", 200, searchPage(first, "page-2"));
    server.script("GET", "/youtube/search", 200, searchPage(channelIds(20, 25), "page-3"));
    QJsonArray found;
    for (const QString& id : channelIds(0, 45))
        found.append(channel(id, { { "subscriberCount", "100" } }));
    // Scripted for a single use, which is enough because 45 ids fit in one batch of fifty.
    server.script("GET", "/youtube/channels", 200, channelsReply(found));

    YouTubeLeadService service(*account);
    std::vector<int> progress;
    const auto profiles = awaitTask(service.search(QStringLiteral("drill type beat"), 25, std::nullopt, QString(),
                                                   [&progress](int count) -> QCoro::Task<> {
                                                       progress.push_back(count);
                                                       co_return;
                                                   }));
    EXPECT_EQ(profiles.size(), 45);
    // After the first page 20 is below the limit of 25, so another page is fetched; its 25 new
    // channels bring the total to 45, and none are cut off.
    EXPECT_EQ(progress, (std::vector<int> { 20, 45 }));
    EXPECT_EQ(profiles.front().query, QStringLiteral("drill type beat"));
    // A search has no page of origin, so sourceURL stays empty, while comment collections put the
    // video link there.
    EXPECT_EQ(profiles.front().sourceURL, QString());

    const auto pages = relayed("search");
    ASSERT_EQ(pages.size(), 2u);
    // The second page asks for 25 again although just five channels were missing.
    for (const QJsonObject& page : pages)
        EXPECT_EQ(serverValue(queryOf(page), "maxResults"), QStringLiteral("25"));
    EXPECT_EQ(serverValue(queryOf(pages[1]), "pageToken"), QStringLiteral("page-2"));
    const auto batches = relayed("channels");
    ASSERT_EQ(batches.size(), 1u);
    // The ids go out in the order they were found, with the repeated one dropped.
    EXPECT_EQ(serverValue(queryOf(batches[0]), "id").split(','), channelIds(0, 45));
}

// Splits 120 ids into 50, 50 and 20, and uses the throttle's clock to tell batches sent together
// from batches sent one after another.
TEST_F(YouTubeLeadServiceTest, ChannelDetailsGoOutInParallelBatchesOfFifty)
{
    ThrottleTime time;
    auto owned = serviceOn(time);
    YouTubeLeadService& service = *owned;
    // An empty id list ends at once with no profiles and no request.
    EXPECT_TRUE(awaitTask(Probe::enrich(service, {})).isEmpty());
    EXPECT_TRUE(seen().empty());

    const QStringList ids = channelIds(0, 120);
    // The same one-channel reply serves all three batches, hence three profiles below: enrich does
    // not merge repeats in what comes back. The unreadable "x1" costs the profile its contentCount
    // but does not fail the reply.
    server.script("GET", "/youtube/channels", 200,
                  channelsReply({ channel(ids[0], { { "subscriberCount", "7" }, { "videoCount", "x1" } }) }), 0, 3);
    // Gives the batches an earlier call to wait for. This one does not sleep itself, since the
    // three sleeps counted at the end are the batches' own.
    awaitTask(Probe::request<SearchResponse>(service, QStringLiteral("search"), { { "q", "x" } }));
    const auto searchLeft = service.throttle().lastRequest();
    ASSERT_TRUE(searchLeft);
    const auto profiles = awaitTask(Probe::enrich(service, ids));
    ASSERT_EQ(profiles.size(), 3);
    EXPECT_EQ(profiles[0].followers, 7);
    EXPECT_FALSE(profiles[0].contentCount);
    EXPECT_EQ(profiles[0].query, QStringLiteral("q"));
    EXPECT_EQ(profiles[0].sourceURL, QStringLiteral("src"));

    const auto search = relayed("search");
    const auto batches = relayed("channels");
    ASSERT_EQ(search.size(), 1u);
    ASSERT_EQ(batches.size(), 3u);
    // The log order of parallel requests is not fixed, so the sizes are compared without regard to
    // order.
    std::multiset<qsizetype> sizes;
    QStringList asked;
    for (const QJsonObject& batch : batches) {
        EXPECT_EQ(serverValue(queryOf(batch), "part"), QStringLiteral("snippet,statistics,contentDetails"));
        // The id list alone decides how many channels come back.
        EXPECT_FALSE(itemNames(queryOf(batch)).contains(QStringLiteral("maxResults")));
        const QStringList batchIds = serverValue(queryOf(batch), "id").split(',');
        sizes.insert(batchIds.size());
        asked += batchIds;
    }
    EXPECT_EQ(sizes, (std::multiset<qsizetype> { 20, 50, 50 }));
    // The ids are zero-padded to one width, so sorting them as text restores the order of
    // channelIds.
    asked.sort();
    EXPECT_EQ(asked, ids);

    // All three waited out the quarter second after the search, then went together: one after
    // another, the last would have left three quarters of a second after the search.
    EXPECT_EQ(time.sleeps, std::vector<std::chrono::nanoseconds>(3, interval));
    // All three sleeps start from the same clock reading and end at the same time point, so the
    // clock moves by 250 ms once, not by 750 ms.
    EXPECT_EQ(service.throttle().lastRequest(), *searchLeft + interval);
}

// Two good batches do not make up for a failed one: the caller gets the error and no partial list.
TEST_F(YouTubeLeadServiceTest, OneFailedBatchFailsTheWholeStep)
{
    YouTubeLeadService service(*account);
    // Which batch receives which reply is open, as they run in parallel, but one of the three gets
    // the 500 whatever the order.
    server.script("GET", "/youtube/channels", 200, channelsReply({ channel("UCa", {}) }));
    server.script("GET", "/youtube/channels", 500, R"({"error":"Квота исчерпана"})");
    server.script("GET", "/youtube/channels", 200, channelsReply({ channel("UCb", {}) }));
    try {
        awaitTask(Probe::enrich(service, channelIds(0, 120)));
        ADD_FAILURE() << "no error";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(error.message(), QStringLiteral("Квота исчерпана"));
    }
    // The failure does not keep the other batches from being sent.
    EXPECT_EQ(relayed("channels").size(), 3u);
}

// The counterpart of the parallel batches: calls that depend on one another's replies must each be
// spaced from the one before.
TEST_F(YouTubeLeadServiceTest, CallsInSequenceLeaveAQuarterSecondApart)
{
    ThrottleTime time;
    const auto started = time.now;
    // The temporary service lives until the end of this statement, and awaitTask finishes the
    // collection before that.
    awaitTask(serviceOn(time)->comments(recordedVideo, 100, QString(), {}));
    ASSERT_EQ(seen().size(), 3u);  // two comment pages, one channel batch
    // Each call after the first waited the whole interval from the one before it.
    EXPECT_EQ(time.sleeps, std::vector<std::chrono::nanoseconds>(2, interval));
    // Three calls have two gaps, 2 * 250 ms = 500 ms on the clock, so the first call went out
    // without waiting.
    EXPECT_EQ(time.now, started + 2 * interval);
}

// Cancelling must take effect while a call is still waiting its turn, and must leave the throttle
// as if that call had not been made.
TEST_F(YouTubeLeadServiceTest, AStopDuringTheThrottleWaitSendsNothing)
{
    ThrottleTime time;
    auto owned = serviceOn(time);
    YouTubeLeadService& service = *owned;
    // A first reply slower than the interval, as on a busy machine: the throttle's own clock says
    // how long the next call has still to wait, and here that is the whole interval.
    server.script("GET", "/youtube/search", 200, searchPage({}), 400);
    awaitTask(Probe::request<SearchResponse>(service, QStringLiteral("search"), {}));
    // Kept to show later that the cancelled call did not claim a slot.
    const auto passed = service.throttle().lastRequest();

    Cancellation cancellation;
    // A QCoro task starts running when it is created, so this call is already in its throttle wait
    // when cancel() comes. The sleep yields to the event loop before it checks, which makes the
    // order certain.
    auto waiting = Probe::request<SearchResponse>(service, QStringLiteral("search"), {}, cancellation);
    // The task holds its own copy of the Cancellation, so copies have to share one state for this
    // to reach it.
    cancellation.cancel();
    EXPECT_THROW(awaitTask(std::move(waiting)), CancelledError);
    // Had the abandoned wait moved lastRequest, the next call would be held back for a request
    // that was not sent.
    EXPECT_EQ(service.throttle().lastRequest(), passed);
    EXPECT_EQ(relayed("search").size(), 1u);

    // A stopped collection ends with the same error and sends nothing.
    EXPECT_THROW(awaitTask(service.comments(recordedVideo, 100, QString(), {}, cancellation)), CancelledError);
    EXPECT_EQ(seen().size(), 1u);
}

// Nothing is scripted, so this runs the whole path from link through comment pages and channel
// batch to profiles on the recorded replies.
TEST_F(YouTubeLeadServiceTest, CommentersOfARecordedVideoBecomeProfiles)
{
    YouTubeLeadService service(*account);
    std::vector<int> progress;
    const auto profiles = awaitTask(service.comments(recordedVideo, 100, QString(), [&progress](int count) -> QCoro::Task<> {
        progress.push_back(count);
        co_return;
    }));
    // Five distinct channels on the first page and eight after the second: the repeated commenter
    // is counted once and the deleted account not at all.
    EXPECT_EQ(progress, (std::vector<int> { 5, 8 }));

    QStringList names;
    for (const DiscoveredProfile& profile : profiles) {
        names.push_back(profile.name);
        // The link is kept exactly as given, with its "&t=42s", rather than rebuilt from the video
        // id.
        EXPECT_EQ(profile.query, recordedVideo);
        EXPECT_EQ(profile.sourceURL, recordedVideo);
        EXPECT_EQ(profile.profileURL, "https://www.youtube.com/channel/" + profile.externalID);
        EXPECT_TRUE(profile.externalID.startsWith(QStringLiteral("UC")));
        EXPECT_TRUE(profile.avatarURL.contains(QStringLiteral("=s800"))) << profile.avatarURL.toStdString();
        // Neither the comments nor the channel details fill in a last activity date.
        EXPECT_FALSE(profile.lastActivityAt);
    }
    // Makes the check independent of profile order. QString compares by code unit, which puts the
    // Latin names before the Cyrillic ones.
    names.sort();
    EXPECT_EQ(names, (QStringList { "Dima Polar", "KXNG ZERO", "Lil Varnish", "MAYA KROSS", "Sasha Nebo", "Vera Lune",
                                    "Арина Север", "Тёмный Двор" }))
        << names.join(", ").toStdString();

    // One channel is checked in detail, to show that text counts become numbers and that the
    // description arrives as bio with its contacts intact.
    const auto varnish = std::find_if(profiles.begin(), profiles.end(),
                                      [](const auto& p) { return p.name == QStringLiteral("Lil Varnish"); });
    ASSERT_NE(varnish, profiles.end());
    EXPECT_EQ(varnish->followers, 48210);
    EXPECT_EQ(varnish->contentCount, 37);
    EXPECT_TRUE(varnish->bio.contains(QStringLiteral("lilvarnish.booking@example.com")));
    EXPECT_TRUE(varnish->bio.contains(QStringLiteral("https://instagram.com/lilvarnish")));
}

// The video id is worked out before the first call, so a bad link costs no request.
TEST_F(YouTubeLeadServiceTest, AnUnreadableVideoLinkIsRefusedBeforeAnyRequest)
{
    YouTubeLeadService service(*account);
    // In turn: a YouTube address without a scheme, another site, and an empty string.
    for (const QString& link : { QStringLiteral("youtube.com/watch?v=kX2pQ9vLmT4"), QStringLiteral("https://vimeo.com/123"),
                                 QString() }) {
        SCOPED_TRACE(link.toStdString());
        try {
            awaitTask(service.comments(link, 100, QString(), {}));
            ADD_FAILURE() << "no error";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.kind(), ProviderError::Kind::invalidInput);
            EXPECT_EQ(error.message(), QStringLiteral("Не удалось определить ID YouTube-видео."));
            EXPECT_STREQ(error.what(), "Не удалось определить ID YouTube-видео.");
        }
    }
    EXPECT_TRUE(seen().empty());
}

TEST(YouTubeVideoID, LinksAndBareIds)
{
    // For watch links the path must be exactly "/watch", the first v wins over later ones and an
    // empty v counts as none. The shorts, embed and live paths need a segment after them. A link
    // without a scheme or on another host gives nothing.
    const std::vector<std::pair<QString, std::optional<QString>>> cases {
        { "  kX2pQ9vLmT4 \n", "kX2pQ9vLmT4" },
        { "kX2pQ9vLmT", std::nullopt },
        { "https://youtu.be/kX2pQ9vLmT4?t=42", "kX2pQ9vLmT4" },
        { "https://YOUTU.BE/abc", "abc" },
        { "https://youtu.be/", std::nullopt },
        { "https://www.youtube.com/watch?v=kX2pQ9vLmT4&list=PL1", "kX2pQ9vLmT4" },
        { "https://www.youtube.com/watch?feature=share&v=first&v=second", "first" },
        { "https://www.youtube.com/watch?feature=share", std::nullopt },
        { "https://www.youtube.com/watch?v=", std::nullopt },
        { "https://www.youtube.com/watch/?v=kX2pQ9vLmT4", std::nullopt },
        { "https://m.youtube.com/shorts/Zt7Rw3bNc8E", "Zt7Rw3bNc8E" },
        { "https://music.youtube.com/watch?v=pH5sJd1QyV6", "pH5sJd1QyV6" },
        { "https://www.youtube.com/embed/pH5sJd1QyV6?autoplay=1", "pH5sJd1QyV6" },
        { "https://www.youtube.com/live/pH5sJd1QyV6", "pH5sJd1QyV6" },
        { "https://www.youtube.com/shorts", std::nullopt },
        { "https://www.youtube.com/shorts/", std::nullopt },
        { "https://www.youtube.com/channel/UCvIC7uccmSMFeuYJj2PjM7K", std::nullopt },
        { "https://vimeo.com/watch?v=kX2pQ9vLmT4", std::nullopt },
        { "www.youtube.com/watch?v=kX2pQ9vLmT4", std::nullopt },
        { "not a link at all", std::nullopt },
    };
    for (const auto& [link, expected] : cases) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_EQ(YouTubeLeadService::videoID(link), expected);
    }
}

// Checks the two conversions behind a profile: count text to number, and the choice of picture.
TEST(YouTubeProfiles, CountsAndPicturesOfAChannel)
{
    // A sign is allowed but needs digits after it, and blanks, fractions and non-ASCII digits are
    // refused. 9223372036854775807 is the largest qint64; one more gives no value instead of
    // wrapping round.
    const std::vector<std::pair<std::optional<QString>, std::optional<qint64>>> numbers {
        { "1234", 1234 },   { "+5", 5 }, { "-3", -3 }, { "007", 7 }, { "12a", std::nullopt }, { "", std::nullopt },
        { std::nullopt, std::nullopt }, { " 12", std::nullopt }, { "1.5", std::nullopt }, { "+", std::nullopt },
        { "9223372036854775807", 9223372036854775807LL }, { "9223372036854775808", std::nullopt },
        { "١٢", std::nullopt },
    };
    for (const auto& [text, expected] : numbers) {
        SCOPED_TRACE(text.value_or("<none>").toStdString());
        EXPECT_EQ(YouTubeLeadService::wholeNumber(text), expected);
    }

    // The item is filled step by step, so that each picture check differs from the one before by a
    // single thumbnail.
    ChannelItem item;
    item.id = QStringLiteral("UC1");
    item.snippet.title = QStringLiteral("Канал");
    item.snippet.description = QStringLiteral("mail@example.com");
    EXPECT_EQ(YouTubeLeadService::profile(item, "q", "s").avatarURL, QString());
    item.snippet.thumbnails.defaultThumbnail = Thumbnail { QStringLiteral("small") };
    EXPECT_EQ(YouTubeLeadService::profile(item, "q", "s").avatarURL, QStringLiteral("small"));
    // With both sizes present the high one wins; the default is the fallback when it is missing.
    item.snippet.thumbnails.high = Thumbnail { QStringLiteral("large") };
    const DiscoveredProfile profile = YouTubeLeadService::profile(item, "q", "s");
    // No statistics were set, so the counts must stay empty: zero would claim a channel without
    // followers.
    EXPECT_EQ(profile, (DiscoveredProfile { "Канал", "UC1", "https://www.youtube.com/channel/UC1", "large", "mail@example.com",
                                           std::nullopt, std::nullopt, std::nullopt, "q", "s" }));
}

} // namespace
