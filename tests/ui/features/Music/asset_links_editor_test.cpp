/*
 * Exercises the link editor that beats and credits share, from typing in a row to reading a linked
 * page. The editor reaches its owner through two callbacks, one that returns the links and one
 * that appends a new link, so the owner's list stays the source of the rows. For a credit,
 * pressing Return in an address field fetches the page from a local test server and copies its
 * title and image to the credit. The lookup tests call loadArtwork directly to control when
 * answers arrive, including after a newer lookup or after the credit is gone.
 */
#include "music_support.h"

#include "support/AwaitTask.h"
#include "support/TestServer.h"

#include "ui/features/Music/AssetLinksEditor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace zd;
using namespace zd::ui;

namespace {

// Gives each test one beat and one credit without links, plus its own page server.
class AssetLinksEditorTest : public test::MusicScreenTest {
protected:
    void SetUp() override
    {
        MusicScreenTest::SetUp();
        beat = addBeat(QStringLiteral("Night Drive"));
        // The old title and artist are known values, so a test can tell a lookup that changed the
        // credit from one that left it alone.
        credit = Credit::create(QStringLiteral("Старое название"));
        credit->setArtist(QStringLiteral("Старый артист"));
        context().insert(credit);
    }
    // Both callbacks capture the shared pointer by value, which keeps the beat alive for as long
    // as the editor holds them.
    std::unique_ptr<AssetLinksEditor> editorFor(const std::shared_ptr<Beat>& owner)
    {
        return show(std::make_unique<AssetLinksEditor>(
            context(), [owner] { return owner->links(); },
            [owner] { owner->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QString())); }, environment.links));
    }
    // Differs from the beat's version only in the title given to a new link.
    std::unique_ptr<AssetLinksEditor> editorFor(const std::shared_ptr<Credit>& owner)
    {
        return show(std::make_unique<AssetLinksEditor>(
            context(), [owner] { return owner->links(); },
            [owner] { owner->appendLink(AssetLink::create(QStringLiteral("Spotify / Apple Music"), QString())); },
            environment.links));
    }
    // Takes the editor over and hands it back once it is shown and settled; the typing tests need
    // a window that can take the keyboard focus.
    std::unique_ptr<AssetLinksEditor> show(std::unique_ptr<AssetLinksEditor> editor)
    {
        editor->resize(640, 300);
        activate(editor.get());
        settle();
        return editor;
    }
    // Appends to the credit directly, without the editor, and returns the link so that a test can
    // change its address or look it up.
    std::shared_ptr<AssetLink> creditLink(const QString& url)
    {
        auto link = AssetLink::create(QStringLiteral("Spotify / Apple Music"), url);
        credit->appendLink(link);
        return link;
    }
    QString page(const QString& path) const { return server.baseUrl().resolved(QUrl(path)).toString(); }
    // Only the head varies, as that is where the page's og: tags sit; delayMs holds the answer
    // back for the tests about late replies.
    void serve(const QString& path, const QByteArray& head, int delayMs = 0)
    {
        test::TestServer::Scripted reply;
        reply.body = "<html><head>" + head + "</head></html>";
        reply.delayMs = delayMs;
        server.script(QStringLiteral("GET"), path, reply);
    }
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        // Typing an empty string sends no key at all and would leave the old text, so the
        // selection is deleted with Backspace instead.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }

    test::TestServer server;
    std::shared_ptr<Beat> beat;
    std::shared_ptr<Credit> credit;
};

} // namespace

