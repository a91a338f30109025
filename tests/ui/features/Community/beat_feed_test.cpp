/*
 * Checks the community's beat feed in two settings: alone in a window of its own, and inside the
 * hub's sheet as a member meets it. Small helpers build the JSON that the test server is scripted
 * to answer with, while some tests let the server keep real posts. The feed loads by itself once
 * created, so its answers are scripted beforehand, and spies and timed waits tell when its work
 * has ended. The request log shows what was sent; the tests in the sheet compare geometry and
 * painted pixels within the scrolled viewport.
 */
#include "community_support.h"

#include "support/OnScreen.h"
#include "support/Screenshot.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/GrowingTextField.h"
#include "ui/features/Community/BeatCard.h"
#include "ui/features/Community/BeatFeedGrid.h"
#include "ui/features/Community/BeatFeedView.h"
#include "ui/features/Community/BeatPostComposer.h"
#include "ui/features/Community/CommunityHomeView.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QWheelEvent>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// Loading the feed and publishing a beat use this same path, so requests to it have to be told
// apart by their method.
const QString beats = QStringLiteral("/community/beats");

// One post as the server would send it. The defaults make an ordinary beat that can be opened, by
// an author who is none of the test members; a test overrides just the fields it is about. The
// liked flag is a number, not a boolean, which lets a test send values other than 0 and 1.
QJsonObject beat(const QString& id, int liked = 0, const QString& videoID = QStringLiteral("abcdefghijk"),
                 const QString& link = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk"),
                 const QString& authorID = QStringLiteral("someone"), const QString& text = QStringLiteral("описание"))
{
    return QJsonObject { { "id", id },          { "text", text },        { "link", link },        { "name", "Автор " + id },
                         { "authorID", authorID }, { "title", "Бит " + id }, { "videoID", videoID }, { "createdAt", 1.7e12 },
                         { "likes", 3 },        { "liked", liked } };
}

QByteArray reply(const QJsonArray& posts)
{
    return QJsonDocument(QJsonObject { { "posts", posts } }).toJson(QJsonDocument::Compact);
}

class BeatFeedTest : public CommunityScreenTest {
protected:
    // Returns a feed that is ready to be clicked: exposed, loaded and, if it has posts, with cards
    // built. Links are recorded instead of opened, and thumbnails are asked of the test server.
    // The trailing slash is cut from its address so that a path beginning with "/" can follow. The
    // waits are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<BeatFeedView> shownFeed(CloudAccount& account, QSize size = QSize(1000, 1400))
    {
        BeatFeedView::Environment environment;
        environment.openURL = [this](const QUrl& url) { opened << url; };
        environment.thumbnailOrigin = server.baseUrl().toString(QUrl::StripTrailingSlash);
        environment.loader = loader.get();
        auto feed = std::make_unique<BeatFeedView>(account, nullptr, environment);
        feed->resize(size);
        feed->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(feed.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !feed->loading(); }, 20000));
        // The cards are placed once the grid has its width.
        EXPECT_TRUE(QTest::qWaitFor([&] { return feed->posts().empty() || feed->grid()->builtCards() > 0; }, 5000));
        return feed;
    }

    // The count is a total since the spy was made, not the number of further signals. A test that
    // has already waited for one action passes 2 to wait for the next.
    static void waitAction(QSignalSpy& spy, int count = 1)
    {
        QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= count, 20000);
    }

    // Lists the entries in menu order, so a comparison with the expected list also catches an
    // extra entry or a changed order.
    static QStringList menuOf(BeatCard* card)
    {
        QStringList out;
        for (QAction* action : card->menuButton()->menu()->actions())
            out << action->text();
        return out;
    }

    // Narrows the log for a path to one method, keeping the order of arrival. A like's PUT and
    // DELETE share a path, and so do loading and publishing.
    std::vector<QJsonObject> requests(const QString& method, const QString& path)
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& entry : seen(path)) {
            if (entry.value("method").toString() == method)
                out.push_back(entry);
        }
        return out;
    }

    QList<QUrl> opened;
};

// The feed as the user meets it: the dashboard's community card, on the dashboard's scrolled
// page, opens the hub in its sheet, whose first tab is the feed; the sheet at its least size, at
// 1280 by 800 and maximised.
class BeatFeedOnScreen : public CommunityScreenTest {
protected:
    // Holds the opened hub together with shortcuts to the widgets the tests need. The pointers
    // stay null when the hub or the feed was not found, so a test asserts on the feed before it
    // uses them.
    struct Shown {
        HubSheet hub;
        QDialog* sheet = nullptr;
        BeatFeedView* feed = nullptr;
        QWidget* viewport = nullptr;
    };

