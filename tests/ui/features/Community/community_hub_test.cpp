/*
 * Drives a live CommunityView against the fixture's test server and checks both what the hub shows
 * and which requests reached the server. A typical test makes a member, shows a hub on that
 * member's account, waits until it is idle, then switches a tab, clicks refresh or sets a value
 * and waits again. Replies that must fail, come late or overlap are scripted before the action
 * that asks for them. The hub loads people, news and conversations itself, while the feed and the
 * general chat load their own lists, so those two are checked through their views.
 */
#include "community_support.h"

#include "support/Screenshot.h"
#include "ui/design/EmptyState.h"
#include "ui/features/Community/BeatFeedView.h"
#include "ui/features/Community/GlobalChatView.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityTabButton.h"
#include "ui/features/Community/CommunityView.h"

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// The hub takes the account by reference, so a test declares the member first: locals die in
// reverse order and the hub goes before its account.
class CommunityHubTest : public CommunityScreenTest {
protected:
    std::unique_ptr<CommunityView> shownHub(CloudAccount& account)
    {
        auto hub = std::make_unique<CommunityView>(account);
        hub->resize(1000, 720);
        // An explicit minimum takes the place of the one the layout would impose, so the contents
        // cannot force the window past 1000 by 720.
        hub->setMinimumSize(1, 1);
        hub->show();
        // EXPECT and not ASSERT, since ASSERT returns void and cannot stand in a function with a
        // result; a window that is not exposed is reported and the hub still comes back.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hub.get()));
        return hub;
    }

    // Turns the event loop until the hub's loads are over, for up to 20 seconds. The condition is
    // tested before the first wait, so the call returns at once on a hub that is not busy yet: the
    // tests count on setSection and the refresh click raising busy before they return.
    static void waitIdle(CommunityView& hub) { QTRY_VERIFY_WITH_TIMEOUT(!hub.busy(), 20000); }

    // Keeps the order of the posts, so comparing the result checks order and count as well as the
    // words.
    static QStringList texts(const std::vector<CommunityPost>& posts)
    {
        QStringList out;
        for (const CommunityPost& post : posts)
            out << post.text;
        return out;
    }

    // Builds the body of a scripted feed reply. The ids count up from "1" in each reply, so the
    // sole posts of two different replies share the id "1" and are told apart by their text.
    static QByteArray feedReply(const QStringList& texts)
    {
        QJsonArray posts;
        int n = 0;
        for (const QString& text : texts)
            posts.append(QJsonObject { { "id", QString::number(++n) }, { "text", text }, { "link", "" }, { "name", "N" },
                                       { "authorID", "a" }, { "createdAt", 1000 } });
        return QJsonDocument(QJsonObject { { "posts", posts } }).toJson(QJsonDocument::Compact);
    }
};

} // namespace

TEST_F(CommunityHubTest, OpensOnTheFeedWithSixTabsInTheirColours)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    EXPECT_EQ(hub->section(), QStringLiteral("Лента"));
    QStringList shown;
    // findChildren returns the buttons in the order the parents hold them, so one comparison
    // covers the labels, their number and their order.
    for (CommunityTabButton* button : hub->findChildren<CommunityTabButton*>())
        shown << button->text();
    EXPECT_EQ(shown, (QStringList { "Лента", "Общий чат", "Личные", "Друзья", "Новости", "Рейтинг" }));
    const QStringList icons = { "play.rectangle.on.rectangle", "bubble.left.and.bubble.right", "paperplane", "person.2",
                                "megaphone", "trophy" };
    // Ties two lists together by index: the third name, for instance, must be the tab whose icon
    // is "paperplane".
    for (int i = 0; i < icons.size(); ++i)
        EXPECT_EQ(CommunityView::tabIcon(CommunityView::tabNames()[i]), icons[i]);
    // A name that is no tab falls back to the icon of the ranking.
    EXPECT_EQ(CommunityView::tabIcon(QStringLiteral("что-то ещё")), QStringLiteral("trophy"));

    EXPECT_NE(qobject_cast<BeatFeedView*>(hub->tabContent()), nullptr);

    // The selected tab's text has to stand out from its fill: black on «Лайм», white on «Лёд». The
    // colour is read right after setName with no wait, so an existing button must follow the
    // shared theme without a reload.
    InterfaceTheme::shared().setName(QStringLiteral("Лайм"));
    EXPECT_EQ(hub->tabButton(QStringLiteral("Лента"))->textColor(), QColor(Qt::black));
    InterfaceTheme::shared().setName(QStringLiteral("Лёд"));
    EXPECT_EQ(hub->tabButton(QStringLiteral("Лента"))->textColor(), QColor(Qt::white));
    EXPECT_EQ(hub->tabButton(QStringLiteral("Лента"))->fillColor(), InterfaceTheme::color(QStringLiteral("Лёд")));
    // This tab is not selected, so it must not take the white text that goes with the selected
    // fill.
    EXPECT_NE(hub->tabButton(QStringLiteral("Рейтинг"))->textColor(), QColor(Qt::white));
}

