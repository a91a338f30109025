/*
 * Tests a relay that answers YouTube data requests either from a folder of recorded JSON replies
 * or by forwarding them to the platform with the server's own key. In both modes a call goes
 * through answer(endpoint, params), which returns JSON text or throws HttpError, and two helpers
 * turn that into a parsed value or a status and text pair. The recorded mode is checked for
 * paging, refusals, search matching and the shifting of dates to the moment asked. Forwarding is
 * checked against a local HTTP server and a dead port, and the last test goes through the whole
 * server with sign-in.
 */
#include "ServerTestSupport.h"

#include "HttpError.h"
#include "YouTubeRelay.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/YouTubeResponses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace zd::test;
using namespace zd::test::server;
using zd::server::HttpError;
using zd::server::YouTubeRelay;

namespace {

// Its recorded comments fill two pages, 7 and then 4 items; the tests below count on both numbers.
const std::string recordedVideo = "kX2pQ9vLmT4";

// Lets an HttpError through, so it suits calls that are expected to succeed; refusal() is for the
// others.
nlohmann::json answer(const YouTubeRelay& relay, const std::string& endpoint, const httplib::Params& params)
{
    return nlohmann::json::parse(relay.answer(endpoint, params));
}

// The refusal a relay call ends with; status 0 when it answered.
std::pair<int, std::string> refusal(const YouTubeRelay& relay, const std::string& endpoint, const httplib::Params& params)
{
    try {
        relay.answer(endpoint, params);
    } catch (const HttpError& error) {
        return { error.status(), error.what() };
    }
    // 0 is no HTTP status, so a call that answers where a refusal was expected fails the
    // comparison.
    return { 0, {} };
}

// A file that can't be opened gives an empty string, which then fails in the JSON parser or
// decoder of the caller.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture object for each test, so no relay is shared between tests.
class YouTubeRelayRecordings : public ::testing::Test {
protected:
    std::unique_ptr<YouTubeRelay> relay = YouTubeRelay::recorded(zd::server::recordedYouTubeReplies());
};

TEST_F(YouTubeRelayRecordings, CommentPagesFollowThePageTokenAndHonourMaxResults)
{
    const auto first = answer(*relay, "commentThreads", { { "part", "snippet" }, { "videoId", recordedVideo } });
    ASSERT_TRUE(first.contains("nextPageToken"));
    EXPECT_EQ(first.at("items").size(), 7u);

    const std::string token = first.at("nextPageToken");
    // The token must come from the first reply, as an unknown one is refused with 400. The last
    // page is known by its missing nextPageToken.
    const auto second = answer(*relay, "commentThreads", { { "videoId", recordedVideo }, { "pageToken", token } });
    EXPECT_FALSE(second.contains("nextPageToken"));
    EXPECT_EQ(second.at("items").size(), 4u);

    const auto cut = answer(*relay, "commentThreads", { { "videoId", recordedVideo }, { "maxResults", "2" } });
    EXPECT_EQ(cut.at("items").size(), 2u);
    // maxResults cuts the page from its end: the two items must be the first two of the full page,
    // in the same order.
    EXPECT_EQ(cut.at("items"), nlohmann::json(first.at("items").begin(), first.at("items").begin() + 2));
}

TEST_F(YouTubeRelayRecordings, RefusalsAreThoseOfThePlatform)
{
    struct Case {
        std::string endpoint;
        httplib::Params params;
        int status;
        std::string text;
    };
    // An id or token holding ../ gets the same refusal as one that was never recorded. The
    // maxResults limit depends on the endpoint: 101 is too many for commentThreads, while search
    // already refuses 51. Text that is no number is refused like a number out of range.
    const std::vector<Case> cases {
        { "videos", {}, 404, "Неизвестный метод YouTube" },
        { "", {}, 404, "Неизвестный метод YouTube" },
        { "commentThreads", {}, 400, "Не хватает параметра videoId" },
        { "commentThreads", { { "videoId", "nOSuchVideo" } }, 404, "Видео не найдено" },
        { "commentThreads", { { "videoId", "../channels" } }, 404, "Видео не найдено" },
        { "commentThreads", { { "videoId", recordedVideo }, { "pageToken", "never-issued" } }, 400, "Неверный pageToken" },
        { "commentThreads", { { "videoId", recordedVideo }, { "pageToken", "../../x" } }, 400, "Неверный pageToken" },
        { "commentThreads", { { "videoId", recordedVideo }, { "maxResults", "101" } }, 400, "Неверное значение maxResults" },
        { "search", { { "maxResults", "51" } }, 400, "Неверное значение maxResults" },
        { "search", { { "maxResults", "ten" } }, 400, "Неверное значение maxResults" },
        { "playlistItems", { { "playlistId", "UUnothing" } }, 404, "Плейлист не найден" },
        { "channels", { { "part", "snippet" } }, 400, "Не хватает параметра id" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + std::to_string(c.params.size()));
        EXPECT_EQ(refusal(*relay, c.endpoint, c.params), std::make_pair(c.status, c.text));
    }

    // UC0 and the 50 ids added by the loop make 51, one more than a request may hold.
    std::string many = "UC0";
    for (int i = 1; i <= 50; ++i)
        many += ",UC" + std::to_string(i);
    EXPECT_EQ(refusal(*relay, "channels", { { "id", many } }), std::make_pair(400, std::string("Не больше 50 каналов за запрос")));
}

TEST_F(YouTubeRelayRecordings, ChannelsAreTheRecordedOnesThatWereAskedFor)
{
    const auto all = nlohmann::json::parse(readFile(zd::server::recordedYouTubeReplies() / "channels.json")).at("items");
    // An assertion that stops the test, because the lines below index up to all[3].
    ASSERT_GE(all.size(), 20u);
    const std::string a = all[3].at("id");
    const std::string b = all[0].at("id");
    // Four ids go in and two items come out: the unrecorded one is dropped without an error and
    // the repeated one is answered once. The order is that of the request, so all[3] comes before
    // all[0].
    const auto reply = answer(*relay, "channels", { { "part", "snippet,statistics,contentDetails" },
                                                    { "id", a + ",UCnotRecorded," + b + "," + a } });
    ASSERT_EQ(reply.at("items").size(), 2u);
    EXPECT_EQ(reply.at("items")[0], all[3]);
    EXPECT_EQ(reply.at("items")[1], all[0]);

    // Every recorded channel's uploads can be listed; one channel has no uploads list.
    int withoutUploads = 0;
    for (const auto& channel : all) {
        const auto& related = channel.at("contentDetails").at("relatedPlaylists");
        if (!related.contains("uploads")) {
            ++withoutUploads;
            continue;
        }
        const std::string uploads = related.at("uploads");
        EXPECT_FALSE(answer(*relay, "playlistItems", { { "playlistId", uploads } }).at("items").empty()) << uploads;
    }
    EXPECT_EQ(withoutUploads, 1);
}

TEST_F(YouTubeRelayRecordings, ASearchWhoseWordsNameARecordingGetsIt)
{
    // The deduced return type is a value, so the channelId is copied out before the temporary
    // reply is destroyed.
    const auto firstChannel = [this](const std::string& q) {
        return answer(*relay, "search", { { "q", q }, { "maxResults", "50" } }).at("items").at(0).at("snippet").at("channelId");
    };
    const std::string general = firstChannel("anything else");
    // A query matches when its words, without the exclusions, name a recording. Case does not
    // count, and runs of spaces or underscores act as one separator, so "DRILL   Official__Audio"
    // matches. An exclusion is a minus at the start of a word: the one in "audio-remix" stays part
    // of the name and spoils the match, as do a trailing "!" and a leading space. Everything that
    // doesn't match gets the general reply.
    const std::vector<std::pair<std::string, bool>> cases {
        { "drill official audio -\"type beat\" -instrumental -tutorial -reaction", true },
        { "DRILL   Official__Audio", true },
        { "drill official audio!", false },
        { "drill official audio", true },
        { "drill official audio-remix -x", false },
        { " drill official audio", false },
        { "drill official", false },
        { "", false },
        { "../channels", false },
    };
    const std::string recorded = firstChannel("drill official audio");
    // Without this difference the cases below would pass whichever recording was served.
    EXPECT_NE(recorded, general);
    for (const auto& [q, named] : cases) {
        SCOPED_TRACE(q);
        EXPECT_EQ(firstChannel(q), named ? recorded : general);
    }
}

TEST(YouTubeRelayDates, ARecordingWithItsMomentIsAnsweredAsIfRecordedNow)
{
    const auto folder = zd::server::recordedYouTubeReplies();
    // Recorded 2025-01-15T12:00:00Z; asked 44 days, 12 hours, 7.9 seconds later.
    const double askedMs = 1736942400000.0 + ((44.0 * 24 + 12) * 3600 + 7.9) * 1000;
    // The second argument is the relay's clock, in milliseconds since the Unix epoch. Fixing it
    // makes the shifted dates exact.
    const auto relay = YouTubeRelay::recorded(folder, [askedMs] { return askedMs; });
    const auto page = answer(*relay, "playlistItems", { { "playlistId", "UUmiraVale0independent1A" } });
    // The member only steers the shift and is taken out of the reply.
    EXPECT_FALSE(page.contains("recordedAt"));
    const auto& upload = page.at("items").at(0);
    // Recorded a day before: now a day before the moment asked, in whole seconds.
    EXPECT_EQ(upload.at("contentDetails").at("videoPublishedAt"), "2025-02-28T00:00:07Z");
    EXPECT_EQ(upload.at("snippet").at("publishedAt"), "2025-02-28T00:00:07Z");
    EXPECT_EQ(upload.at("snippet").at("title"), "studio day vlog");

    // Recordings without the member stay as they are.
    const auto plain = answer(*relay, "playlistItems", { { "playlistId", "UU1-a9GrPLbV5QyWeqKu81vS" } });
    EXPECT_EQ(plain.at("items").at(0).at("contentDetails").at("videoPublishedAt"), "2024-08-04T10:50:00Z");
}

TEST(YouTubeRelayDates, EveryDateMovesAndOtherTextStays)
{
    // The process id keeps test runs that overlap in time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zd-relay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "search");
    {
        // The enclosing block closes the stream, so the recording is fully on disk before the
        // relay is asked for it.
        std::ofstream file(folder / "search" / "results.json");
        file << R"({"recordedAt":"2024-02-28T00:00:00Z","items":[{"snippet":{"channelId":"UC1",)"
             << R"("publishedAt":"2024-02-28T23:59:59+03:00","title":"2024-02-28T00:00:00Z is not a date here",)"
             << R"("list":["2024-02-29T00:00:00Z",5,"2024-02-30T00:00:00Z"]}}]})";
    }
    // Two days and one second later.
    const double askedMs = 1709078400000.0 + (2.0 * 86400 + 1) * 1000;
    const auto relay = YouTubeRelay::recorded(folder, [askedMs] { return askedMs; });
    const auto snippet = answer(*relay, "search", { { "q", "x" } }).at("items").at(0).at("snippet");
    // 23:59:59+03:00 is 20:59:59Z on 28 February; two days and one second later, across the leap
    // day, it is 21:00:00Z on 1 March. The offset is turned into UTC on the way.
    EXPECT_EQ(snippet.at("publishedAt"), "2024-03-01T21:00:00Z");
    EXPECT_EQ(snippet.at("title"), "2024-02-28T00:00:00Z is not a date here");
    // Strings inside arrays move too. The number stays, and so does 2024-02-30, which has the form
    // of a date but is no day of the calendar.
    EXPECT_EQ(snippet.at("list"), nlohmann::json::parse(R"(["2024-03-02T00:00:01Z",5,"2024-02-30T00:00:00Z"])"));
    std::filesystem::remove_all(folder);
}

// The recordings stand for the platform: each must be a reply the lead engine can read.
TEST_F(YouTubeRelayRecordings, EveryRecordingDecodesWithTheClientsRecords)
{
    const auto folder = zd::server::recordedYouTubeReplies();
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        const QByteArray data = QByteArray::fromStdString(readFile(entry.path()));
        // A file directly in the folder is named after its endpoint, as channels.json is; a deeper
        // one takes the endpoint from the folder that holds it.
        const std::string area = entry.path().parent_path() == folder ? entry.path().stem().string()
                                                                       : entry.path().parent_path().filename().string();
        if (area == "channels")
            EXPECT_NO_THROW(zd::CloudAccount::decode<zd::ChannelResponse>(data));
        else if (area == "commentThreads")
            EXPECT_NO_THROW(zd::CloudAccount::decode<zd::CommentResponse>(data));
        else if (area == "search")
            EXPECT_NO_THROW(zd::CloudAccount::decode<zd::SearchResponse>(data));
        else if (area == "playlistItems")
            EXPECT_NO_THROW(zd::CloudAccount::decode<zd::ArtistPlaylistResponse>(data));
        else
            ADD_FAILURE() << "a recording of no known endpoint";
    }
    // Keeps the test from passing on a folder with few or no recordings, where the loop would
    // check next to nothing.
    EXPECT_GT(files, 20);
}