    // Opens the hub at the given size and waits for the feed to load. Without a hub it returns
    // early, and if the tab holds another widget the cast gives null; either way the caller sees a
    // null feed instead of a crash here.
    Shown shownHub(CloudAccount& account, const QSize& size)
    {
        Shown shown;
        shown.hub = hubInSheet(account, size);
        shown.sheet = shown.hub.sheet;
        if (!shown.hub.hub)
            return shown;
        shown.feed = qobject_cast<BeatFeedView*>(shown.hub.hub->tabContent());
        shown.viewport = shown.hub.tabScroll->viewport();
        if (shown.feed) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.feed->loading(); }, 20000));
        }
        return shown;
    }
};

} // namespace

TEST_F(BeatFeedTest, TheLikeFollowsTheLikedFlagAndWaitsForItsReloadAlone)
{
    Member me = member("me", "Я");
    // The three flags cover liked, not liked and a number that is neither. The value 2 must count
    // as not liked, which rules out a plain test for non-zero.
    const QByteArray posts = reply({ beat("p1", 1), beat("p0", 0), beat("p2", 2) });
    server.script(QStringLiteral("GET"), beats, 200, posts, 0, 1);
    auto feed = shownFeed(*me.account);
    ASSERT_NE(feed->card("p1"), nullptr);
    EXPECT_EQ(feed->card("p1")->likeSymbol(), QStringLiteral("heart.fill"));
    EXPECT_EQ(feed->card("p1")->likeButton()->accessibleName(), QStringLiteral("Убрать лайк"));
    EXPECT_EQ(feed->card("p0")->likeSymbol(), QStringLiteral("heart"));
    EXPECT_EQ(feed->card("p2")->likeSymbol(), QStringLiteral("heart")) << "only exactly 1 is liked";
    EXPECT_EQ(feed->card("p2")->likeButton()->text(), QStringLiteral("3"));

    // Both methods are scripted to succeed for every card. A wrong choice of method would thus
    // cause no error on screen and is found by counting the requests below.
    for (const char* path : { "/community/posts/p1/like", "/community/posts/p0/like", "/community/posts/p2/like" }) {
        server.script(QStringLiteral("DELETE"), QString::fromLatin1(path), 200, R"({"ok":true})", 0, 1);
        server.script(QStringLiteral("PUT"), QString::fromLatin1(path), 200, R"({"ok":true})", 0, 1);
    }
    // The reload after the like answers slowly.
    server.script(QStringLiteral("GET"), beats, 200, posts, 800, 1);
    server.script(QStringLiteral("GET"), beats, 200, posts, 0, 5);
    server.clearRequests();
    QSignalSpy done(feed.get(), &BeatFeedView::actionFinished);
    QTest::mouseClick(feed->card("p1")->likeButton(), Qt::LeftButton);
    // Once the reload has been asked for, the like itself has been answered, so a button that is
    // still disabled is waiting for the reload and not for the like.
    QTRY_VERIFY_WITH_TIMEOUT(!requests("GET", beats).empty(), 5000);
    EXPECT_FALSE(feed->card("p1")->likeButton()->isEnabled()) << "pending until the reload is on screen";
    // A second click on the pending button has to be swallowed; the count of one DELETE further
    // down depends on it. The other cards stay enabled, since waiting concerns one card at a time.
    QTest::mouseClick(feed->card("p1")->likeButton(), Qt::LeftButton);
    ASSERT_TRUE(feed->card("p0")->likeButton()->isEnabled());
    QTest::mouseClick(feed->card("p0")->likeButton(), Qt::LeftButton);
    QTest::mouseClick(feed->card("p2")->likeButton(), Qt::LeftButton);
    // Three actions are expected from four clicks: one for each card and none for the repeated
    // click on the first.
    waitAction(done, 3);
    EXPECT_EQ(requests("DELETE", "/community/posts/p1/like").size(), 1u) << "liked 1: the like is taken back, once";
    EXPECT_TRUE(requests("PUT", "/community/posts/p1/like").empty());
    EXPECT_EQ(requests("PUT", "/community/posts/p0/like").size(), 1u);
    EXPECT_EQ(requests("PUT", "/community/posts/p2/like").size(), 1u);
    EXPECT_TRUE(feed->card("p1")->likeButton()->isEnabled());
}

