/*
 * Checks what the community client accepts from the server and what it builds for the server and
 * the user. Short JSON fragments are spliced into whole replies and put through
 * CloudAccount::decode, first for acceptance alone, then for the values and the failure text. The
 * remaining tests call the path, file name and size functions directly with awkward input and
 * compare exact strings. The size test also changes the process-wide default locale for a moment
 * and puts it back.
 */
#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityFiles.h"
#include "services/Community/CommunityPaths.h"
#include "services/Community/CommunityRecords.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace zd;

namespace {

// Decodes a reply as the typed request does, giving the failure's text or none.
template <class T>
std::optional<QString> failureOf(const std::string& json)
{
    // The decoded value is dropped because the callers ask just whether decoding succeeds. A
    // DecodingError becomes text; an exception of another type passes through and fails the
    // calling test.
    try {
        (void)CloudAccount::decode<T>(QByteArray::fromStdString(json));
        return std::nullopt;
    } catch (const DecodingError& error) {
        return describe(error);
    }
}

// A complete object that decodes as it stands. Two users depend on its exact spelling: withLiked
// searches for the text "liked":1, and the row with extra keys cuts off the last character, which
// must be the closing brace.
const std::string beat
    = R"({"id":"p1","text":"t","link":"https://youtu.be/x","name":"N","authorID":"a","title":"T","videoID":"x","createdAt":1000,"likes":3,"liked":1})";

std::string withLiked(const std::string& value)
{
    std::string out = beat;
    // The 9 is the length of "liked":1, quotes and colon included. The value goes in as raw JSON,
    // so "true" gives a boolean and "null" a null, not strings. If beat lost that text, find would
    // return npos and replace would throw.
    out.replace(out.find("\"liked\":1"), 9, "\"liked\":" + value);
    return out;
}

// Left open on purpose, without its closing brace: a row either closes it at once with "}]}" or
// first adds an attachments member and then closes it.
const std::string post = R"({"id":"c1","text":"t","link":"","name":"N","authorID":"a","createdAt":1.5)";

} // namespace

