/*
 * Drives a GlobalChatView against the fixture's test server and checks both the requests that
 * arrive there and what the user sees. The chat is opened either alone, through shownChat with a
 * 200 ms poll, or inside a CommunityView hub whose tab factory builds it. Messages come in by two
 * paths: say posts straight to the server, while clickSend goes through the view. Polls, sends and
 * direct calls share one request log, so tests clear it just before the step they measure and
 * filter it by method. The view fills in asynchronously, so waitLoaded has to come before posts or
 * geometry are read.
 */
#include "community_support.h"

#include "support/Screenshot.h"
#include "support/SystemLocales.h"
#include "ui/design/EmptyState.h"
#include "ui/design/GrowingTextField.h"
#include "ui/features/Community/AttachmentComposer.h"
#include "ui/features/Community/ChatListView.h"
#include "ui/features/Community/CommunityHomeView.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityTabButton.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Community/GlobalChatView.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// Reads and sends share this path, so a check on one kind has to filter the log by method.
const QString forum = QStringLiteral("/community/feed");

// Adds the chat's own helpers to the community fixture, whose server, loader and file chooser they
// use.
class GeneralChatTest : public CommunityScreenTest {
protected:
    // The chat has no parent, so the returned pointer is its sole owner. A function that returns a
    // value cannot use ASSERT, so a window that fails to appear is recorded and the chat is still
    // handed back.
    std::unique_ptr<GlobalChatView> shownChat(CloudAccount& account, QSize size = QSize(760, 820))
    {
        auto chat = std::make_unique<GlobalChatView>(account, nullptr, GlobalChatView::Environment { loader.get() });
        // A short interval lets tests see several polls within a second or so; waits elsewhere,
        // such as 600 ms of silence, are measured against it.
        chat->setPollInterval(200ms);
        chat->resize(size);
        chat->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(chat.get()));
        return chat;
    }

    // Counts the loads that finish after this call, not since the chat was opened, because the spy
    // starts empty. With loads = 2 the second one must have started after the call, since polls do
    // not overlap. A timeout leaves just this helper, and the test goes on with the failure
    // recorded.
    static void waitLoaded(GlobalChatView& chat, int loads = 1)
    {
        QSignalSpy spy(&chat, &GlobalChatView::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= loads, 20000);
    }

    // Posts as the given member without going through a chat view, so an open chat learns of the
    // message at its next load. Attachments are passed as the ids that uploadMedia returned.
    void say(const Member& who, const QString& text, const QJsonArray& attachments = {})
    {
        call(who, "POST", forum, QJsonObject { { "kind", "forum" }, { "text", text }, { "attachments", attachments } });
    }

    // Keeps the order of posts(), which runs from oldest to newest, so back() is the latest
    // message.
    static QStringList texts(const GlobalChatView& chat)
    {
        QStringList out;
        for (const CommunityPost& post : chat.posts())
            out << post.text;
        return out;
    }

    // The requests on the forum's path with this method: the chat polls it with GETs all the while.
    std::vector<QJsonObject> forumRequests(QLatin1String method)
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& entry : seen(forum)) {
            if (entry.value("method").toString() == method)
                out.push_back(entry);
        }
        return out;
    }

    std::vector<QJsonObject> forumReads() { return forumRequests(QLatin1String("GET")); }

    // Sends what is in the field and waits for the outcome, whether accepted or refused; the
    // caller tells them apart through error(). The spy is attached after the click, so this counts
    // on actionFinished arriving from a later turn of the event loop.
    static void clickSend(GlobalChatView& chat)
    {
        ASSERT_TRUE(chat.sendButton()->isEnabled());
        QTest::mouseClick(chat.sendButton(), Qt::LeftButton);
        QSignalSpy done(&chat, &GlobalChatView::actionFinished);
        QTRY_VERIFY_WITH_TIMEOUT(done.size() == 1, 20000);
    }
};

} // namespace

