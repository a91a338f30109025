/*
 * Drives the friends tab of the community hub with mouse clicks and key presses against a test
 * server, then compares what the widgets show, what the views report and which requests the server
 * logged. member() makes the people involved, and call() acts for one of them without a screen, so
 * somebody else can invite or withdraw while a hub is open. Those calls and the hub's own requests
 * can land in one log, which is why it is often cleared just before the step being measured. The
 * hub's busy() and the friends view's loading() are separate states, and a test that depends on
 * both waits for both.
 */
#include "community_support.h"

#include "support/KeyTyping.h"
#include "support/Screenshot.h"

#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Community/FriendRequestsView.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

class PeopleAndFriendsTest : public CommunityScreenTest {
protected:
    // The hub loads its opening section before the switch to the friends tab, and the switch
    // starts further loading. The hub handed back may therefore be busy again, and callers wait
    // for whichever load they need.
    std::unique_ptr<CommunityView> friendsTab(CloudAccount& account, CommunityView::Environment environment = {})
    {
        auto hub = std::make_unique<CommunityView>(account, nullptr, std::move(environment));
        hub->resize(1000, 900);
        hub->setMinimumSize(1, 1);
        hub->show();
        // gtest's ASSERT macros compile only in functions that return void, so a timeout here is
        // recorded and the hub is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hub.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hub->busy(); }, 20000));
        hub->setSection(QStringLiteral("Друзья"));
        return hub;
    }

    // The QTRY macros return from the function they stand in, so this helper has to be void. A
    // timeout ends the helper, not the test that called it.
    static void waitIdle(CommunityView& hub) { QTRY_VERIFY_WITH_TIMEOUT(!hub.busy(), 20000); }

    // Searches the content of the selected tab, so the friends section must be selected first. A
    // missing view is recorded as a failure and null is still returned.
    static FriendRequestsView* friendsOf(CommunityView& hub)
    {
        auto* view = hub.tabContent()->findChild<FriendRequestsView*>();
        EXPECT_NE(view, nullptr);
        return view;
    }

    // Needed where an empty list must mean "no friendships" and not "not read yet": before the
    // answer arrives both look the same.
    static void waitLoaded(FriendRequestsView& view)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 20000);
    }

    // The bodies of the PATCH "/membership" requests the server saw, in order.
    std::vector<bool> visibilityEchoes()
    {
        // Reads of the visibility go to the same path, so the method has to be checked: a GET
        // followed by a PATCH with true gives { true }. A body without "discoverable" would read
        // as false.
        std::vector<bool> out;
        for (const QJsonObject& entry : seen(QStringLiteral("/membership"))) {
            if (entry.value("method").toString() == QLatin1String("PATCH"))
                out.push_back(QJsonDocument::fromJson(entry.value("body").toString().toUtf8())
                                  .object()
                                  .value("discoverable")
                                  .toBool());
        }
        return out;
    }

    // What the rows of the friends list offer, one word per row.
    static QStringList controls(FriendRequestsView& view)
    {
        // The first control found wins, in the order chat, accept, invited. A row with none of
        // them adds an empty string, so the result keeps one entry per row and a comparison shows
        // which row is wrong.
        QStringList out;
        for (QWidget* card : view.findChildren<QWidget*>(QStringLiteral("friendCard"))) {
            QString control;
            if (auto* chat = card->findChild<QPushButton*>(QStringLiteral("chatButton")))
                control = chat->text();
            else if (auto* accept = card->findChild<QPushButton*>(QStringLiteral("acceptButton")))
                control = accept->text();
            else if (auto* invited = card->findChild<QLabel*>(QStringLiteral("invitedLabel")))
                control = invited->text();
            EXPECT_NE(card->findChild<QPushButton*>(QStringLiteral("removeButton")), nullptr) << "every row can be removed";
            out << control;
        }
        return out;
    }

    // Rows carry the other member's id in the "friendID" property. The result is null both when no
    // row has that id and when the row lacks the named button, so wait until controls() shows the
    // expected word before clicking.
    static QPushButton* rowButton(FriendRequestsView& view, const QString& friendID, const char* name)
    {
        for (QWidget* card : view.findChildren<QWidget*>(QStringLiteral("friendCard"))) {
            if (card->property("friendID").toString() == friendID)
                return card->findChild<QPushButton*>(QString::fromLatin1(name));
        }
        return nullptr;
    }

    static QCheckBox* visibilitySwitch(CommunityView& hub)
    {
        return hub.tabContent()->findChild<QCheckBox*>(QStringLiteral("discoverableSwitch"));
    }

    // A click on the switch's own box, where a person aims.
    static void clickSwitch(CommunityView& hub)
    {
        QCheckBox* toggle = visibilitySwitch(hub);
        // A hidden widget takes no click, and the click point is computed from the height, so the
        // switch must be shown and laid out first.
        QTRY_VERIFY(toggle->isVisible() && toggle->width() > 0);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    }
};

} // namespace