// A stand-in for the platform's data interface on loopback, recording what reached it.
class FakePlatform {
public:
    FakePlatform()
    {
        // Runs on the server's threads, so the list of requests is guarded by the mutex that
        // last() takes too.
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            response.status = status;
            response.set_content(body, "application/json");
        });
        // Binding comes before the thread starts, so port_ is set by the time origin() can be
        // called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server runs; a stop() that came earlier could miss it and leave the
        // join() in the destructor waiting.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakePlatform()
    {
        // Stopping ends listen_after_bind(), which lets join() return. The join must come before
        // the members are destroyed, since the thread uses them and a thread still joinable at
        // destruction ends the program.
        server_.stop();
        thread_.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy, so the caller holds nothing inside the vector. At least one request must
    // have arrived, as back() on an empty vector is undefined.
    httplib::Request last()
    {
        std::lock_guard lock(mutex_);
        return requests_.back();
    }

    // The reply for the requests that follow. Tests set these without the lock, so change them
    // only while no request is under way.
    int status = 200;
    std::string body = R"({"kind":"youtube#searchListResponse","items":[]})";

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<httplib::Request> requests_;
};

TEST(YouTubeRelayForwarding, TheQueryGoesOnWithTheServersKeyInPlaceOfAnyOther)
{
    FakePlatform platform;
    // The key and the query hold characters with a meaning in a URL: unescaped, "&" would end the
    // value and "+" would be read as a space. They arrive intact only if the relay encodes them.
    const auto relay = YouTubeRelay::forwarding("server-key/+&", platform.origin());
    const std::string reply = relay->answer("search", { { "q", "R&B тест +1" }, { "part", "snippet" }, { "key", "client" } });
    EXPECT_EQ(reply, platform.body);

    const httplib::Request seen = platform.last();
    EXPECT_EQ(seen.path, "/youtube/v3/search");
    EXPECT_EQ(seen.get_param_value("q"), "R&B тест +1");
    EXPECT_EQ(seen.get_param_value("part"), "snippet");
    // One key in total shows that the client's was replaced, not sent beside the server's.
    EXPECT_EQ(seen.get_param_value_count("key"), 1u);
    EXPECT_EQ(seen.get_param_value("key"), "server-key/+&");
}

