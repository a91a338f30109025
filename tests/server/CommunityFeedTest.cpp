/*
 * Exercises the feed, beats, like, removal and report routes over HTTP and checks the status, the
 * error text and the JSON that comes back. Members are created first, with a role where the rule
 * depends on one, and then act through call, where a status matters, or json, where the parsed
 * body does. New posts are found again by reading a list and taking its first entry, so the tests
 * rely on lists being newest first. Most rules are tables of cases run in order, and later checks
 * count what the accepted cases left behind.
 */
#include "CommunityTestSupport.h"

using namespace zd::test;
using namespace zd::test::server;

namespace {

// Keeps the order of the reply. Since at throws when "posts" or an "id" is absent, a malformed
// reply fails the test instead of passing as a shorter list.
std::vector<std::string> postIds(const nlohmann::json& reply)
{
    std::vector<std::string> out;
    for (const auto& post : reply.at("posts"))
        out.push_back(post.at("id").get<std::string>());
    return out;
}

// The id of the newest post of a feed.
std::string newest(const nlohmann::json& reply) { return reply.at("posts").at(0).at("id").get<std::string>(); }

} // namespace

TEST_F(CommunityServerTest, NewsArePostedOnlyByTheExactRolesOwnerAndAdmin)
{
    struct Case {
        std::string role;
        int status;
    };
    // Roles are matched by exact spelling, so "Admin" and "OWNER" are refused just like "user".
    // Owner stands before admin, which makes the admin's post the newest one; the order check
    // after the loop depends on that.
    const Case cases[] = { { "owner", 200 }, { "admin", 200 }, { "user", 403 }, { "Admin", 403 }, { "OWNER", 403 } };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own account, news0 to news4, so no role carries over
        // from the case before.
        const Member who = member("news" + std::to_string(n++), "Автор", c.role);
        const auto reply = call("POST", "/community/feed", who,
                                { { "kind", "news" }, { "text", "Новый набор от " + c.role }, { "link", "" } });
        EXPECT_EQ(reply.status, c.status) << c.role;
        if (c.status == 403) {
            EXPECT_EQ(errorText(reply), "Публиковать новости могут только владелец и администраторы");
        }
    }
    const Member reader = member("reader", "Читатель");
    const auto news = json("GET", "/community/feed?kind=news", reader);
    // Five cases ran and two were accepted, so a third post would mean that a refused request was
    // stored anyway. This must be an ASSERT: indexing a const json array with [] does not check
    // bounds, and the lines below would read past the end.
    ASSERT_EQ(news.at("posts").size(), 2u);
    EXPECT_EQ(news["posts"][0]["text"], "Новый набор от admin") << "newest first";
    EXPECT_EQ(news["posts"][1]["text"], "Новый набор от owner");
    EXPECT_TRUE(news["posts"][0]["attachments"].is_array());

    const Member owner = member("owner2", "Владелец", "owner");
    // An owner sends these, so the role rule cannot be what refuses them. Text made of spaces and
    // line breaks counts as empty, and an unknown kind is an error when writing and when reading.
    EXPECT_EQ(call("POST", "/community/feed", owner, { { "kind", "news" }, { "text", " \n " } }).status, 400);
    EXPECT_EQ(call("POST", "/community/feed", owner, { { "kind", "blog" }, { "text", "x" } }).status, 400);
    EXPECT_EQ(call("GET", "/community/feed?kind=blog", owner).status, 400);
}