// A loaded value that moves the switch is expected to be sent back to the server, just as a user's
// own change is. With "visible" the switch goes from off to on and one PATCH with true follows;
// with "hidden" it stays off and nothing is sent.
TEST_F(PeopleAndFriendsTest, TheServersVisibilityIsEchoedOnceOnlyWhenVisibleAndTheQueryMayBeEmpty)
{
    struct Case {
        const char* key;
        bool visible;
        std::vector<bool> echoes;
    };
    for (const Case& item : { Case { "visible", true, { true } }, Case { "hidden", false, {} } }) {
        SCOPED_TRACE(item.key);
        // A member per case keeps the visibility stored for the first from reaching the second, as
        // both cases run within one test.
        Member me = member(QString::fromLatin1(item.key), QStringLiteral("Я"));
        call(me, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", item.visible } });
        server.clearRequests();
        auto hub = friendsTab(*me.account);
        waitIdle(*hub);
        // There is no condition to poll for when the point is that nothing more arrives. The fixed
        // pause gives a surplus echo or a second search time to reach the log before it is
        // counted.
        QTest::qWait(300);
        const auto people = seen(QStringLiteral("/community/people"));
        ASSERT_EQ(people.size(), 1u);
        // The parameter is sent even when nothing was typed, so the whole query string is compared
        // and not just a decoded value.
        EXPECT_EQ(people[0].value("query").toString(), QStringLiteral("q="));
        EXPECT_EQ(visibilityEchoes(), item.echoes);
        EXPECT_EQ(visibilitySwitch(*hub)->isChecked(), item.visible);

        // A later load that brings the same value sends nothing.
        server.clearRequests();
        QTest::mouseClick(hub->tabContent()->findChild<QPushButton*>(QStringLiteral("findPeople")), Qt::LeftButton);
        waitIdle(*hub);
        QTest::qWait(200);
        EXPECT_TRUE(visibilityEchoes().empty());
    }
}

TEST_F(PeopleAndFriendsTest, SwitchingOffSendsFalseAndAFailedChangeHoldsUntilTheNextSearch)
{
    Member me = member("me", "Я");
    call(me, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", true } });
    // Our own PATCH above is in the server's log too: without this, the hub's echo could be
    // counted as the one expected or arrive after the next clearing.
    server.clearRequests();
    auto hub = friendsTab(*me.account);
    waitIdle(*hub);
    QTRY_COMPARE(visibilityEchoes(), std::vector<bool> { true });
    server.clearRequests();

    // The scripted 500 takes the place of the server's own handling, so the stored visibility
    // stays true. That is the value the later search reads back.
    server.script(QStringLiteral("PATCH"), QStringLiteral("/membership"), 500, QByteArray());
    clickSwitch(*hub);
    // The reply has an empty body and so no text of its own to show; the message falls back to a
    // general one with the status, here "(500)". The request precedes its error, so the log can be
    // compared right after this wait.
    QTRY_COMPARE(hub->error(), QStringLiteral("Сервер недоступен (500)"));
    EXPECT_EQ(visibilityEchoes(), std::vector<bool> { false });
    EXPECT_FALSE(visibilitySwitch(*hub)->isChecked()) << "a failed change keeps the new position";

    // The next search brings the server's value back, and that is sent as well.
    server.clearRequests();
    // The wait that follows relies on the search making the hub busy before keyClick() returns. If
    // the search started later, waitIdle() would end at once on the old state.
    QTest::keyClick(hub->tabContent()->findChild<QLineEdit*>(QStringLiteral("peopleQuery")), Qt::Key_Return);
    waitIdle(*hub);
    QTRY_COMPARE(visibilityEchoes(), std::vector<bool> { true });
    EXPECT_TRUE(visibilitySwitch(*hub)->isChecked());
}

// The held read says false, the click says true, and the read is answered last. If that late
// answer were applied, the switch would fall back to off and a PATCH with false would follow the
// user's own.
TEST_F(PeopleAndFriendsTest, AVisibilityReadOlderThanTheUsersChoiceIsDropped)
{
    Member me = member("me", "Я");
    // The read waits until the test lets it go, however slow the machine.
    TestServer::Scripted hidden;
    hidden.body = R"({"discoverable":false})";
    hidden.contentType = QStringLiteral("application/json");
    hidden.hold = QStringLiteral("visibility");
    // friendsTab() waits for an idle hub before it changes tabs, so this hold works only as long
    // as the visibility is read by the friends tab and not by the opening section.
    server.script(QStringLiteral("GET"), QStringLiteral("/membership"), hidden);
    auto hub = friendsTab(*me.account);
    // The click must come after the read has left, so the test waits until the server has it.
    // Nothing has been changed yet, so the single entry for this path is the GET.
    QTRY_COMPARE_WITH_TIMEOUT(seen(QStringLiteral("/membership")).size(), 1u, 10000);
    ASSERT_TRUE(hub->busy()) << "the visibility is still being read";
    clickSwitch(*hub);
    server.release(QStringLiteral("visibility"));
    waitIdle(*hub);
    QTest::qWait(300);
    EXPECT_TRUE(hub->discoverable());
    EXPECT_TRUE(visibilitySwitch(*hub)->isChecked());
    EXPECT_EQ(visibilityEchoes(), std::vector<bool> { true }) << "only the user's own choice is sent";
    EXPECT_EQ(hub->error(), QString());
}

// The rule is tried first on its own, since relation() can be called without a view, and then
// through the rows that a scripted list produces.
TEST_F(PeopleAndFriendsTest, TheRelationOfAnEntryDecidesItsControl)
{
    CloudUser me;
    me.id = QStringLiteral("me");
    using Relation = FriendRequestsView::Relation;
    struct Case {
        qint64 accepted;
        const char* recipient;
        bool signedIn;
        Relation relation;
    };
    // An accepted value of 1 means friends, whoever the recipient is. Other values, including 2
    // and -1, are judged by the recipient: the signed-in user as recipient makes the entry
    // incoming, somebody else makes it outgoing. With nobody signed in the recipient cannot match,
    // so { 0, "me", false } is outgoing.
    const Case cases[] = {
        { 1, "me", true, Relation::Friends },       { 1, "other", true, Relation::Friends },
        { 0, "me", true, Relation::Incoming },      { 0, "other", true, Relation::Outgoing },
        { 2, "me", true, Relation::Incoming },      { -1, "other", true, Relation::Outgoing },
        { 0, "me", false, Relation::Outgoing },
    };
    for (const Case& item : cases) {
        Friend entry;
        entry.id = QStringLiteral("x");
        entry.recipientID = QString::fromLatin1(item.recipient);
        entry.accepted = item.accepted;
        const std::optional<CloudUser> user = item.signedIn ? std::optional<CloudUser>(me) : std::nullopt;
        EXPECT_EQ(FriendRequestsView::relation(entry, user), item.relation)
            << item.accepted << " " << item.recipient << " " << item.signedIn;
    }

    // On screen: one control per row, in the server's order, and the remove button on every row.
    Member signedIn = member("me", "Я");
    // arg() replaces every occurrence of %1, so a single call puts the user's id into all four
    // entries.
    const QString list = QStringLiteral(R"({"friends":[
        {"id":"a","name":"Друг","senderID":"a","recipientID":"%1","accepted":1},
        {"id":"b","name":"Входящий","senderID":"b","recipientID":"%1","accepted":0},
        {"id":"c","name":"Исходящий","senderID":"%1","recipientID":"c","accepted":0},
        {"id":"d","name":"Странный","senderID":"d","recipientID":"%1","accepted":2}]})")
                             .arg(signedIn.id);
    server.script(QStringLiteral("GET"), QStringLiteral("/community/friends"), 200, list.toUtf8());
    auto hub = friendsTab(*signedIn.account);
    FriendRequestsView* view = friendsOf(*hub);
    QTRY_COMPARE_WITH_TIMEOUT(view->friends().size(), 4u, 10000);
    // Entry "d" has the value 2 and the user as recipient, so as in the table it counts as
    // incoming and offers "Принять" like "b".
    EXPECT_EQ(controls(*view), (QStringList { "Чат", "Принять", "Приглашён", "Принять" }));
}

