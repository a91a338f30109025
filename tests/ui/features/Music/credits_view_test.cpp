/*
 * Tests the credits screen against a local HTTP server that plays both the release page and its
 * cover image. The card's cover button reads the first link's page, fills in title, artist and
 * cover address, and the tiles then load that address through an ImageLoader. Because the lookup
 * finishes later, several tests change the credit or the account while it runs and check where the
 * result lands. Requests are counted at the loader and at the server, so the tests can also show
 * that nothing was asked. Replies must be scripted before the action that fetches them, and a new
 * credit needs settle() before it is selected.
 */
#include "music_support.h"

#include "support/Screenshot.h"
#include "support/TestServer.h"

#include "ui/design/EmptyState.h"
#include "ui/design/ImageLoader.h"
#include "ui/features/Music/CreditArtwork.h"
#include "ui/features/Music/CreditsView.h"
#include "ui/features/Music/RecordForm.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>

using namespace zd;
using namespace zd::ui;

namespace {

// Three upright bands: a cover cropped to its centre square shows only the middle one.
QByteArray bandedPng()
{
    // Red covers x 0 to 99, green 100 to 199 and blue 200 to 299. The image is 100 high, so its
    // centre square is exactly the green band.
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int x = 100; x < 200; ++x)
        for (int y = 0; y < 100; ++y)
            image.setPixel(x, y, qRgb(0, 200, 0));
    for (int x = 200; x < 300; ++x)
        for (int y = 0; y < 100; ++y)
            image.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The limits leave room for smoothing when the picture is scaled: the drawn green (0, 200, 0)
// passes with a margin, while pure red and the blue band fail on every channel that matters to
// them.
bool isGreen(QRgb pixel)
{
    return qGreen(pixel) > 150 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

class CreditsViewTest : public test::MusicScreenTest {
protected:
    // The height sets how many rows are in view, which the test of lazy cover loading relies on.
    // The window is activated because some tests type into fields, and key input depends on focus.
    std::unique_ptr<CreditsView> makeView(int height = 760)
    {
        CreditsView::Environment creditEnvironment;
        creditEnvironment.links = environment.links;
        // The view borrows the fixture's loader, so fetchCount() covers this test's views alone
        // and the loader outlives them.
        creditEnvironment.images = &images;
        auto view = std::make_unique<CreditsView>(store, creditEnvironment);
        view->resize(1100, height);
        activate(view.get());
        settle();
        return view;
    }
    // Moves the creation time back by the given age, so 60 seconds takes 60000 off the
    // milliseconds. The list is newest first: a larger age means a lower row. The view has not
    // necessarily caught up on return, so call settle() before selecting the credit.
    std::shared_ptr<Credit> addCredit(const QString& title, double ageSeconds = 0)
    {
        auto credit = Credit::create(title);
        credit->setCreatedAt(Timestamp { credit->createdAt().msSince1970 - ageSeconds * 1000 });
        context().insert(credit);
        return credit;
    }
    QString address(const QString& path) const { return server.baseUrl().resolved(QUrl(path)).toString(); }
    void serve(const QString& path, const QByteArray& body, const QString& type, int delayMs = 0)
    {
        test::TestServer::Scripted reply;
        reply.body = body;
        reply.contentType = type;
        reply.delayMs = delayMs;
        server.script(QStringLiteral("GET"), path, reply);
    }
    // The page title carries more than the track: the lookup must take "Night Drive" and "Example
    // Artist" out of it and drop the rest. The image address is relative, so it has to be resolved
    // against the page's own address.
    void servePage(int delayMs = 0)
    {
        serve(QStringLiteral("/release"),
              "<html><head><meta property=\"og:title\" content=\"Night Drive - song and lyrics by Example Artist | Spotify\">"
              "<meta property=\"og:image\" content=\"/cover.png\"></head></html>",
              QStringLiteral("text/html; charset=utf-8"), delayMs);
    }
    int requestsFor(const QString& path)
    {
        int count = 0;
        // Each comparison adds 0 or 1, so the sum is the number of requests for exactly this path.
        for (const QJsonValue& request : server.requests().array())
            count += request.toObject().value(QStringLiteral("path")).toString() == path;
        return count;
    }
    // Selects a credit whose first link is the served page and presses the cover button.
    std::shared_ptr<Credit> lookUpThroughTheCard(CreditsView& view)
    {
        // The old title and artist are there to be overwritten, so a lookup that landed can be
        // told from one that did not.
        auto credit = addCredit(QStringLiteral("Старое название"));
        credit->setArtist(QStringLiteral("Старый артист"));
        credit->appendLink(AssetLink::create(QStringLiteral("Spotify / Apple Music"), address(QStringLiteral("/release"))));
        settle();
        view.select(credit->id());
        EXPECT_TRUE(view.detail()->coverButton()->isEnabled());
        view.detail()->coverButton()->click();
        // Checked straight after the click with no event loop in between: the loading state must
        // be set by the click itself, not when the reply arrives.
        EXPECT_TRUE(view.detail()->loadingCover());
        EXPECT_TRUE(view.detail()->coverSpinner()->isVisibleTo(view.detail()));
        return credit;
    }
    // Takes a QPointer because the card may be destroyed while its lookup runs; the pointer then
    // turns null, and the wait ends instead of touching a dead widget.
    static void waitForTheLookup(CreditsView& view, QPointer<CreditDetailView> card)
    {
        // The card that started it, or (once it is gone) enough time for the page's delay.
        if (card) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !card || !card->loadingCover(); }, 10000));
        }
        // Longer than the 600 ms delay used for late replies, so a result that should have been
        // dropped has time to arrive and be noticed.
        QTest::qWait(1200);
        (void)view;
    }

    test::TestServer server;
    ImageLoader images;
};

} // namespace

