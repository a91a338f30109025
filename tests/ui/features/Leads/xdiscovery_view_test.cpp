/*
 * Runs the X discovery screen against a scripted server and checks what it shows after each reply.
 * A test scripts its answers to GET /discovery/x first, because showing the view already starts a
 * load, then waits for the loaded signal before it reads cards, error or request count. The signal
 * marks the end of failed loads as well as good ones, so the same helpers serve both. The link
 * rule is tested apart, through a static function that needs neither account nor view.
 */
#include "services/Cloud/account_store_support.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Leads/XDiscoveryView.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace zd;
using namespace zd::test;

namespace {

// The posts text is spliced in as it stands, so it must be empty or a comma-separated run of JSON
// objects: false with an empty string gives {"configured": false, "posts": []}.
QByteArray postsReply(bool configured, const QString& posts)
{
    return QStringLiteral(R"({"configured": %1, "posts": [%2]})").arg(configured ? "true" : "false", posts).toUtf8();
}

// Nothing is escaped, so a quote or backslash in an argument would make the reply invalid JSON.
QString post(const QString& id, const QString& text, const QString& url)
{
    return QStringLiteral(R"({"id": "%1", "text": "%2", "url": "%3"})").arg(id, text, url);
}

class XDiscoveryViewTest : public AccountStoreTest {
protected:
    void SetUp() override
    {
        account = signIn(registered(QStringLiteral("x.requests@example.com")));
        // Emptying the log after the sign-in lets a test count only the requests that its view
        // makes.
        server.clearRequests();
    }

    // Shows the screen (which loads) and waits for the load's end.
    std::unique_ptr<ui::XDiscoveryView> shown()
    {
        auto view = std::make_unique<ui::XDiscoveryView>(*account);
        // The spy has to exist before show(), which starts the load; a signal sent earlier would
        // be missed and the wait would run out.
        QSignalSpy loaded(view.get(), &ui::XDiscoveryView::loaded);
        view->show();
        // Checked before wait() runs the event loop, while the load is still under way.
        EXPECT_TRUE(view->busy());
        EXPECT_FALSE(view->refreshButton()->isEnabled());
        EXPECT_TRUE(loaded.wait(10000));
        return view;
    }

    // Needs an earlier load to have ended: clicking a disabled button does nothing, and the wait
    // would then fail after ten seconds.
    static void refresh(ui::XDiscoveryView& view)
    {
        QSignalSpy loaded(&view, &ui::XDiscoveryView::loaded);
        view.refreshButton()->click();
        EXPECT_TRUE(loaded.wait(10000));
    }

    // Relies on the first label found in a card being the post's text.
    static QStringList texts(const ui::XDiscoveryView& view)
    {
        QStringList out;
        for (QWidget* card : view.cards())
            out << card->findChildren<QLabel*>().first()->text();
        return out;
    }

