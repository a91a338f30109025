/*
 * Decodes hand-written JSON through CloudAccount::decode to fix which YouTube replies the record
 * types accept, with no server or account involved. The helpers build a valid reply with one part
 * left open, so a rejected case has a single cause. Two outcomes are kept apart throughout: an
 * optional member that is absent gives an empty optional, while a missing required member or a
 * value of the wrong type throws DecodingError for the whole reply.
 */
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/YouTubeResponses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zd;

namespace {

// T names the expected record and has to be given by the caller. A reply that does not fit it
// leaves here as a DecodingError.
template <class T>
T decoded(const std::string& json)
{
    // fromStdString copies the bytes as they are, so Cyrillic text in the literals reaches the
    // decoder as the source file's UTF-8.
    return CloudAccount::decode<T>(QByteArray::fromStdString(json));
}

// A whole channel with room to replace one part.
std::string channelReply(const std::string& statistics = R"({"subscriberCount":"1234","videoCount":"12"})",
                         const std::string& thumbnails = R"({"default":{"url":"d"},"high":{"url":"h"}})",
                         const std::string& extra = R"(,"contentDetails":{"relatedPlaylists":{"uploads":"UUx"}})")
{
    // `extra` is pasted straight after the statistics object, so it must be empty or begin with a
    // comma. The arguments are raw JSON and are not checked here, which is what lets a test pass
    // in a wrong type.
    return R"({"kind":"youtube#channelListResponse","items":[{"id":"UC1","snippet":{"title":"T","description":"D","thumbnails":)"
        + thumbnails + R"(},"statistics":)" + statistics + extra + "}]}";
}

// publishedAt is raw JSON too: a date must bring its own quotes, and a bare number can be passed
// to test a wrong type.
std::string playlistReply(const std::string& publishedAt)
{
    return R"({"items":[{"snippet":{"title":"Трек"},"contentDetails":{"videoId":"v1","videoPublishedAt":)" + publishedAt
        + "}}]}";
}

// The page token is what tells the service that more pages follow, so its absence must be a normal
// result and not an error.
TEST(YouTubeRecords, SearchRepliesDecodeWithOrWithoutAPageToken)
{
    // Members the record has no use for, such as "kind", do not disturb decoding.
    const auto full = decoded<SearchResponse>(
        R"({"kind":"x","nextPageToken":"CAUQAA","items":[{"id":{"videoId":"v"},"snippet":{"channelId":"UC1","title":"t"}}]})");
    EXPECT_EQ(full.nextPageToken, QStringLiteral("CAUQAA"));
    ASSERT_EQ(full.items.size(), 1);
    EXPECT_EQ(full.items.front().snippet.channelId, QStringLiteral("UC1"));

    const auto last = decoded<SearchResponse>(R"({"items":[]})");
    EXPECT_FALSE(last.nextPageToken);
    EXPECT_TRUE(last.items.isEmpty());
    // An explicit null counts as absent for this optional member; for the required "items" the
    // next test expects null to fail.
    EXPECT_FALSE(decoded<SearchResponse>(R"({"nextPageToken":null,"items":[]})").nextPageToken);
}

// The error text must contain the path of the bad value, including the index inside a list.
TEST(YouTubeRecords, AnyViolationAnywhereFailsTheWholeReplyAndNamesThePlace)
{
    struct Case {
        const char* what;
        std::string json;
        std::string place;  // part of the error text
    };
    // In the first case items[0] is valid and items[1] is not, so the path must point to the
    // second element. The last case has an empty place, which is found in whatever text there is,
    // so it checks just that decoding throws.
    const std::vector<Case> cases {
        { "search item without channelId", R"({"items":[{"snippet":{"channelId":"UC1"}},{"snippet":{}}]})",
          "items[1].snippet.channelId" },
        { "items missing", R"({"nextPageToken":"x"})", "items" },
        { "items null", R"({"items":null})", "items" },
        { "items an object", R"({"items":{}})", "items" },
        { "token a number", R"({"nextPageToken":5,"items":[]})", "nextPageToken" },
        { "reply an array", R"([])", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            decoded<SearchResponse>(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_NE(std::string(error.what()).find(c.place), std::string::npos) << error.what();
        }
    }
    // Text that is not JSON ends in the same error type as a wrong shape, so callers need one
    // handler for both.
    EXPECT_THROW(decoded<SearchResponse>("not json"), DecodingError);
}

// YouTube sends counts as strings, and the records keep them so; turning them into numbers is left
// to wholeNumber in the service.
TEST(YouTubeRecords, ChannelCountsStayTextAndMustBeText)
{
    // A copy is taken on purpose: the decoded reply is a temporary that ends with this statement,
    // and a reference to its first item would dangle.
    const auto channel = decoded<ChannelResponse>(channelReply()).items.front();
    EXPECT_EQ(channel.id, QStringLiteral("UC1"));
    EXPECT_EQ(channel.snippet.title, QStringLiteral("T"));
    EXPECT_EQ(channel.snippet.description, QStringLiteral("D"));
    EXPECT_EQ(channel.statistics.subscriberCount, QStringLiteral("1234"));
    EXPECT_EQ(channel.statistics.videoCount, QStringLiteral("12"));
    EXPECT_EQ(channel.snippet.thumbnails.defaultThumbnail->url, QStringLiteral("d"));
    EXPECT_EQ(channel.snippet.thumbnails.high->url, QStringLiteral("h"));
    EXPECT_EQ(channel.contentDetails->relatedPlaylists->uploads, QStringLiteral("UUx"));

    // An empty statistics object is accepted and leaves both counts unset, as do the missing
    // default thumbnail and contentDetails.
    const auto hidden = decoded<ChannelResponse>(channelReply("{}", R"({"high":{"url":"h"}})", "")).items.front();
    EXPECT_FALSE(hidden.statistics.subscriberCount);
    EXPECT_FALSE(hidden.statistics.videoCount);
    EXPECT_FALSE(hidden.snippet.thumbnails.defaultThumbnail);
    EXPECT_FALSE(hidden.contentDetails);

    // A number in place of text is refused rather than converted, for either count.
    EXPECT_THROW(decoded<ChannelResponse>(channelReply(R"({"subscriberCount":1234})")), DecodingError);
    EXPECT_THROW(decoded<ChannelResponse>(channelReply(R"({"videoCount":12})")), DecodingError);
    // Thumbnails are optional one by one, but one that is present must have a url.
    EXPECT_THROW(decoded<ChannelResponse>(channelReply("{}", R"({"high":{}})")), DecodingError);
    // Optional means that the member may be absent; an array where an object belongs still fails.
    EXPECT_THROW(decoded<ChannelResponse>(channelReply("{}", "{}", R"(,"contentDetails":[])")), DecodingError);
    // statistics is required.
    EXPECT_THROW(decoded<ChannelResponse>(
                     R"({"items":[{"id":"UC1","snippet":{"title":"T","description":"D","thumbnails":{}}}]})"),
                 DecodingError);
}

// Separates what a comment may lack, its channel and its text, from the author name it must have.
TEST(YouTubeRecords, CommentThreadsNeedAnAuthorNameButNotAChannel)
{
    const auto page = decoded<CommentResponse>(R"({"items":[
        {"snippet":{"topLevelComment":{"snippet":{"authorDisplayName":"@a","authorChannelId":{"value":"UCa"},"textDisplay":"hi","likeCount":3}}}},
        {"snippet":{"topLevelComment":{"snippet":{"authorDisplayName":"@gone"}}}}]})");
    ASSERT_EQ(page.items.size(), 2);
    // A reference is fine here because `page` is a named local that outlives it.
    const auto& first = page.items[0].snippet.topLevelComment.snippet;
    EXPECT_EQ(first.authorDisplayName, QStringLiteral("@a"));
    EXPECT_EQ(first.authorChannelId->value, QStringLiteral("UCa"));
    EXPECT_EQ(first.textDisplay, QStringLiteral("hi"));
    // This is the deleted-account shape: the thread decodes, and the empty channel is what a
    // reader has to test for before using it.
    EXPECT_FALSE(page.items[1].snippet.topLevelComment.snippet.authorChannelId);

