/*
 * Exercises the news tab of the community screen: who may publish and remove, how a post is sent,
 * which links get a row, and how reports go out. A test opens the hub on a member's account,
 * switches it to the news section and waits until it is idle. The tab then supplies the widgets
 * and menus, while the hub holds the posts, the busy state and the error text. Posts come from the
 * test server, or from a scripted feed reply when a test needs particular authors or links.
 */
#include "community_support.h"

#include "support/Screenshot.h"
#include "ui/design/EmptyState.h"
#include "ui/design/GrowingTextField.h"
#include "ui/features/Community/AttachmentList.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Community/NewsFeedTab.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// Publishing and loading share this path, so the recorded requests for it mix POST and GET, and
// their order matters to the tests.
const QString feedPath = QStringLiteral("/community/feed");

class NewsFeedTest : public CommunityScreenTest {
protected:
    // Returns only after the news section has been selected and the hub has gone idle, so callers
    // can read posts and cards at once. A scripted feed reply must therefore be set before this
    // call.
    std::unique_ptr<CommunityView> newsHub(CloudAccount& account)
    {
        auto hub = std::make_unique<CommunityView>(account);
        hub->resize(1000, 900);
        hub->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hub.get()));
        hub->setSection(CommunityView::newsTab);
        waitIdle(*hub);
        return hub;
    }

    static void waitIdle(CommunityView& hub) { QTRY_VERIFY_WITH_TIMEOUT(!hub.busy(), 20000); }

    // Gives null when the current section's content is of another type. Callers ask again after a
    // reload instead of relying on an earlier pointer.
    static NewsFeedTab* tab(CommunityView& hub) { return qobject_cast<NewsFeedTab*>(hub.tabContent()); }

    // Keeps the menu's order, which other tests depend on: removal comes first when it is offered,
    // and reporting comes last.
    static QStringList menuOf(NewsFeedTab& news, const QString& id)
    {
        QStringList out;
        for (QAction* action : news.menuFor(id)->actions())
            out << action->text();
        return out;
    }

    // The post id is fixed as "n1" so that the card can be found by it; only the link varies.
    static QByteArray oneNews(const QString& link)
    {
        const QJsonObject post { { "id", "n1" },         { "text", "новость" }, { "link", link },
                                 { "name", "Команда" },  { "authorID", "a" },   { "createdAt", 1.7e12 } };
        return QJsonDocument(QJsonObject { { "posts", QJsonArray { post } } }).toJson(QJsonDocument::Compact);
    }
};

} // namespace

TEST_F(NewsFeedTest, TheComposerAndRemovalFollowTheRoles)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    Member admin = member("admin", "Админ", QStringLiteral("admin"));
    // Role names are matched with case: "Owner" with a capital gets neither the composer nor the
    // removal entry.
    Member capital = member("capital", "Почти", QStringLiteral("Owner"));
    Member author = member("author", "Автор");
    postNews(owner, QStringLiteral("от владельца"));
    // An ordinary member's own post, as the server might list it.
    struct Case {
        const Member* viewer;
        bool composer;
        QStringList menu;
    };
    const QStringList both = { "Удалить", "Пожаловаться на спам или нарушение" };
    const QStringList reportOnly = { "Пожаловаться на спам или нарушение" };
    const std::vector<Case> cases = { { &owner, true, both }, { &admin, true, both }, { &capital, false, reportOnly },
                                      { &author, false, reportOnly } };
    // The single post belongs to the owner, so the admin's removal entry can come only from the
    // role, not from authorship.
    for (const Case& c : cases) {
        auto hub = newsHub(*c.viewer->account);
        NewsFeedTab* news = tab(*hub);
        ASSERT_NE(news, nullptr);
        EXPECT_EQ(news->composerCard() != nullptr, c.composer) << c.viewer->email.toStdString();
        ASSERT_EQ(hub->posts().size(), 1u);
        EXPECT_EQ(menuOf(*news, hub->posts().front().id), c.menu) << c.viewer->email.toStdString();
    }

    // The author of a post may remove it even as an ordinary member.
    const QByteArray authored = QJsonDocument(QJsonObject { { "posts", QJsonArray { QJsonObject {
                                                                { "id", "mine" }, { "text", "моё" }, { "link", "" },
                                                                { "name", "Автор" }, { "authorID", author.id },
                                                                { "createdAt", 1.7e12 } } } } })
                                    .toJson(QJsonDocument::Compact);
    // An ordinary member has no composer, so such a post is supplied by script. Its authorID
    // equals the viewer's id, which adds the removal entry although the role is unchanged.
    server.script(QStringLiteral("GET"), feedPath, 200, authored);
    auto hub = newsHub(*author.account);
    EXPECT_EQ(menuOf(*tab(*hub), QStringLiteral("mine")), both);
}

