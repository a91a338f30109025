/*
 * Exercises private conversations from end to end: opening a chat sheet from the hub, sending,
 * polling, refusals and what a third member may reach. Some tests go through the hub and its
 * sheet, others show a ChatView alone, and both poll every 200 ms unless a test asks for another
 * interval. Messages are written through the widgets or straight to the server as a member, then
 * looked for in the views, in the recorded requests or in what the server stored. Much of the
 * waiting rests on loadFinished, which is emitted for failed loads too.
 */
#include "community_support.h"

#include "support/Screenshot.h"
#include "ui/design/GrowingTextField.h"
#include "ui/features/Community/ChatListView.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityTabs.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Community/ChatView.h"
#include "ui/features/Community/DirectChatsTab.h"
#include "ui/features/Community/GlobalChatView.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// Conversations need two members and come from friendsChat in the base fixture; the helpers here
// show them and wait for their loads.
class DirectChatsTest : public CommunityScreenTest {
protected:
    // A hub whose chat sheets poll every 200 ms.
    std::unique_ptr<CommunityView> shownHub(CloudAccount& account)
    {
        CommunityView::Environment environment;
        // The content is built by the same CommunityTabs function and just its polling is
        // shortened. Content that is not a ChatView makes the cast null and is returned unchanged.
        environment.chat = [](CommunityView& hub, const QString& id, QDialog& sheet) {
            QWidget* content = CommunityTabs::chatSheetContent(hub, id, sheet);
            if (auto* chat = qobject_cast<ChatView*>(content))
                chat->setPollInterval(200ms);
            return content;
        };
        auto hub = std::make_unique<CommunityView>(account, nullptr, environment);
        hub->resize(1000, 760);
        hub->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hub.get()));
        return hub;
    }

    // Null when no sheet is open or the sheet holds no chat, so callers assert the result before
    // using it.
    static ChatView* sheetChat(CommunityView& hub)
    {
        return hub.chatSheet() ? hub.chatSheet()->findChild<ChatView*>() : nullptr;
    }

    // A test that needs a quiet chat passes a long interval in place of the default 200 ms.
    std::unique_ptr<ChatView> shownChat(CloudAccount& account, const QString& id,
                                        std::chrono::milliseconds pollInterval = 200ms)
    {
        auto chat = std::make_unique<ChatView>(account, id);
        chat->setPollInterval(pollInterval);
        chat->resize(700, 620);
        chat->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(chat.get()));
        return chat;
    }

    // Counts the loads that finish after the call, since the spy is created here; a load that
    // ended earlier does not count and the next poll has to supply one. With loads = 3 it waits
    // for three results, failed ones included.
    static void waitLoaded(ChatView& chat, int loads = 1)
    {
        QSignalSpy spy(&chat, &ChatView::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= loads, 20000);
    }

    static QStringList texts(const ChatView& chat)
    {
        QStringList out;
        for (const ChatMessage& message : chat.messages())
            out << message.text;
        return out;
    }

    // Polls and sends share one path, so the method separates them: GET for reading, POST for
    // sending.
    std::vector<QJsonObject> messageRequests(const QString& conversation, const QString& method)
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& entry : seen(QStringLiteral("/community/conversations/%1/messages").arg(conversation))) {
            if (entry.value("method").toString() == method)
                out.push_back(entry);
        }
        return out;
    }
};

} // namespace