TEST_F(CommunityHubTest, TheFeedAndTheChatAskNothingButEmptyTheStatusLine)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    waitIdle(*hub);
    // Planted once the hub is idle, so the opening load cannot be what clears it and the tab
    // switch has to.
    hub->setError(QStringLiteral("старая ошибка"));
    server.clearRequests();
    // Created after the wait, so it records just the signals that the click causes.
    QSignalSpy busy(hub.get(), &CommunityView::busyChanged);
    QTest::mouseClick(hub->tabButton(QStringLiteral("Общий чат")), Qt::LeftButton);
    EXPECT_EQ(hub->section(), QStringLiteral("Общий чат"));
    EXPECT_EQ(hub->error(), QString());
    EXPECT_FALSE(hub->statusLine()->isVisibleTo(hub.get()));
    // Nothing waits between the click and this check, so busy must go up and down within the click
    // itself: the hub has no request to await on this tab. ASSERT, because the next two lines
    // index the records.
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    // Gives requests started by the switch time to reach the server's list before the loop reads
    // it.
    QTest::qWait(50);
    // The hub asks nothing; the views of the two tabs read their own lists.
    const QStringList own = { "/community/feed?kind=forum", "/community/beats?" };
    for (const QJsonObject& entry : seen())
        EXPECT_TRUE(own.contains(entry.value("path").toString() + u'?' + entry.value("query").toString()))
            << entry.value("path").toString().toStdString();
    EXPECT_NE(qobject_cast<GlobalChatView*>(hub->tabContent()), nullptr);
}

TEST_F(CommunityHubTest, FriendsAskThePeopleThenTheMembershipAndKeepTheQueryOneValue)
{
    Member me = member("me", "Я");
    // A name that strains the encoding of a query: a bare & would start a second item, and a plus
    // or a space can be taken for the other.
    Member found = member("found", "a&b +с-продюсер");
    // Both members become discoverable, yet one person is expected below: the found member is
    // listed and the asker is not. The asker's own setting is what discoverable() must pick up
    // from the membership.
    call(found, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", true } });
    call(me, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", true } });
    auto hub = shownHub(*me.account);
    waitIdle(*hub);
    server.clearRequests();

    hub->setSection(QStringLiteral("Друзья"));
    waitIdle(*hub);
    // The entries keep the order in which the server saw them, so asked[0] and asked[1] prove that
    // people come before the membership.
    std::vector<QJsonObject> asked;
    for (const QJsonObject& entry : seen())
        // The tab's own friends list and the found member's photo are asked beside the hub's load.
        if (entry.value("method").toString() == QLatin1String("GET")
            && (entry.value("path").toString() == QLatin1String("/community/people")
                || entry.value("path").toString() == QLatin1String("/membership")))
            asked.push_back(entry);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].value("path").toString(), QStringLiteral("/community/people"));
    // An empty search is still sent as the item q with no value.
    EXPECT_EQ(asked[0].value("query").toString(), QStringLiteral("q="));
    EXPECT_EQ(asked[1].value("path").toString(), QStringLiteral("/membership"));
    ASSERT_EQ(hub->people().size(), 1u);
    EXPECT_EQ(hub->people()[0].name, QStringLiteral("a&b +с-продюсер"));
    EXPECT_TRUE(hub->discoverable());

    server.clearRequests();
    // The query is set first and the click sends it; the list was cleared just before, so the
    // single people request counted below is this search.
    hub->setQuery(QStringLiteral("a&b +с"));
    QTest::mouseClick(hub->refreshButton(), Qt::LeftButton);
    waitIdle(*hub);
    const auto search = seen(QStringLiteral("/community/people"));
    ASSERT_EQ(search.size(), 1u);
    const QUrlQuery query(search[0].value("query").toString());
    // Were the & sent bare, "a&b +с" would split into q=a and a second item, and the count would
    // be 2.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1) << search[0].value("query").toString().toStdString();
    // QUrlQuery leaves a plus as a plus, so a space sent as + would fail here too.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a&b +с"));
    ASSERT_EQ(hub->people().size(), 1u) << "the server found the member by the whole text";
}