TEST_F(BeatFeedTest, RemovalIsOfferedToTheAuthorAndToOwnersAndAdminsOnly)
{
    Member author = member("author", "Автор");
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    Member admin = member("admin", "Админ", QStringLiteral("admin"));
    // Differs from the admin's role by the capital letter alone, so it shows that roles are
    // compared exactly.
    Member capital = member("capital", "Почти", QStringLiteral("Admin"));
    Member other = member("other", "Другой");
    Member nobody = member("nobody", "Никто");
    // Takes the user away from an account that was signed in, which gives the case of a viewer
    // whose id and role are not known. Such a viewer must not be offered removal.
    CloudAccountTestProbe::setUser(*nobody.account, std::nullopt);
    struct Case {
        const Member* viewer;
        bool removal;
    };
    const std::vector<Case> cases = { { &author, true }, { &owner, true },  { &admin, true },
                                      { &capital, false }, { &other, false }, { &nobody, false } };
    for (const Case& c : cases) {
        // The same beat is served to each viewer, always under the author's id, so the viewer's
        // own id and role are all that changes between the cases.
        server.script(QStringLiteral("GET"), beats, 200, reply({ beat("p", 0, "abcdefghijk", "https://youtu.be/x", author.id) }));
        auto feed = shownFeed(*c.viewer->account);
        ASSERT_NE(feed->card("p"), nullptr);
        const QStringList expected = c.removal ? QStringList { "Удалить публикацию", "Пожаловаться" } : QStringList { "Пожаловаться" };
        EXPECT_EQ(menuOf(feed->card("p")), expected) << c.viewer->email.toStdString();
    }
}

TEST_F(BeatFeedTest, ThumbnailsComeFromTheVideoHostAndAnEmptyVideoShowsTheWaveform)
{
    Member me = member("me", "Я");
    TestServer::Scripted picture;
    picture.body = pictureBytes(solid(QSize(480, 360), Qt::darkCyan));
    picture.contentType = QStringLiteral("image/png");
    // The path carries the video id between fixed parts. Since the environment points the
    // thumbnails at this server, a picture on the card proves that the feed formed just this path.
    server.script(QStringLiteral("GET"), QStringLiteral("/vi/abcdefghijk/hqdefault.jpg"), picture);
    // The second beat has neither a video id nor a text, so a single load shows both fallbacks:
    // the waveform symbol and the missing description line.
    server.script(QStringLiteral("GET"), beats, 200, reply({ beat("with", 0), beat("without", 0, QString(), "https://youtu.be/x", "x", QString()) }));
    auto feed = shownFeed(*me.account);
    // The picture is a request of its own, sent apart from the list of posts, so it can arrive
    // after the cards are built and has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(feed->card("with")->thumbnail()->showsPicture(), 10000);
    EXPECT_EQ(feed->card("without")->thumbnail()->symbolName(), QStringLiteral("waveform"));
    EXPECT_FALSE(feed->card("without")->descriptionLabel()->isVisible()) << "no text, no description line";
    EXPECT_TRUE(feed->card("with")->descriptionLabel()->isVisible());
    EXPECT_EQ(seen(QStringLiteral("/vi/abcdefghijk/hqdefault.jpg")).size(), 1u);
}

TEST_F(BeatFeedTest, AnEmptyFeedShowsTheFirstDropNotice)
{
    Member me = member("me", "Я");
    // Nothing is scripted and nobody has posted, so the server answers with its own empty list.
    // The notice has to stand alone, with neither an error line nor a spinner left over from
    // loading.
    auto feed = shownFeed(*me.account);
    EXPECT_TRUE(feed->emptyState()->isVisible());
    EXPECT_EQ(feed->emptyState()->title(), QStringLiteral("Первый дроп — за тобой"));
    EXPECT_FALSE(feed->statusLine()->isVisible());
    EXPECT_FALSE(feed->spinner()->isVisible());
}