TEST_F(DirectChatsTest, WriteOpensTheSheetOnTheConversationTheServerNames)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    hub->setSection(CommunityView::directTab);
    // The tab reads its list from the path that the support button posts to. That load has to end
    // before the requests are cleared, or it would be counted with the click's request below.
    QTRY_VERIFY_WITH_TIMEOUT(!hub->busy(), 10000);
    auto* tab = qobject_cast<DirectChatsTab*>(hub->tabContent());
    ASSERT_NE(tab, nullptr);
    // The team is named by the brand the user sees.
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("supportTitle"))->text(), QStringLiteral("Связаться с командой VELMORA CRM"));

    server.clearRequests();
    QTest::mouseClick(tab->supportButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(hub->chatSheet() != nullptr, 10000);
    const auto opened = seen(QStringLiteral("/community/conversations"));
    ASSERT_EQ(opened.size(), 1u);
    // Compared as parsed objects, so spacing does not matter, and the body may hold nothing
    // besides the support flag: the client names no partner and the server picks the conversation.
    EXPECT_EQ(QJsonDocument::fromJson(opened[0].value("body").toString().toUtf8()).object(),
              (QJsonObject { { "support", true } }));
    ChatView* chat = sheetChat(*hub);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(hub->conversation().has_value());
    // The sheet must show the very conversation the hub holds, whose id came from the server's
    // reply.
    EXPECT_EQ(chat->conversationID(), *hub->conversation());

    // Written once, listed as a row after the next load of the tab; the row opens it again.
    chat->textField()->setPlainText(QStringLiteral("  помогите  "));
    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
    // The two spaces on either side survive: the text is sent as typed, not trimmed.
    QTRY_COMPARE_WITH_TIMEOUT(texts(*chat), QStringList { "  помогите  " }, 10000);
    EXPECT_TRUE(chat->textField()->text().isEmpty());
    // Done must close the sheet and clear the hub's conversation, so that the row can open the
    // same id later.
    QTest::mouseClick(chat->doneButton(), Qt::LeftButton);
    EXPECT_EQ(hub->chatSheet(), nullptr);
    EXPECT_EQ(hub->conversation(), std::nullopt);
    // The conversation was opened from the button and is not in the hub's list yet; the reload
    // brings it in.
    QTest::mouseClick(hub->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(hub->conversations().size() == 1u, 10000);
    // The content is asked for again after the refresh, and the earlier tab pointer is not relied
    // on.
    auto* shownTab = qobject_cast<DirectChatsTab*>(hub->tabContent());
    QPushButton* row = shownTab->row(hub->conversations().front().id);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_NE(sheetChat(*hub), nullptr);
    EXPECT_EQ(sheetChat(*hub)->conversationID(), hub->conversations().front().id);
    hub->chatSheet()->reject();
}

TEST_F(DirectChatsTest, OwnMessagesAreTheSignedInSendersAndTheComposerNeedsText)
{
    Member a = member("a", "Аня");
    Member b = member("b", "Борис");
    const QString conversation = friendsChat(a, b);
    // Both messages are stored before the chat is shown, so they arrive in this order: Б's as row
    // 0 and the viewer's own as row 1.
    call(b, "POST", QStringLiteral("/community/conversations/%1/messages").arg(conversation), QJsonObject { { "text", "привет" } });
    call(a, "POST", QStringLiteral("/community/conversations/%1/messages").arg(conversation), QJsonObject { { "text", "здравствуй" } });
    auto chat = shownChat(*a.account, conversation);
    waitLoaded(*chat);
    // ASSERT, because the checks below address rows 0 and 1.
    ASSERT_EQ(texts(*chat), (QStringList { "привет", "здравствуй" }));
    const ChatListView* list = chat->list();
    EXPECT_FALSE(list->chatModel().isOwn(0));
    EXPECT_TRUE(list->chatModel().isOwn(1));
    // Sides are checked by thirds of the viewport: at a width of 690, the other member's bubble
    // must start left of 230 and the own one must end right of 460.
    EXPECT_LT(list->geometry(0).bubble.left(), list->viewport()->width() / 3);
    EXPECT_GT(list->geometry(1).bubble.right(), list->viewport()->width() * 2 / 3);

    // Signed out, every message is another party's.
    CloudAccountTestProbe::setUser(*a.account, std::nullopt);
    // Nothing is reloaded after the user is removed, so ownership has to be worked out from the
    // account when asked and not stored with the message.
    EXPECT_FALSE(list->chatModel().isOwn(1));

    // Three characters, but all of them white space, so there is nothing to send.
    chat->textField()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(chat->sendButton()->isEnabled());
}

TEST_F(DirectChatsTest, AnOverlongMessageShowsTheServersRefusal)
{
    Member a = member("a", "Аня");
    Member b = member("b", "Борис");
    // A poll that succeeds clears the status line; none comes while the refusal is read.
    auto chat = shownChat(*a.account, friendsChat(a, b), std::chrono::hours(1));
    waitLoaded(*chat);
    // One character over the limit of 4000 that the refusal names.
    const QString overlong(4001, u'я');
    chat->textField()->setPlainText(overlong);
    // Attached before the click, so the end of the send cannot be missed.
    QSignalSpy sent(chat.get(), &ChatView::sendFinished);
    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() == 1, 20000);
    EXPECT_EQ(chat->error(), QStringLiteral("Сообщение — не больше 4000 символов"));
    EXPECT_EQ(chat->statusLine()->message(), chat->error());
    EXPECT_TRUE(chat->statusLine()->isVisible());
    // A refused text stays in the field for the user to shorten, whereas an accepted one empties
    // it.
    EXPECT_EQ(chat->textField()->text(), overlong);
}

TEST_F(DirectChatsTest, ARejectedConversationShowsTheServersTextAtEveryPoll)
{
    Member me = member("me", "Я");
    auto chat = shownChat(*me.account, QStringLiteral("nope"));
    // No conversation has this id. Waiting for three results shows that a refusal does not stop
    // the polling.
    waitLoaded(*chat, 3);
    EXPECT_EQ(chat->error(), QStringLiteral("Диалог не найден"));
    EXPECT_TRUE(chat->statusLine()->isVisible());
    EXPECT_TRUE(chat->messages().empty());
    // At least three, since a further poll may have begun by the time the list is read.
    EXPECT_GE(messageRequests(QStringLiteral("nope"), "GET").size(), 3u);
}