TEST_F(PeopleAndFriendsTest, AnInvitationSaysSoAndChangesNeitherList)
{
    Member me = member("me", "Я");
    Member other = member("other", "Битмейкер");
    // Puts the other member on the people list. The check for exactly one person below then makes
    // sure that the invite button found belongs to this member.
    call(other, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", true } });
    auto hub = friendsTab(*me.account);
    waitIdle(*hub);
    FriendRequestsView* view = friendsOf(*hub);
    waitLoaded(*view);
    ASSERT_EQ(hub->people().size(), 1u);
    // Cleared only once the hub and the friends view have both finished: a first read still under
    // way would otherwise be counted as a reload.
    server.clearRequests();

    auto* invite = hub->tabContent()->findChild<QPushButton*>(QStringLiteral("inviteButton"));
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->text(), QStringLiteral("Добавить в друзья"));
    QTest::mouseClick(invite, Qt::LeftButton);
    // error() carries good news too. This text is the sign that the invitation was answered, so
    // the checks after it do not run too early.
    QTRY_COMPARE(hub->error(), QStringLiteral("Приглашение отправлено"));
    QTest::qWait(200);
    EXPECT_EQ(hub->people().size(), 1u);
    EXPECT_TRUE(view->friends().empty());
    // The person's avatar may still be on its way on a busy machine: what counts is that no list
    // is read again.
    std::vector<QJsonObject> asked = seen();
    std::erase_if(asked, [](const QJsonObject& entry) {
        return entry.value("path").toString().startsWith(QLatin1String("/public/avatar/"));
    });
    // The one request left is the invitation itself.
    EXPECT_EQ(asked.size(), 1u) << "nothing is reloaded: " << seenRequests();
    // Yet the invitation stands on the server.
    const QJsonObject theirs = call(other, "GET", QStringLiteral("/community/friends"));
    EXPECT_EQ(theirs.value("friends").toArray().size(), 1);
}