TEST_F(CreditsViewTest, AddingFromTheEmptyListOpensANewTrack)
{
    auto view = makeView();
    EXPECT_TRUE(view->emptyList()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyList()->title(), QStringLiteral("Добавьте первый кредит"));
    EXPECT_TRUE(view->noSelection()->isVisibleTo(view.get()));
    EXPECT_EQ(view->noSelection()->title(), QStringLiteral("Выберите кредит"));
    EXPECT_EQ(view->noSelection()->actionButton(), nullptr);

    // Made 60 seconds old so that the credit added next sorts above it, at row 0.
    addCredit(QStringLiteral("Older"), 60);
    view->emptyList()->actionButton()->click();
    settle();
    ASSERT_NE(view->detail(), nullptr);
    auto credit = view->detail()->credit();
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("Новый трек"));
    EXPECT_EQ(view->detail()->roleField()->text(), QStringLiteral("Producer"));
    EXPECT_EQ(view->model()->recordAt(0), credit);
    EXPECT_EQ(view->list()->currentIndex().row(), 0);

    // Editing a title does not move its row.
    view->select(view->model()->recordAt(1)->id());
    QLineEdit* title = view->detail()->titleField();
    title->setFocus();
    // Selects the old text so that the typed name replaces it and is not inserted into it.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Zzz newest name"));
    settle();
    EXPECT_EQ(view->model()->index(1).data().toString(), QStringLiteral("Zzz newest name"));

    // A new link from the card is named for the streaming services and leaves the button off.
    view->detail()->linksEditor()->addButton()->click();
    settle();
    auto links = view->detail()->credit()->links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->title(), QStringLiteral("Spotify / Apple Music"));
    // A link title alone is not enough: the button needs an address to look up.
    EXPECT_FALSE(view->detail()->coverButton()->isEnabled());

    // "Удалить" takes the credit and its links at once, without a question.
    const auto shown = view->detail()->credit();
    view->detail()->deleteButton()->click();
    settle();
    EXPECT_TRUE(shown->isDeleted());
    EXPECT_TRUE(links[0]->isDeleted());
    EXPECT_EQ(view->detail(), nullptr);
    EXPECT_TRUE(view->noSelection()->isVisibleTo(view.get()));
}