TEST_F(BeatFeedTest, AReportIsConfirmedUntilALikesReloadClearsIt)
{
    Member me = member("me", "Я");
    Member author = member("author", "Автор");
    // The beat is published through the server by another member, so its id and its count of likes
    // are the server's own. The id is therefore read from the loaded feed.
    call(author, "POST", beats,
         QJsonObject { { "title", "Ночной" }, { "text", "" }, { "link", "https://youtu.be/abcdefghijk" } });
    auto feed = shownFeed(*me.account);
    ASSERT_EQ(feed->posts().size(), 1u);
    const QString id = feed->posts().front().id;
    QSignalSpy done(feed.get(), &BeatFeedView::actionFinished);
    server.clearRequests();
    // Reporting is the last entry of the menu, with or without removal before it, so taking the
    // last one works for any viewer.
    feed->card(id)->menuButton()->menu()->actions().back()->trigger();
    waitAction(done);
    EXPECT_EQ(feed->error(), QStringLiteral("Жалоба передана модератору"));
    EXPECT_TRUE(feed->statusLine()->isVisible());
    const auto reports = seen(QStringLiteral("/community/report"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(reports[0].value("body").toString().toUtf8()).object(),
              (QJsonObject { { "postID", id }, { "reason", "Проверить публикацию бита: возможное нарушение правил" } }));
    EXPECT_TRUE(requests("GET", beats).empty()) << "a report reloads nothing";

    // A like reloads the feed, and that reload clears the confirmation. The count goes from 0 to 1
    // in the server's own data, which shows that the card was filled from a fresh answer.
    QTest::mouseClick(feed->card(id)->likeButton(), Qt::LeftButton);
    waitAction(done, 2);
    EXPECT_EQ(feed->error(), QString());
    EXPECT_FALSE(feed->statusLine()->isVisible());
    EXPECT_EQ(feed->card(id)->likeSymbol(), QStringLiteral("heart.fill"));
    EXPECT_EQ(feed->card(id)->likeButton()->text(), QStringLiteral("1"));
}

TEST_F(BeatFeedTest, OnlyHttpsLinksWithAHostOpenAndThroughTheOpener)
{
    Member me = member("me", "Я");
    // Each refused link fails in its own way: "http" has a proper host but the wrong scheme,
    // "file" and "js" have other schemes altogether, and "https:watch" has the right scheme but no
    // host. Only the last beat meets both conditions.
    server.script(QStringLiteral("GET"), beats, 200,
                  reply({ beat("http", 0, "a", "http://www.youtube.com/watch?v=abcdefghijk"), beat("file", 0, "a", "file:///bin/sh"),
                          beat("js", 0, "a", "javascript:alert(1)"), beat("hostless", 0, "a", "https:watch"),
                          beat("ok", 0, "a", "https://youtu.be/abcdefghijk") }));
    // The window is made taller than usual because cards are built only when in view, and all five
    // are needed at once.
    auto feed = shownFeed(*me.account, QSize(1000, 2000));
    for (const char* id : { "http", "file", "js", "hostless" }) {
        BeatCard* card = feed->card(QString::fromLatin1(id));
        ASSERT_NE(card, nullptr) << id;
        EXPECT_FALSE(card->youtubeLink()->isVisibleTo(card)) << id;
        EXPECT_FALSE(card->thumbnail()->isEnabled()) << id;
        // The link is hidden, but the thumbnail is still there to be clicked. Being disabled it
        // must ignore the click, and the empty list of opened addresses after the loop confirms
        // that.
        QTest::mouseClick(card->thumbnail(), Qt::LeftButton);
    }
    EXPECT_TRUE(opened.isEmpty());
    BeatCard* ok = feed->card("ok");
    ASSERT_TRUE(ok->youtubeLink()->isVisibleTo(ok));
    QTest::mouseClick(ok->youtubeLink(), Qt::LeftButton);
    QTest::mouseClick(ok->thumbnail(), Qt::LeftButton);
    // The address appears twice because the link and the thumbnail were each clicked once, and
    // both go through the same opener.
    EXPECT_EQ(opened, (QList<QUrl> { QUrl("https://youtu.be/abcdefghijk"), QUrl("https://youtu.be/abcdefghijk") }));
}

TEST_F(BeatFeedTest, OnlyTheCardsInViewAreBuilt)
{
    Member me = member("me", "Я");
    QJsonArray many;
    for (int i = 0; i < 120; ++i)
        many.append(beat(QStringLiteral("b%1").arg(i)));
    server.script(QStringLiteral("GET"), beats, 200, reply(many));
    BeatFeedView::Environment environment;
    environment.loader = loader.get();
    environment.thumbnailOrigin = server.baseUrl().toString(QUrl::StripTrailingSlash);
    // The feed is placed in a scroll area here, since it is the viewport's 800 pixels, and not the
    // feed's full height, that must limit how many cards exist.
    QScrollArea area;
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the feed when it is set as its widget, so there is no
    // delete in the test.
    auto* feed = new BeatFeedView(*me.account, nullptr, environment);
    area.setWidget(feed);
    area.resize(1000, 800);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->posts().size() == 120u; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->card("b0") != nullptr; }, 5000));
    EXPECT_EQ(feed->grid()->columnsFor(feed->grid()->width()), 3);
    // Three columns make 40 rows of the 120 beats. Fewer than 30 cards means fewer than ten rows
    // are built, which leaves room for some rows beyond the edge but not for the whole feed.
    EXPECT_LT(feed->grid()->builtCards(), 30);
    EXPECT_EQ(feed->card("b119"), nullptr);

    // The page's height reaches the scroll bar once the layout has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.verticalScrollBar()->maximum() > 0; }, 5000));
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->card("b119") != nullptr; }, 5000));
    // The first card must be gone again after the scroll, and the number built stays under the
    // same bound. Otherwise the widgets would pile up as the user moves through a long feed.
    EXPECT_EQ(feed->card("b0"), nullptr);
    EXPECT_LT(feed->grid()->builtCards(), 30);
    // The place of a card is computed from its index, 119 being the last of 120, and its width
    // must keep within the grid's column limits.
    const QRect last = feed->grid()->cardRect(119);
    EXPECT_GE(last.width(), BeatFeedGrid::minimumColumnWidth);
    EXPECT_LE(last.width(), BeatFeedGrid::maximumColumnWidth);
}