// Measures the polling rhythm by the times at which the server received the reads.
TEST_F(GeneralChatTest, ASlowPollDelaysTheNextAndLeavingTheTabStopsPolling)
{
    Member me = member("me", "Я");
    CommunityView::Environment environment;
    // Building the chat here gives it the fixture's loader and the 200 ms interval that the gaps
    // below are checked against.
    environment.tabs.insert(CommunityView::chatTab, [this](CommunityView& hub) -> QWidget* {
        auto* chat = new GlobalChatView(hub.account(), nullptr, GlobalChatView::Environment { loader.get() });
        chat->setPollInterval(200ms);
        return chat;
    });
    CommunityView hub(*me.account, nullptr, environment);
    hub.resize(1000, 800);
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
    // The second read of the chat answers after 700 ms.
    server.script(QStringLiteral("GET"), forum, 200, R"({"posts":[]})", 0, 1);
    server.script(QStringLiteral("GET"), forum, 200, R"({"posts":[]})", 700, 1);
    // Both replies have to be scripted before this line, because opening the tab starts the first
    // read.
    hub.setSection(CommunityView::chatTab);
    // Four reads give three gaps: after the quick first reply, across the slow second one, and
    // after it.
    QTRY_VERIFY_WITH_TIMEOUT(forumReads().size() >= 4, 20000);

    const auto reads = forumReads();
    std::vector<double> gaps;
    for (std::size_t i = 1; i < reads.size(); ++i)
        gaps.push_back(reads[i].value("receivedMs").toDouble() - reads[i - 1].value("receivedMs").toDouble());
    // The bound is 190 rather than 200 to leave 10 ms for timer and clock rounding.
    EXPECT_GE(gaps[0], 190) << "the interval runs from the end of the first load";
    // The second read is held for 700 ms and the interval starts after its reply, so the third
    // comes at 900 ms or later. A timer that ran on regardless would give about 200.
    EXPECT_GE(gaps[1], 700 + 190) << "the slow reply delays the next poll: never two at once";
    EXPECT_GE(gaps[2], 190);

    hub.setSection(CommunityView::directTab);
    // A read sent just before the switch may still be on its way. It gets 100 ms to reach the log,
    // which is then cleared, so that it does not count as a poll made after leaving.
    QTest::qWait(100);
    server.clearRequests();
    // Three intervals long, so a timer left running would show up.
    QTest::qWait(600);
    EXPECT_TRUE(forumReads().empty()) << "no request after the tab was left";
}