TEST_F(CommunityServerTest, ForumMessagesNeedTextOrAttachmentsOfTheirOwn)
{
    const Member me = member("me", "Я");
    const Member other = member("other", "Другой");
    const std::string mine = uploadId(me);
    const std::string theirs = uploadId(other);
    // It belongs to the caller, so when it is refused as an attachment the cause is its avatar
    // purpose and not its owner.
    const std::string avatarUpload = uploadId(me, "face.png", "avatar");
    // Five separate files of the caller's own, one above the limit of four, so that the count is
    // the one rule they break.
    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(uploadId(me, "part" + std::to_string(i) + ".pdf"));

    struct Case {
        const char* what;
        nlohmann::json body;
        int status;
        const char* error;
    };
    // Order matters here. The last two rows are the accepted ones, the attachment first and the
    // text second, so the forum later shows the text at index 0 and the attachment at index 1. The
    // upload in mine also appears in two refused rows before the row that accepts it, so a refusal
    // has to leave the upload usable.
    const Case cases[] = {
        { "blank text, nothing attached", { { "kind", "forum" }, { "text", "  \n\t" }, { "attachments", nlohmann::json::array() } }, 400,
          "Напишите сообщение или прикрепите файл" },
        { "five attachments", { { "kind", "forum" }, { "text", "x" }, { "attachments", five } }, 400,
          "Можно прикрепить до четырёх файлов" },
        { "someone else's upload", { { "kind", "forum" }, { "text", "x" }, { "attachments", { theirs } } }, 403,
          "Прикрепить можно только свои файлы" },
        { "an unknown id", { { "kind", "forum" }, { "text", "x" }, { "attachments", { "0123456789abcdef0123456789abcdef" } } },
          400, "Вложение не найдено" },
        { "an avatar upload", { { "kind", "forum" }, { "text", "x" }, { "attachments", { avatarUpload } } }, 400,
          "Вложение не найдено" },
        { "the same file twice", { { "kind", "forum" }, { "text", "x" }, { "attachments", { mine, mine } } }, 400,
          "Вложение не найдено" },
        { "attachments not a list", { { "kind", "forum" }, { "text", "x" }, { "attachments", mine } }, 400,
          "Неверный формат запроса" },
        { "an attachment alone", { { "kind", "forum" }, { "text", "" }, { "attachments", { mine } } }, 200, "" },
        { "text alone", { { "kind", "forum" }, { "text", " привет " } }, 200, "" },
    };
    for (const Case& c : cases) {
        const auto reply = call("POST", "/community/feed", me, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what;
        // Accepted rows hold an empty error, so errorText has to come back empty for a successful
        // reply as well.
        EXPECT_EQ(errorText(reply), c.error) << c.what;
    }
    // Read by the other member, which also shows that forum posts are visible beyond their author.
    const auto forum = json("GET", "/community/feed?kind=forum", other);
    ASSERT_EQ(forum.at("posts").size(), 2u);
    EXPECT_EQ(forum["posts"][0]["text"], " привет ") << "kept as sent, newest first";
    EXPECT_EQ(forum["posts"][0]["attachments"], nlohmann::json::array());
    const auto& attached = forum["posts"][1]["attachments"];
    ASSERT_EQ(attached.size(), 1u);
    // The whole object is compared, so an extra field in the attachment fails the test just as a
    // wrong value does.
    EXPECT_EQ(attached[0], nlohmann::json({ { "id", mine }, { "name", "file.pdf" }, { "mime", "application/pdf" }, { "size", 13 } }));
    EXPECT_EQ(forum["posts"][1]["authorID"], me.id);
    EXPECT_EQ(forum["posts"][1]["name"], "Я");
    EXPECT_TRUE(json("GET", "/community/feed?kind=news", me).at("posts").empty()) << "the feeds are apart";
}

TEST_F(CommunityServerTest, BeatsNeedATitleAndAVideoPlatformLinkWhoseIdTheServerReads)
{
    const Member me = member("beats", "Битмейкер");
    struct Case {
        std::string title;
        std::string link;
        int status;
        // The id expected back from the server; it stays empty and unread in the refused rows.
        std::string videoID;
    };
    // Accepted links cover the watch page, the short host with a trailing query, v as the second
    // query parameter, and a shorts path on the mobile host; their ids are 11 characters long. The
    // refused ones fail on a blank title, plain http, another host, a host that merely begins with
    // youtube.com, a host preceded by youtube.com as user info before "@", an id of 5 characters,
    // a blank link, and a tail of 100000 characters.
    const Case cases[] = {
        { "Night", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", 200, "dQw4w9WgXcQ" },
        { "Night", "https://youtu.be/dQw4w9WgXcQ?si=abc", 200, "dQw4w9WgXcQ" },
        { "Night", "https://youtube.com/watch?feature=share&v=abcdefghijk", 200, "abcdefghijk" },
        { "Night", "https://m.youtube.com/shorts/A-b_C-d_E-f", 200, "A-b_C-d_E-f" },
        { "  ", "https://youtu.be/dQw4w9WgXcQ", 400, "" },
        { "Night", "http://youtu.be/dQw4w9WgXcQ", 400, "" },
        { "Night", "https://vimeo.com/12345678901", 400, "" },
        { "Night", "https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ", 400, "" },
        { "Night", "https://youtube.com@evil.example/watch?v=dQw4w9WgXcQ", 400, "" },
        { "Night", "https://youtu.be/short", 400, "" },
        { "Night", "   ", 400, "" },
        { "Night", "https://youtu.be/" + std::string(100000, 'a'), 400, "" },
    };
    for (const Case& c : cases) {
        const auto reply = call("POST", "/community/beats", me, { { "title", c.title }, { "text", "" }, { "link", c.link } });
        // The link is cut to 80 characters so that the 100000-character case cannot flood the
        // failure message.
        EXPECT_EQ(reply.status, c.status) << c.link.substr(0, 80);
        if (c.status == 200) {
            // The beat just accepted is the newest, so index 0 is the one this case created.
            EXPECT_EQ(json("GET", "/community/beats", me)["posts"][0]["videoID"], c.videoID);
        } else {
            // The wording is left open; a refusal just has to carry some message.
            EXPECT_FALSE(errorText(reply).empty());
        }
    }
    const auto beats = json("GET", "/community/beats", me);
    // Twelve cases, four accepted: the eight refused ones must not have left a post.
    ASSERT_EQ(beats.at("posts").size(), 4u);
    const auto& post = beats["posts"][0];
    for (const char* key : { "id", "text", "link", "name", "authorID", "title", "videoID" })
        EXPECT_TRUE(post.at(key).is_string()) << key;
    EXPECT_TRUE(post.at("createdAt").is_number());
    EXPECT_EQ(post.at("likes"), 0);
    // A number and not a boolean: json does not treat false as equal to 0, so switching the type
    // would fail here.
    EXPECT_EQ(post.at("liked"), 0);
}

TEST_F(CommunityServerTest, RemovalIsForTheAuthorAndTheExactModeratorRoles)
{
    const Member author = member("author", "Автор");
    const Member other = member("other", "Другой");
    const Member admin = member("admin", "Админ", "admin");
    const Member owner = member("owner", "Владелец", "owner");
    const Member fake = member("fake", "Почти админ", "Admin");
    // Takes the id from the top of the forum, which is right as long as nobody else posts between
    // the two requests.
    const auto postAs = [&](const Member& who) {
        json("POST", "/community/feed", who, { { "kind", "forum" }, { "text", "пост" } });
        return newest(json("GET", "/community/feed?kind=forum", who));
    };

    struct Case {
        const Member* remover;
        int status;
    };
    const Case cases[] = { { &other, 403 }, { &fake, 403 }, { &author, 200 }, { &admin, 200 }, { &owner, 200 } };
    for (const Case& c : cases) {
        // A fresh post for each remover, because an accepted removal uses it up.
        const std::string id = postAs(author);
        const auto reply = call("DELETE", "/community/posts/" + id, *c.remover);
        EXPECT_EQ(reply.status, c.status) << c.remover->email;
        if (c.status == 403) {
            EXPECT_EQ(errorText(reply), "Удалить публикацию может только автор или модератор");
        }
        const auto ids = postIds(json("GET", "/community/feed?kind=forum", other));
        // Looks for this one id instead of the list size, since posts from the refused cases stay
        // in the forum. The count is 1 after a 403 and 0 after a 200.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), c.status == 200 ? 0 : 1) << c.remover->email;
    }
    // Asked as owner, who may remove other members' posts, so the 404 can only be about the id.
    EXPECT_EQ(call("DELETE", "/community/posts/unknown", owner).status, 404);
    // Once removed, the post answers like an unknown one to a second removal, a like and a report,
    // even from its own author.
    const std::string gone = postAs(author);
    EXPECT_EQ(call("DELETE", "/community/posts/" + gone, author).status, 200);
    EXPECT_EQ(call("DELETE", "/community/posts/" + gone, author).status, 404) << "a removed post is gone";
    EXPECT_EQ(call("PUT", "/community/posts/" + gone + "/like", other).status, 404);
    EXPECT_EQ(call("POST", "/community/report", other, { { "postID", gone }, { "reason", "спам" } }).status, 404);
}

TEST_F(CommunityServerTest, OneLikePerMemberAndLikesOnlyOnVisiblePosts)
{
    const Member author = member("author", "Автор");
    const Member fan = member("fan", "Фан");
    json("POST", "/community/beats", author,
         { { "title", "Beat" }, { "text", "" }, { "link", "https://youtu.be/dQw4w9WgXcQ" } });
    const std::string id = newest(json("GET", "/community/beats", fan));
    // Gives the total and the viewer's own flag. Index 0 is enough because this test creates a
    // single beat.
    const auto likes = [&](const Member& who) {
        const auto post = json("GET", "/community/beats", who)["posts"][0];
        return std::make_pair(post["likes"].get<int>(), post["liked"].get<int>());
    };
    json("PUT", "/community/posts/" + id + "/like", fan);
    json("PUT", "/community/posts/" + id + "/like", fan);
    EXPECT_EQ(likes(fan), std::make_pair(1, 1)) << "a second like of the same member changes nothing";
    // The total is shared but the flag belongs to the viewer: the author sees 1 like and has not
    // liked it.
    EXPECT_EQ(likes(author), std::make_pair(1, 0));
    json("PUT", "/community/posts/" + id + "/like", author);
    EXPECT_EQ(likes(author), std::make_pair(2, 1));
    // The total goes from 2 to 1 and stays there. If the repeated request lowered a plain counter,
    // it would reach 0 and lose the author's like.
    json("DELETE", "/community/posts/" + id + "/like", fan);
    json("DELETE", "/community/posts/" + id + "/like", fan);
    EXPECT_EQ(likes(fan), std::make_pair(1, 0));
    EXPECT_EQ(call("PUT", "/community/posts/nope/like", fan).status, 404);
}

TEST_F(CommunityServerTest, ReportsAreFiledByAnyoneAndReadOnlyByModeratorsAndHiddenWithThePost)
{
    const Member author = member("author", "Автор");
    const Member reporter = member("reporter", "Жалобщик");
    const Member admin = member("admin", "Админ", "admin");
    const Member owner = member("owner", "Владелец", "owner");
    const Member fake = member("fake", "Почти", "Admin");
    json("POST", "/community/feed", author, { { "kind", "forum" }, { "text", "спорный пост" } });
    const std::string id = newest(json("GET", "/community/feed?kind=forum", author));

    // Refused for the blank reason, and it must not be stored: the moderators' list below holds
    // two reports, not three.
    EXPECT_EQ(call("POST", "/community/report", reporter, { { "postID", id }, { "reason", " " } }).status, 400);
    json("POST", "/community/report", reporter, { { "postID", id }, { "reason", "Проверить сообщение в общем чате" } });
    // The author may report the same post too, and an equal reason from another member counts as a
    // separate report.
    json("POST", "/community/report", author, { { "postID", id }, { "reason", "Проверить сообщение в общем чате" } });

    // Having filed a report gives no right to read the list, and neither does the role "Admin"
    // with a capital letter.
    for (const Member* who : { &reporter, &author, &fake }) {
        const auto refused = call("GET", "/community/reports", *who);
        EXPECT_EQ(refused.status, 403) << who->email;
        EXPECT_EQ(errorText(refused), "Доступно только владельцу и администраторам");
    }
    const auto reports = json("GET", "/community/reports", admin);
    ASSERT_EQ(reports.at("reports").size(), 2u);
    // Both reports name the same post and reason, so those checks hold whichever of them comes
    // first.
    const auto& report = reports["reports"][0];
    EXPECT_EQ(report["postID"], id);
    EXPECT_EQ(report["reason"], "Проверить сообщение в общем чате");
    EXPECT_EQ(report["text"], "спорный пост");
    EXPECT_EQ(report["name"], "Автор");
    EXPECT_EQ(report["hidden"], 0);

    // Removing the post switches hidden from 0 to 1 in the reports about it.
    json("DELETE", "/community/posts/" + id, owner);
    const auto afterRemoval = json("GET", "/community/reports", owner);
    for (const auto& hidden : afterRemoval.at("reports"))
        EXPECT_EQ(hidden["hidden"], 1);
}