TEST_F(BeatFeedTest, TheComposerSendsAsTypedKeepsARefusalAndClosingReloads)
{
    Member me = member("me", "Я");
    auto feed = shownFeed(*me.account);
    QTest::mouseClick(feed->shareButton(), Qt::LeftButton);
    BeatPostComposer* sheet = feed->composer();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->publishButton()->isEnabled());
    // Spaces alone do not count as a title, so even a good link leaves the button off. The link
    // field is treated differently just below: there blanks are enough, and it is left to the
    // server to refuse them.
    sheet->titleField()->setText(QStringLiteral("   "));
    sheet->linkField()->setText(QStringLiteral("https://youtu.be/abcdefghijk"));
    EXPECT_FALSE(sheet->publishButton()->isEnabled()) << "a blank title";
    sheet->titleField()->setText(QStringLiteral(" Ночной "));
    sheet->linkField()->setText(QStringLiteral("  "));
    EXPECT_TRUE(sheet->publishButton()->isEnabled()) << "blanks count as a link";

    // The server refuses a link that is no video: the sheet stays with its text.
    server.clearRequests();
    QSignalSpy finished(sheet, &BeatPostComposer::publishFinished);
    QTest::mouseClick(sheet->publishButton(), Qt::LeftButton);
    // Read directly after the click, before events bring the answer: the label has changed, and
    // the sheet cannot be closed while the request is under way.
    EXPECT_EQ(sheet->publishButton()->text(), QStringLiteral("Публикуем…"));
    EXPECT_FALSE(sheet->closeButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 10000);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->error(), QStringLiteral("Укажите ссылку https на видео YouTube"));
    EXPECT_TRUE(sheet->statusLine()->isVisible());
    const auto sent = requests("POST", beats);
    ASSERT_EQ(sent.size(), 1u);
    // The body holds the title with its outer spaces and the link as two blanks, so the composer
    // sends what was typed without trimming it.
    EXPECT_EQ(QJsonDocument::fromJson(sent[0].value("body").toString().toUtf8()).object(),
              (QJsonObject { { "title", " Ночной " }, { "text", "" }, { "link", "  " } }));

    // A title past the server's limit: its own words in the status line.
    sheet->titleField()->setText(QString(201, u'я'));
    sheet->linkField()->setText(QStringLiteral("https://youtu.be/abcdefghijk"));
    QTest::mouseClick(sheet->publishButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 2, 10000);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->statusLine()->message(), QStringLiteral("Название бита — не больше 200 символов"));
    EXPECT_TRUE(sheet->statusLine()->isVisible());

    // Closed without publishing: the feed still reloads.
    server.clearRequests();
    // The log was cleared before this click, so a GET found now can come only from closing the
    // sheet. The feed then gives null for its composer, which is why the pointer is fetched anew
    // for the next sheet.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!requests("GET", beats).empty(), 10000);
    QTRY_VERIFY(feed->composer() == nullptr);

    // A new sheet starts empty; a good link publishes, closes the sheet and shows the beat.
    QTest::mouseClick(feed->shareButton(), Qt::LeftButton);
    sheet = feed->composer();
    EXPECT_TRUE(sheet->titleField()->text().isEmpty());
    EXPECT_FALSE(sheet->statusLine()->isVisible());
    sheet->titleField()->setText(QStringLiteral("Ночной"));
    sheet->linkField()->setText(QStringLiteral("https://youtu.be/abcdefghijk"));
    sheet->textField()->setPlainText(QStringLiteral("92 BPM"));
    QTest::mouseClick(sheet->publishButton(), Qt::LeftButton);
    // Both earlier attempts were refused, so a feed of exactly one post shows that neither left
    // anything behind on the server.
    QTRY_VERIFY_WITH_TIMEOUT(feed->posts().size() == 1u, 10000);
    QTRY_VERIFY(feed->card(feed->posts().front().id) != nullptr);
    EXPECT_EQ(feed->posts().front().title, QStringLiteral("Ночной"));
    // The member typed just a link; the video id in the post is the one taken from it, the part
    // after the host.
    EXPECT_EQ(feed->posts().front().videoID, QStringLiteral("abcdefghijk"));
    EXPECT_TRUE(feed->card(feed->posts().front().id)->youtubeLink()->isVisibleTo(feed.get()));
}

