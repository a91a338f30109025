/*
 * Drives the moderation screen and the Telegram connection panel as a user would, with mouse
 * clicks on shown widgets and a test server behind them. The tests create members, open a view on
 * one member's account, and poll until the texts or the busy state settle. Where a flow crosses
 * client and server, the server's own state is used; scripted replies stand in when a test needs a
 * failure or data with chosen fields. The server also records requests, so clearing that record
 * before a step lets a test prove what the step sent and what it did not send.
 */
#include "community_support.h"

#include "support/KeyTyping.h"
#include "support/Screenshot.h"

#include "ui/features/Community/CommunityAdminView.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/TelegramConnectionView.h"
#include "ui/features/Community/VerifiedSalesView.h"

#include <QLabel>
#include <QPushButton>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

class ModerationTest : public CommunityScreenTest {
protected:
    // The caller owns the returned view. Tests hold it in a local declared after the member, so it
    // is destroyed before the account it was built on. The explicit minimum size replaces the one
    // the layout would impose, so the window can take the requested size.
    std::unique_ptr<CommunityAdminView> moderation(CloudAccount& account)
    {
        auto view = std::make_unique<CommunityAdminView>(account);
        view->resize(900, 900);
        view->setMinimumSize(1, 1);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // On a timeout the macro returns from this helper only, so the calling test carries on with
    // its next line.
    static void waitIdle(CommunityAdminView& view) { QTRY_VERIFY_WITH_TIMEOUT(!view.busy(), 20000); }

    // Reads what is drawn rather than what the view holds in its report list; the two differ once
    // a report is hidden. Each card must contain a reportText label, because the result of the
    // lookup is used without a check.
    static QStringList cardTexts(CommunityAdminView& view)
    {
        QStringList out;
        for (QWidget* card : view.findChildren<QWidget*>(QStringLiteral("reportCard")))
            out << card->findChild<QLabel*>(QStringLiteral("reportText"))->text();
        return out;
    }

    // Looks the buttons up on each call, so a test sees the current cards and not pointers kept
    // from before a reload.
    static QList<QPushButton*> hideButtons(CommunityAdminView& view)
    {
        return view.findChildren<QPushButton*>(QStringLiteral("hidePost"));
    }

    // The id comes from reading the feed back and matching the exact text, so texts must be unique
    // within a test: with duplicates the first match in feed order wins. If the post is not
    // listed, the result is an empty string.
    QString forumPost(const Member& who, const QString& text)
    {
        call(who, "POST", QStringLiteral("/community/feed"), QJsonObject { { "kind", "forum" }, { "text", text } });
        const QJsonObject feed = call(who, "GET", QStringLiteral("/community/feed?kind=forum"));
        for (const QJsonValue post : feed.value("posts").toArray())
            if (post.toObject().value("text").toString() == text)
                return post.toObject().value("id").toString();
        return {};
    }

    // Numbers the reports in order, so two entries become r1 and r2, while all of them point at
    // the same post id "p". The hidden value is passed as an int, not a bool, so that a reply can
    // also carry values other than 0 and 1.
    static QByteArray reportsReply(const std::vector<std::pair<QString, int>>& reports)
    {
        QJsonArray out;
        int n = 0;
        for (const auto& [text, hidden] : reports)
            out.append(QJsonObject { { "id", QStringLiteral("r%1").arg(++n) }, { "postID", "p" }, { "reason", "спам" },
                                     { "text", text }, { "name", "Автор" }, { "hidden", hidden } });
        return QJsonDocument(QJsonObject { { "reports", out } }).toJson(QJsonDocument::Compact);
    }
};

class TelegramTest : public CommunityScreenTest {
protected:
    std::unique_ptr<TelegramConnectionView> panel(CloudAccount& account)
    {
        // The callback records the link instead of launching it. It captures the fixture, so the
        // view must not outlive the fixture.
        auto view = std::make_unique<TelegramConnectionView>(account, [this](const QUrl& url) { opened.push_back(url); });
        view->resize(700, 300);
        view->setMinimumSize(1, 1);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Links the panel asked to open, oldest first. It accumulates across clicks, so a test that
    // counts a second click has to clear it first.
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(ModerationTest, HidingAPostRemovesEveryReportOfItAfterTheReload)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    Member author = member("author", "Автор");
    Member reader = member("reader", "Читатель");
    const QString spam = forumPost(author, QStringLiteral("купи подписчиков"));
    const QString rude = forumPost(author, QStringLiteral("грубость"));
    // The same reader reports the spam post twice and the rude one once. Repeated reports are not
    // merged, which gives the three cards awaited below.
    for (const QString& post : { spam, spam, rude })
        call(reader, "POST", QStringLiteral("/community/report"), QJsonObject { { "postID", post }, { "reason", "Спам" } });

    auto view = moderation(*owner.account);
    QTRY_COMPARE_WITH_TIMEOUT(cardTexts(*view).size(), 3, 10000);
    // Hide buttons are disabled during a load, and a click on a disabled button does nothing, so
    // the view must be idle before the click.
    waitIdle(*view);
    EXPECT_TRUE(view->salesView() != nullptr && view->salesView()->isVisibleTo(view.get()));
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("community-moderation"), QSize(900, 1000)).isEmpty());