// The separator appears only between two parts that are set, so a lone artist or role has no stray
// dot and an empty pair gives an empty line. The credits are never inserted, as the subtitle needs
// only the record.
TEST_F(CreditsViewTest, SubtitleJoinsTheArtistAndRoleThatAreSet)
{
    const struct {
        const char* artist;
        const char* role;
        const char* subtitle;
    } cases[] = {
        { "Example Artist", "Producer", "Example Artist · Producer" },
        { "", "Producer", "Producer" },
        { "Example Artist", "", "Example Artist" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        auto credit = Credit::create(QStringLiteral("Night Drive"));
        credit->setArtist(QString::fromUtf8(c.artist));
        credit->setRole(QString::fromUtf8(c.role));
        EXPECT_EQ(CreditRowDelegate::subtitle(*credit), QString::fromUtf8(c.subtitle));
    }
}

TEST_F(CreditsViewTest, TheCoverButtonNeedsAnAddressInTheFirstLink)
{
    // Only the first link counts, and only whether its address is empty. An empty first link keeps
    // the button off even with a good second one, while an unparsable address turns it on; the
    // press further down shows what happens then.
    const struct {
        const char* name;
        QStringList urls;
        bool enabled;
    } cases[] = {
        { "no links", {}, false },
        { "first empty, later set", { "", "https://example.com/release" }, false },
        { "first unparsable", { "http://exa mple.com/%%", "" }, true },
        { "first set", { "https://example.com/release" }, true },
    };
    auto view = makeView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto credit = addCredit(QString::fromUtf8(c.name));
        for (const QString& url : c.urls)
            credit->appendLink(AssetLink::create(QStringLiteral("Ссылка"), url));
        settle();
        view->select(credit->id());
        ASSERT_NE(view->detail(), nullptr);
        EXPECT_EQ(view->detail()->coverButton()->isEnabled(), c.enabled);
    }
    // An address that does not parse: pressing does nothing and shows no spinner.
    auto credit = addCredit(QStringLiteral("Unparsable"));
    credit->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QStringLiteral("http://exa mple.com/%%")));
    settle();
    view->select(credit->id());
    view->detail()->coverButton()->click();
    EXPECT_FALSE(view->detail()->loadingCover());
    EXPECT_FALSE(view->detail()->coverSpinner()->isVisibleTo(view->detail()));
    // Counts the whole test, so neither selecting the credits above nor the press on a bad address
    // reached the server.
    EXPECT_EQ(server.requests().array().size(), 0);
}

TEST_F(CreditsViewTest, TheCardsLookupFillsTitleArtistAndCover)
{
    servePage();
    serve(QStringLiteral("/cover.png"), bandedPng(), QStringLiteral("image/png"));
    auto view = makeView();
    auto credit = lookUpThroughTheCard(*view);
    waitForTheLookup(*view, view->detail());
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("Night Drive"));
    EXPECT_EQ(credit->artist(), QStringLiteral("Example Artist"));
    // Stored as a full address, although the page gave only "/cover.png".
    EXPECT_EQ(credit->artworkURL(), address(QStringLiteral("/cover.png")));
    EXPECT_FALSE(view->detail()->coverSpinner()->isVisibleTo(view->detail()));
    // The open card shows the new title too, without being selected again.
    EXPECT_EQ(view->detail()->titleField()->text(), QStringLiteral("Night Drive"));

    // The page went out with only the browser's name, never the account's token.
    for (const QJsonValue& request : server.requests().array()) {
        const QJsonObject headers = request.toObject().value(QStringLiteral("headers")).toObject();
        EXPECT_FALSE(headers.contains(QStringLiteral("Authorization")));
    }
}

