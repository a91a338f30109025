/*
 * Checks how members find each other, become friends and talk: people search, friend invitations,
 * direct chats and support chats, and finally that no reply exposes an email address. The steps
 * build on one another, since a direct chat needs an accepted friendship, which needs an
 * invitation answered by its recipient. Tests therefore play several members in turn and read the
 * same state from both sides, as names, ids and rights depend on who asks. The last test scans the
 * replies and emails collected by the fixture.
 */
#include "CommunityTestSupport.h"

#include <algorithm>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// Keeps the order of the reply, so comparing the result with a list of names checks the sorting as
// well as the matches.
std::vector<std::string> names(const nlohmann::json& people)
{
    std::vector<std::string> out;
    for (const auto& person : people.at("people"))
        out.push_back(person.at("name").get<std::string>());
    return out;
}

} // namespace

TEST_F(CommunityServerTest, NewAccountsAreHiddenAndTheSearchFindsDiscoverableOthersIgnoringCase)
{
    const Member me = member("me", "Алексей");
    const Member alena = member("alena", "АЛЁНА бит");
    const Member alex = member("alex", "alex_beats");
    // This name, the blocked member's and the caller's own would all match "ал", so their absence
    // from that result shows the exclusions at work and not a failed match.
    const Member hidden = member("hidden", "Алиса");
    const Member blocked = member("blocked", "Алан");

    EXPECT_EQ(json("GET", "/membership", me), nlohmann::json({ { "discoverable", false } }));
    // The hidden member is left out on purpose. The blocked one is made discoverable before the
    // block, so that the block alone explains why the search skips that account.
    for (const Member* who : { &me, &alena, &alex, &blocked })
        setDiscoverable(*who, true);
    setBlocked(server, blocked.email, true);
    EXPECT_EQ(json("GET", "/membership", me), nlohmann::json({ { "discoverable", true } }));
    // The flag has to be a JSON boolean; the number 1 is not converted.
    EXPECT_EQ(call("PATCH", "/membership", me, { { "discoverable", 1 } }).status, 400);

    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    // Queries are percent-encoded UTF-8. The empty one lists both discoverable others, with the
    // Latin name before the Cyrillic one. "%25" decodes to a percent sign and "a%26b" to "a&b",
    // and neither occurs in a name.
    const Case cases[] = {
        { "", { "alex_beats", "АЛЁНА бит" } },
        { "%D0%B0%D0%BB", { "АЛЁНА бит" } },                 // "ал": Cyrillic, either case; never the caller
        { "%D0%81%D0%9D", { "АЛЁНА бит" } },                 // "ЁН"
        { "ALEX", { "alex_beats" } },
        { "_", { "alex_beats" } },                           // "_" is no wildcard
        { "%25", {} },                                       // nor "%"
        { "%D0%B8%D1%81%D0%B0", {} },                        // "иса": Алиса is hidden
        { "a%26b", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(json("GET", "/community/people?q=" + c.query, me)), c.found) << c.query;
    const auto person = json("GET", "/community/people?q=ALEX", me)["people"][0];
    EXPECT_EQ(person, nlohmann::json({ { "id", alex.id }, { "name", "alex_beats" } })) << "an id and a name, nothing else";
    // The three are the caller of the searches above, "АЛЁНА бит" and "alex_beats"; the blocked
    // member is still left out.
    EXPECT_TRUE(names(json("GET", "/community/people?q=", hidden)).size() == 3u) << "a hidden member still searches";
}

TEST_F(CommunityServerTest, TheSearchAnswersAtMostFiftyPeople)
{
    const Member me = member("searcher", "Ищущий");
    // One more than the limit. The searcher never becomes discoverable, so exactly these 51 can
    // match.
    for (int i = 0; i < 51; ++i)
        setDiscoverable(member("p" + std::to_string(i), "Продюсер " + std::to_string(100 + i)), true);
    // The query is "прод" in lower case, which matches the capitalised "Продюсер" in all 51 names;
    // 50 of them come back.
    EXPECT_EQ(json("GET", "/community/people?q=%D0%BF%D1%80%D0%BE%D0%B4", me).at("people").size(), 50u);
}

TEST_F(CommunityServerTest, FriendsInviteOnceAcceptAsRecipientAndEitherSideEnds)
{
    const Member anna = member("anna", "Анна");
    const Member boris = member("boris", "Борис");
    const Member vera = member("vera", "Вера");

    const auto refusal = call("POST", "/community/friends", anna, { { "userID", anna.id } });
    EXPECT_EQ(refusal.status, 400);
    EXPECT_EQ(errorText(refusal), "Нельзя пригласить в друзья самого себя");
    // An id that belongs to nobody is 404, while a body without userID is a malformed request and
    // gives 400.
    EXPECT_EQ(call("POST", "/community/friends", anna, { { "userID", "nobody" } }).status, 404);
    EXPECT_EQ(call("POST", "/community/friends", anna, nlohmann::json::object()).status, 400);

    json("POST", "/community/friends", anna, { { "userID", boris.id } });
    json("POST", "/community/friends", anna, { { "userID", boris.id } });
    // An invitation in the opposite direction does not count as consent: without "accept" the pair
    // stays pending.
    json("POST", "/community/friends", boris, { { "userID", anna.id } });
    const auto pending = json("GET", "/community/friends", boris).at("friends");
    ASSERT_EQ(pending.size(), 1u) << "a repeat in either direction changes nothing";
    // The sender is still the member who asked first, although the other one has sent an
    // invitation since. That decides who may accept.
    EXPECT_EQ(pending[0], nlohmann::json({ { "id", anna.id }, { "name", "Анна" }, { "senderID", anna.id },
                                           { "recipientID", boris.id }, { "accepted", 0 } }));
    EXPECT_EQ(json("GET", "/community/friends", anna)["friends"][0]["id"], boris.id) << "the other member's id";

    struct Case {
        const Member* who;
        const Member* other;
        int status;
    };
    // The rows run in order against one invitation. The third accepts it, and the fourth repeats
    // the same request to show that nothing is pending any more. A sender gets 403 because the
    // invitation exists, an uninvolved member 404 because none does.
    const Case accepts[] = {
        { &anna, &boris, 403 },   // the sender cannot accept his own invitation
        { &vera, &anna, 404 },    // nobody invited Vera
        { &boris, &anna, 200 },   // the recipient accepts
        { &boris, &anna, 404 },   // and only a pending invitation
    };
    for (const Case& c : accepts)
        EXPECT_EQ(call("POST", "/community/friends", *c.who, { { "userID", c.other->id }, { "accept", true } }).status,
                  c.status)
            << c.who->email;
    EXPECT_EQ(json("GET", "/community/friends", anna)["friends"][0]["accepted"], 1);

    EXPECT_EQ(call("DELETE", "/community/friends", vera, { { "userID", anna.id } }).status, 404);
    // The recipient ends an accepted friendship here, and it disappears for the other side as
    // well.
    json("DELETE", "/community/friends", boris, { { "userID", anna.id } });
    EXPECT_TRUE(json("GET", "/community/friends", anna).at("friends").empty());
    // After the end a new invitation is possible, now with the roles swapped. Declining uses the
    // same DELETE as ending a friendship.
    json("POST", "/community/friends", boris, { { "userID", anna.id } });
    json("DELETE", "/community/friends", anna, { { "userID", boris.id } });
    EXPECT_TRUE(json("GET", "/community/friends", boris).at("friends").empty()) << "the recipient declines";
}

TEST_F(CommunityServerTest, DirectChatsAreForAcceptedFriendsOnePerPairParticipantsOnly)
{
    const Member anna = member("anna", "Анна");
    const Member boris = member("boris", "Борис");
    const Member vera = member("vera", "Вера");
    const Member admin = member("admin", "Админ", "admin");

    EXPECT_EQ(call("POST", "/community/conversations", anna, { { "userID", boris.id } }).status, 403);
    json("POST", "/community/friends", anna, { { "userID", boris.id } });
    EXPECT_EQ(errorText(call("POST", "/community/conversations", anna, { { "userID", boris.id } })),
              "Написать можно только другу")
        << "a pending invitation is not enough";
    // The recipient's acceptance is what opens the chat; the same request was refused twice before
    // it.
    json("POST", "/community/friends", boris, { { "userID", anna.id }, { "accept", true } });
    // Nobody is their own friend, so a chat with oneself is 403, whereas a body naming no one is
    // 400.
    EXPECT_EQ(call("POST", "/community/conversations", anna, { { "userID", anna.id } }).status, 403);
    EXPECT_EQ(call("POST", "/community/conversations", anna, nlohmann::json::object()).status, 400);

    // The json value converts to a string here and throws if the id has another type.
    const std::string id = json("POST", "/community/conversations", anna, { { "userID", boris.id } }).at("id");
    EXPECT_EQ(json("POST", "/community/conversations", boris, { { "userID", anna.id } }).at("id"), id) << "one per pair";

    const std::string path = "/community/conversations/" + id + "/messages";
    json("POST", path, anna, { { "text", "первое" } });
    json("POST", path, boris, { { "text", " второе " } });
    // Refused and not stored, which the count of two messages below confirms.
    EXPECT_EQ(call("POST", path, anna, { { "text", "  " } }).status, 400);
    const auto messages = json("GET", path, boris).at("messages");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["text"], "первое") << "oldest first";
    EXPECT_EQ(messages[0]["senderID"], anna.id);
    EXPECT_EQ(messages[0]["name"], "Анна");
    EXPECT_EQ(messages[1]["text"], " второе ");

    // The admin role opens no direct chat. The answer is the same 404 as for an unknown
    // conversation, so an outsider cannot learn from it that the chat exists.
    for (const Member* outsider : { &vera, &admin }) {
        EXPECT_EQ(call("GET", path, *outsider).status, 404) << outsider->email;
        EXPECT_EQ(call("POST", path, *outsider, { { "text", "я тут" } }).status, 404) << outsider->email;
    }
    EXPECT_EQ(call("GET", "/community/conversations/unknown/messages", anna).status, 404);
    const auto list = json("GET", "/community/conversations", boris).at("conversations");
    ASSERT_EQ(list.size(), 1u);
    // Name and userID describe the other participant, as seen by the member who asks.
    EXPECT_EQ(list[0], nlohmann::json({ { "id", id }, { "name", "Анна" }, { "userID", anna.id }, { "support", 0 } }));
    EXPECT_TRUE(json("GET", "/community/conversations", vera).at("conversations").empty());
}