    // Two cards carry this text and the loop keeps the last one. Either would do, since both
    // report the same post.
    QPushButton* hideSpam = nullptr;
    for (QWidget* card : view->findChildren<QWidget*>(QStringLiteral("reportCard")))
        if (card->findChild<QLabel*>(QStringLiteral("reportText"))->text() == QStringLiteral("купи подписчиков"))
            hideSpam = card->findChild<QPushButton*>(QStringLiteral("hidePost"));
    ASSERT_NE(hideSpam, nullptr);
    EXPECT_EQ(hideSpam->text(), QStringLiteral("Скрыть публикацию"));
    QTest::mouseClick(hideSpam, Qt::LeftButton);
    // One click takes both spam cards away, leaving one of three, because hiding applies to the
    // post and not to the single report.
    QTRY_COMPARE_WITH_TIMEOUT(cardTexts(*view), QStringList { "грубость" }, 10000);
    EXPECT_EQ(view->reports().size(), 3u) << "the hidden reports stay in the list, only undrawn";
    EXPECT_TRUE(view->message().isEmpty());
}

TEST_F(ModerationTest, ALoadDisablesTheHideButtonsButNotTheRefresh)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    // Scripted before the view is created, so that its first load already receives this reply.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/reports"), 200, reportsReply({ { "a", 0 }, { "b", 0 } }));
    auto view = moderation(*owner.account);
    waitIdle(*view);
    ASSERT_EQ(hideButtons(*view).size(), 2);

    server.script(QStringLiteral("GET"), QStringLiteral("/community/reports"), 200, reportsReply({ { "a", 0 } }), 600);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    // Read directly, without polling: the checks down to the refresh button hold only while the
    // second load is still waiting for its reply.
    ASSERT_TRUE(view->busy());
    // The two cards of the first load are still on screen here, now with disabled buttons.
    for (QPushButton* hide : hideButtons(*view))
        EXPECT_FALSE(hide->isEnabled());
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    waitIdle(*view);
    // One button instead of two shows that the second reply has replaced the first.
    ASSERT_EQ(hideButtons(*view).size(), 1);
    EXPECT_TRUE(hideButtons(*view).first()->isEnabled());
}

TEST_F(ModerationTest, FailuresStayInTheStatusLineAndKeepWhatWasShown)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    // The value 2 separates "draw only 0" from "skip only 1": under the second rule the third
    // report would be drawn as well.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/reports"), 200,
                  reportsReply({ { "видна", 0 }, { "скрыта", 1 }, { "странная", 2 } }));
    auto view = moderation(*owner.account);
    waitIdle(*view);
    EXPECT_EQ(cardTexts(*view), QStringList { "видна" }) << "only hidden 0 is drawn";

    // A refused hide shows the server's words and reloads nothing.
    server.clearRequests();
    // The hide request is not scripted. Post "p" exists only in the scripted reply, so the server
    // itself refuses it as not found.
    QTest::mouseClick(hideButtons(*view).first(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->message(), QStringLiteral("Публикация не найдена"), 10000);
    // A request that should not happen cannot be polled for, so a fixed pause gives a stray reload
    // time to reach the server.
    QTest::qWait(100);
    EXPECT_TRUE(seen(QStringLiteral("/community/reports")).empty());
    EXPECT_TRUE(view->statusLine()->isVisibleTo(view.get()));

    // A failed load keeps the cards; a later good one refreshes them and the text stays.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/reports"), 500, QByteArray());
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->message(), QStringLiteral("Сервер недоступен (500)"), 10000);
    waitIdle(*view);
    EXPECT_EQ(cardTexts(*view), QStringList { "видна" });
    // The only report in this reply is hidden, so the cards must vanish. That proves the reload
    // was applied even though the old error text is still shown.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/reports"), 200, reportsReply({ { "скрыта", 1 } }));
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    waitIdle(*view);
    QTRY_VERIFY(cardTexts(*view).isEmpty());
    EXPECT_EQ(view->message(), QStringLiteral("Сервер недоступен (500)"));
}

// The view can be built for any role; the refusal comes from the server's unscripted answer and
// appears as the view's message.
TEST_F(ModerationTest, AnOrdinaryMemberIsRefusedByTheServer)
{
    Member member1 = member("user", "Участник");
    auto view = moderation(*member1.account);
    QTRY_COMPARE_WITH_TIMEOUT(view->message(), QStringLiteral("Доступно только владельцу и администраторам"), 10000);
    EXPECT_TRUE(cardTexts(*view).isEmpty());
}

