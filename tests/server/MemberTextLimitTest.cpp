/*
 * Sends members' texts, names and profiles at and beyond their bounds to a running server, and
 * checks the status and the exact refusal text. Tests on the CommunityServerTest fixture create
 * members with `member` and go through its `call` and `json` helpers; the feed-length test starts
 * a server of its own, because it needs a command-line option. A refused text gets 400 with a
 * message, an accepted one 200. Where it matters, the value is read back afterwards, to show that
 * a refusal stored nothing or that an accepted name was kept whole.
 */
#include "CommunityTestSupport.h"

#include <functional>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// `count` characters of two bytes each: the limits count characters, not bytes.
std::string characters(std::size_t count)
{
    // For a limit of 4000 this builds 8000 bytes, so a check that counted bytes would refuse the
    // very text that has to pass.
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += "я";
    return out;
}

// A link the beats route accepts, so that a beat can only be refused for the title or description
// under test.
const std::string videoLink = "https://youtu.be/abcdefghijk";

} // namespace

// One member must not be able to make what every other member loads huge: each text a member
// writes has a limit, refused with a text of its own; a text at the limit passes.
TEST_F(CommunityServerTest, EveryTextAMemberWritesHasALimit)
{
    const Member me = member("writer", "Автор", "owner");
    const Member friendOfMine = member("friend", "Друг");
    // The second post, with `accept`, answers the first one. The conversation opened after it
    // supplies the id in the path of the direct message case.
    json("POST", "/community/friends", me, { { "userID", friendOfMine.id } });
    json("POST", "/community/friends", friendOfMine, { { "userID", me.id }, { "accept", true } });
    const std::string chat = json("POST", "/community/conversations", me, { { "userID", friendOfMine.id } }).at("id");
    // The report case needs the id of an existing post; this is the only one so far, so it is
    // entry 0 of the forum feed.
    json("POST", "/community/feed", me, { { "kind", "forum" }, { "text", "первый" } });
    const std::string post = json("GET", "/community/feed?kind=forum", me).at("posts").at(0).at("id");

    // One text field of one route. `body` wraps a text in JSON that is otherwise acceptable, and
    // `limit` is the greatest number of characters allowed, so the loop can build both the longest
    // accepted text and the shortest refused one.
    struct Case {
        const char* label;
        const char* method;
        std::string path;
        std::function<nlohmann::json(const std::string&)> body;
        std::size_t limit;
        const char* refusal;
    };
    // A new text field a member can write needs a row here. The link and evidence rows send plain
    // letters instead of an address and still expect 200 at the limit, so these rows are about
    // length alone. The report row captures `post` by reference, which ties the table to this
    // scope.
    const std::vector<Case> cases {
        { "forum message", "POST", "/community/feed",
          [](const std::string& t) { return nlohmann::json { { "kind", "forum" }, { "text", t } }; }, 4000,
          "Текст публикации — не больше 4000 символов" },
        { "news text", "POST", "/community/feed",
          [](const std::string& t) { return nlohmann::json { { "kind", "news" }, { "text", t } }; }, 4000,
          "Текст публикации — не больше 4000 символов" },
        { "news link", "POST", "/community/feed",
          [](const std::string& t) { return nlohmann::json { { "kind", "news" }, { "text", "ссылка" }, { "link", t } }; },
          2048, "Ссылка — не больше 2048 символов" },
        { "beat title", "POST", "/community/beats",
          [](const std::string& t) { return nlohmann::json { { "title", t }, { "text", "" }, { "link", videoLink } }; },
          200, "Название бита — не больше 200 символов" },
        { "beat description", "POST", "/community/beats",
          [](const std::string& t) { return nlohmann::json { { "title", "Бит" }, { "text", t }, { "link", videoLink } }; },
          4000, "Текст публикации — не больше 4000 символов" },
        { "direct message", "POST", "/community/conversations/" + chat + "/messages",
          [](const std::string& t) { return nlohmann::json { { "text", t } }; }, 4000,
          "Сообщение — не больше 4000 символов" },
        { "report reason", "POST", "/community/report",
          [&](const std::string& t) { return nlohmann::json { { "postID", post }, { "reason", t } }; }, 4000,
          "Причина жалобы — не больше 4000 символов" },
        { "sale title", "POST", "/rewards/sales",
          [](const std::string& t) { return nlohmann::json { { "title", t }, { "evidence", "https://x.example/1" }, { "soldAt", 0 } }; },
          200, "Название бита — не больше 200 символов" },
        { "sale evidence", "POST", "/rewards/sales",
          [](const std::string& t) { return nlohmann::json { { "title", "Бит" }, { "evidence", t }, { "soldAt", 0 } }; },
          4000, "Подтверждение продажи — не больше 4000 символов" },
        { "profile field", "PATCH", "/me",
          [](const std::string& t) { return nlohmann::json { { "profile", { { "bio", t } } } }; }, 4000,
          "Поле профиля — не больше 4000 символов" },
        { "display name", "PATCH", "/me", [](const std::string& t) { return nlohmann::json { { "name", t } }; }, 100,
          "Ник или имя — не больше 100 символов" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The refused text goes first and the accepted one second, so whatever a route keeps comes
        // from the text at the limit. For the display name that is 101 characters (202 bytes)
        // refused, then 100 characters (200 bytes) stored.
        const auto over = call(c.method, c.path, me, c.body(characters(c.limit + 1)));
        EXPECT_EQ(over.status, 400);
        EXPECT_EQ(errorText(over), c.refusal);
        EXPECT_EQ(call(c.method, c.path, me, c.body(characters(c.limit))).status, 200) << "a text at the limit passes";
    }
    // The display name is the last row, so its accepted text is the current name; all 100
    // characters must be there, not a shortened copy.
    EXPECT_EQ(json("GET", "/me", me).at("user").at("name"), characters(100));
}

// The attack as it was made: a forum post of a megabyte and a display name of 900,000 characters.
TEST_F(CommunityServerTest, TheMegabytePostAndTheHugeNameAreRefused)
{
    const Member attacker = member("attacker", "Гость");
    // 1,000,000 characters are 250 times the limit, yet the answer must be the same 400 and text
    // as for 4001 characters, not a transport error about the size of the body.
    const auto post = call("POST", "/community/feed", attacker, { { "kind", "forum" }, { "text", std::string(1'000'000, 'x') } });
    EXPECT_EQ(post.status, 400);
    EXPECT_EQ(errorText(post), "Текст публикации — не больше 4000 символов");
    const auto name = call("PATCH", "/me", attacker, { { "name", std::string(900'000, 'x') } });
    EXPECT_EQ(name.status, 400);
    EXPECT_EQ(errorText(name), "Ник или имя — не больше 100 символов");

    // Neither refusal may leave a trace: the forum feed is still empty and the name is still the
    // one the member was created with.
    EXPECT_TRUE(json("GET", "/community/feed?kind=forum", attacker).at("posts").empty());
    EXPECT_EQ(json("GET", "/me", attacker).at("user").at("name"), "Гость");
}

// A name is one line: no NUL byte, no line break, no other control character; white space at
// both ends goes.
TEST_F(CommunityServerTest, NamesHoldNoControlCharacters)
{
    const Member me = member("named", "Мира");
    // A std::string built from the bare literal would end at the NUL, hence the length: four
    // Cyrillic letters of two bytes and the NUL make 9, which is `sizeof` less the terminator. The
    // letters after \0 and \x1b are Cyrillic and so cannot extend the escapes; a Latin "a" after
    // \x1b would become part of it.
    for (const std::string& name : { std::string("Ми\0ра", sizeof "Ми\0ра" - 1), std::string("Мира\nБит"), std::string("Ми\x1bра") }) {
        const auto refused = call("PATCH", "/me", me, { { "name", name } });
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(errorText(refused), "Ник или имя не может содержать управляющие символы");
    }
    // The tab and the line feed are control characters too, but stand at the ends, so they have to
    // be trimmed away before control characters are looked for. The space between the two words
    // stays.
    EXPECT_EQ(json("PATCH", "/me", me, { { "name", "\tМира Бит \n" } }).at("user").at("name"), "Мира Бит");

    // A profile is a handful of fields, not a store of its own.
    nlohmann::json many = nlohmann::json::object();
    // Each value is one character, far below the 4000 a profile field may hold, so it is the
    // number of fields that gets this profile refused.
    for (int i = 0; i < 31; ++i)
        many["field" + std::to_string(i)] = "x";
    const auto crowded = call("PATCH", "/me", me, { { "profile", many } });
    EXPECT_EQ(crowded.status, 400);
    EXPECT_EQ(errorText(crowded), "Неверный формат профиля");
}

// A feed lists only its newest posts, and a chat its newest messages (still oldest first), so that
// polling it stays cheap however much was written.
TEST(ServerTextLimits, FeedsAndChatsListOnlyTheirNewestEntries)
{
    TestServer::Options options;
    // A length of 3 lets five entries show the cut; the option has to be set before the server is
    // constructed from it.
    options.extraArguments = { QStringLiteral("--feed-length"), QStringLiteral("3") };
    TestServer server(options);
    const Session me = registerAccount(server, "me@example.com");
    const Session other = registerAccount(server, "other@example.com");
    const std::string otherId = other.user.at("id");
    ASSERT_EQ(send(server, "POST", "/community/friends", { { "userID", otherId } }, me.token).status, 200);
    ASSERT_EQ(send(server, "POST", "/community/friends", { { "userID", me.user.at("id") }, { "accept", true } }, other.token).status,
              200);
    const std::string chat = parsed(send(server, "POST", "/community/conversations", { { "userID", otherId } }, me.token)).at("id");
    // Each round writes the same text to the forum, the beats (as the title) and the chat, in that
    // order, so the three lists can be compared with the same expected entries. With a length of
    // 3, entries 1 and 2 must drop out.
    for (int i = 1; i <= 5; ++i) {
        const std::string text = "запись " + std::to_string(i);
        ASSERT_EQ(send(server, "POST", "/community/feed", { { "kind", "forum" }, { "text", text } }, me.token).status, 200);
        ASSERT_EQ(send(server, "POST", "/community/beats", { { "title", text }, { "link", videoLink } }, me.token).status, 200);
        ASSERT_EQ(send(server, "POST", "/community/conversations/" + chat + "/messages", { { "text", text } }, me.token).status,
                  200);
    }
    // Reads a list as the other member, who wrote none of the entries. `list` names the array in
    // the reply and `member` the field to collect; the order of the reply is kept, because the
    // order is under test.
    const auto texts = [&](const std::string& path, const char* list, const char* member) {
        std::vector<std::string> out;
        const nlohmann::json reply = parsed(get(server, path, other.token));
        for (const auto& entry : reply.at(list))
            out.push_back(entry.at(member));
        return out;
    };
    const std::vector<std::string> newestFirst { "запись 5", "запись 4", "запись 3" };
    EXPECT_EQ(texts("/community/feed?kind=forum", "posts", "text"), newestFirst);
    EXPECT_EQ(texts("/community/beats", "posts", "title"), newestFirst);
    // The chat runs the other way but must hold the same three entries: cutting the oldest-first
    // list after three would give 1 to 3 instead.
    EXPECT_EQ(texts("/community/conversations/" + chat + "/messages", "messages", "text"),
              (std::vector<std::string> { "запись 3", "запись 4", "запись 5" }));
}

// A display name must read as what it is: nothing that breaks the line or turns the text around
// it (a right-to-left override makes "Мира" of "\u202Eарим"), and not blank to the eye.
TEST_F(CommunityServerTest, NamesThatBreakTheLineOrShowNothingAreRefused)
{
    const Member me = member("shown", "Мира");
    // The two refusals follow different rules: a single character that breaks or turns the line is
    // refused wherever it stands, while characters that show nothing are refused only when the
    // name holds nothing else.
    const char* control = "Ник или имя не может содержать управляющие символы";
    const char* blank = "Укажите ник или имя";
    struct Case {
        const char* label;
        std::string name;
        const char* refusal;  // none: taken as sent
    };
    // U+0085 and U+009B lie outside the ASCII range, so a check for bytes below 0x20 would miss
    // them. The last rows guard against refusing too much: a no-break space is fine between two
    // words though two of them alone are blank, and right-to-left letters need no override
    // character.
    const Case cases[] = {
        { "next line U+0085", "Мира\u0085Бит", control },
        { "another C1 control", "Мира\u009bБит", control },
        { "line separator U+2028", "Мира\u2028Бит", control },
        { "paragraph separator U+2029", "Мира\u2029Бит", control },
        { "right-to-left override U+202E", "\u202Eарим", control },
        { "left-to-right embedding U+202A", "\u202AМира", control },
        { "first strong isolate U+2068", "Ми\u2068ра", control },
        { "pop directional isolate U+2069", "Мира\u2069", control },
        { "zero-width spaces only", "\u200B\u200B\u200B", blank },
        { "no-break spaces only", "\u00A0\u00A0", blank },
        { "Hangul filler", "\u3164", blank },
        { "byte order mark", "\uFEFF", blank },
        { "word joiner and ideographic space", "\u2060\u3000", blank },
        { "blank Braille pattern", "\u2800\u2800", blank },
        { "a name with a no-break space inside", "Мира\u00A0Бит", nullptr },
        { "a name with a zero-width joiner inside", "Мира\u200DБит", nullptr },
        { "Arabic, right to left by itself", "ميرا", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto reply = call("PATCH", "/me", me, { { "name", c.name } });
        if (c.refusal) {
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(errorText(reply), c.refusal);
        } else {
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            // An accepted name must come back exactly as sent, so the invisible characters inside
            // it may not be stripped or replaced.
            EXPECT_EQ(parsed(reply).at("user").at("name"), c.name);
        }
    }
}

// Characters are counted as code points, which only UTF-8 has: stray bytes used to count as none,
// so 2,700 of them passed the limit of 255 characters.
TEST_F(CommunityServerTest, MediaNamesThatAreNotUtf8AreRefused)
{
    const Member me = member("uploader", "Загрузчик");
    // Each %80 decodes to one byte of the form 10xxxxxx, which in UTF-8 may only follow a lead
    // byte.
    std::string continuationBytes;
    for (int i = 0; i < 2700; ++i)
        continuationBytes += "%80";
    // `encodedName` is already percent-encoded and goes into the URL as it stands; that is how
    // bytes that form no valid text can be sent at all.
    struct Case {
        const char* label;
        std::string encodedName;
        int status;
    };
    // The refused rows each break UTF-8 in another way: D0 needs a continuation byte but "."
    // follows, C0 AF spells "/" in two bytes instead of one, ED A0 80 would be U+D800, and F4 90
    // 80 80 would be U+110000, one past the last code point. The accepted rows have two-byte and
    // four-byte sequences that are well formed.
    const Case cases[] = {
        { "2,700 continuation bytes", continuationBytes, 400 },
        { "one continuation byte in a name", "beat%80.wav", 400 },
        { "a sequence cut short", "beat%D0.wav", 400 },
        { "an overlong slash", "beat%C0%AF.wav", 400 },
        { "a surrogate", "beat%ED%A0%80.wav", 400 },
        { "beyond U+10FFFF", "beat%F4%90%80%80.wav", 400 },
        { "Cyrillic", "%D0%B1%D0%B8%D1%82.wav", 200 },
        { "an emoji", "%F0%9F%8E%B9.wav", 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Calls the server directly because the name must not pass through a QString as decoded
        // text, which would replace the invalid bytes before they were sent.
        const auto reply = server.call(QStringLiteral("POST"),
                                       QString::fromStdString("/media/upload?purpose=attachment&name=" + c.encodedName),
                                       QByteArray("bytes"), QString::fromStdString(me.token), "application/octet-stream");
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        if (c.status == 400) {
            // A name that cannot be decoded gets the same refusal as a missing one.
            EXPECT_EQ(errorText(reply), "Укажите имя файла");
        }
    }
}