TEST_F(AssetLinksEditorTest, RowsAreAddedEditedAndDetachedInOrder)
{
    auto editor = editorFor(beat);
    EXPECT_EQ(editor->title(), QStringLiteral("Ссылки"));
    EXPECT_TRUE(editor->rows().empty());
    EXPECT_EQ(editor->addButton()->text(), QStringLiteral("Добавить ссылку"));

    for (int i = 0; i < 3; ++i)
        editor->addButton()->click();
    // The rows are read only after the editor has caught up with the three added links.
    settle();
    ASSERT_EQ(editor->rows().size(), 3u);
    AssetLinkRow* row = editor->rows()[0];
    EXPECT_EQ(row->titleField()->text(), QStringLiteral("Ссылка"));
    EXPECT_EQ(row->titleField()->placeholderText(), QStringLiteral("Название площадки"));
    EXPECT_EQ(row->urlField()->placeholderText(), QStringLiteral("https://…"));
    EXPECT_TRUE(row->urlField()->text().isEmpty());
    EXPECT_FALSE(row->openButton()->isVisible());

    // Typed as is, nothing trimmed; the open button follows the parser.
    type(editor->rows()[1]->titleField(), QStringLiteral(" BeatStars "));
    // An address without a scheme still parses, so its open button shows, although opens() refuses
    // it.
    type(editor->rows()[1]->urlField(), QStringLiteral("example.com/x"));
    settle();
    EXPECT_EQ(beat->links()[1]->title(), QStringLiteral(" BeatStars "));
    EXPECT_EQ(beat->links()[1]->url(), QStringLiteral("example.com/x"));
    EXPECT_TRUE(editor->rows()[1]->openButton()->isVisible());
    EXPECT_TRUE(editor->rows()[1]->urlField()->hasFocus());  // the row was not rebuilt under the typing
    type(editor->rows()[1]->urlField(), QString());
    EXPECT_FALSE(editor->rows()[1]->openButton()->isVisible());

    // A copy taken before the deletion, so that the detached link can still be examined and its
    // neighbours compared by identity.
    const auto links = beat->links();
    editor->rows()[1]->deleteButton()->click();
    settle();
    EXPECT_EQ(beat->links(), (std::vector<std::shared_ptr<AssetLink>> { links[0], links[2] }));
    EXPECT_EQ(links[1]->beat(), nullptr);
    EXPECT_TRUE(links[1]->isDeleted());
    ASSERT_EQ(editor->rows().size(), 2u);
    EXPECT_EQ(editor->rows()[0]->link(), links[0]);
    EXPECT_EQ(editor->rows()[1]->link(), links[2]);
}

TEST_F(AssetLinksEditorTest, ANewCreditLinkIsNamedForTheStreamingServices)
{
    auto editor = editorFor(credit);
    editor->addButton()->click();
    settle();
    ASSERT_EQ(editor->rows().size(), 1u);
    EXPECT_EQ(editor->rows()[0]->titleField()->text(), QStringLiteral("Spotify / Apple Music"));
    EXPECT_EQ(credit->links().front()->credit(), credit);
}

TEST_F(AssetLinksEditorTest, OnlyWebMailAndPhoneAddressesReachTheDesktop)
{
    const struct {
        const char* url;
        bool button;
        bool opens;
    } cases[] = {
        { "https://example.com/track", true, true },
        { "mailto:booking@example.com", true, true },
        { "tel:+79990000000", true, true },
        { "example.com/x", true, false },
        { "file:///etc/passwd", true, false },
        { "smb://server/share", true, false },
        { "javascript:alert(1)", true, false },
        { "", false, false },
        { "http://a b", false, false },
    };
    for (const auto& c : cases) {
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(AssetLinksEditor::showsOpenButton(url), c.button) << c.url;
        EXPECT_EQ(AssetLinksEditor::opens(url), c.opens) << c.url;
    }

    for (const char* url : { "file:///etc/passwd", "example.com/x", "https://example.com/track" })
        beat->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QString::fromLatin1(url)));
    auto editor = editorFor(beat);
    for (AssetLinkRow* row : editor->rows()) {
        ASSERT_TRUE(row->openButton()->isVisible());
        row->openButton()->click();
    }
    // All three buttons were pressed, but only the https address came through.
    EXPECT_EQ(opened, std::vector<QUrl>({ QUrl(QStringLiteral("https://example.com/track")) }));
}