TEST_F(BeatFeedTest, Screenshots)
{
    Member me = member("me", "Я");
    TestServer::Scripted picture;
    picture.body = pictureBytes(solid(QSize(480, 360), QColor(40, 60, 110)));
    picture.contentType = QStringLiteral("image/png");
    // The picture may be asked for more than once, as two of the cards share one video id, so the
    // script is good for several answers.
    picture.times = 10;
    server.script(QStringLiteral("GET"), QStringLiteral("/vi/abcdefghijk/hqdefault.jpg"), picture);
    server.script(QStringLiteral("GET"), beats, 200,
                  reply({ beat("1", 1, "abcdefghijk", "https://youtu.be/abcdefghijk", "x",
                               QStringLiteral("Тёмный трэп, 140 BPM. Открыт к коллаборациям.")),
                          beat("2", 0, "", "https://youtu.be/abcdefghijk", "y", ""),
                          beat("3", 0, "abcdefghijk", "https://youtu.be/abcdefghijk", "z",
                               QStringLiteral("Лоу-фай для учёбы и ночных сессий.")) }),
                  0, 2);
    auto feed = shownFeed(*me.account, QSize(1100, 900));
    // Waits for the picture before the screenshot, which would otherwise catch the card without
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(feed->card("1")->thumbnail()->showsPicture(), 10000);
    EXPECT_FALSE(saveScreenshot(*feed, QStringLiteral("community-beat-feed"), QSize(1100, 900)).isEmpty());

    QTest::mouseClick(feed->shareButton(), Qt::LeftButton);
    BeatPostComposer* sheet = feed->composer();
    ASSERT_NE(sheet, nullptr);
    sheet->titleField()->setText(QStringLiteral("Ночной город"));
    sheet->linkField()->setText(QStringLiteral("https://youtu.be/abcdefghijk"));
    EXPECT_FALSE(saveScreenshot(*sheet, QStringLiteral("community-beat-composer"), QSize(550, 640)).isEmpty());
    sheet->reject();
}