// Follows one message from an empty chat to the sent bubble, then a refused one. The button's rule
// is text that is not blank, or at least one file.
TEST_F(GeneralChatTest, TheSendButtonNeedsTextOrAFileAndSendsTheTextAsTyped)
{
    Member me = member("me", "Я");
    auto chat = shownChat(*me.account);
    waitLoaded(*chat);
    EXPECT_TRUE(chat->emptyState()->isVisible());
    EXPECT_EQ(chat->emptyState()->title(), QStringLiteral("Скажи привет"));

    chat->textField()->setPlainText(QStringLiteral("  \n  "));
    EXPECT_FALSE(chat->sendButton()->isEnabled()) << "blank text, no file";

    // The chooser's answer is set before the click, because the click is what asks for it.
    chooser.answer({ writeFile(QStringLiteral("beat.txt"), "bars") });
    QTest::mouseClick(chat->composer()->pickButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(chat->composer()->attachments().size() == 1u, 20000);
    // Taken now because a successful send empties the composer.
    const QString fileID = chat->composer()->attachments().front().id;
    EXPECT_TRUE(chat->sendButton()->isEnabled()) << "one file is enough";

    server.clearRequests();
    clickSend(*chat);
    const auto posted = forumRequests(QLatin1String("POST"));
    ASSERT_EQ(posted.size(), 1u);
    // The log keeps the body as a string, so it is parsed again to compare fields and not their
    // spelling in JSON.
    const QJsonObject body = QJsonDocument::fromJson(posted.front().value("body").toString().toUtf8()).object();
    EXPECT_EQ(body.value("kind").toString(), QStringLiteral("forum"));
    // Blank text blocks the button when there is no file, yet it is not trimmed from a message
    // that has one.
    EXPECT_EQ(body.value("text").toString(), QStringLiteral("  \n  ")) << "sent as typed";
    EXPECT_EQ(body.value("attachments").toArray(), (QJsonArray { fileID }));
    EXPECT_TRUE(chat->textField()->text().isEmpty());
    EXPECT_TRUE(chat->composer()->attachments().empty());
    ASSERT_EQ(chat->posts().size(), 1u);
    EXPECT_EQ(chat->posts().front().attachments.size(), 1u);
    EXPECT_FALSE(chat->emptyState()->isVisible());
    // Field and composer are both empty again, so the button goes back to disabled.
    EXPECT_FALSE(chat->sendButton()->isEnabled());

    // A refusal keeps what was typed.
    server.script(QStringLiteral("POST"), forum, 400, R"({"error":"Напишите сообщение или прикрепите файл"})");
    chat->textField()->setPlainText(QStringLiteral(" привет "));
    clickSend(*chat);
    EXPECT_EQ(chat->error(), QStringLiteral("Напишите сообщение или прикрепите файл"));
    EXPECT_EQ(chat->textField()->text(), QStringLiteral(" привет "));
    // The button depends on the text that was kept, so the user can try again without retyping.
    EXPECT_TRUE(chat->sendButton()->isEnabled());
}

// The server's own refusal of an overlong message reaches the status line word for word.
TEST_F(GeneralChatTest, AnOverlongMessageShowsTheServersRefusal)
{
    Member me = member("me", "Я");
    auto chat = shownChat(*me.account);
    waitLoaded(*chat);
    // One character over the limit of 4000 that the refusal names.
    const QString overlong(4001, u'я');
    chat->textField()->setPlainText(overlong);
    // The button stays enabled at this length, as clickSend asserts, so the limit is enforced by
    // the reply and not by the view.
    clickSend(*chat);
    EXPECT_EQ(chat->error(), QStringLiteral("Текст публикации — не больше 4000 символов"));
    EXPECT_EQ(chat->statusLine()->message(), chat->error());
    EXPECT_TRUE(chat->statusLine()->isVisible());
    EXPECT_EQ(chat->textField()->text(), overlong) << "kept for shortening";
    EXPECT_TRUE(chat->posts().empty());
}

// Covers the race in which a read leaves before a send and comes back after it, carrying a list
// without the new message.
TEST_F(GeneralChatTest, APollStartedBeforeASendNeverHidesTheSentMessage)
{
    Member me = member("me", "Я");
    say(me, QStringLiteral("раньше"));
    auto chat = shownChat(*me.account);
    waitLoaded(*chat);
    // The next poll is asked now and answered late, with the list as it was before the send.
    server.clearRequests();
    // Takes the server's real reply while it holds just the first message, to be replayed later as
    // the outdated answer.
    const QByteArray before = server.call("GET", forum + QStringLiteral("?kind=forum"), {}, me.token).body;
    // The direct read above is a GET on the same path; left in the log, it could pass for the poll
    // awaited below.
    server.clearRequests();
    server.script(QStringLiteral("GET"), forum, 200, before, 900, 1);
    // The send must not start until the poll has reached the server, otherwise the two would not
    // overlap and the test would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(forumReads().size() == 1, 5000);

    chat->textField()->setPlainText(QStringLiteral("только что"));
    clickSend(*chat);
    EXPECT_EQ(texts(*chat), (QStringList { "раньше", "только что" }));
    // Longer than the 900 ms the old reply is held back, so it has arrived by the time the list is
    // checked again.
    QTest::qWait(1100);
    EXPECT_EQ(texts(*chat), (QStringList { "раньше", "только что" })) << "the late poll was dropped";
}

// Checks the scroll rule in three steps: an unchanged list, a list that lost an older message, and
// a list with a new last message. The model's signals show whether rows were changed singly or the
// whole model was reset.
TEST_F(GeneralChatTest, TheListStaysPutForTheSameNewestAndShowsTheBottomForANewOne)
{
    Member me = member("me", "Я");
    Member other = member("other", "Сосед");
    // Thirty long messages overflow the 700 pixel window, so top and bottom are different scroll
    // positions.
    for (int i = 0; i < 30; ++i)
        say(other, QStringLiteral("сообщение %1 с текстом, который занимает место в ленте").arg(i));
    auto chat = shownChat(*me.account, QSize(700, 700));
    waitLoaded(*chat);
    ChatListView* list = chat->list();
    QTRY_VERIFY(list->showsBottom());
    EXPECT_EQ(texts(*chat).back(), QStringLiteral("сообщение 29 с текстом, который занимает место в ленте"))
        << "newest at the bottom";

    // Away from the bottom, where the list opens, so that an unwanted jump would be noticed.
    list->verticalScrollBar()->setValue(0);
    QSignalSpy resets(&list->chatModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list->chatModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list->chatModel(), &QAbstractItemModel::rowsRemoved);
    // The first load to finish may have begun before the scroll and the spies; the second began
    // after them.
    waitLoaded(*chat, 2);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(resets.size() + inserted.size() + removed.size(), 0) << "the same list changes nothing";

    // An older message goes: the list changes, the place stays.
    const QString older = chat->posts()[3].id;
    call(other, "DELETE", QStringLiteral("/community/posts/") + older);
    QTRY_VERIFY_WITH_TIMEOUT(chat->posts().size() == 29u, 5000);
    // One row is removed in place. A reset would also give the right texts but would lose the
    // place, which is why both signals are counted.
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);

    say(other, QStringLiteral("новенькое"));
    QTRY_COMPARE_WITH_TIMEOUT(texts(*chat).back(), QStringLiteral("новенькое"), 5000);
    // The list was at the very top until now, so reaching the bottom is the new message's doing.
    EXPECT_TRUE(list->showsBottom());
    EXPECT_EQ(resets.size(), 0);
}