TEST(YouTubeRelayForwarding, PlatformRefusalsBecomeTheRelaysOwn)
{
    struct Case {
        int upstream;
        std::string body;
        int status;
        std::string text;
    };
    // 400 and 404 keep their status, while 401 and 403 become 502: to this server's clients those
    // two mean a missing sign-in and a blocked account. The text is the platform's message, or the
    // upstream status number when the body has none or is no JSON.
    const std::vector<Case> cases {
        { 403, R"({"error":{"code":403,"message":"The request cannot be completed because you have exceeded your quota."}})",
          502, "YouTube: The request cannot be completed because you have exceeded your quota." },
        { 400, R"({"error":{"code":400,"message":"Invalid page token."}})", 400, "YouTube: Invalid page token." },
        { 404, "not json", 404, "YouTube: 404" },
        { 401, "{}", 502, "YouTube: 401" },
    };
    FakePlatform platform;
    const auto relay = YouTubeRelay::forwarding("k", platform.origin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upstream);
        platform.status = c.upstream;
        platform.body = c.body;
        EXPECT_EQ(refusal(*relay, "channels", { { "id", "UC1" } }), std::make_pair(c.status, c.text));
    }
    // The platform is still set to 401 here, which would give 502 and "YouTube: 401". The 404 with
    // the relay's own text shows that an unknown endpoint is refused without using the platform's
    // reply.
    EXPECT_EQ(refusal(*relay, "videos", {}), std::make_pair(404, std::string("Неизвестный метод YouTube")));
}