TEST_F(DirectChatsTest, ClosingTheSheetStopsItsPollsButASendBegunBeforeStillArrives)
{
    Member a = member("a", "Аня");
    Member b = member("b", "Борис");
    const QString conversation = friendsChat(a, b);
    auto hub = shownHub(*a.account);
    hub->setConversation(conversation);
    ChatView* chat = sheetChat(*hub);
    ASSERT_NE(chat, nullptr);
    // With the first load over, what follows is a send and the regular polls.
    waitLoaded(*chat);

    chat->textField()->setPlainText(QStringLiteral("на прощание"));
    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
    // Done follows the send click with no wait between, so the sheet closes while the message is
    // still on its way.
    QTest::mouseClick(chat->doneButton(), Qt::LeftButton);
    EXPECT_EQ(hub->chatSheet(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(messageRequests(conversation, "POST").size() == 1, 10000);
    // Gives a poll that began before the closing time to reach the server, so that the clearing
    // removes it.
    QTest::qWait(100);
    server.clearRequests();
    // Three poll intervals of 200 ms; a chat that was still polling would leave a request in that
    // time.
    QTest::qWait(600);
    EXPECT_TRUE(messageRequests(conversation, "GET").empty()) << "no poll after the sheet closed";
    // Read straight from the server with the other member's token, as the sheet that sent the
    // message is gone.
    const QJsonArray stored = server.call("GET", QStringLiteral("/community/conversations/%1/messages").arg(conversation), {}, b.token)
                                  .json()
                                  .object()
                                  .value("messages")
                                  .toArray();
    // Exactly one message: the closing neither lost nor repeated it.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject().value("text").toString(), QStringLiteral("на прощание"));
}

TEST_F(DirectChatsTest, TwoMembersSeeEachOtherWithinOnePollAndAThirdCannotReadTheirChat)
{
    Member a = member("a", "Аня");
    Member b = member("b", "Борис");
    // Has an account but no part in the conversation that friendsChat makes next.
    Member c = member("c", "Вера");
    const QString conversation = friendsChat(a, b);

    GlobalChatView aGeneral(*a.account, nullptr, GlobalChatView::Environment { loader.get() });
    GlobalChatView bGeneral(*b.account, nullptr, GlobalChatView::Environment { loader.get() });
    // Shortened for B's general chat, the one that has to notice A's message within the time limit
    // below; A's keeps its own interval.
    bGeneral.setPollInterval(200ms);
    aGeneral.show();
    bGeneral.show();
    auto aDirect = shownChat(*a.account, conversation);
    auto bDirect = shownChat(*b.account, conversation);
    // Both chats have loaded once before anything is written, so B can learn of the message
    // through a later poll.
    waitLoaded(*aDirect);
    waitLoaded(*bDirect);
    {
        // The spy counts from this point and the block ends its life with the wait.
        QSignalSpy loaded(&aGeneral, &GlobalChatView::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
    }

    aGeneral.textField()->setPlainText(QStringLiteral("всем привет"));
    QTest::mouseClick(aGeneral.sendButton(), Qt::LeftButton);
    aDirect->textField()->setPlainText(QStringLiteral("лично тебе"));
    QTest::mouseClick(aDirect->sendButton(), Qt::LeftButton);
    // Once A's chat lists the message the send has gone through, so the time allowed to B does not
    // include it.
    QTRY_COMPARE_WITH_TIMEOUT(texts(*aDirect), QStringList { "лично тебе" }, 10000);

    // Within a poll of B's (every 200 ms), with room for a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(texts(*bDirect), QStringList { "лично тебе" }, 1500);
    QTRY_VERIFY_WITH_TIMEOUT(!bGeneral.posts().empty(), 1500);
    // QTRY_VERIFY leaves the test when it times out, so back() is not reached on an empty list.
    EXPECT_EQ(bGeneral.posts().back().text, QStringLiteral("всем привет"));
    EXPECT_FALSE(bDirect->list()->chatModel().isOwn(0));

    const QString path = QStringLiteral("/community/conversations/%1/messages").arg(conversation);
    // Reading and writing are both refused to the outsider. A 404, unlike a 403, does not confirm
    // that the conversation exists.
    EXPECT_EQ(server.call("GET", path, {}, c.token).status, 404);
    EXPECT_EQ(server.call("POST", path, R"({"text":"влезу"})", c.token).status, 404);
}

TEST_F(DirectChatsTest, Screenshot)
{
    Member a = member("a", "Аня Лофай");
    Member b = member("b", "Борис");
    const QString conversation = friendsChat(a, b);
    const QString path = QStringLiteral("/community/conversations/%1/messages").arg(conversation);
    // The senders alternate, so the picture shows bubbles on both sides.
    call(b, "POST", path, QJsonObject { { "text", "Привет! Послушал твой новый бит — очень круто." } });
    call(a, "POST", path, QJsonObject { { "text", "Спасибо! Хочешь, скину стемы?" } });
    call(b, "POST", path, QJsonObject { { "text", "Да, давай. И BPM напиши." } });
    auto hub = shownHub(*a.account);
    hub->setConversation(conversation);
    ChatView* chat = sheetChat(*hub);
    ASSERT_NE(chat, nullptr);
    // The picture is taken after a load, so the messages are in it.
    waitLoaded(*chat);
    EXPECT_FALSE(saveScreenshot(*hub->chatSheet(), QStringLiteral("community-chat-sheet"), QSize(720, 620)).isEmpty());
    // Closes the sheet before the hub goes out of scope.
    hub->chatSheet()->reject();
}