// Opens the same message as four viewers and compares their menus, then runs the report and delete
// actions to the end.
TEST_F(GeneralChatTest, MenusFollowTheRolesAndAReportIsConfirmedAfterTheReload)
{
    Member author = member("author", "Автор");
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    Member admin = member("admin", "Админ", QStringLiteral("admin"));
    // The role's spelling counts: "Admin" with a capital letter gives no right to delete, unlike
    // "admin".
    Member capital = member("capital", "Почти админ", QStringLiteral("Admin"));
    say(author, QStringLiteral("моё"));
    struct Case {
        const Member* viewer;
        QStringList actions;
    };
    const std::vector<Case> cases = {
        { &author, { "Удалить", "Пожаловаться" } },
        { &owner, { "Удалить", "Пожаловаться" } },
        { &admin, { "Удалить", "Пожаловаться" } },
        { &capital, { "Пожаловаться" } },
    };
    for (const Case& c : cases) {
        auto chat = shownChat(*c.viewer->account);
        waitLoaded(*chat);
        // The menu has the chat as parent and a unique_ptr as owner. That works because it is
        // declared after the chat and so destroyed first, which takes it off the parent's list of
        // children.
        std::unique_ptr<QMenu> menu(chat->menuFor(0, chat.get()));
        QStringList actions;
        for (QAction* action : menu->actions())
            actions << action->text();
        EXPECT_EQ(actions, c.actions) << c.viewer->email.toStdString();
    }

    auto chat = shownChat(*capital.account);
    waitLoaded(*chat);
    // Clears the line, so that the message found below comes from the report.
    chat->statusLine()->setMessage(QString());
    server.clearRequests();
    std::unique_ptr<QMenu> menu(chat->menuFor(0, chat.get()));
    // Reporting is the last entry in both forms of the menu.
    menu->actions().back()->trigger();
    QSignalSpy done(chat.get(), &GlobalChatView::actionFinished);
    QTRY_VERIFY_WITH_TIMEOUT(done.size() == 1, 10000);
    const auto reports = seen(QStringLiteral("/community/report"));
    ASSERT_EQ(reports.size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(reports[0].value("body").toString().toUtf8()).object();
    EXPECT_EQ(body.value("reason").toString(), QStringLiteral("Проверить сообщение в общем чате"));
    // The confirmation of a successful report travels through error() too, so text there does not
    // by itself mean a failure.
    EXPECT_EQ(chat->error(), QStringLiteral("Жалоба отправлена"));
    EXPECT_TRUE(chat->statusLine()->isVisible());

    // The author removes the message; the reload takes it away.
    auto own = shownChat(*author.account);
    waitLoaded(*own);
    std::unique_ptr<QMenu> ownMenu(own->menuFor(0, own.get()));
    // For the author, deletion is the first entry.
    ownMenu->actions().front()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(own->posts().empty(), 10000);
    EXPECT_TRUE(own->emptyState()->isVisible());
}

// Checks the bubbles by the rectangles the list reports, which are in viewport coordinates and so
// can be clicked directly.
TEST_F(GeneralChatTest, BubblesShowWhoWroteAndTheirTextAndFilesCanBeTaken)
{
    Member me = member("me", "Я");
    Member other = member("other", "Сосед");
    const CommunityAttachment file
        = awaitTask(other.account->uploadMedia("ноты", QStringLiteral("ноты.txt"), QStringLiteral("attachment")));
    // The tags are there to show that message text is not read as markup: they must come back as
    // typed.
    say(other, QStringLiteral("<b>не жирный</b> текст"), QJsonArray { file.id });
    say(me, QStringLiteral("мой ответ"));
    auto chat = shownChat(*me.account);
    waitLoaded(*chat);
    ChatListView* list = chat->list();
    ASSERT_EQ(list->chatModel().rowCount(), 2);
    const auto theirs = list->geometry(0);
    const auto mine = list->geometry(1);
    EXPECT_FALSE(theirs.avatar.isNull()) << "the others' messages carry their avatar";
    EXPECT_TRUE(mine.avatar.isNull());
    // The thirds of the width leave room for margins while still telling left bubbles from right
    // ones.
    EXPECT_LT(theirs.bubble.left(), list->viewport()->width() / 3);
    EXPECT_GT(mine.bubble.right(), list->viewport()->width() * 2 / 3);
    ASSERT_EQ(theirs.attachments.size(), 1u);

    // A click on the text opens it for selection, as plain text.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, theirs.text.center());
    QPlainTextEdit* editor = nullptr;
    // The assignment sits inside the condition, so the search is repeated until the editor exists
    // and the pointer is set when it succeeds.
    QTRY_VERIFY((editor = list->findChild<QPlainTextEdit*>(QStringLiteral("bubbleText"))) != nullptr);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("<b>не жирный</b> текст"));

    // A click on the file saves it where the user chose.
    const QString target = home.scratch() + QStringLiteral("/сохранено.txt");
    chooser.answer({ target });
    // Attached before the click, so a save that finishes quickly is still counted.
    QSignalSpy saved(list, &ChatListView::saveFinished);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->geometry(0).attachments[0].center());
    QTRY_VERIFY_WITH_TIMEOUT(saved.size() == 1, 10000);
    EXPECT_EQ(chooser.asked().back().request.suggestedName, QStringLiteral("ноты.txt"));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("ноты"));
    EXPECT_EQ(chat->error(), QString());
}