TEST_F(AssetLinksEditorTest, ReturnReadsTheCreditsPageAndNothingElse)
{
    // The title carries a service suffix that must be cut, giving "Don't Stop", and the image path
    // is relative, so it must be resolved against the page's address. No artist is given.
    serve(QStringLiteral("/track"), R"(<meta property="og:title" content="Don't Stop | Apple Music">
        <meta property="og:image" content="/img/cover.jpg">)");
    auto beatLink = AssetLink::create(QStringLiteral("Ссылка"), page(QStringLiteral("/track")));
    beat->appendLink(beatLink);
    auto empty = creditLink(QString());
    auto link = creditLink(page(QStringLiteral("/track")));
    // From here the log holds only what the lookups ask for.
    server.clearRequests();

    // A beat's link and an empty address ask for nothing.
    test::awaitTask(AssetLinksEditor::loadArtwork(beatLink, guard));
    test::awaitTask(AssetLinksEditor::loadArtwork(empty, guard));
    EXPECT_TRUE(server.requests().array().isEmpty());
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("Старое название"));

    // Return in the credit's address field: the title changes, the artist stays.
    auto editor = editorFor(credit);
    ASSERT_EQ(editor->rows().size(), 2u);
    // Row 1 is the link with the page; row 0 is the empty one appended before it.
    editor->rows()[1]->urlField()->setFocus();
    QTest::keyClick(editor->rows()[1]->urlField(), Qt::Key_Return);
    // Return only starts the lookup, so the test polls until the title changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return credit->trackTitle() != QStringLiteral("Старое название"); }, 10000));
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("Don't Stop")) << "an apostrophe does not cut the title";
    EXPECT_EQ(credit->artist(), QStringLiteral("Старый артист"));
    EXPECT_EQ(credit->artworkURL(), page(QStringLiteral("/img/cover.jpg")));
    const QJsonArray requests = server.requests().array();
    // A single request means that the cover's address is stored without the image being fetched.
    ASSERT_EQ(requests.size(), 1);
    // The linked page may belong to anyone, so the request must not carry an Authorization header.
    EXPECT_FALSE(requests.at(0).toObject().value(QStringLiteral("headers")).toObject().contains(QStringLiteral("Authorization")));
}

TEST(AssetLinksApply, CopiesOnlyWhatThePageGave)
{
    auto credit = Credit::create(QStringLiteral("Title"));
    credit->setArtist(QStringLiteral("Artist"));
    credit->setArtworkURL(QStringLiteral("https://old.example.com/a.jpg"));
    // The values are title, artist and artwork. An empty string counts as nothing given, just like
    // nullopt, and must not blank the credit's fields.
    AssetLinksEditor::apply({ QString(), QString(), std::nullopt }, *credit);
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("Title"));
    EXPECT_EQ(credit->artist(), QStringLiteral("Artist"));
    // Each field is applied on its own: artwork alone replaces the old address and leaves the
    // title.
    AssetLinksEditor::apply({ std::nullopt, std::nullopt, QUrl(QStringLiteral("https://cdn.example.com/b.jpg")) }, *credit);
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("Title"));
    EXPECT_EQ(credit->artworkURL(), QStringLiteral("https://cdn.example.com/b.jpg"));
    AssetLinksEditor::apply({ QStringLiteral("New"), QStringLiteral("Someone"), std::nullopt }, *credit);
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("New"));
    EXPECT_EQ(credit->artist(), QStringLiteral("Someone"));
}

// A slow answer for an address the user has since replaced must not overwrite the newer one.
TEST_F(AssetLinksEditorTest, ASlowLookupOvertakenByANewerOneIsDropped)
{
    serve(QStringLiteral("/old"), R"(<meta property="og:title" content="Old Title">)", 1500);
    serve(QStringLiteral("/new"), R"(<meta property="og:title" content="New Title">)");
    auto link = creditLink(page(QStringLiteral("/old")));
    // Started while the link still points at /old and deliberately not awaited, so that both
    // lookups are under way together.
    auto slow = AssetLinksEditor::loadArtwork(link, guard);
    link->setUrl(page(QStringLiteral("/new")));
    test::awaitTask(AssetLinksEditor::loadArtwork(link, guard));
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("New Title"));
    // Waiting for the slow lookup to finish proves that its answer was dropped, not merely still
    // on its way.
    test::awaitTask(std::move(slow));
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("New Title"));
}

// The fixture's shared pointer keeps the credit object readable after its removal, so the test can
// see that the late title was not written to it.
TEST_F(AssetLinksEditorTest, ACreditDeletedDuringTheLookupIsLeftAlone)
{
    serve(QStringLiteral("/slow"), R"(<meta property="og:title" content="Late Title">)", 800);
    auto link = creditLink(page(QStringLiteral("/slow")));
    auto lookup = AssetLinksEditor::loadArtwork(link, guard);
    // The 800 ms delay leaves time to remove the credit before the page answers.
    context().remove(credit);
    test::awaitTask(std::move(lookup));
    EXPECT_EQ(credit->trackTitle(), QStringLiteral("Старое название"));
    // The late answer must not bring the record back into the context either.
    EXPECT_TRUE(context().fetch<Credit>().empty());
}