TEST_F(CommunityServerTest, TheSupportChatIsTheMembersOwnAndEveryModeratorAnswersIt)
{
    const Member member1 = member("member", "Участник");
    const Member other = member("other", "Другой");
    const Member admin = member("admin", "Админ", "admin");
    const Member owner = member("owner", "Владелец", "owner");
    const Member fake = member("fake", "Почти", "Admin");

    // A support chat needs neither a friend nor a userID. Asking again returns the same chat,
    // while another member gets a separate one.
    const std::string id = json("POST", "/community/conversations", member1, { { "support", true } }).at("id");
    EXPECT_EQ(json("POST", "/community/conversations", member1, { { "support", true } }).at("id"), id);
    EXPECT_NE(json("POST", "/community/conversations", other, { { "support", true } }).at("id"), id);

    const std::string path = "/community/conversations/" + id + "/messages";
    json("POST", path, member1, { { "text", "помогите" } });
    // Neither moderator was invited or joined beforehand; the exact role is enough to write here.
    json("POST", path, admin, { { "text", "админ на связи" } });
    json("POST", path, owner, { { "text", "владелец тоже" } });
    for (const Member* outsider : { &other, &fake })
        EXPECT_EQ(call("GET", path, *outsider).status, 404) << outsider->email;
    EXPECT_EQ(json("GET", path, member1).at("messages").size(), 3u);

    const auto own = json("GET", "/community/conversations", member1).at("conversations");
    ASSERT_EQ(own.size(), 1u);
    // The member sees a fixed title and an empty userID, because no single moderator stands on the
    // other side. Moderators see the member's name and id for the same chat.
    EXPECT_EQ(own[0], nlohmann::json({ { "id", id }, { "name", "Поддержка" }, { "userID", "" }, { "support", 1 } }));
    const auto moderated = json("GET", "/community/conversations", admin).at("conversations");
    ASSERT_EQ(moderated.size(), 2u) << "every member's support chat";
    // The other member's chat was opened later, but this one received three messages afterwards,
    // so activity and not creation decides the order.
    EXPECT_EQ(moderated[0]["id"], id) << "the latest activity first";
    EXPECT_EQ(moderated[0]["name"], "Участник");
    EXPECT_EQ(moderated[0]["userID"], member1.id);
    EXPECT_TRUE(json("GET", "/community/conversations", fake).at("conversations").empty());
}