TEST_F(CreditsViewTest, ALookupThatEndsAfterTheCreditMovedOnLandsOnlyWhereItMay)
{
    // Each step runs after the button was pressed and while the page is still held back. Deleting
    // the credit or signing out must discard the result. Replacing the record under the same id
    // must not, because the credit still exists for the user.
    const struct {
        const char* name;
        std::function<void(CreditsView&, const std::shared_ptr<Credit>&)> meanwhile;
        bool lands;
    } cases[] = {
        { "deleted meanwhile", [](CreditsView& view, const std::shared_ptr<Credit>&) { view.detail()->deleteButton()->click(); }, false },
        { "signed out meanwhile", [this](CreditsView&, const std::shared_ptr<Credit>&) { CloudAccountTestProbe::signOut(account); }, false },
        { "server's copy taken meanwhile",
          [this](CreditsView&, const std::shared_ptr<Credit>& credit) {
              // As a sync does: every credit deleted, the server's inserted with the same ids.
              auto replaced = Credit::create(credit->trackTitle());
              // The same id is what lets the card and the running lookup find the new record; the
              // same creation time keeps its place in the list.
              replaced->setId(credit->id());
              replaced->setCreatedAt(credit->createdAt());
              context().remove(credit);
              context().insert(replaced);
          },
          true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudAccountTestProbe::signIn(account, store);
        // The delay keeps the reply away until the step in between has run and settled.
        servePage(600);
        auto view = makeView();
        auto credit = lookUpThroughTheCard(*view);
        // Kept apart because the record itself may be deleted before the id is needed to find its
        // successor.
        const QUuid id = credit->id();
        QPointer<CreditDetailView> card = view->detail();
        c.meanwhile(*view, credit);
        settle();
        waitForTheLookup(*view, card);
        // Asks the context for the record that lives under the id now, which after a replacement
        // is not the object in credit.
        const std::shared_ptr<Credit> live = findLive<Credit>(context(), id);
        if (c.lands) {
            ASSERT_NE(live, nullptr);
            EXPECT_EQ(live->trackTitle(), QStringLiteral("Night Drive"));
            // The card stayed on the credit and writes into the record that lives now.
            ASSERT_NE(view->detail(), nullptr);
            EXPECT_EQ(view->detail()->credit(), live);
            QLineEdit* role = view->detail()->roleField();
            role->setFocus();
            role->selectAll();
            // Typing shows that the card edits the live record and no longer the removed one.
            QTest::keyClicks(role, QStringLiteral("Co-producer"));
            EXPECT_EQ(live->role(), QStringLiteral("Co-producer"));
        } else {
            EXPECT_EQ(credit->trackTitle(), QStringLiteral("Старое название"));
            // Signing out may or may not leave a credit with this id. Either is accepted, as long
            // as a remaining one was not changed by the late result.
            if (live) {
                EXPECT_EQ(live->trackTitle(), QStringLiteral("Старое название"));
            }
        }
        // The view goes first, so that it does not react to the cleaning. Signing in again undoes
        // the sign-out case, and removing the remaining credits gives the next case an empty list.
        view.reset();
        CloudAccountTestProbe::signIn(account, store);
        for (const auto& left : context().fetch<Credit>())
            context().remove(left);
        settle();
    }
}

TEST_F(CreditsViewTest, ASyncThatLeavesNoCreditOfTheSelectedIdEndsTheSelection)
{
    auto credit = addCredit(QStringLiteral("Night Drive"));
    auto view = makeView();
    view->select(credit->id());
    ASSERT_NE(view->detail(), nullptr);
    // Removal and insertion happen before one settle(), as in a sync, so the view meets both at
    // once. No record has the old id, and the selection must end rather than jump to the newcomer.
    context().remove(credit);
    addCredit(QStringLiteral("From the server"));
    settle();
    EXPECT_FALSE(view->selected());
    EXPECT_EQ(view->detail(), nullptr);
    EXPECT_TRUE(view->noSelection()->isVisibleTo(view.get()));
}

TEST_F(CreditsViewTest, CoversFillTheTilesCroppedSquareAndAreAskedOnce)
{
    serve(QStringLiteral("/cover.png"), bandedPng(), QStringLiteral("image/png"));
    auto credit = addCredit(QStringLiteral("Night Drive"));
    credit->setArtworkURL(address(QStringLiteral("/cover.png")));
    auto view = makeView();
    view->select(credit->id());
    CreditArtwork* tile = view->detail()->artwork();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tile->image().isNull(); }, 10000));
    EXPECT_EQ(tile->size(), QSize(120, 120));
    const QImage big = tile->grab().toImage();
    // Three points across the 120-point tile tell cropping from squeezing. Cropped, all three are
    // green. Squeezed, each band would be 40 wide, so x = 20 would be red and x = 100 blue. The
    // points are multiplied by the pixel ratio because the grabbed image is in device pixels.
    for (const QPoint point : { QPoint(20, 60), QPoint(60, 60), QPoint(100, 60) })
        EXPECT_TRUE(isGreen(big.pixel(point * big.devicePixelRatio()))) << point.x();

    // The row's 48-point tile paints the same picture from the cache.
    settle();
    const QRect row = view->list()->visualRect(view->model()->index(0));
    const QImage list = view->list()->viewport()->grab().toImage();
    // The tile starts 12 points in and is 48 wide, so its middle is at x = 36. The second check,
    // 18 to the left, is at x = 18, which would be red if the cover were squeezed into bands of
    // 16.
    const QPoint middle(12 + 24, row.center().y());
    EXPECT_TRUE(isGreen(list.pixel(middle * list.devicePixelRatio())));
    EXPECT_TRUE(isGreen(list.pixel((middle + QPoint(-18, 0)) * list.devicePixelRatio())));

    // Redraws and a second card ask nothing again.
    view->list()->viewport()->repaint();
    view->select(std::nullopt);
    view->select(credit->id());
    settle();
    // Both counts are needed: the loader's shows that it fetched once, the server's that just one
    // request went out.
    EXPECT_EQ(images.fetchCount(), 1);
    EXPECT_EQ(requestsFor(QStringLiteral("/cover.png")), 1);
}