TEST(YouTubeRelayForwarding, AnUnreachablePlatformIsABadGateway)
{
    // Port 1 needs privileges to listen on; nothing does.
    const std::string origin = "http://127.0.0.1:1";
    const auto relay = YouTubeRelay::forwarding("k", origin);
    EXPECT_EQ(refusal(*relay, "search", { { "q", "x" } }), std::make_pair(502, std::string("YouTube недоступен")));
}

TEST(YouTubeRelayServer, OnlySignedInUsersReachTheRelay)
{
    TestServer server;
    const std::string path = "/youtube/commentThreads?part=snippet&videoId=" + recordedVideo;
    const auto anonymous = get(server, path);
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(errorText(anonymous), "Требуется вход в аккаунт");

    const Session session = registerAccount(server, "relay@example.com");
    const auto reply = get(server, path, session.token);
    EXPECT_EQ(reply.status, 200);
    // The same 7 items as the first page in the recorded tests.
    EXPECT_EQ(parsed(reply).at("items").size(), 7u);

    const auto unknown = get(server, "/youtube/videos?id=x", session.token);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(errorText(unknown), "Неизвестный метод YouTube");

    setBlocked(server, "relay@example.com", true);
    // The token worked a moment ago, so blocking an account also takes effect on sessions already
    // open.
    EXPECT_EQ(get(server, path, session.token).status, 403);
}

} // namespace