TEST_F(CommunityHubTest, AFailedMembershipKeepsTheNewPeopleAndTheOldVisibility)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    waitIdle(*hub);
    // Both replies are scripted before the switch: the people request succeeds and the membership
    // request that follows it fails, which leaves the load half done.
    server.script(QStringLiteral("GET"), QStringLiteral("/membership"), 500, QByteArray());
    server.script(QStringLiteral("GET"), QStringLiteral("/community/people"), 200,
                  R"({"people":[{"id":"u9","name":"Новый"}]})");
    hub->setSection(QStringLiteral("Друзья"));
    waitIdle(*hub);
    ASSERT_EQ(hub->people().size(), 1u);
    // This member was not made discoverable, so false is the value held before the failed request.
    EXPECT_FALSE(hub->discoverable());
    // The reply has an empty body and so no text of its own; the message is made from the status.
    // Further down, the 403 carries an error text and that text is shown as it is.
    EXPECT_EQ(hub->error(), QStringLiteral("Сервер недоступен (500)"));
    EXPECT_TRUE(hub->statusLine()->isVisibleTo(hub.get()));
    // Server text can reach this label, and plain format keeps it from being rendered as markup.
    // The selection flag lets the user copy the message.
    EXPECT_EQ(hub->statusLine()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(hub->statusLine()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // A failed people request skips the membership.
    server.clearRequests();
    server.script(QStringLiteral("GET"), QStringLiteral("/community/people"), 403, R"({"error":"Нет доступа"})");
    QTest::mouseClick(hub->refreshButton(), Qt::LeftButton);
    waitIdle(*hub);
    EXPECT_EQ(hub->error(), QStringLiteral("Нет доступа"));
    EXPECT_TRUE(seen(QStringLiteral("/membership")).empty());
    // The person from the earlier load, u9, is still listed after the refusal.
    EXPECT_EQ(hub->people().size(), 1u);
}

TEST_F(CommunityHubTest, TabsKeepTheirListsAndAFailureKeepsWhatWasShown)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    postNews(owner, QStringLiteral("первая новость"));
    auto hub = shownHub(*owner.account);
    hub->setSection(QStringLiteral("Новости"));
    waitIdle(*hub);
    EXPECT_EQ(texts(hub->posts()), QStringList { "первая новость" });

    // Stored on the server while the hub still holds the first list, so what the hub keeps and
    // what the server has now differ.
    postNews(owner, QStringLiteral("вторая новость"));
    hub->setSection(QStringLiteral("Личные"));
    waitIdle(*hub);
    // The 400 ms delay leaves the old list on show long enough to be seen, and "x" matches neither
    // stored post, so its arrival proves that the reload replaced the list.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/feed"), 200, feedReply({ "x" }), 400);
    hub->setSection(QStringLiteral("Новости"));
    EXPECT_EQ(texts(hub->posts()), QStringList { "первая новость" }) << "the previous news at once";
    waitIdle(*hub);
    EXPECT_EQ(texts(hub->posts()), QStringList { "x" });

    server.script(QStringLiteral("GET"), QStringLiteral("/community/feed"), 500, QByteArray());
    QTest::mouseClick(hub->refreshButton(), Qt::LeftButton);
    // Read before the event loop turns again, so the click itself must disable the button and show
    // the bar.
    EXPECT_FALSE(hub->refreshButton()->isEnabled()) << "no second refresh while loading";
    EXPECT_TRUE(hub->busyBar()->isVisibleTo(hub.get()));
    waitIdle(*hub);
    EXPECT_EQ(texts(hub->posts()), QStringList { "x" });
    EXPECT_EQ(hub->error(), QStringLiteral("Сервер недоступен (500)"));
    EXPECT_TRUE(hub->refreshButton()->isEnabled());
}