TEST(CommunityRecords, RepliesDecodeStrictlyAndAsAWhole)
{
    struct Case {
        const char* what;
        // A std::function lets rows decoding into different reply types share one table; each
        // lambda fixes its own type.
        std::function<std::optional<QString>()> decode;
        bool decodes;
    };
    // The rows draw the lines of strictness. Attachments may be missing, null or empty, yet an
    // attachment that is present needs its size, and a null messages list is refused. Flags sent
    // as numbers refuse JSON booleans, while discoverable refuses 1. Unknown keys pass at every
    // level tried. A number flag is not range-checked here, so liked 2 decodes.
    const Case cases[] = {
        { "attachments missing", [] { return failureOf<CommunityFeed>(R"({"posts":[)" + post + "}]}"); }, true },
        { "attachments null", [] { return failureOf<CommunityFeed>(R"({"posts":[)" + post + R"(,"attachments":null}]})"); }, true },
        { "attachments empty", [] { return failureOf<CommunityFeed>(R"({"posts":[)" + post + R"(,"attachments":[]}]})"); }, true },
        { "an attachment without its size",
          [] { return failureOf<CommunityFeed>(R"({"posts":[)" + post + R"(,"attachments":[{"id":"m","name":"a","mime":"x"}]}]})"); },
          false },
        { "liked as a JSON boolean", [] { return failureOf<BeatFeedReply>(R"({"posts":[)" + withLiked("true") + "]}"); }, false },
        { "liked 2", [] { return failureOf<BeatFeedReply>(R"({"posts":[)" + withLiked("2") + "]}"); }, true },
        { "one bad post fails the list",
          [] { return failureOf<BeatFeedReply>(R"({"posts":[)" + beat + "," + withLiked("null") + "]}"); }, false },
        { "a report without hidden",
          [] { return failureOf<ReportsReply>(R"({"reports":[{"id":"r","postID":"p","reason":"x","text":"t","name":"n"}]})"); },
          false },
        { "a report hidden 1",
          [] { return failureOf<ReportsReply>(R"({"reports":[{"id":"r","postID":"p","reason":"x","text":"t","name":"n","hidden":1}]})"); },
          true },
        { "a leaderboard without month", [] { return failureOf<LeaderboardReply>(R"({"leaders":[]})"); }, false },
        { "a leaderboard", [] { return failureOf<LeaderboardReply>(R"({"month":"2025-01","leaders":[{"id":"u","name":"n","sales":2}]})"); }, true },
        { "membership with other keys", [] { return failureOf<ProfileVisibilityReply>(R"({"discoverable":true,"email":"x","y":{}})"); }, true },
        { "membership as 1", [] { return failureOf<ProfileVisibilityReply>(R"({"discoverable":1})"); }, false },
        { "extra keys at every level",
          [] { return failureOf<BeatFeedReply>(R"({"extra":1,"posts":[)" + beat.substr(0, beat.size() - 1) + R"(,"more":{"a":[1]}}]})"); },
          true },
        { "a string where a number is expected",
          [] { return failureOf<LeaderboardReply>(R"({"month":"m","leaders":[{"id":"u","name":"n","sales":"2"}]})"); }, false },
        { "a number where a string is expected", [] { return failureOf<PeopleReply>(R"({"people":[{"id":7,"name":"n"}]})"); }, false },
        { "a friend accepted as a boolean",
          [] { return failureOf<FriendsReply>(R"({"friends":[{"id":"u","name":"n","senderID":"s","recipientID":"r","accepted":false}]})"); },
          false },
        { "a support flag", [] { return failureOf<ConversationsReply>(R"({"conversations":[{"id":"c","name":"n","userID":"","support":1}]})"); }, true },
        { "telegram connected as text", [] { return failureOf<TelegramStatus>(R"({"connected":"yes"})"); }, false },
        { "an X reply without configured", [] { return failureOf<XDiscoveryReply>(R"({"posts":[]})"); }, false },
        { "an X reply", [] { return failureOf<XDiscoveryReply>(R"({"configured":false,"posts":[{"id":"1","text":"t","url":"u"}]})"); }, true },
        { "ok missing", [] { return failureOf<OKReply>("{}"); }, false },
        { "ok as text", [] { return failureOf<OKReply>(R"({"ok":"yes"})"); }, false },
        { "ok false", [] { return failureOf<OKReply>(R"({"ok":false})"); }, true },
        { "a list that is null", [] { return failureOf<MessagesReply>(R"({"messages":null})"); }, false },
    };
    for (const Case& c : cases) {
        const std::optional<QString> failure = c.decode();
        // The row's name and the failure text are printed on a mismatch; the text is blank when a
        // reply was accepted that should have been refused.
        EXPECT_EQ(!failure.has_value(), c.decodes) << c.what << ": " << failure.value_or(QString()).toStdString();
    }
}

TEST(CommunityRecords, TheFailureNamesTheMemberAndTheValuesArriveAsSent)
{
    // The first post is valid and the second is not, so the zero-based index in the expected path
    // must be 1.
    const auto failure = failureOf<BeatFeedReply>(R"({"posts":[)" + beat + "," + withLiked("true") + "]}");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QStringLiteral("posts[1].liked"))) << failure->toStdString();

    const auto feed = CloudAccount::decode<CommunityFeed>(QByteArray::fromStdString(
        R"({"posts":[)" + post + R"(,"attachments":[{"id":"m1","name":"<b>x</b>.png","mime":"image/png","size":2048}]}]})"));
    // Fatal on a mismatch, because the next lines index the first post.
    ASSERT_EQ(feed.posts.size(), 1u);
    // 1.5 has an exact binary form, so plain equality is enough; it also shows that a fraction is
    // not cut off.
    EXPECT_EQ(feed.posts[0].createdAt, 1.5);
    // The markup in the name must come through untouched: decoding neither escapes nor strips it.
    EXPECT_EQ(feed.posts[0].attachments,
              (std::vector<CommunityAttachment> { { "m1", "<b>x</b>.png", "image/png", 2048 } }));
    // Accepting a value and giving it meaning are separate steps: 2 decodes, but isLiked holds for
    // 1 and not for 2.
    const auto liked = CloudAccount::decode<BeatFeedPost>(QByteArray::fromStdString(withLiked("2")));
    EXPECT_FALSE(liked.isLiked());
    EXPECT_TRUE(CloudAccount::decode<BeatFeedPost>(QByteArray::fromStdString(beat)).isLiked());
    // A thousand milliseconds is one second after 1970 began.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(CloudAccount::decode<BeatFeedPost>(
                                                                     QByteArray::fromStdString(beat)).createdAt),
                                              QTimeZone::utc()),
              QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), QTimeZone::utc()));
}