// Forty messages with a picture are far more than the window holds, so the ids asked for tell
// which rows were treated as visible.
TEST_F(GeneralChatTest, PreviewsAreFetchedOnlyForRowsThatComeIntoView)
{
    Member me = member("me", "Я");
    const QByteArray png = pictureBytes(solid(QSize(40, 30), Qt::red));
    std::vector<QString> pictureIDs;
    for (int i = 0; i < 40; ++i) {
        const CommunityAttachment picture
            = awaitTask(me.account->uploadMedia(png, QStringLiteral("p%1.png").arg(i), QStringLiteral("attachment")));
        pictureIDs.push_back(picture.id);
        say(me, QStringLiteral("картинка %1").arg(i), QJsonArray { picture.id });
    }
    auto chat = shownChat(*me.account, QSize(700, 700));
    waitLoaded(*chat);
    ChatListView* list = chat->list();
    // The emptiness check comes first because back() on an empty list is not allowed. Waiting for
    // the last requested preview to arrive gives the list time to settle before it is judged.
    QTRY_VERIFY_WITH_TIMEOUT(!list->previewRequests().isEmpty() && list->preview(list->previewRequests().back()), 10000);
    const QStringList asked = list->previewRequests();
    // Half of the forty rows, a loose bound that does not depend on the exact row height.
    EXPECT_LT(asked.size(), 20) << "only the rows in view";
    EXPECT_TRUE(asked.contains(pictureIDs.back())) << "the newest row is in view";
    EXPECT_FALSE(asked.contains(pictureIDs.front()));

    // The oldest picture was not asked for at the bottom, so its request below results from this
    // scroll.
    list->verticalScrollBar()->setValue(0);
    QTRY_VERIFY_WITH_TIMEOUT(list->previewRequests().contains(pictureIDs.front()), 10000);
}