    std::unique_ptr<CloudAccount> account;
};

TEST(XDiscoveryLink, OnlyWebPagesOnXItself)
{
    struct Case {
        const char* url;
        bool link;
    };
    const Case cases[] = {
        { "https://x.com/nova/status/1", true },     { "http://x.com/nova/status/1", true },
        { "https://www.x.com/nova/status/1", false }, { "https://mobile.x.com/nova/status/1", false },
        { "https://twitter.com/nova/status/1", false }, { "file://x.com/etc/passwd", false },
        { "", false },                               { "x.com/nova", false },
        { "https://X.com/nova", false },              { "https://x.com:8443/nova", false },
        { "https://user@x.com/nova", false },         { "https://x.com", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::XDiscoveryView::isPostLink(QString::fromUtf8(c.url)), c.link) << c.url;
}

TEST_F(XDiscoveryViewTest, NotConnectedShowsTheStateBesideThePosts)
{
    server.script("GET", "/discovery/x", 200, postsReply(false, {}));
    auto view = shown();
    EXPECT_FALSE(view->configured());
    EXPECT_TRUE(view->notConnected()->isVisible());
    EXPECT_EQ(view->notConnected()->title(), QStringLiteral("Источник X ещё не подключён"));
    EXPECT_TRUE(view->cards().isEmpty());
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    // Showing the view asks the server once, not twice.
    EXPECT_EQ(seen(QStringLiteral("/discovery/x")).size(), 1u);
}

TEST_F(XDiscoveryViewTest, PostsAsPlainTextWithTheirLinks)
{
    server.script("GET", "/discovery/x", 200,
                  postsReply(true, post("1", "<b>need</b> drill beats", "https://x.com/a/status/1") + ","
                                 + post("2", "looking for rnb", "https://mobile.x.com/b/status/2")));
    auto view = shown();
    EXPECT_FALSE(view->notConnected()->isVisible());
    // Stops the test here on a wrong count, since the cards are indexed below.
    ASSERT_EQ(view->cards().size(), 2);
    EXPECT_EQ(texts(*view), (QStringList { "<b>need</b> drill beats", "looking for rnb" }));
    // A label left on Qt's automatic format would take the b tags for markup and hide them.
    EXPECT_EQ(view->cards()[0]->findChildren<QLabel*>().first()->textFormat(), Qt::PlainText);
    EXPECT_NE(view->cards()[0]->findChild<QPushButton*>(QStringLiteral("xPostLink")), nullptr);
    // The second post's link is on mobile.x.com, which isPostLink refuses: the card stays but gets
    // no link button.
    EXPECT_EQ(view->cards()[1]->findChild<QPushButton*>(QStringLiteral("xPostLink")), nullptr);
}

TEST_F(XDiscoveryViewTest, AFailedLoadKeepsThePostsAndARefreshClearsTheError)
{
    server.script("GET", "/discovery/x", 200, postsReply(true, post("1", "first", "https://x.com/a/status/1")));
    auto view = shown();
    ASSERT_EQ(texts(*view), QStringList { "first" });

    // A post without its link fails the whole reply.
    server.script("GET", "/discovery/x", 200, R"({"configured": true, "posts": [{"id": "2", "text": "second"}]})");
    refresh(*view);
    EXPECT_FALSE(view->error().isEmpty());
    EXPECT_EQ(texts(*view), QStringList { "first" });

    server.script("GET", "/discovery/x", 500, R"({"error": "Источник X недоступен"})");
    refresh(*view);
    // For an error status the text comes from the reply's own error field.
    EXPECT_EQ(view->error(), QStringLiteral("Источник X недоступен"));
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("xError"))->isVisible());

    server.script("GET", "/discovery/x", 200, postsReply(true, post("3", "third", "https://x.com/c/status/3")));
    refresh(*view);
    EXPECT_EQ(view->error(), QString());
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("xError"))->isVisible());
    EXPECT_EQ(texts(*view), QStringList { "third" });
}

// A load that a later one overtook drops its reply.
TEST_F(XDiscoveryViewTest, AnOvertakenLoadIsDropped)
{
    // Replies are handed out in the order scripted, so the first load gets the one held for 1500
    // ms.
    server.script("GET", "/discovery/x", 200, postsReply(true, post("slow", "slow", "https://x.com/s/status/1")), 1500);
    server.script("GET", "/discovery/x", 200, postsReply(true, post("fast", "fast", "https://x.com/f/status/2")));
    auto view = std::make_unique<ui::XDiscoveryView>(*account);
    QSignalSpy loaded(view.get(), &ui::XDiscoveryView::loaded);
    view->show();
    // The slow reply is the first request's only once the server has taken that request.
    QTRY_COMPARE_WITH_TIMEOUT(seen(QStringLiteral("/discovery/x")).size(), std::size_t(1), 10000);
    view->reload();
    ASSERT_TRUE(loaded.wait(10000));
    // Waits past the 1500 ms delay, so the slow reply has had its chance to arrive; the count of
    // one then shows that the overtaken load did not signal either.
    QTest::qWait(2000);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(texts(*view), QStringList { "fast" });
}

TEST_F(XDiscoveryViewTest, Screenshot)
{
    server.script("GET", "/discovery/x", 200,
                  postsReply(true, post("1", "Looking for dark melodic trap beats for my next single, send links", "https://x.com/nova/status/1")
                                 + "," + post("2", "Need a UK drill beat, budget ready. DM me", "https://x.com/kay/status/2")));
    auto view = shown();
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("x-beat-requests"), QSize(1000, 700)).isEmpty());
}

} // namespace