TEST_F(TelegramTest, OnlyAnHttpsLinkOnTheShortLinkHostOpens)
{
    // Both scheme and host must match exactly. A prefix test on the host would accept
    // t.me.example.com, a search for the text would accept example.com/t.me, and the link with
    // three slashes has no host at all.
    const std::pair<const char*, bool> links[] = {
        { "https://t.me/zadudozere_bot?start=abc", true },
        { "http://t.me/zadudozere_bot?start=abc", false },
        { "tg://t.me/zadudozere_bot", false },
        { "tg:resolve?domain=zadudozere_bot", false },
        { "https://telegram.me/zadudozere_bot", false },
        { "https://t.me.example.com/zadudozere_bot", false },
        { "https://example.com/t.me", false },
        { "https:///zadudozere_bot", false },
        { "/zadudozere_bot", false },
        { "", false },
        { "не ссылка", false },
    };
    for (const auto& [link, opens] : links)
        EXPECT_EQ(TelegramConnectionView::startLink(QString::fromUtf8(link)).has_value(), opens) << link;

    // A link of another host is neither opened nor reported.
    Member me = member("me", "Я");
    auto view = panel(*me.account);
    // The panel sends one check by itself when opened; waiting for it keeps that request ahead of
    // the click below.
    QTRY_VERIFY(seen(QStringLiteral("/notifications/telegram")).size() == 1u);
    server.script(QStringLiteral("POST"), QStringLiteral("/notifications/telegram"), 200,
                  R"({"url":"http://t.me/zadudozere_bot?start=1"})");
    QTest::mouseClick(view->linkButton(), Qt::LeftButton);
    QTRY_VERIFY(!view->busy());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(view->error().isEmpty()) << view->error().toStdString();
    EXPECT_FALSE(view->errorLabel()->isVisibleTo(view.get()));
}

TEST_F(TelegramTest, LinkCheckAndUnlinkWithTheBot)
{
    Member me = member("me", "Я");
    auto view = panel(*me.account);
    EXPECT_EQ(view->stateLabel()->text(),
              QStringLiteral("Подключи Telegram, чтобы получать уведомления, когда приложение закрыто."));
    EXPECT_EQ(view->linkButton()->text(), QStringLiteral("Подключить Telegram"));
    QTRY_COMPARE(seen(QStringLiteral("/notifications/telegram")).size(), 1u);

    // While linking runs, only the link button is disabled.
    server.script(QStringLiteral("POST"), QStringLiteral("/notifications/telegram"), 200,
                  R"({"url":"https://t.me/zadudozere_bot?start=slow"})", 400);
    // The button states are read right after the click, while the reply is still outstanding.
    QTest::mouseClick(view->linkButton(), Qt::LeftButton);
    EXPECT_FALSE(view->linkButton()->isEnabled());
    EXPECT_TRUE(view->checkButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!view->busy(), 10000);
    ASSERT_EQ(opened.size(), 1u) << view->error().toStdString();
    // The scripted link carries a made-up code. The next click is answered by the server itself,
    // whose code the bot step below can use.
    opened.clear();

    QTest::mouseClick(view->linkButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!view->busy(), 10000);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("t.me"));
    EXPECT_EQ(view->linkButton()->text(), QStringLiteral("Подключить Telegram")) << "linking alone changes nothing";

    // The user presses Start in the bot; the check finds the link.
    const QString code = QUrlQuery(opened[0]).queryItemValue(QStringLiteral("start"));
    // This changes the state on the server only, so the panel learns of the link when the check
    // button asks.
    server.call("POST", QStringLiteral("/__test/telegram/start"),
                QJsonDocument(QJsonObject { { "code", code } }).toJson(QJsonDocument::Compact));
    QTest::mouseClick(view->checkButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->stateLabel()->text(), QStringLiteral("Telegram подключён"), 10000);
    EXPECT_EQ(view->linkButton()->text(), QStringLiteral("Отключить"));
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("telegram-panel"), QSize(700, 300)).isEmpty());

    // A failed unlink keeps the linked state under the error.
    server.script(QStringLiteral("DELETE"), QStringLiteral("/notifications/telegram"), 500, QByteArray());
    // The link button now reads as unlink, so the same click sends DELETE. The scripted 500 serves
    // one request, and the second click below reaches the real handler.
    QTest::mouseClick(view->linkButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->error(), QStringLiteral("Сервер недоступен (500)"), 10000);
    EXPECT_TRUE(view->connected());
    EXPECT_TRUE(view->errorLabel()->isVisibleTo(view.get()));

    server.clearRequests();
    QTest::mouseClick(view->linkButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->linkButton()->text(), QStringLiteral("Подключить Telegram"), 10000);
    QTest::qWait(100);
    const auto asked = seen(QStringLiteral("/notifications/telegram"));
    // The record was cleared before the click, so a single entry, the DELETE, rules out a
    // follow-up GET.
    ASSERT_EQ(asked.size(), 1u) << "no check after the unlink";
    EXPECT_EQ(asked[0].value("method").toString(), QStringLiteral("DELETE"));
    // Asks the server directly, since the panel's text alone would not prove that the link is gone
    // there.
    EXPECT_EQ(call(me, "GET", QStringLiteral("/notifications/telegram")).value("connected").toBool(), false);
}