TEST_F(CommunityServerTest, NoReplyCarriesAnEmailAddress)
{
    const Member anna = member("anna", "Анна");
    // The owner role lets this member post news and read the reports, so those replies carry real
    // content to scan.
    const Member boris = member("boris", "Борис", "owner");
    setDiscoverable(anna, true);
    setDiscoverable(boris, true);
    // The requests from here on put an entry behind the lists read below; an empty list could not
    // reveal an address.
    json("POST", "/community/friends", anna, { { "userID", boris.id } });
    json("POST", "/community/friends", boris, { { "userID", anna.id }, { "accept", true } });
    const std::string chat = json("POST", "/community/conversations", anna, { { "userID", boris.id } }).at("id");
    json("POST", "/community/conversations/" + chat + "/messages", anna, { { "text", "привет" } });
    json("POST", "/community/feed", boris, { { "kind", "news" }, { "text", "новость" } });
    json("POST", "/community/feed", anna, { { "kind", "forum" }, { "text", "чат" } });
    const std::string postId = json("GET", "/community/feed?kind=forum", anna)["posts"][0]["id"];
    json("POST", "/community/report", anna, { { "postID", postId }, { "reason", "спам" } });
    json("POST", "/rewards/sales", anna, { { "title", "Бит" }, { "evidence", "https://store.example/1" }, { "soldAt", 1000 } });
    json("POST", "/community/conversations", anna, { { "support", true } });
    // The last entry is a placeholder, completed in the loop with the chat id known only at run
    // time. Comparing it with a std::string checks the characters and not the pointers.
    for (const char* path : { "/community/people?q=", "/community/friends", "/community/conversations",
                              "/community/feed?kind=news", "/community/feed?kind=forum", "/community/reports",
                              "/rewards/sales", "/community/leaderboard", "/community/conversations/" })
        (void)call("GET", path == std::string("/community/conversations/") ? path + chat + "/messages" : path, boris);
    // Without any replies the loops below would pass without checking a thing.
    ASSERT_FALSE(replies.empty());
    for (const std::string& reply : replies) {
        for (const std::string& email : emails)
            EXPECT_EQ(reply.find(email), std::string::npos) << reply;
        // Also catches an address in the test domain that is not in the list of emails.
        EXPECT_EQ(reply.find("@community.example"), std::string::npos) << reply;
    }
}