TEST_F(PeopleAndFriendsTest, TwoMembersInviteAcceptChatAndRemove)
{
    Member alice = member("alice", "Алиса");
    Member boris = member("boris", "Борис");
    call(boris, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", true } });

    // Alice finds Boris by his nickname and invites him.
    auto aliceHub = friendsTab(*alice.account);
    waitIdle(*aliceHub);
    auto* query = aliceHub->tabContent()->findChild<QLineEdit*>(QStringLiteral("peopleQuery"));
    // The lower-case "бор" has to find "Борис", so this also covers a Cyrillic search that ignores
    // case and matches part of a name.
    typeCharacters(query, QStringLiteral("бор"));
    QTest::keyClick(query, Qt::Key_Return);
    waitIdle(*aliceHub);
    ASSERT_EQ(aliceHub->people().size(), 1u);
    QTest::mouseClick(aliceHub->tabContent()->findChild<QPushButton*>(QStringLiteral("inviteButton")), Qt::LeftButton);
    QTRY_COMPARE(aliceHub->error(), QStringLiteral("Приглашение отправлено"));
    // Alice's hub is closed before Boris's opens, so one hub at a time is on screen and sending
    // requests.
    aliceHub.reset();

    // Boris accepts; the list reloads and offers the chat.
    QString conversation;
    CommunityView::Environment environment;
    // The lambda writes to `conversation` through a reference, so the string has to outlive the
    // hub. It is declared before the hub and therefore destroyed after it.
    environment.chat = [&conversation](CommunityView&, const QString& id, QDialog&) -> QWidget* {
        conversation = id;
        return new QLabel(QStringLiteral("чат"));
    };
    auto borisHub = friendsTab(*boris.account, environment);
    FriendRequestsView* view = friendsOf(*borisHub);
    // controls() is evaluated anew on every poll, so the comparison follows the rows as they are
    // loaded, and again below as the accepted row changes.
    QTRY_COMPARE_WITH_TIMEOUT(controls(*view), QStringList { "Принять" }, 10000);
    QTest::mouseClick(rowButton(*view, alice.id, "acceptButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(controls(*view), QStringList { "Чат" }, 10000);
    EXPECT_FALSE(saveScreenshot(*borisHub, QStringLiteral("community-friends"), QSize(1000, 900)).isEmpty());

    QTest::mouseClick(rowButton(*view, alice.id, "chatButton"), Qt::LeftButton);
    // The sheet is waited for rather than expected straight after the click. Once it is there, the
    // id given to the chat factory and the one in chat() must be the same.
    QTRY_VERIFY_WITH_TIMEOUT(view->chatSheet() != nullptr, 10000);
    EXPECT_FALSE(conversation.isEmpty());
    ASSERT_TRUE(view->chat().has_value());
    EXPECT_EQ(view->chat()->id, conversation);
    EXPECT_GE(view->chatSheet()->minimumWidth(), 680);
    EXPECT_GE(view->chatSheet()->minimumHeight(), 600);
    // Posting a message under the captured id shows that the server knows this conversation and
    // lets Boris write in it, which the comparison of ids alone would not.
    const QJsonObject sent = call(boris, "POST", QStringLiteral("/community/conversations/") + conversation + "/messages",
                                  QJsonObject { { "text", "привет" } });
    EXPECT_TRUE(sent.value("ok").toBool());
    // reject() is what Escape does in a QDialog. The view has to drop its chat in answer, so that
    // chat() has a value only while a conversation is open.
    view->chatSheet()->reject();
    QTRY_VERIFY(!view->chat().has_value());

    // Removing ends the friendship for both.
    QTest::mouseClick(rowButton(*view, alice.id, "removeButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view->friends().empty(), 10000);
    EXPECT_EQ(call(alice, "GET", QStringLiteral("/community/friends")).value("friends").toArray().size(), 0);
}

TEST_F(PeopleAndFriendsTest, ARefusedAcceptShowsTheServersTextWhichALaterReloadKeeps)
{
    Member alice = member("alice", "Алиса");
    Member boris = member("boris", "Борис");
    call(alice, "POST", QStringLiteral("/community/friends"), QJsonObject { { "userID", boris.id } });
    auto hub = friendsTab(*boris.account);
    FriendRequestsView* view = friendsOf(*hub);
    QTRY_COMPARE_WITH_TIMEOUT(controls(*view), QStringList { "Принять" }, 10000);

    // Alice withdraws before Boris answers.
    server.call("DELETE", QStringLiteral("/community/friends"),
                QJsonDocument(QJsonObject { { "userID", boris.id } }).toJson(QJsonDocument::Compact), alice.token);
    QTest::mouseClick(rowButton(*view, alice.id, "acceptButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->error(), QStringLiteral("Приглашение не найдено"), 10000);
    auto* line = view->findChild<community::StatusLine*>();
    ASSERT_NE(line, nullptr);
    // isVisibleTo() asks whether the line is hidden within the view, whatever the state of the
    // window around it.
    EXPECT_TRUE(line->isVisibleTo(view));
    EXPECT_EQ(controls(*view), QStringList { "Принять" }) << "the row stays as it was";

    view->load();
    // The old row goes away only when the reload's answer is applied, so waiting for an empty list
    // makes sure the error is checked after the reload and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(view->friends().empty(), 10000);
    EXPECT_EQ(view->error(), QStringLiteral("Приглашение не найдено"));
}

namespace {

// Adds nothing to the base; it gives the tests that look at real window sizes a suite of their
// own.
class FriendsOnScreen : public CommunityScreenTest {};

} // namespace

// Another member invites the user while the friends tab is open: the hub's refresh button reads
// the friendships again, as selecting the tab does, and the invitation's row stands in view with
// the other member's name and "Принять".
TEST_F(FriendsOnScreen, RefreshShowsAnInvitationThatCameWhileTheTabWasOpen)
{
    Member me = member("me", "Я");
    Member other = member("other", "Гость студии");
    for (const WindowSize& window : hubSheetSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        HubSheet shown = hubInSheet(*me.account, window.size);
        ASSERT_NE(shown.hub, nullptr);
        shown.hub->setSection(CommunityView::friendsTab);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.hub->busy(), 20000);
        auto* friends = shown.hub->tabContent()->findChild<FriendRequestsView*>();
        ASSERT_NE(friends, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!friends->loading(), 20000);
        // Every window size uses the same two members, so a friendship left from the round before
        // would spoil the count of one below. The test stops here in that case.
        ASSERT_TRUE(friends->friends().empty());

        call(other, "POST", QStringLiteral("/community/friends"), QJsonObject { { "userID", me.id } });
        QTest::mouseClick(shown.hub->refreshButton(), Qt::LeftButton);
        // The view found before the refresh is asked again, so the test counts on the button
        // reloading that view in place and not building the tab anew.
        QTRY_VERIFY_WITH_TIMEOUT(friends->friends().size() == 1u, 10000);
        auto* card = friends->findChild<QWidget*>(QStringLiteral("friendCard"));
        ASSERT_NE(card, nullptr);
        shown.tabScroll->ensureWidgetVisible(card);
        // Lets pending layout and scroll events run before the card's position is measured.
        QCoreApplication::processEvents();
        const QRect seen = seenRect(*card, *shown.tabScroll->viewport());
        // The visible part is as large as the card itself only if no edge of the viewport cuts it
        // off.
        EXPECT_EQ(seen.size(), card->size());
        EXPECT_TRUE(paintsIn(*shown.tabScroll->viewport(), seen));
        // The text is taken from what the card paints and not from its labels' properties, so a
        // name shortened on screen would fail even though the label still holds it in full.
        const QString painted = paintedLines(*card).join(QStringLiteral(" | "));
        EXPECT_TRUE(painted.contains(QStringLiteral("Гость студии")) && painted.contains(QStringLiteral("Принять")))
            << painted.toStdString();
        EXPECT_FALSE(saveScreenshot(*shown.sheet, QStringLiteral("community-friends-invitation-") + window.name, window.size).isEmpty());
        // Declined, so the next size starts with no friendships again.
        call(me, "DELETE", QStringLiteral("/community/friends"), QJsonObject { { "userID", other.id } });
    }
}
