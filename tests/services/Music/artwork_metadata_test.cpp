/*
 * Exercises the lookup that turns a web page's meta tags into a title, an artist and a cover
 * address. Table tests drive the tag search, the title rules, the page reader and the body decoder
 * directly; later ones fetch over HTTP, from a server with scripted replies or from one whose
 * handlers write raw bytes. An empty result means that the page could not be fetched or read,
 * while a default CreditMetadata means a readable page without usable tags. One test starts this
 * program again as a child, to see how it ends after a lookup or during one.
 */
#include "support/AwaitTask.h"
#include "support/RawHttpServer.h"
#include "support/TestServer.h"

#include "services/Music/ArtworkMetadataService.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

using namespace zd;
namespace Artwork = zd::ArtworkMetadataService;

namespace {

// Lets the tables write an absent value as nullptr, which stays distinct from "", a value that is
// present but empty.
std::optional<QString> text(const char* value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// The quotes keep an empty value apart from a missing one: the first shows as a pair of quotes,
// the second as none. Comparing these strings also gives readable failure messages.
std::string show(const std::optional<QString>& value)
{
    return value ? '"' + value->toStdString() + '"' : std::string("none");
}

QByteArray page(const QByteArray& head)
{
    return "<!doctype html><html><head>" + head + "</head><body><p>Hallo</p></body></html>";
}

// Compresses piece after piece into one stream (gzip or zlib), each piece ending in a full flush:
// a piece of the same bytes then comes out as the same bytes wherever it stands, so one can be
// repeated for as long as a test likes.
class Compressor {
public:
    // The window bits choose the wrapper around the compressed data. A failed setup is only
    // remembered here and reported by the first call of piece().
    explicit Compressor(int windowBits)
    {
        ready_ = deflateInit2(&stream_, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Compressor() { deflateEnd(&stream_); }
    // 15 is zlib's largest window; adding 16 asks for a gzip header and trailer in place of the
    // zlib ones.
    static int gzip() { return 15 + 16; }
    // The zlib wrapper is what HTTP means by the encoding name "deflate".
    static int zlib() { return 15; }

    // Feeds one input to the running stream and returns the bytes it adds. The stream keeps its
    // state between calls, so the results must be joined in the order of the calls.
    QByteArray piece(const QByteArray& input, int flush = Z_FULL_FLUSH)
    {
        EXPECT_TRUE(ready_);
        QByteArray out;
        // zlib declares its input pointer without const but does not write through it, so the cast
        // leaves the caller's bytes as they were.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        // A buffer filled to the end may mean that more output is pending, so the loop goes on
        // until a call leaves room in it. Only then has the flush been written out completely.
        do {
            char buffer[16384];
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            deflate(&stream_, flush);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream_.avail_out));
        } while (stream_.avail_out == 0);
        return out;
    }
    // Finishing writes the trailer and ends the stream, so a compressor used this way takes no
    // further input.
    QByteArray whole(const QByteArray& input) { return piece(input, Z_FINISH); }

private:
    z_stream stream_ {};
    bool ready_ = false;
};

// A page that inflates to gigabytes: its head, then a mebibyte of spaces as often as wanted.
struct GzipBomb {
    QByteArray start;  // the gzip header and the head
    QByteArray block;  // one mebibyte of spaces, about a kilobyte on the wire
    static constexpr int blocks = 2048;  // 2 GiB

    // The order matters: the head opens the stream and ends in a full flush, so the block after it
    // refers to nothing earlier. The stream is never finished, which leaves it open for as many
    // blocks as a test appends.
    explicit GzipBomb(const QByteArray& head)
    {
        Compressor compressor(Compressor::gzip());
        start = compressor.piece(head);
        block = compressor.piece(QByteArray(1024 * 1024, ' '));
        // Compressing the same spaces again must give the same bytes; otherwise sending one block
        // over and over would not form a valid stream.
        EXPECT_EQ(compressor.piece(QByteArray(1024 * 1024, ' ')), block) << "a block depends on what came before it";
    }
};

} // namespace

TEST(ArtworkMeta, FindsTheFirstTagByPropertyOrNameInEitherOrder)
{
    // Each row searches one page for one key, and a nullptr as expected means that no tag matches.
    // The key has to equal the whole attribute value, so og:title does not match og:title:alt.
    // Spaces around the content are kept, since trimming belongs to the title rules tested further
    // down.
    const struct {
        const char* name;
        const char* key;
        const char* page;
        const char* expected;
    } cases[] = {
        { "property first", "og:title", R"(<meta property="og:title" content="Night Drive">)", "Night Drive" },
        { "name attribute", "description", R"(<meta name="description" content="A song">)", "A song" },
        { "single quotes", "og:title", R"(<meta property='og:title' content='Night Drive'>)", "Night Drive" },
        // As a browser reads it, the property's value runs from its double quote to the next one.
        { "mixed quotes around the key", "og:title", R"(<meta property="og:title' content='Night Drive'>)", nullptr },
        { "unquoted attributes", "og:title", R"(<meta property=og:title content=Night>)", "Night" },
        { "unquoted key, quoted content", "og:title", R"(<meta property=og:title content="Night Drive">)", "Night Drive" },
        { "spaces around =", "og:title", "<meta property = \"og:title\"\n content\t=\t'Night Drive' >", "Night Drive" },
        { "> inside a quoted content", "og:title", R"(<meta property="og:title" content="Trap -> Drill">)", "Trap -> Drill" },
        { "> inside, content first", "og:title", R"(<meta content="a > b" name="og:title">)", "a > b" },
        { "self-closing", "og:title", R"(<meta property="og:title" content="Night"/>)", "Night" },
        { "another element whose name starts with meta", "og:title", R"(<metadata property="og:title" content="X">)", nullptr },
        { "key in capitals", "og:title", R"(<META PROPERTY="OG:TITLE" CONTENT="Night Drive">)", "Night Drive" },
        { "content first", "og:image", R"(<meta content="/img/a.jpg" property="og:image">)", "/img/a.jpg" },
        { "first of two", "og:title", R"(<meta property="og:title" content="One"><meta property="og:title" content="Two">)", "One" },
        // The content-first form counts only when no tag anywhere has the key-first form.
        { "key-first wins over an earlier content-first", "og:title",
          R"(<meta content="Early" property="og:title"><meta property="og:title" content="Late">)", "Late" },
        // A value runs up to the quotation mark that opened it.
        { "apostrophe inside double quotes", "og:title", R"(<meta property="og:title" content="Don't Stop">)", "Don't Stop" },
        { "double quote inside single quotes", "og:title", R"(<meta property="og:title" content='12" Mix'>)", "12\" Mix" },
        { "apostrophe content first", "og:title", R"(<meta content="Don't Stop" property="og:title">)", "Don't Stop" },
        { "an unclosed value is no value", "og:title", R"(<meta property="og:title" content="Don't Stop>)", nullptr },
        { "an unclosed value ends before the next tag", "og:title",
          R"(<meta property="og:title" content="Broken><meta property="og:title" content="Next">)", "Next" },
        { "an unclosed tag at the end is no tag", "og:title", R"(<meta property="og:title" content="Cut)", nullptr },
        { "entities", "og:title", R"(<meta property="og:title" content="Rock &amp; Roll &quot;Live&quot; &#39;99">)",
          "Rock & Roll \"Live\" '99" },
        { "numeric and named references", "og:title",
          R"(<meta property="og:title" content="Don&#x27;t &apos;n&#8217; Rock&#039;n &ndash; &#X2014;">)",
          "Don't 'n\u2019 Rock'n \u2013 \u2014" },
        // One pass, as a browser reads it: an escaped ampersand is not read again.
        { "&amp; is read once", "og:title", R"(<meta property="og:title" content="a &amp;quot; b">)", "a &quot; b" },
        { "unknown and impossible references stay", "og:title",
          R"(<meta property="og:title" content="&bogus; &#0; &#xD800; &#x110000; & &#;">)", "&bogus; &#0; &#xD800; &#x110000; & &#;" },
        { "not trimmed", "og:title", R"(<meta property="og:title" content="  spaced  ">)", "  spaced  " },
        { "empty content never matches", "og:title", R"(<meta property="og:title" content="">)", nullptr },
        { "empty content falls to the next tag", "og:title",
          R"(<meta property="og:title" content=""><meta property="og:title" content="Next">)", "Next" },
        { "a prefix of another key", "og:title", R"(<meta property="og:title:alt" content="Alt">)", nullptr },
        { "regex characters in the key are literal", "og.title", R"(<meta property="ogXtitle" content="X">)", nullptr },
        { "no tag crosses >", "og:title", R"(<meta charset="utf-8"><p property="og:title" content="X">)", nullptr },
        { "no space between attributes", "og:title", R"(<meta property="og:title"content="X">)", "X" },
        { "no page", "og:title", "", nullptr },
    };
    // The row's name is added to the message, since a failure would otherwise not tell which page
    // it came from.
    for (const auto& c : cases)
        EXPECT_EQ(show(Artwork::meta(QString::fromUtf8(c.key), QString::fromUtf8(c.page))), show(text(c.expected))) << c.name;
}

TEST(ArtworkTitle, DerivesTrackAndArtistByTheServiceRules)
{
    const struct {
        const char* name;
        const char* title;
        const char* description;
        const char* author;
        const char* host;
        const char* track;
        const char* artist;
    } cases[] = {
        { "spotify song", "Night Drive - song and lyrics by Example Artist | Spotify", nullptr, nullptr, "example.com",
          "Night Drive", "Example Artist" },
        { "en dash single", "Night Drive \u2013 single by Example Artist", nullptr, nullptr, "", "Night Drive", "Example Artist" },
        { "em dash album", "Night Drive \u2014 album by Example Artist", nullptr, nullptr, "", "Night Drive", "Example Artist" },
        { "song by, any case", "Night Drive - SONG BY Example Artist", nullptr, nullptr, "", "Night Drive", "Example Artist" },
        { "soundcloud", "Night Drive by Example Artist on SoundCloud", nullptr, nullptr, "", "Night Drive", "Example Artist" },
        { "spotify description", "Night Drive", "Listen to Night Drive on Spotify. Example Artist \u00b7 Song \u00b7 2024.",
          nullptr, "open.spotify.com", "Night Drive", "Example Artist" },
        { "spotify description with a bar", "Whatever", "Listen to Night Drive on Spotify. Example Artist | Song", nullptr,
          "open.spotify.com", "Night Drive", "Example Artist" },
        { "description ignored off spotify", "Night Drive", "Listen to Night Drive on Spotify. Example Artist \u00b7 Song",
          nullptr, "example.com", "Night Drive", nullptr },
        { "spotify description without a match", "Night Drive | Spotify", "Something else", nullptr, "open.spotify.com",
          "Night Drive", nullptr },
        { "youtube author", "Night Drive - YouTube", nullptr, "Example Artist", "www.youtube.com", "Night Drive", "Example Artist" },
        { "youtube author not trimmed", "Night Drive", nullptr, " Example Artist ", "www.youtube.com", "Night Drive",
          " Example Artist " },
        { "youtube without author", "Night Drive - YouTube", nullptr, nullptr, "www.youtube.com", "Night Drive", nullptr },
        { "author ignored elsewhere", "Night Drive - YouTube", nullptr, "Example Artist", "youtu.be", "Night Drive", nullptr },
        { "apple music suffix", "Night Drive | Apple Music", nullptr, nullptr, "music.apple.com", "Night Drive", nullptr },
        { "suffix in lower case", "night drive - youtube", nullptr, nullptr, "example.com", "night drive", nullptr },
        { "em dash is no suffix separator", "Night Drive \u2014 YouTube", nullptr, nullptr, "example.com",
          "Night Drive \u2014 YouTube", nullptr },
        { "only a suffix", "| Spotify", nullptr, nullptr, "example.com", "", nullptr },
        { "left-to-right marks", "\u200eNight Drive\u200e | Spotify", nullptr, nullptr, "example.com", "Night Drive", nullptr },
        { "trimmed title", "  \n Night Drive \t ", nullptr, nullptr, "example.com", "Night Drive", nullptr },
        { "blank title", " \n\t ", "Listen to Night Drive on Spotify. Example Artist \u00b7 Song", "A", "open.spotify.com",
          nullptr, nullptr },
        { "no title", nullptr, "Listen to Night Drive on Spotify. Example Artist \u00b7 Song", "A", "open.spotify.com", nullptr,
          nullptr },
    };
    for (const auto& c : cases) {
        // Both results are checked for each row, so a rule that finds the artist but leaves its
        // words in the title fails as well.
        const TitleAndArtist found = Artwork::parseTitle(text(c.title), text(c.description), text(c.author), QString::fromUtf8(c.host));
        EXPECT_EQ(show(found.title), show(text(c.track))) << c.name;
        EXPECT_EQ(show(found.artist), show(text(c.artist))) << c.name;
    }
}

TEST(ArtworkPage, ReadsTheSevenKeysAndResolvesTheCover)
{
    const QUrl url(QStringLiteral("https://music.example.com/track/1"));
    // The two pages carry the same values under different keys, one with og: names and one with
    // twitter: names and a plain description. Equal results show that either set is enough.
    const auto og = Artwork::readPage(page(R"(<meta property="og:title" content="Night Drive | Apple Music">
        <meta property="og:description" content="d"><meta property="og:image" content="https://cdn.example.com/c.jpg">)"), url);
    const auto twitter = Artwork::readPage(page(R"(<meta name="twitter:title" content="Night Drive | Apple Music">
        <meta name="description" content="d"><meta name="twitter:image" content="https://cdn.example.com/c.jpg">)"), url);
    ASSERT_TRUE(og);
    EXPECT_EQ(og, twitter);
    EXPECT_EQ(og->title, QStringLiteral("Night Drive"));
    // The description is present, but this host is not one whose description names an artist, so
    // the artist stays missing.
    EXPECT_EQ(og->artist, std::nullopt);
    EXPECT_EQ(og->artworkURL, QUrl(QStringLiteral("https://cdn.example.com/c.jpg")));

    // A blank og:title still wins over twitter:title, and then gives no title.
    const auto blank = Artwork::readPage(
        page(R"(<meta property="og:title" content="   "><meta name="twitter:title" content="Other">)"), url);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->title, std::nullopt);

    // A path with a leading slash replaces the whole path of the page's address, so /track/1
    // leaves no trace in the result.
    const auto relative = Artwork::readPage(page(R"(<meta property="og:image" content="/img/cover.jpg">)"), url);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->artworkURL, QUrl(QStringLiteral("https://music.example.com/img/cover.jpg")));

    // The space in the host makes the address invalid. That costs only the cover: the page still
    // counts as read.
    const auto unparsable = Artwork::readPage(page(R"(<meta property="og:image" content="http://a b/c">)"), url);
    ASSERT_TRUE(unparsable);
    EXPECT_EQ(unparsable->artworkURL, std::nullopt);

    // A page without usable tags, or with no bytes at all, is a successful read with empty fields,
    // not the nullopt of a page that cannot be decoded.
    EXPECT_EQ(Artwork::readPage(page("<title>Nothing</title>"), url), CreditMetadata {});
    EXPECT_EQ(Artwork::readPage(QByteArray(), url), CreditMetadata {});
}

// Pages the fetch may keep (up to 8 MB) that leave tags open are read in one pass: each one here
// took minutes when every "<meta" was searched to the page's end again.
TEST(ArtworkPage, PagesOfUnclosedTagsAreReadToTheirTitle)
{
    const QUrl url(QStringLiteral("https://example.com/"));
    const QByteArray title = R"(<meta property="og:title" content="Trap -> Drill">)";
    // Adds whole pieces until the size is reached, so the result may exceed it by less than one
    // piece.
    const auto repeated = [](const char* piece, qsizetype bytes) {
        QByteArray page;
        while (page.size() < bytes)
            page += piece;
        return page;
    };
    // The title tag stands at the very end of the first three pages, so finding it means getting
    // through everything before it. The last page has no ">" anywhere, so none of its tags is ever
    // complete and there is no title, although the key occurs again and again.
    const struct {
        const char* name;
        QByteArray page;
        std::optional<QString> expected;
    } cases[] = {
        // The first "<meta" is a tag whose attributes run to the first ">": the real one's among them.
        { "spaced", repeated("<meta ", 1 << 20) + title, QStringLiteral("Trap -> Drill") },
        { "unspaced", repeated("<meta", Artwork::pageLimit) + ' ' + title, QStringLiteral("Trap -> Drill") },
        { "an open quote each", repeated("<meta content=\"", 1 << 20) + title, QStringLiteral("Trap -> Drill") },
        { "nothing after", repeated("<meta property=og:title content=", 1 << 20), std::nullopt },
    };
    for (const auto& c : cases) {
        // The last argument says that the page was cut short, as a page stopped at the limit would
        // be.
        const auto read = Artwork::readPage(c.page, url, true);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->title, c.expected) << c.name;
    }
}

TEST(ArtworkPage, OnlyStrictUtf8IsRead)
{
    const QUrl url(QStringLiteral("https://example.com/"));
    QStringEncoder windows1251("windows-1251");
    const QByteArray cyrillic = windows1251.encode(QStringLiteral(R"(<meta property="og:title" content="Ночной драйв">)"));
    // If the encoding had failed, the bytes would not be the intended ones, and the rejection
    // below would say nothing about windows-1251 pages.
    ASSERT_FALSE(windows1251.hasError());
    EXPECT_EQ(Artwork::readPage(page(cyrillic), url), std::nullopt);
    // The byte 0xe9 is an e with an acute accent in Latin-1, but in UTF-8 it opens a three-byte
    // sequence. The quotation mark after it cannot continue that sequence, so the page is refused.
    EXPECT_EQ(Artwork::readPage(page("<meta property=\"og:title\" content=\"Caf\xe9\">"), url), std::nullopt);
    EXPECT_EQ(Artwork::readPage(page("<meta property=\"og:title\" content=\"\xc0\xaf\">"), url), std::nullopt);  // overlong

    // A page cut at the limit in the middle of a character still gives what came before it.
    const QByteArray cut = page(R"(<meta property="og:title" content="Ночной драйв">)") + QByteArray("\xd0", 1);
    // The added 0xd0 opens a two-byte character whose second byte never comes. In a page said to
    // be whole, that makes all of it unreadable, even though the title before it is intact.
    EXPECT_EQ(Artwork::readPage(cut, url), std::nullopt);
    const auto truncated = Artwork::readPage(cut, url, true);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->title, QStringLiteral("Ночной драйв"));
}

TEST(ArtworkFetchable, OnlyWebAddressesWithAHost)
{
    EXPECT_TRUE(Artwork::isFetchable(QUrl(QStringLiteral("https://open.spotify.com/track/1"))));
    EXPECT_TRUE(Artwork::isFetchable(QUrl(QStringLiteral("HTTP://example.com"))));
    for (const char* address : { "file:///etc/passwd", "example.com/x", "ftp://example.com/x", "data:text/html,<meta>",
                                 "qrc:/page.html", "javascript:alert(1)", "https://", "" })
        EXPECT_FALSE(Artwork::isFetchable(QUrl(QString::fromLatin1(address)))) << address;
}

// Pages served by the stand-in server's scripted replies, fetched for real over HTTP.
class ArtworkFetchTest : public ::testing::Test {
protected:
    // Resolving against the server's base address keeps its host and port, so the tests need to
    // know only paths.
    QUrl address(const QString& path) const { return server.baseUrl().resolved(QUrl(path)); }
    // Runs a whole lookup to its end before returning, so the reply for the path has to be
    // scripted first.
    std::optional<CreditMetadata> fetch(const QString& path, Artwork::Options options = {})
    {
        return test::awaitTask(Artwork::metadata(address(path), options));
    }
    // The redirect test scripts the same path in several rounds, and each fetch there has to meet
    // the reply scripted last.
    void serve(const QString& path, test::TestServer::Scripted reply) { server.script(QStringLiteral("GET"), path, reply); }
    static test::TestServer::Scripted html(const QByteArray& body, int status = 200)
    {
        test::TestServer::Scripted reply;
        reply.status = status;
        reply.body = body;
        return reply;
    }

    // gtest builds a new fixture for each test, so this server lives for one test only.
    test::TestServer server;
};

TEST_F(ArtworkFetchTest, ReadsAnErrorPageSendsOnlyTheUserAgentAndResolvesTheCover)
{
    // The page comes with status 404: an error page that carries tags is read like any other.
    serve(QStringLiteral("/missing"),
          html(page(R"(<meta property="og:title" content="Lost Track"><meta property="og:image" content="/img/cover.jpg">)"), 404));
    // Empties the log so that the count below covers the lookup alone.
    server.clearRequests();
    const auto found = fetch(QStringLiteral("/missing"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("Lost Track"));
    EXPECT_EQ(found->artworkURL, address(QStringLiteral("/img/cover.jpg")));

    const QJsonArray requests = server.requests().array();
    // The cover lies on the same server, so fetching it would show up as a second request. The
    // lookup only reports its address.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject headers = requests.at(0).toObject().value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("User-Agent")).toString(), QStringLiteral("Mozilla/5.0"));
    // Header names carry no case in HTTP, so they are compared in lower case; otherwise another
    // spelling would slip through.
    for (const QString& name : headers.keys())
        EXPECT_NE(name.toLower(), QStringLiteral("authorization"));
}

TEST_F(ArtworkFetchTest, AWindows1251PageGivesNothing)
{
    QStringEncoder windows1251("windows-1251");
    // The transfer itself succeeds with status 200, so the missing result can come only from the
    // page's bytes.
    serve(QStringLiteral("/ru"), html(page(windows1251.encode(QStringLiteral(R"(<meta property="og:title" content="Ночной драйв">)")))));
    EXPECT_EQ(fetch(QStringLiteral("/ru")), std::nullopt);
}

TEST_F(ArtworkFetchTest, FollowsWebRedirectsButNoOtherScheme)
{
    test::TestServer::Scripted moved;
    moved.status = 302;
    // The target is relative, so the lookup has to resolve it against the address that sent the
    // redirect.
    moved.headers.insert(QStringLiteral("Location"), QStringLiteral("/final"));
    serve(QStringLiteral("/moved"), moved);
    serve(QStringLiteral("/final"), html(page(R"(<meta property="og:title" content="Arrived">)")));
    const auto followed = fetch(QStringLiteral("/moved"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->title, QStringLiteral("Arrived"));

    // The data: target holds a title of its own, so following it would give a result instead of
    // nothing.
    for (const char* target : { "file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/html,<meta property='og:title' content='x'>" }) {
        test::TestServer::Scripted away;
        away.status = 302;
        away.headers.insert(QStringLiteral("Location"), QString::fromLatin1(target));
        serve(QStringLiteral("/away"), away);
        EXPECT_EQ(fetch(QStringLiteral("/away")), std::nullopt) << target;
    }
}

TEST_F(ArtworkFetchTest, AnEndlessPageIsReadUpToTheLimit)
{
    // 9 MiB: the head with the tags, then more body than the limit lets in.
    QByteArray big = "<html><head><meta property=\"og:title\" content=\"Long Mix\"></head><body>";
    // The limit is 8 MiB, so this filler alone passes it, while the title stands in the first
    // hundred bytes.
    big += QByteArray(9 * 1024 * 1024, 'x');
    serve(QStringLiteral("/long"), html(big));
    const auto found = fetch(QStringLiteral("/long"));
    // Reaching the limit ends the reading but is no failure: what was read so far gives the
    // result.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("Long Mix"));
}

TEST_F(ArtworkFetchTest, SilenceAndOtherSchemesGiveNothing)
{
    test::TestServer::Scripted slow = html(page(R"(<meta property="og:title" content="Late">)"));
    // The reply is held back ten times as long as the lookup below is willing to wait, so a slow
    // machine does not blur the outcome.
    slow.delayMs = 3000;
    serve(QStringLiteral("/silent"), slow);
    Artwork::Options shortWait;
    shortWait.timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(fetch(QStringLiteral("/silent"), shortWait), std::nullopt);

    // From here on, an address that cannot be fetched must not lead to a request.
    server.clearRequests();
    for (const char* address : { "file:///etc/passwd", "example.com/x" })
        EXPECT_EQ(test::awaitTask(Artwork::metadata(QUrl(QString::fromLatin1(address)))), std::nullopt) << address;
    // On a loaded machine the server may log the silent page's request only now.
    for (const QJsonValue& request : server.requests().array())
        EXPECT_EQ(request.toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/silent"));
}

TEST(ArtworkPageBody, DecodesByItsEncodingUpToTheLimit)
{
    const QByteArray text = page(R"(<meta property="og:title" content="Night Drive">)");
    const QByteArray gzip = Compressor(Compressor::gzip()).whole(text);
    QByteArray broken = gzip;
    // Inverting a byte in the middle leaves the gzip header whole, so the body looks right at
    // first and fails only while it is being decoded.
    broken[broken.size() / 2] = static_cast<char>(~broken[broken.size() / 2]);
    // The encoding's name counts without regard to case or surrounding spaces, and an empty name
    // means plain bytes. The limit applies to decoded bytes: with a limit of 20, the gzip row
    // gives the first 20 characters of the text, not what 20 bytes of the wire would yield. An
    // encoding the decoder does not handle fails, as does plain text labelled gzip.
    const struct {
        const char* encoding;
        QByteArray wire;
        qint64 limit;
        QByteArray decoded;  // empty: the body cannot be decoded
    } cases[] = {
        { "", text, 1 << 20, text },
        { "identity", text, 1 << 20, text },
        { "gzip", gzip, 1 << 20, text },
        { " GZIP ", gzip, 1 << 20, text },
        { "x-gzip", gzip, 1 << 20, text },
        { "deflate", Compressor(Compressor::zlib()).whole(text), 1 << 20, text },
        { "", text, 20, text.left(20) },
        { "gzip", gzip, 20, text.left(20) },
        { "br", text, 1 << 20, {} },
        { "gzip", text, 1 << 20, {} },
        { "gzip", broken, 1 << 20, {} },
    };
    for (const auto& test : cases) {
        // With seven bytes to a piece, even the ten-byte gzip header is split, so the decoder must
        // carry its state from one append to the next. The feeding stops once the body wants no
        // more, as it does when the limit is reached.
        Artwork::PageBody body(test.encoding, test.limit);
        // The wire as it comes off the network: in pieces.
        for (qsizetype at = 0; at < test.wire.size() && body.wantsMore(); at += 7)
            body.append(QByteArrayView(test.wire).sliced(at, std::min<qsizetype>(7, test.wire.size() - at)));
        SCOPED_TRACE(std::string(test.encoding) + ", limit " + std::to_string(test.limit));
        // An empty expected body stands for failure, so no row can ask for a successful decoding
        // to nothing.
        EXPECT_EQ(body.failed(), test.decoded.isEmpty());
        if (!test.decoded.isEmpty()) {
            EXPECT_EQ(body.bytes(), test.decoded);
            // The body is full only if the limit cut it: 20 bytes are fewer than the text has,
            // whereas the rows with a limit of 1 MiB hold all of it.
            EXPECT_EQ(body.full(), test.decoded.size() < text.size());
        }
    }
}

TEST(ArtworkPageBody, AGzipBombIsDecodedOnlyToTheLimit)
{
    const QByteArray head = page(R"(<meta property="og:title" content="Bomb">)");
    const GzipBomb bomb(head);
    Artwork::PageBody body("gzip", Artwork::pageLimit);
    body.append(bomb.start);
    // The loop should end through wantsMore() after a few blocks. The block count only keeps a
    // decoder that never stops from running on without end.
    for (int block = 0; block < GzipBomb::blocks && body.wantsMore(); ++block)
        body.append(bomb.block);
    EXPECT_TRUE(body.full());
    // The head is already in the body, so the eighth mebibyte no longer fits whole. The size must
    // still be exactly the limit, which means that the last block is cut inside.
    EXPECT_EQ(body.bytes().size(), Artwork::pageLimit);
    EXPECT_TRUE(body.bytes().startsWith(head));
    // 8 MiB of the page is about eight blocks of the wire.
    EXPECT_LT(body.wireBytes(), bomb.start.size() + 16 * bomb.block.size());
}

// Pages from a server in the test that does what no well-behaved server does.
TEST(ArtworkHostilePage, APageSentAByteAtATimeEndsAtTheDeadline)
{
    // The padding brings the page to more than 200 bytes. At 20 ms a byte it takes over 4 s to
    // send, far more than the deadline allows.
    const QByteArray body = page(R"(<meta property="og:title" content="Drip">)") + QByteArray(200, ' ');
    qsizetype sent = 0;
    test::RawHttpServer server(test::RawHttpServer::dripping(body, "text/html; charset=utf-8", sent));
    Artwork::Options options;
    // Bytes keep arriving, so a time-out that measures silence would not end this lookup. Only a
    // limit on the whole duration does.
    options.deadline = std::chrono::milliseconds(500);
    EXPECT_EQ(test::awaitTask(Artwork::metadata(server.address(QStringLiteral("/drip")), options)), std::nullopt);
    // The lookup may return before the server notices the closed connection, so this waits for it.
    QTRY_VERIFY(server.clientLeft());
    // Fewer bytes sent than the page has shows that the transfer was broken off and not merely
    // ignored to its end.
    EXPECT_LT(sent, body.size());
}

namespace {

// Carries the name of a row from the parent test to its child. In an ordinary run it is unset, and
// the child's test skips itself.
const char* const kEndRowVariable = "ZD_LOOKUP_END_ROW";

// Writes the line by which the parent test learns the outcome, so its form must match what the
// parent searches for. A page without a title prints "untitled", which keeps it apart from a
// lookup that found nothing.
void printLookup(const std::optional<CreditMetadata>& found)
{
    std::printf("lookup: %s\n", found ? qPrintable(found->title.value_or(QStringLiteral("untitled"))) : "none");
    // The child's output goes to a pipe, where it would stay buffered. Flushing hands the line
    // over even if the program then ends badly.
    std::fflush(stdout);
}

// The title lies within the first half of these 308 bytes. A page that stops halfway has therefore
// already delivered it, and a lookup that still gives nothing shows that a broken transfer is not
// read.
QByteArray wholePage()
{
    return page(R"(<meta property="og:title" content="Whole">)") + QByteArray(200, ' ');
}

// The length is announced separately from the body, so a handler can promise more than it sends.
QByteArray htmlHead(qsizetype length)
{
    return test::RawHttpServer::head(200, { { "Content-Type", "text/html; charset=utf-8" },
                                            { "Content-Length", QByteArray::number(length) } });
}

// The head and the first half of the page, then silence with the connection left open.
void sendHalfThenStop(QTcpSocket& connection, const QByteArray&)
{
    const QByteArray body = wholePage();
    // The head announces the whole length, so the client knows that bytes are missing and goes on
    // waiting for them.
    connection.write(htmlHead(body.size()) + body.left(body.size() / 2));
}

// Returns only after the lookup has ended, so the caller's server needs to live no longer than
// this call.
void lookUpAndPrint(const test::RawHttpServer& server, Artwork::Options options)
{
    printLookup(test::awaitTask(Artwork::metadata(server.address(QStringLiteral("/page")), options)));
}

// The address is taken by value because the coroutine goes on after its caller has returned; a
// reference could then point to nothing. Dropping the returned task does not stop it.
QCoro::Task<> lookUpAndPrintLater(QUrl url)
{
    printLookup(co_await Artwork::metadata(std::move(url)));
}

// One way a lookup ends, or does not before the program does. Each comes first by a wide margin:
// a page sent a byte every 20 ms meets the deadline long before its silence time-out; a page that
// stops meets its silence time-out long before the deadline.
struct EndRow {
    // Also the value by which the child picks its row, so the names must differ from each other.
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and must build
    // their servers and options themselves.
    void (*run)();
    const char* result;  // the title read, or "none"
};

const EndRow kEndRows[] = {
    { "the deadline while bytes still come",
      [] {
          // The server keeps counting into this variable for as long as it sends, so it has to
          // outlive the server.
          static qsizetype sent = 0;
          test::RawHttpServer server(test::RawHttpServer::dripping(wholePage(), "text/html; charset=utf-8", sent));
          Artwork::Options options;
          // At 20 ms a byte, about 15 of the page's 308 bytes get through in this time.
          options.deadline = std::chrono::milliseconds(300);
          lookUpAndPrint(server, options);
      },
      "none" },
    { "the silence time-out before the deadline",
      [] {
          test::RawHttpServer server(sendHalfThenStop);
          Artwork::Options options;
          // Only the wait for silence is shortened; the deadline keeps its default, so it is not
          // what ends this lookup.
          options.timeout = std::chrono::milliseconds(300);
          lookUpAndPrint(server, options);
      },
      "none" },
    { "the last byte before either",
      [] {
          test::RawHttpServer server([](QTcpSocket& connection, const QByteArray&) {
              connection.write(htmlHead(wholePage().size()) + wholePage());
          });
          // With both limits at their defaults, the page arrives whole and the lookup ends in the
          // ordinary way.
          lookUpAndPrint(server, {});
      },
      "Whole" },
    { "the program ends while the lookup waits",
      [] {
          // The page's server outlives the test, so the lookup still waits when the program ends.
          auto* server = new test::RawHttpServer(sendHalfThenStop);
          // The application now owns the server and deletes it at its own end. A server on the
          // stack would close the connection when the row returns and so end the lookup too early.
          server->setParent(QCoreApplication::instance());
          lookUpAndPrintLater(server->address(QStringLiteral("/page")));
          // Waits until the request has reached the server, so that the lookup is truly under way
          // when the row returns. The expected "none" is then printed only if the program's end
          // makes the waiting lookup finish.
          QTRY_VERIFY(server->requests() == 1);
      },
      "none" },
};

} // namespace

// Runs only as the child of TheProgramsEndFindsNothingLeftOfALookup: one row, after which the
// program ends at once, so its end meets whatever the lookup left on the network manager's thread.
TEST(ArtworkHostilePage, LookupThenTheProgramEnds)
{
    const QString name = qEnvironmentVariable(kEndRowVariable);
    if (name.isEmpty())
        GTEST_SKIP() << "runs only as the child of TheProgramsEndFindsNothingLeftOfALookup";
    const auto row = std::find_if(std::begin(kEndRows), std::end(kEndRows),
                                  [&name](const EndRow& row) { return name == QLatin1String(row.name); });
    // An unknown name must fail here, since the search then gives the end of the table, which
    // holds no row to run.
    ASSERT_NE(row, std::end(kEndRows)) << name.toStdString();
    row->run();
}

// Whichever way a lookup ended, or while it still waits, the program's end leaves nothing of it:
// no object of the network manager's thread unfreed (the sanitizers fail the child otherwise) and
// no lookup that never ends.
TEST(ArtworkHostilePage, TheProgramsEndFindsNothingLeftOfALookup)
{
    for (const EndRow& row : kEndRows) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kEndRowVariable), QString::fromLatin1(row.name));
        child.setProcessEnvironment(environment);
        // Joins the error output to the standard output, so that a sanitizer's report appears in
        // the trace of the row.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same program again, limited by the filter to the one test that runs a row.
        child.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--gtest_filter=ArtworkHostilePage.LookupThenTheProgramEnds") });
        // A lookup that never ends keeps the child running, and this turns it into a failure after
        // two minutes instead of hanging the suite.
        const bool finished = child.waitForFinished(120000);
        const QByteArray output = child.readAll();
        SCOPED_TRACE(std::string(row.name) + ":\n" + output.toStdString());
        EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0);
        // A clean exit alone is not enough, because a child that skipped its test would exit with
        // 0 too. The printed line proves that the row ran and gave the expected result.
        EXPECT_TRUE(output.contains(QByteArray("\nlookup: ") + row.result + '\n'));
        // A child that is still running is stopped before the next row starts its own.
        if (!finished)
            child.kill();
    }
}

TEST(ArtworkHostilePage, ARedirectLoopFailsAndAChainWithinTheLimitArrives)
{
    // Every redirect carries a page of its own, which must not pass for the result.
    const QByteArray movedPage = page(R"(<meta property="og:title" content="Moved">)");
    // Called once for each request with its path, and answers from the path alone, so each
    // redirect leads to a new request here.
    test::RawHttpServer server([&](QTcpSocket& connection, const QByteArray& path) {
        const auto redirect = [&](const QByteArray& target) {
            connection.write(test::RawHttpServer::head(302, { { "Location", target }, { "Content-Type", "text/html" },
                                                              { "Content-Length", QByteArray::number(movedPage.size()) } })
                             + movedPage);
        };
        if (path == "/loop")
            return redirect("/loop");
        if (path == "/ping")
            return redirect("/pong");
        if (path == "/pong")
            return redirect("/ping");
        // Counts down by one at each step: /hop/10 leads to /hop/9 and so on to /hop/0, which gets
        // the final page. That makes ten redirects and eleven requests.
        if (path.startsWith("/hop/") && path != "/hop/0")
            return redirect("/hop/" + QByteArray::number(path.mid(5).toInt() - 1));
        const QByteArray arrived = page(R"(<meta property="og:title" content="Arrived">)");
        connection.write(test::RawHttpServer::head(200, { { "Content-Type", "text/html" },
                                                          { "Content-Length", QByteArray::number(arrived.size()) } })
                         + arrived);
    });
    // The first address redirects to itself, while the second alternates between two. Comparing a
    // target only with the address just left would catch the first loop but not the second.
    for (const char* loop : { "/loop", "/ping" }) {
        // The server counts over its whole life, so each loop is measured from where the one
        // before it stopped.
        const int before = server.requests();
        EXPECT_EQ(test::awaitTask(Artwork::metadata(server.address(QString::fromLatin1(loop)))), std::nullopt) << loop;
        // One request for the address itself, and one more for each redirect that may be followed.
        EXPECT_LE(server.requests() - before, Artwork::redirectLimit + 1) << loop;
    }
    // What a user links to may pass a few redirects (a short link, a region, a consent page).
    const auto arrived = test::awaitTask(Artwork::metadata(server.address(QStringLiteral("/hop/10"))));
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->title, QStringLiteral("Arrived"));
}

TEST(ArtworkHostilePage, AGzipBombIsReadToTheLimitAndTheTransferStopped)
{
    // The handler uses the bomb and the counter by reference, so both are declared before the
    // server and outlive it.
    const GzipBomb bomb(page(R"(<meta property="og:title" content="Bomb">)"));
    int blocksSent = 0;
    test::RawHttpServer server([&](QTcpSocket& connection, const QByteArray&) {
        // No length: the body runs until the connection closes, which the server never does.
        connection.write(test::RawHttpServer::head(200, { { "Content-Type", "text/html; charset=utf-8" },
                                                          { "Content-Encoding", "gzip" }, { "Connection", "close" } }));
        connection.write(bomb.start);
        const auto more = [&bomb, &blocksSent, socket = &connection] {
            // Tops up the socket only while less than 256 KiB waits to be sent. Writing all 2048
            // blocks at once would queue the whole bomb in memory, however little of it the client
            // takes.
            while (socket->bytesToWrite() < 256 * 1024 && blocksSent < GzipBomb::blocks) {
                socket->write(bomb.block);
                ++blocksSent;
            }
        };
        // Each time the socket has passed bytes on, the queue is filled again. The connection is
        // also the context object, so the refilling ends when it is destroyed.
        QObject::connect(&connection, &QTcpSocket::bytesWritten, &connection, more);
        more();
    });
    const auto found = test::awaitTask(Artwork::metadata(server.address(QStringLiteral("/bomb"))));
    // Being cut at the limit still counts as a read page, and the title from the first piece is
    // found.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("Bomb"));
    // The server never closes the connection itself, so this can come true only if the lookup
    // drops it once it has enough.
    QTRY_VERIFY(server.clientLeft());
}