// As a member shares a beat: the feed is empty, the composer publishes, and the card comes into
// view right under the header, its title painted.
TEST_F(BeatFeedOnScreen, ABeatSharedThroughTheComposerStandsInViewUnderTheHeader)
{
    Member me = member("me", "Я");
    for (const auto& [size, name] : hubSheetSizes()) {
        SCOPED_TRACE(name.toStdString());
        Shown shown = shownHub(*me.account, size);
        ASSERT_NE(shown.feed, nullptr);
        // The server keeps the beats of the earlier rounds, since the sizes share one member and
        // one server. The feed is empty in the first round only, so each round expects one post
        // more than it found.
        const size_t before = shown.feed->posts().size();
        QTest::mouseClick(shown.feed->shareButton(), Qt::LeftButton);
        BeatPostComposer* sheet = shown.feed->composer();
        ASSERT_NE(sheet, nullptr);
        sheet->titleField()->setText(QStringLiteral("Холодный март"));
        sheet->linkField()->setText(QStringLiteral("https://youtu.be/abcdefghijk"));
        sheet->textField()->setPlainText(QStringLiteral("Тёмный трэп, 140 BPM."));
        QTest::mouseClick(sheet->publishButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.feed->posts().size() == before + 1; }, 20000));
        // The new beat is looked for at the front of the list: the feed puts the latest post
        // first, which is also what brings its card under the header.
        const QString id = shown.feed->posts().front().id;
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.feed->card(id) != nullptr; }, 5000));
        BeatCard* card = shown.feed->card(id);
        auto* title = card->findChild<QWidget*>(QStringLiteral("beatTitle"));
        ASSERT_NE(title, nullptr);
        // The card starts in view and its title lies wholly there, painted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seenRect(*card, *shown.viewport).isEmpty(); }, 5000));
        EXPECT_FALSE(saveScreenshot(*shown.sheet, QStringLiteral("community-hub-feed-") + name, size).isEmpty());
        const QRect titleSeen = seenRect(*title, *shown.viewport);
        // The visible part is as large as the title itself, so no edge of it is cut off by the
        // viewport. The check for paint then tells a drawn title from an empty area of the right
        // size.
        EXPECT_EQ(titleSeen.size(), title->size());
        EXPECT_TRUE(paintsIn(*shown.viewport, titleSeen));
        // The heading and its subtitle keep together, the cards right below them.
        QLabel* heading = labelSaying(*shown.feed, QStringLiteral("Звучит по-новому"));
        QLabel* subtitle = labelSaying(*shown.feed, QStringLiteral("Биты от людей, которые создают рядом с тобой."));
        ASSERT_TRUE(heading && subtitle);
        const QRect headingSeen = seenRect(*heading, *shown.viewport);
        const QRect subtitleSeen = seenRect(*subtitle, *shown.viewport);
        EXPECT_TRUE(paintsIn(*shown.viewport, headingSeen));
        // The gaps are measured from the bottom of one widget to the top of the next, in viewport
        // coordinates: at most 12 pixels between heading and subtitle, and at most 60 from the
        // subtitle to the card. A layout that spreads spare height between them fails here.
        EXPECT_LE(subtitleSeen.top() - headingSeen.bottom(), 12);
        EXPECT_LE(card->mapTo(shown.viewport, QPoint(0, 0)).y() - subtitleSeen.bottom(), 60);
    }
}

TEST_F(BeatFeedOnScreen, AnEmptyFeedShowsItsNoticeInView)
{
    Member me = member("me", "Я");
    for (const auto& [size, name] : hubSheetSizes()) {
        SCOPED_TRACE(name.toStdString());
        Shown shown = shownHub(*me.account, size);
        ASSERT_NE(shown.feed, nullptr);
        // The notice gets its place once the layout has run, so the test waits until some part of
        // it is in view and then asks for the whole of it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seenRect(*shown.feed->emptyState(), *shown.viewport).isEmpty(); }, 5000));
        const QRect seen = seenRect(*shown.feed->emptyState(), *shown.viewport);
        EXPECT_EQ(seen.size(), shown.feed->emptyState()->size());
        EXPECT_TRUE(paintsIn(*shown.viewport, seen));
    }
}

namespace {

// Fills in by hand what the scroll bar tells its style when it paints, because QScrollBar's own
// function for this is protected. Range, page step and slider position together decide the
// handle's length and place, so leaving one out would give a rectangle that differs from the
// painted handle.
QStyleOptionSlider scrollBarOption(const QScrollBar& bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return option;
}

// Where a scroll bar draws its handle now.
QRect handleOf(const QScrollBar& bar)
{
    // The option is made afresh on each call, so the rectangle belongs to the bar's present value.
    // It is in the bar's own coordinates, which are also those of mouse events sent to the bar.
    const QStyleOptionSlider option = scrollBarOption(bar);
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
}

// How well the handle stands out from the track beside it, as painted: the contrast between the
// colour at the handle's middle and at the middle of the longer free part of the track.
double handleContrast(QScrollBar& bar)
{
    const QStyleOptionSlider option = scrollBarOption(bar);
    const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    const QRect handle = handleOf(bar);
    // Grabs the bar as it is painted, style sheet and all. The style's rectangles are used
    // directly as pixel positions, which holds at a device pixel ratio of 1.
    const QImage image = bar.grab().toImage();
    const int x = handle.center().x();
    const int above = handle.top() - groove.top();
    const int below = groove.bottom() - handle.bottom();
    // Picks the longer free side, so there is track to sample wherever the handle stands. With a
    // groove from 0 to 399 and a handle from 0 to 99, above is 0 and below is 300, so the sample
    // is at 99 + 150 = 249. With the handle at the other end, from 300 to 399, it is at 0 + 150 =
    // 150.
    const int trackY = above > below ? groove.top() + above / 2 : handle.bottom() + below / 2;
    return DS::contrast(image.pixelColor(x, handle.center().y()), image.pixelColor(x, trackY));
}

// A negative count scrolls down and a positive one up, as the sign of the wheel's angle does. One
// notch is 120, in eighths of a degree, so -3 sends three events of -120. They go one at a time,
// with events processed in between, so the bar has its new value when this returns.
void turnWheel(QWidget& viewport, int notches)
{
    for (int i = 0; i < std::abs(notches); ++i) {
        const QPointF at(viewport.width() / 2.0, viewport.height() / 2.0);
        QWheelEvent wheel(at, viewport.mapToGlobal(at), QPoint(), QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewport, &wheel);
        QCoreApplication::processEvents();
    }
}

} // namespace