TEST_F(CommunityHubTest, ATabSwitchDuringASlowLoadShowsNoErrorAndBusyLastsWhileAnyLoadRuns)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    waitIdle(*hub);
    // The news reply waits until the test lets it go, however slow the machine.
    TestServer::Scripted news;
    news.body = feedReply({ "поздно" });
    news.contentType = QStringLiteral("application/json");
    news.hold = QStringLiteral("news");
    server.script(QStringLiteral("GET"), QStringLiteral("/community/feed"), news);
    // Answers after 300 ms while the news is held, so the load started second ends first.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/conversations"), 200, R"({"conversations":[]})", 300);
    server.clearRequests();
    hub->setSection(QStringLiteral("Новости"));
    // The request must have reached the server before the tab changes, or the switch would not
    // fall within a running load. The list was cleared above, so the one entry is the news.
    QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("/community/feed")).size() == 1, 20000);
    // Attached before the switch, so the signal cannot be missed.
    QSignalSpy conversations(hub.get(), &CommunityView::conversationsChanged);
    hub->setSection(QStringLiteral("Личные"));
    QTRY_VERIFY_WITH_TIMEOUT(conversations.size() == 1, 20000);
    EXPECT_TRUE(hub->busy()) << "the news request has not answered yet";
    // The late reply now comes in for a tab that was left: it must neither fill the posts nor
    // leave an error, and the hub becomes idle once it is done.
    server.release(QStringLiteral("news"));
    waitIdle(*hub);
    EXPECT_EQ(hub->error(), QString());
    EXPECT_TRUE(hub->posts().empty()) << "the stopped load fills nothing";
}

TEST_F(CommunityHubTest, OfTwoOverlappingRefreshesTheLaterStartedListStays)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    hub->setSection(QStringLiteral("Новости"));
    waitIdle(*hub);
    // The test counts on the replies being handed out in the order they are scripted: the refresh
    // click gets the one delayed by 600 ms and the load after it gets the immediate one.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/feed"), 200, feedReply({ "раньше начатый" }), 600);
    server.script(QStringLiteral("GET"), QStringLiteral("/community/feed"), 200, feedReply({ "позже начатый" }), 0);
    QTest::mouseClick(hub->refreshButton(), Qt::LeftButton);
    // Two requests are the opening of the tab and the refresh. Waiting for the second ensures that
    // the refresh has claimed the slow reply before another load starts.
    QTRY_VERIFY(seen(QStringLiteral("/community/feed")).size() >= 2);
    // Started directly, because the refresh button is disabled while a load runs.
    auto second = hub->load();
    QTRY_COMPARE_WITH_TIMEOUT(texts(hub->posts()), QStringList { "позже начатый" }, 5000);
    // The later list is already shown here; idle means the slow reply has come in as well, so the
    // check is repeated after it.
    waitIdle(*hub);
    EXPECT_EQ(texts(hub->posts()), QStringList { "позже начатый" }) << "the earlier request answered last and is dropped";
}

TEST_F(CommunityHubTest, TheChatSheetFollowsTheConversation)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    waitIdle(*hub);
    // The test makes no conversation "c-1" on the server; what it follows is the sheet, which must
    // exist as soon as the setter returns.
    hub->setConversation(QStringLiteral("c-1"));
    QDialog* sheet = hub->chatSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet->minimumWidth(), 680);
    EXPECT_GE(sheet->minimumHeight(), 600);
    // Closing the sheet must also clear the conversation. If the id stayed set, setting "c-1"
    // again could pass for no change and open nothing. The old pointer is not used past this line.
    sheet->reject();
    EXPECT_EQ(hub->conversation(), std::nullopt);
    EXPECT_EQ(hub->chatSheet(), nullptr);
    hub->setConversation(QStringLiteral("c-1"));
    ASSERT_NE(hub->chatSheet(), nullptr) << "the same id opens the sheet again";
    EXPECT_TRUE(hub->chatSheet()->isVisible());
    hub->chatSheet()->reject();
}