TEST_F(NewsFeedTest, PublishingNeedsTextSendsItAsTypedAndReloads)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    auto hub = newsHub(*owner.account);
    NewsFeedTab* news = tab(*hub);
    ASSERT_NE(news->composerCard(), nullptr);
    EXPECT_TRUE(news->emptyState()->isVisible());
    EXPECT_EQ(qobject_cast<EmptyState*>(news->emptyState())->title(), QStringLiteral("Пока тихо"));

    // Spaces and line breaks alone do not count as text. The trimming serves this check only: the
    // next text keeps its two leading and two trailing spaces in the request body compared below.
    news->textField()->setPlainText(QStringLiteral("  \n \n "));
    EXPECT_FALSE(news->publishButton()->isEnabled());
    news->textField()->setPlainText(QStringLiteral("  Новый пак  "));
    news->linkField()->setText(QStringLiteral("http://example.com"));
    ASSERT_TRUE(news->publishButton()->isEnabled());
    // Drops the initial load from the record, so that the first entry below is the POST and not an
    // earlier GET.
    server.clearRequests();
    QTest::mouseClick(news->publishButton(), Qt::LeftButton);
    EXPECT_TRUE(hub->busy());
    waitIdle(*hub);
    const auto posted = seen(feedPath);
    // The POST plus at least one GET, which is the reload that brings the new post into the list.
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(QJsonDocument::fromJson(posted[0].value("body").toString().toUtf8()).object(),
              (QJsonObject { { "kind", "news" }, { "text", "  Новый пак  " }, { "link", "http://example.com" } }));
    ASSERT_EQ(hub->posts().size(), 1u);
    EXPECT_EQ(hub->text(), QString());
    // The tab is fetched again after the reload, and its fields must be empty once the post has
    // gone out.
    news = tab(*hub);
    EXPECT_TRUE(news->textField()->text().isEmpty());
    EXPECT_TRUE(news->linkField()->text().isEmpty());
    EXPECT_FALSE(news->emptyState()->isVisible());
    QWidget* card = news->card(hub->posts().front().id);
    ASSERT_NE(card, nullptr);
    // The http link was accepted and sent with the post; it is only the card that leaves it out.
    EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("newsLink")), nullptr) << "an http link shows no row";
    EXPECT_NE(card->findChild<AttachmentList*>(), nullptr);

    // Removal reloads the list.
    news->menuFor(hub->posts().front().id)->actions().front()->trigger();
    // The owner's first menu entry is the removal, and the list becomes empty without any refresh
    // by the test.
    QTRY_VERIFY_WITH_TIMEOUT(hub->posts().empty(), 10000);
}

TEST_F(NewsFeedTest, TheLinkRowShowsTheHostOfAnHttpsLinkOnly)
{
    Member me = member("me", "Я");
    struct Case {
        QString link;
        QString label;  // empty: no row
    };
    // The prefix is compared as typed, so upper-case HTTPS gets no row, although a URL parser
    // would lower the scheme. "https:material" passes the prefix but has no host, so the row falls
    // back to a general label.
    const std::vector<Case> cases = { { "http://example.com/a", {} },
                                      { "HTTPS://example.com/a", {} },
                                      { "https://example.com/path?x=1", "example.com" },
                                      { "https:material", "Открыть материал" } };
    for (const Case& c : cases) {
        // Each case scripts its own reply and opens a new hub, so no card is carried over from the
        // case before.
        server.script(QStringLiteral("GET"), feedPath, 200, oneNews(c.link));
        auto hub = newsHub(*me.account);
        QWidget* card = tab(*hub)->card(QStringLiteral("n1"));
        ASSERT_NE(card, nullptr) << c.link.toStdString();
        auto* row = card->findChild<QPushButton*>(QStringLiteral("newsLink"));
        EXPECT_EQ(row ? row->text() : QString(), c.label) << c.link.toStdString();
    }
}

TEST_F(NewsFeedTest, ReportingTwiceSendsTwoReports)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    Member me = member("me", "Я");
    postNews(owner, QStringLiteral("новость"));
    auto hub = newsHub(*me.account);
    ASSERT_EQ(hub->posts().size(), 1u);
    const QString id = hub->posts().front().id;
    server.clearRequests();
    // Even a successful report is announced through the error text. Both reports end with the same
    // words, so the number of signals, not the text, tells when the second is finished.
    QSignalSpy errors(hub.get(), &CommunityView::errorChanged);
    // The second report is triggered without waiting for the first, and neither a running nor a
    // finished report blocks another for the same post.
    tab(*hub)->menuFor(id)->actions().back()->trigger();
    tab(*hub)->menuFor(id)->actions().back()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() == 2, 10000);
    const auto reports = seen(QStringLiteral("/community/report"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(QJsonDocument::fromJson(reports[1].value("body").toString().toUtf8()).object(),
              (QJsonObject { { "postID", id }, { "reason", "Проверить публикацию: возможный спам или нарушение правил" } }));
    EXPECT_EQ(hub->error(), QStringLiteral("Жалоба отправлена модератору"));
    // The record was cleared after the first load, so any feed request found here would have come
    // from reporting.
    EXPECT_TRUE(seen(feedPath).empty()) << "a report reloads nothing";
}

TEST_F(NewsFeedTest, Screenshot)
{
    Member owner = member("owner", "Команда ZADUDOZERE", QStringLiteral("owner"));
    // One post has an https link and the other has none, so the picture shows a card with the link
    // row and one without.
    postNews(owner, QStringLiteral("Вышел новый набор драм-китов: 120 сэмплов для трэпа и дрилла."),
             QStringLiteral("https://example.com/kits"));
    postNews(owner, QStringLiteral("В пятницу — открытый эфир с разбором ваших битов."));
    auto hub = newsHub(*owner.account);
    EXPECT_FALSE(saveScreenshot(*hub, QStringLiteral("community-news"), QSize(1000, 900)).isEmpty());
    waitIdle(*hub);
}