// The feed's scroll bar as the user reads it: its handle stands out from its track, goes down
// when the wheel moves the feed up and back with it, and at the top of the track shows the heading
// and "Поделиться битом", also when the handle is dragged there.
TEST_F(BeatFeedOnScreen, TheScrollBarsHandleFollowsTheFeed)
{
    Member me = member("me", "Я");
    QJsonArray posts;
    // Fourteen beats are meant to overflow the sheet even when it is maximised; the wait for a
    // visible bar with a range above zero fails if they do not.
    for (int i = 0; i < 14; ++i)
        posts.append(beat(QString::number(i)));
    // The answer is scripted for many loads, since every sheet size opens a new hub that loads the
    // feed again.
    server.script(QStringLiteral("GET"), beats, 200, reply(posts), 0, 100);
    for (const auto& [size, name] : hubSheetSizes()) {
        SCOPED_TRACE(name.toStdString());
        Shown shown = shownHub(*me.account, size);
        ASSERT_NE(shown.feed, nullptr);
        QScrollBar* bar = shown.hub.tabScroll->verticalScrollBar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->maximum() > 0; }, 5000));
        QLabel* heading = labelSaying(*shown.feed, QStringLiteral("Звучит по-новому"));
        ASSERT_NE(heading, nullptr);
        QWidget* share = shown.feed->shareButton();
        // The heading and the share button both have to be in view at full size, so a header that
        // is partly cut off counts as not seen.
        const auto headerSeen = [&] {
            return seenRect(*heading, *shown.viewport).size() == heading->size()
                && seenRect(*share, *shown.viewport).size() == share->size();
        };
        const auto headingTop = [&] { return heading->mapTo(shown.viewport, QPoint(0, 0)).y(); };
        EXPECT_EQ(bar->value(), 0);
        EXPECT_TRUE(headerSeen());
        EXPECT_TRUE(paintsIn(*shown.viewport, seenRect(*share, *shown.viewport)));
        // The handle's place and the heading's height at the top are kept as the reference for the
        // steps that follow.
        const QRect atTop = handleOf(*bar);
        const int headingAtTop = headingTop();
        EXPECT_GE(handleContrast(*bar), 3.0) << "the handle is told from its track";

        turnWheel(*shown.viewport, -3);
        ASSERT_GT(bar->value(), 0);
        EXPECT_GT(handleOf(*bar).top(), atTop.top()) << "the handle goes down with the wheel";
        // Ties the bar to the page pixel for pixel: at a value of 120 the heading must stand
        // exactly 120 pixels higher than at the start, which may put it at a negative height above
        // the viewport.
        EXPECT_EQ(headingTop(), headingAtTop - bar->value()) << "the feed moves as far as the handle says";
        EXPECT_FALSE(headerSeen());
        EXPECT_GE(handleContrast(*bar), 3.0);
        EXPECT_FALSE(saveScreenshot(*shown.sheet, QStringLiteral("community-hub-feed-scrolled-") + name, size).isEmpty());

        turnWheel(*shown.viewport, 3);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(handleOf(*bar).top(), atTop.top());
        EXPECT_TRUE(headerSeen());

        // Down to the end of the feed, then the handle dragged to the top of its track.
        turnWheel(*shown.viewport, -60);
        ASSERT_EQ(bar->value(), bar->maximum());
        // The handle has moved with the wheel, so its middle is read again. A press beside the
        // handle would land on the track and page the feed instead of taking hold of it.
        const QPoint grip = handleOf(*bar).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        QTest::mouseMove(bar, QPoint(grip.x(), grip.y() - bar->height() / 2));
        // The pointer holds the handle by its middle, so taking it to the very top asks for a
        // place half a handle above the track. The bar limits that to its minimum, and the value
        // is exactly 0.
        QTest::mouseMove(bar, QPoint(grip.x(), 0));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(grip.x(), 0));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(handleOf(*bar).top(), atTop.top());
        EXPECT_TRUE(headerSeen()) << "the top of the track shows the top of the feed";
    }
}