TEST(CommunityRecords, EveryIdIsOnePathSegmentAndTheQueryOneValue)
{
    EXPECT_EQ(CommunityPaths::post(QStringLiteral("a/b?c#d")), QStringLiteral("/community/posts/a%2Fb%3Fc%23d"));
    // Dots stay as they are. With both slashes escaped, "x/../y" remains a single segment and
    // cannot climb to a parent path.
    EXPECT_EQ(CommunityPaths::like(QStringLiteral("x/../y")), QStringLiteral("/community/posts/x%2F..%2Fy/like"));
    EXPECT_EQ(CommunityPaths::messages(QStringLiteral("c 1")), QStringLiteral("/community/conversations/c%201/messages"));
    // An id is taken as raw text even when it looks encoded: the percent sign becomes %25, so
    // "%2F" turns into "%252F" and decodes back to the same id.
    EXPECT_EQ(CommunityPaths::media(QStringLiteral("%2F")), QStringLiteral("/media/%252F"));
    EXPECT_EQ(CommunityPaths::publicAvatar(QStringLiteral("a/b")), QStringLiteral("/public/avatar/a%2Fb"));
    // The last letter is Cyrillic and takes two UTF-8 bytes, D1 and 81. The plus is escaped
    // because many query parsers read a bare one as a space.
    EXPECT_EQ(CommunityPaths::people(QStringLiteral("a&b +с")), QStringLiteral("/community/people?q=a%26b%20%2B%D1%81"));
    EXPECT_EQ(CommunityPaths::people(QString()), QStringLiteral("/community/people?q="));
    EXPECT_EQ(CommunityPaths::feed(QStringLiteral("news")), QStringLiteral("/community/feed?kind=news"));
}

TEST(CommunityRecords, AttachmentNamesAndSizesForTheUser)
{
    struct Case {
        QString name;
        QString saved;
    };
    // Both slash styles separate folders, and just the part after the last one is kept. Control
    // characters are dropped from it, while spaces and Cyrillic letters stay. When nothing usable
    // is left, as with "dir/", ".." or a null string, the name falls back to "file".
    const Case cases[] = {
        { QStringLiteral("../../.bashrc"), QStringLiteral(".bashrc") },
        { QStringLiteral("C:\\Users\\x\\report.pdf"), QStringLiteral("report.pdf") },
        { QStringLiteral("/etc/passwd"), QStringLiteral("passwd") },
        { QStringLiteral("a\nb\tc\u0001.txt"), QStringLiteral("abc.txt") },
        { QStringLiteral("dir/"), QStringLiteral("file") },
        { QStringLiteral(".."), QStringLiteral("file") },
        { QString(), QStringLiteral("file") },
        { QStringLiteral("обложка трека.png"), QStringLiteral("обложка трека.png") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommunityFiles::saveName(c.name), c.saved) << c.name.toStdString();
    EXPECT_TRUE(CommunityFiles::isPicture(QStringLiteral("image/png")));
    // The match is case-sensitive.
    EXPECT_FALSE(CommunityFiles::isPicture(QStringLiteral("Image/png")));
    EXPECT_FALSE(CommunityFiles::isPicture(QStringLiteral("application/pdf")));
}

// Sizes read as the composer's caption writes its limit: "10 МБ", one digit after the sign at most.
TEST(CommunityFilesTest, SizesReadAsTheComposersCaption)
{
    // The unit is chosen after rounding: 1048575 bytes are 1023.999 КБ, which rounds to 1024 and
    // so reads "1 МБ". 16210000 / 1048576 is about 15.46, shown as 15,5. A zero after the sign is
    // dropped, and the comma comes from the default locale.
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0 Б" },           { 630, "630 Б" },         { 1023, "1023 Б" },      { 1024, "1 КБ" },
        { 1536, "1,5 КБ" },     { 10240, "10 КБ" },       { 1048575, "1 МБ" },     { 1572864, "1,5 МБ" },
        { 10485760, "10 МБ" },  { 16210000, "15,5 МБ" },  { 3221225472, "3 ГБ" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(CommunityFiles::sizeText(bytes), QString::fromUtf8(text)) << bytes;
    // A default-constructed QLocale copies the current default, kept here so that later tests get
    // it back. The check in between is an EXPECT, which does not leave the test before the
    // restore.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(CommunityFiles::sizeText(1536), QStringLiteral("1.5 КБ"));
    QLocale::setDefault(previous);
}