    // The channel is present but the display name is not, and the name is the required one of the
    // two.
    EXPECT_THROW(decoded<CommentResponse>(R"({"items":[{"snippet":{"topLevelComment":{"snippet":{"authorChannelId":{"value":"UCa"}}}}}]})"),
                 DecodingError);
    // textDisplay may be left out, as in the second thread above, but if present it has to be
    // text.
    EXPECT_THROW(decoded<CommentResponse>(R"({"items":[{"snippet":{"topLevelComment":{"snippet":{"authorDisplayName":"@a","textDisplay":7}}}}]})"),
                 DecodingError);
    // An author channel object without its value fails, although leaving out the whole object is
    // allowed.
    EXPECT_THROW(decoded<CommentResponse>(R"({"items":[{"snippet":{"topLevelComment":{"snippet":{"authorDisplayName":"@a","authorChannelId":{}}}}}]})"),
                 DecodingError);
}

// Accepted dates have full seconds and an explicit zone, either Z or an offset.
TEST(YouTubeRecords, UploadDatesAreWholeSecondInternetDates)
{
    struct Case {
        std::string json;
        std::optional<QDateTime> expected;  // none: the reply fails
    };
    // Both accepted spellings mean this instant: 20:05 at +03:00 less three hours is 17:05 UTC.
    const QDateTime fivepast = QDateTime(QDate(2024, 3, 1), QTime(17, 5), Qt::UTC);
    // Each refused text breaks one rule: a fraction of a second, no seconds, no zone, a blank
    // instead of the T, a day that February does not have, and a number instead of text.
    const std::vector<Case> cases {
        { R"("2024-03-01T17:05:00Z")", fivepast },
        { R"("2024-03-01T20:05:00+03:00")", fivepast },
        { R"("2024-03-01T17:05:00.123Z")", std::nullopt },
        { R"("2024-03-01T17:05Z")", std::nullopt },
        { R"("2024-03-01T17:05:00")", std::nullopt },
        { R"("2024-03-01 17:05:00Z")", std::nullopt },
        { R"("2024-02-30T17:05:00Z")", std::nullopt },
        { R"(1709312700)", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.expected) {
            const auto reply = decoded<ArtistPlaylistResponse>(playlistReply(c.json));
            // QDateTime equality compares instants, so the expected value need not share the
            // offset the reply was written with.
            EXPECT_EQ(reply.items.front().contentDetails->videoPublishedAt, *c.expected);
            EXPECT_EQ(reply.items.front().contentDetails->videoId, QStringLiteral("v1"));
            EXPECT_EQ(reply.items.front().snippet.title, QStringLiteral("Трек"));
        } else {
            EXPECT_THROW(decoded<ArtistPlaylistResponse>(playlistReply(c.json)), DecodingError);
        }
    }
    // An item without contentDetails is valid, so code that reads an upload date must first check
    // that the details are there.
    const auto bare = decoded<ArtistPlaylistResponse>(R"({"items":[{"snippet":{"title":"t"}}]})");
    EXPECT_FALSE(bare.items.front().contentDetails);
}

} // namespace