TEST_F(GeneralChatTest, Screenshot)
{
    Member me = member("me", "Я");
    Member other = member("other", "Лера Бит");
    say(other, QStringLiteral("Всем привет! Кто пишет драм-н-бейс? Ищу соавтора на трек."));
    say(me, QStringLiteral("Привет! Я как раз собираю пак — давай созвонимся."));
    const CommunityAttachment file
        = awaitTask(other.account->uploadMedia(pictureBytes(solid(QSize(320, 180), QColor(90, 120, 220))),
                                               QStringLiteral("обложка.png"), QStringLiteral("attachment")));
    say(other, QStringLiteral("Вот обложка будущего релиза"), QJsonArray { file.id });
    auto chat = shownChat(*me.account, QSize(900, 820));
    waitLoaded(*chat);
    // The picture arrives after the message, and a screenshot taken sooner would lack it.
    QTRY_VERIFY_WITH_TIMEOUT(chat->list()->preview(file.id).has_value(), 10000);
    EXPECT_FALSE(saveScreenshot(*chat, QStringLiteral("community-general-chat"), QSize(900, 820)).isEmpty());
}

TEST_F(GeneralChatTest, TheMessageFieldStaysInViewWithFilesAndAnErrorAtTheSheetsSize)
{
    // A true result ends this run of the test before any member or window is made.
    if (runInEachSystemLocale())
        return;
    Member me = member("me", "Я");
    Member other = member("other", "Лера Бит");
    for (int i = 0; i < 8; ++i)
        say(i % 2 ? me : other, QStringLiteral("Сообщение %1: кто на связи сегодня вечером?").arg(i + 1));
    CommunityView::Environment environment;
    environment.tabs.insert(CommunityView::chatTab, [this](CommunityView& hub) -> QWidget* {
        return new GlobalChatView(hub.account(), nullptr, GlobalChatView::Environment { loader.get() });
    });
    CommunityView hub(*me.account, nullptr, environment);
    // The smallest size of the sheet is the tightest case for the field and the button.
    hub.resize(CommunityHomeView::sheetMinimumWidth, CommunityHomeView::sheetMinimumHeight);
    hub.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hub));
    hub.setSection(CommunityView::chatTab);
    // The tab's content is what the factory returned; the cast gives null if another widget stands
    // there.
    auto* chat = qobject_cast<GlobalChatView*>(hub.tabContent());
    ASSERT_NE(chat, nullptr);
    waitLoaded(*chat);

    auto* area = hub.findChild<QScrollArea*>(QStringLiteral("tabScroll"));
    ASSERT_NE(area, nullptr);
    // Pending layout work is done first, so the position is current. The whole widget must lie
    // inside the viewport: one cut off by a single pixel fails.
    const auto inView = [&](QWidget* widget) {
        QCoreApplication::processEvents();
        const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        return area->viewport()->rect().contains(shown);
    };
    // Repeats the same three checks at each stage; the trace puts the stage's name into a failure.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(inView(chat->textField())) << "the message field";
        EXPECT_TRUE(inView(chat->sendButton())) << "its send button";
        EXPECT_GE(chat->list()->height(), 100) << "the list keeps room for a few messages";
    };
    check("at first");

    // Two files waiting to be sent, then a refused pick (five files at once) on the status line.
    chooser.answer({ writeFile(QStringLiteral("куплет.txt"), "bars"), writeFile(QStringLiteral("припев.txt"), "hook") });
    QTest::mouseClick(chat->composer()->pickButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(chat->composer()->attachments().size() == 2u, 20000);
    check("with two files");
    QStringList five;
    for (int i = 0; i < 5; ++i)
        five << writeFile(QStringLiteral("файл%1.txt").arg(i), "x");
    chooser.answer(five);
    QTest::mouseClick(chat->composer()->pickButton(), Qt::LeftButton);
    // The refused pick shows itself by the error text, which takes height from the same column as
    // the list and the field.
    QTRY_VERIFY_WITH_TIMEOUT(!chat->error().isEmpty(), 20000);
    check("with two files and an error line");
    EXPECT_FALSE(saveScreenshot(hub, QStringLiteral("community-general-chat-in-hub"),
                                QSize(CommunityHomeView::sheetMinimumWidth, CommunityHomeView::sheetMinimumHeight))
                     .isEmpty());
}