// With the server out of reach every tab says so in Russian, and none offers to be the first to
// post into a list that never came.
TEST_F(CommunityHubTest, AnUnreachableServerIsSaidInRussianAndNoTabOffersToBeTheFirst)
{
    const QString unreachable = QStringLiteral("Сервер недоступен: соединение отклонено");
    for (const QLocale& locale : { QLocale(QStringLiteral("ru_RU")), QLocale::c() }) {
        SCOPED_TRACE(locale.name().toStdString());
        // The default locale is taken up by QLocale objects made later, so it is set before the
        // account and the hub are built.
        QLocale::setDefault(locale);
        CloudAccount::Environment environment;
        environment.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        environment.credentials = &keychain;
        CloudAccount account(environment);
        auto hub = shownHub(account);

        auto* feed = qobject_cast<BeatFeedView*>(hub->tabContent());
        ASSERT_NE(feed, nullptr);
        // The feed loads itself, so its own loading flag is awaited and not the hub's busy state.
        QTRY_VERIFY_WITH_TIMEOUT(!feed->loading(), 20000);
        EXPECT_EQ(feed->error(), unreachable);
        EXPECT_FALSE(feed->emptyState()->isVisibleTo(feed));
        // Gives each locale its own picture, so the second pass does not overwrite the first.
        const QString suffix = locale == QLocale::c() ? QStringLiteral("C") : QStringLiteral("ru_RU");
        EXPECT_FALSE(saveScreenshot(*hub, QStringLiteral("community-hub-unreachable-") + suffix, QSize(1000, 720)).isEmpty());

        hub->setSection(CommunityView::chatTab);
        auto* chat = qobject_cast<GlobalChatView*>(hub->tabContent());
        ASSERT_NE(chat, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(chat->error(), unreachable, 20000);
        EXPECT_FALSE(chat->emptyState()->isVisibleTo(chat));

        // The hub loads these two tabs itself, so its busy state and its error are the ones to
        // check.
        for (const QString& tab : { CommunityView::newsTab, CommunityView::rankingTab }) {
            SCOPED_TRACE(tab.toStdString());
            hub->setSection(tab);
            waitIdle(*hub);
            EXPECT_EQ(hub->error(), unreachable);
            QStringList emptyStates;
            // Collects the titles of the visible empty states, so a failure names them.
            for (const EmptyState* empty : hub->tabContent()->findChildren<EmptyState*>())
                if (empty->isVisibleTo(hub.get()))
                    emptyStates << empty->title();
            EXPECT_TRUE(emptyStates.isEmpty()) << emptyStates.join(u'|').toStdString();
        }
        // The loop above ends on the ranking, which is the tab in this picture.
        EXPECT_FALSE(saveScreenshot(*hub, QStringLiteral("community-hub-ranking-unreachable-") + suffix, QSize(1000, 720)).isEmpty());
    }
    // The loop leaves the C locale as the default of the whole process; the tests that run
    // afterwards get ru_RU.
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
}

TEST_F(CommunityHubTest, Screenshot)
{
    Member me = member("me", "Я");
    CommunityView hub(*me.account);
    hub.setMinimumSize(1, 1);
    EXPECT_FALSE(saveScreenshot(hub, QStringLiteral("community-hub"), QSize(1000, 720)).isEmpty());
    // Lets a load that is still running end before the hub and its account are destroyed.
    waitIdle(hub);
}

TEST_F(CommunityHubTest, RefreshReloadsTheFeedAndTheChatThatLoadThemselves)
{
    Member me = member("me", "Я");
    auto hub = shownHub(*me.account);
    waitIdle(*hub);
    // The query is part of the case because the general chat and the news read the same path;
    // kind=forum singles out the chat.
    struct Case {
        QString tab;
        QString path;
        QString query;
    };
    for (const Case& tab : { Case { QStringLiteral("Лента"), QStringLiteral("/community/beats"), QString() },
                             Case { QStringLiteral("Общий чат"), QStringLiteral("/community/feed"), QStringLiteral("kind=forum") } }) {
        SCOPED_TRACE(tab.tab.toStdString());
        hub->setSection(tab.tab);
        waitIdle(*hub);
        // Lets the first requests of the tab's view arrive, so they fall into the count taken
        // before the click.
        QTest::qWait(100);
        const auto reads = [&] {
            // Each comparison adds 1 when both the method and the query match and 0 otherwise.
            int count = 0;
            for (const QJsonObject& entry : seen(tab.path))
                count += entry.value("method").toString() == QLatin1String("GET") && entry.value("query").toString() == tab.query;
            return count;
        };
        const int before = reads();
        QTest::mouseClick(hub->refreshButton(), Qt::LeftButton);
        // Sooner than the chat's own next poll.
        QTRY_VERIFY_WITH_TIMEOUT(reads() > before, 3000);
    }
}