TEST_F(CreditsViewTest, AddressesThatAreNoWebAddressesShowTheNoteAndAskNothing)
{
    for (const char* text : { "file:///etc/hosts", "data:image/png;base64,AAAA", "qrc:/icons/app.png", "not a url %%", "" }) {
        SCOPED_TRACE(text);
        CreditArtwork tile(48, images);
        tile.setUrl(QString::fromUtf8(text));
        settle();
        EXPECT_TRUE(tile.image().isNull());
    }
    // A file or data address would not show up at the server even if it were loaded, so the
    // loader's own count has to be zero as well.
    EXPECT_EQ(images.fetchCount(), 0);
    EXPECT_EQ(server.requests().array().size(), 0);
}

TEST_F(CreditsViewTest, OnlyTheRowsInViewAskForTheirCovers)
{
    // Each credit has its own cover address, so covers shared through the cache cannot hide a row
    // that asked. The ages put "Track 0" at the top.
    for (int i = 0; i < 40; ++i) {
        auto credit = addCredit(QStringLiteral("Track %1").arg(i), i);
        credit->setArtworkURL(address(QStringLiteral("/covers/%1.png").arg(i)));
    }
    auto view = makeView(400);
    settle();
    const int asked = images.fetchCount();
    EXPECT_GT(asked, 0);
    // A bound and not an exact number, since the count depends on how many rows fit into 400
    // points; it is still far below the 40 credits.
    EXPECT_LT(asked, 12);
}

TEST_F(CreditsViewTest, Screenshot)
{
    serve(QStringLiteral("/cover.png"), bandedPng(), QStringLiteral("image/png"));
    const char* titles[] = { "Night Drive", "Summer Rain", "Lost Tapes" };
    int age = 0;
    std::shared_ptr<Credit> first;
    for (const char* title : titles) {
        // The ages are 10, 20 and 30 seconds, so the first title is the newest and stands in the
        // top row.
        auto credit = addCredit(QString::fromUtf8(title), age += 10);
        credit->setArtist(QStringLiteral("Example Artist"));
        credit->appendLink(AssetLink::create(QStringLiteral("Spotify / Apple Music"), QStringLiteral("https://open.example.com/track")));
        first = first ? first : credit;
    }
    first->setArtworkURL(address(QStringLiteral("/cover.png")));
    auto view = makeView();
    view->select(first->id());
    // Waits for the cover, or the picture could be taken while the tile is still empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->detail()->artwork()->image().isNull(); }, 10000));
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("credits")).isEmpty());
}
