// The seeds in fuzz/corpus/<target> (written by fuzz/make-corpus.py) are what lets a fuzz run get
// past the first check of each format. A seed that the reader refuses at its first check is worth
// no more than a single random byte, so each seed is checked to reach the path it was made for.

#include "core/PersistentLibrary.h"
#include "platform/Archive.h"
#include "services/Admin/AdminReplies.h"
#include "services/Cloud/CloudAccount.h"
#include "platform/PendingNotifications.h"
#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Community/CommunityRecords.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/Leads/PublishedContacts.h"
#include "services/Music/ArtworkMetadataService.h"
#include "ui/design/PictureReader.h"

#include "../../fuzz/artist_channel_input.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The macro is joined to the literal at compile time, so the seeds are found from the source
// folder, not from the working directory.
const QDir fuzzDir(QStringLiteral(ZD_SOURCE_DIR "/fuzz"));

// The two-argument form of arg() fills both places in one pass, so a "%2" inside a target would
// not be replaced in turn.
QString seedPath(const QString& target, const QString& name)
{
    return fuzzDir.filePath(QStringLiteral("corpus/%1/%2").arg(target, name));
}

QByteArray seed(const QString& target, const QString& name)
{
    QFile file(seedPath(target, name));
    // ADD_FAILURE is used because ASSERT macros cannot return from a function with a result. The
    // test goes on with empty bytes but is already marked as failed, so a case that expects a
    // refusal cannot pass just because its seed is gone.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no seed " << target.toStdString() << "/" << name.toStdString();
    return file.readAll();
}

} // namespace

TEST(FuzzSeedCorpus, EveryTargetHasSeeds)
{
    // Each .cpp file directly in fuzz/ counts as a target, and its base name is the name of its
    // corpus folder: zip_unpack.cpp would need corpus/zip_unpack. A new target therefore fails
    // here until it has seeds.
    const QStringList targets = fuzzDir.entryList({ QStringLiteral("*.cpp") }, QDir::Files);
    // With a wrong folder the list would be empty and the loop below would pass without checking
    // anything.
    ASSERT_FALSE(targets.isEmpty());
    for (const QString& source : targets) {
        const QString target = QFileInfo(source).completeBaseName();
        SCOPED_TRACE(target.toStdString());
        // A missing corpus folder gives an empty list, so it fails the count below like a folder
        // with too few seeds.
        const QStringList seeds = QDir(fuzzDir.filePath(QStringLiteral("corpus/") + target)).entryList(QDir::Files);
        EXPECT_GE(seeds.size(), 3) << "fuzz/make-corpus.py writes the seeds of every target";
    }
}

TEST(FuzzSeedCorpus, ArchiveSeedsReachTheEntryChecks)
{
    struct Case {
        const char* seed;
        bool unpacks;
    };
    // A link alone is no reason to refuse an archive: one link seed must unpack and the other must
    // not.
    const std::vector<Case> cases {
        { "nested-folders.zip", true },  { "link-inside.zip", true },    { "link-outside.zip", false },
        { "dot-dot-entry.zip", false },  { "absolute-entry.zip", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // A new folder for each case keeps files unpacked by one archive from affecting the next.
        QTemporaryDir destination;
        bool unpacked = true;
        // Only ArchiveError counts as a refusal. An exception of another type leaves the test and
        // fails it.
        try {
            Archive::extractZip(seedPath(QStringLiteral("zip_unpack"), QString::fromLatin1(c.seed)), destination.path());
        } catch (const ArchiveError&) {
            unpacked = false;
        }
        EXPECT_EQ(unpacked, c.unpacks);
    }
    // The loop only shows that nothing was thrown. This checks that a nested entry really lands
    // under its own folders, with the space in its name kept.
    QTemporaryDir destination;
    Archive::extractZip(seedPath(QStringLiteral("zip_unpack"), QStringLiteral("nested-folders.zip")), destination.path());
    EXPECT_TRUE(QFileInfo::exists(destination.filePath(QStringLiteral("Kit/Drums/Kick 01.wav"))));
}

TEST(FuzzSeedCorpus, LeadFileSeedsGiveRows)
{
    for (const char* name : { "leads.csv", "leads-semicolon.csv", "leads.tsv", "leads-bom.csv", "leads-cp1251.csv",
                              "leads-nul-bytes.csv" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LeadFileImportService::readData(seed(QStringLiteral("lead_file_reader"), QString::fromLatin1(name))).empty());
    }
    // Every kind of quote the seed holds, each row read: none swallowed by a quote.
    EXPECT_EQ(LeadFileImportService::readData(seed(QStringLiteral("lead_file_reader"), QStringLiteral("leads-quotes.csv"))).size(), 5u);
    // A file that cannot be used must throw ImportError, not come back as an empty list, so the
    // caller can tell the two apart.
    for (const char* name : { "no-contact-columns.csv", "leads-utf16.csv" }) {
        SCOPED_TRACE(name);
        EXPECT_THROW(LeadFileImportService::readData(seed(QStringLiteral("lead_file_reader"), QString::fromLatin1(name))),
                     LeadFileImportService::ImportError);
    }
}

TEST(FuzzSeedCorpus, ProfileSeedsCoverValidAndInvalid)
{
    EXPECT_TRUE(PersistentLibrary::validProfile(seed(QStringLiteral("profile_reader"), QStringLiteral("profile.json"))));
    // An unfinished profile still counts as valid, while the blank name in the next seed makes the
    // whole profile invalid.
    EXPECT_TRUE(PersistentLibrary::validProfile(seed(QStringLiteral("profile_reader"), QStringLiteral("profile-unfinished.json"))));
    EXPECT_FALSE(PersistentLibrary::validProfile(seed(QStringLiteral("profile_reader"), QStringLiteral("profile-blank-name.json"))));
}

TEST(FuzzSeedCorpus, WorkspaceSeedsDecode)
{
    const CloudWorkspace workspace = CloudWorkspace::decode(seed(QStringLiteral("workspace_decoder"), QStringLiteral("workspace.json")));
    EXPECT_EQ(workspace.contacts.size(), 2u);
    EXPECT_EQ(workspace.tasks.size(), 2u);
    EXPECT_TRUE(CloudWorkspace::decode(seed(QStringLiteral("workspace_decoder"), QStringLiteral("workspace-empty.json"))).isEmpty());
    const WorkspaceReply reply = WorkspaceReply::decode(seed(QStringLiteral("workspace_decoder"), QStringLiteral("reply.json")));
    EXPECT_EQ(reply.version, 7);
    // The reply must carry the same workspace as workspace.json, so a change to one of these seeds
    // has to be made in the other too.
    EXPECT_EQ(reply.data, workspace);
    EXPECT_TRUE(reply.user.has_value());
    // An empty reply still decodes, with version 0, instead of throwing.
    EXPECT_EQ(WorkspaceReply::decode(seed(QStringLiteral("workspace_decoder"), QStringLiteral("reply-empty.json"))).version, 0);
}

TEST(FuzzSeedCorpus, ProfileTextSeedsHoldContacts)
{
    // The extractor takes the text together with the address it came from; one address serves all
    // three seeds.
    const QString source = QStringLiteral("https://example.com/about");
    for (const char* name : { "channel-description.txt", "comment.txt", "links-from-outside.txt" }) {
        SCOPED_TRACE(name);
        const QString text = QString::fromUtf8(seed(QStringLiteral("published_contacts_extract"), QString::fromLatin1(name)));
        EXPECT_FALSE(PublishedContacts::extract(text, source).empty());
    }
    // This seed is a list already stored, so it goes through decode() and not through the text
    // search above.
    const QString stored = QString::fromUtf8(seed(QStringLiteral("published_contacts_extract"), QStringLiteral("stored-list.json")));
    EXPECT_EQ(PublishedContacts::decode(stored).size(), 2u);
}

TEST(FuzzSeedCorpus, AdminPageSeedsDecodeOrFailAtTheirMember)
{
    const auto page = wire::decode<AdminUsersReply>(seed(QStringLiteral("admin_users_reply"), QStringLiteral("page.json")));
    EXPECT_EQ(page.users.size(), 2u);
    EXPECT_EQ(page.nextOffset, 50);
    // The last page is marked by having no next offset at all, which differs from an offset of 0.
    EXPECT_EQ(wire::decode<AdminUsersReply>(seed(QStringLiteral("admin_users_reply"), QStringLiteral("last-page.json"))).nextOffset,
              std::nullopt);
    for (const char* name : { "user-incomplete.json", "offset-as-text.json" })
        EXPECT_THROW(wire::decode<AdminUsersReply>(seed(QStringLiteral("admin_users_reply"), QString::fromLatin1(name))),
                     DecodingError)
            << name;
}

TEST(FuzzSeedCorpus, ReleasePageSeedsReachTheTitleRules)
{
    // Nothing is fetched here: the page bytes come from the seed, and the address is only handed
    // to the reader along with them.
    const auto read = [](const char* name, const char* address) {
        return ArtworkMetadataService::readPage(seed(QStringLiteral("artwork_page_reader"), QString::fromLatin1(name)),
                                                QUrl(QString::fromLatin1(address)));
    };
    const auto openGraph = read("open-graph.html", "https://open.spotify.com/track/1");
    // ASSERT ends the test here, since reading through an empty optional below would be undefined
    // behaviour.
    ASSERT_TRUE(openGraph.has_value());
    EXPECT_EQ(openGraph->title, QStringLiteral("Night Drive"));
    EXPECT_EQ(openGraph->artist, QStringLiteral("Example Artist"));
    EXPECT_EQ(openGraph->artworkURL, QUrl(QStringLiteral("https://open.spotify.com/img/cover.jpg")));

    const auto contentFirst = read("twitter-content-first.html", "https://soundcloud.com/x");
    ASSERT_TRUE(contentFirst.has_value());
    EXPECT_EQ(contentFirst->title, QStringLiteral("Rock & Roll"));
    EXPECT_EQ(contentFirst->artist, QStringLiteral("Пример"));
    EXPECT_EQ(contentFirst->artworkURL, QUrl(QStringLiteral("https://img.example/cover.jpg")));

    const auto video = read("video-author.html", "https://www.youtube.com/watch?v=1");
    ASSERT_TRUE(video.has_value());
    EXPECT_EQ(video->title, QStringLiteral("Night Drive"));
    // The spaces around the author are expected to stay, so the reader must not trim this name.
    EXPECT_EQ(video->artist, QStringLiteral(" Example Artist "));

    // This page must give no result at all, not one with garbled or empty fields.
    EXPECT_FALSE(read("windows-1251.html", "https://example.com/").has_value());

    // The body is told its encoding and size limit first, then takes the compressed bytes and must
    // give back the plain page. Both seeds must hold the same page, so they have to be regenerated
    // together.
    ArtworkMetadataService::PageBody compressed(QByteArrayLiteral("gzip"), ArtworkMetadataService::pageLimit);
    compressed.append(seed(QStringLiteral("artwork_page_reader"), QStringLiteral("open-graph.html.gz")));
    EXPECT_EQ(compressed.bytes(), seed(QStringLiteral("artwork_page_reader"), QStringLiteral("open-graph.html")));

    const auto references = read("references.html", "https://example.com/track");
    ASSERT_TRUE(references.has_value());
    EXPECT_EQ(references->title, QStringLiteral("Don't Stop \u2013 Rock'n'Roll \u201999 &quot;"));
    EXPECT_EQ(references->artworkURL, QUrl(QStringLiteral("https://example.com/img/a&b.jpg")));
}

// Each picture seed gets through its decoder (an installed image plugin for WebP and TIFF), and
// the three that claim a huge canvas (one a progressive JPEG, whose coefficients libjpeg would keep
// whole) are refused by our estimate before it. A JPEG of more scans than an encoder writes is
// refused from its markers, a GIF whose codes run far past its frame is read as the frame, and
// SVG and SVGZ are refused.
TEST(FuzzSeedCorpus, PictureSeedsDecodeInEveryFormat)
{
    const struct {
        const char* name;
        QSize shown;  // upright; empty: refused
    } cases[] = {
        { "photo.jpg", { 16, 12 } },     { "progressive.jpg", { 16, 12 } }, { "turned.jpg", { 12, 16 } },
        { "lossless.webp", { 12, 12 } }, { "lossy.webp", { 24, 10 } },      { "photo.tiff", { 10, 14 } },
        { "photo.bmp", { 9, 7 } },       { "strip.png", { 1, 300 } },       { "wide.png", { 6, 4 } },
        { "tall.png", { 3, 4 } },        { "gif-header.gif", { 2, 2 } },    { "huge-canvas.png", {} },
        { "huge-canvas.jpg", {} },       { "progressive-bomb.jpg", {} },    { "repeated-scans.jpg", {} },
        { "lzw-heavy.gif", { 8, 8 } },   { "picture.svg", {} },             { "picture.svgz", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = seed(QStringLiteral("image_tile_decode"), QString::fromLatin1(c.name));
        // The box is larger than every expected size, so the picture must keep its own size and
        // not be enlarged: strip.png stays 1 by 300.
        const QImage whole = ui::PictureReader::fitting(bytes, QSize(4096, 4096));
        // The empty braces in the table make a QSize of -1 by -1, but a null QImage reports 0 by
        // 0, so a refused case is compared with the latter.
        EXPECT_EQ(whole.size(), c.shown.isEmpty() ? QSize(0, 0) : c.shown);
        // The second way of reading must agree with the first on what is refused. Pictures smaller
        // than the 48 by 48 tile must still give an image.
        EXPECT_EQ(ui::PictureReader::filling(bytes, QSize(48, 48)).isNull(), c.shown.isEmpty());
    }
}

TEST(FuzzSeedCorpus, CommunitySeedsDecodeAndOneIsRefused)
{
    const auto bytes = [](const char* name) { return seed(QStringLiteral("community_decoders"), QString::fromLatin1(name)); };
    const CommunityFeed feed = CloudAccount::decode<CommunityFeed>(bytes("forum-feed.json"));
    // The count is asserted because the next line indexes the first post.
    ASSERT_EQ(feed.posts.size(), 2u);
    EXPECT_EQ(feed.posts[0].attachments.size(), 2u);
    EXPECT_EQ(CloudAccount::decode<BeatFeedReply>(bytes("beat-feed.json")).posts.size(), 1u);
    EXPECT_EQ(CloudAccount::decode<LeaderboardReply>(bytes("leaderboard.json")).leaders.size(), 2u);
    EXPECT_EQ(CloudAccount::decode<ConversationsReply>(bytes("conversations.json")).conversations.size(), 2u);
    EXPECT_EQ(CloudAccount::decode<VerifiedSalesReply>(bytes("sales.json")).sales.size(), 1u);
    // One member of the wrong type refuses the whole reply; the post is not dropped or given a
    // default.
    EXPECT_THROW(CloudAccount::decode<BeatFeedReply>(bytes("liked-as-boolean.json")), DecodingError);
}

TEST(FuzzSeedCorpus, ArtistSeedsReachTheRulesTheyWereMadeFor)
{
    // A fixed time goes both to the input reader and to the evaluation, so the ages of uploads,
    // and with them the results, do not depend on the day the test runs.
    const QDateTime now(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC);
    struct Case {
        const char* seed;
        bool candidate;
    };
    for (const Case& c : { Case { "independent-artist.txt", true }, Case { "name-in-releases.txt", true },
                           Case { "beat-store.txt", false }, Case { "type-beats.txt", false } }) {
        SCOPED_TRACE(c.seed);
        const fuzzing::ArtistChannelInput input
            = fuzzing::readArtistChannel(seed(QStringLiteral("artist_evaluate"), QString::fromLatin1(c.seed)), now);
        // Without uploads, a "false" case could pass for lack of data and not because of the rule
        // its seed was made for.
        EXPECT_FALSE(input.uploads.isEmpty());
        EXPECT_EQ(ArtistDiscovery::evaluate(input.profile, input.uploads, input.options, now).has_value(), c.candidate);
    }

    const auto evidence = [](const char* name) {
        return ArtistEvidence::decode(QString::fromUtf8(seed(QStringLiteral("artist_evidence_decode"), QString::fromLatin1(name))));
    };
    ASSERT_TRUE(evidence("with-contacts.json").has_value());
    // Missing contacts become an empty list here, so the check fails with a size of 0 instead of
    // reading an empty optional.
    EXPECT_EQ(evidence("with-contacts.json")->contacts.value_or(std::vector<PublishedContact> {}).size(), 1u);
    ASSERT_TRUE(evidence("without-contacts.json").has_value());
    // Evidence without contacts still decodes, and the absent list stays distinct from an empty
    // one. The next seed is not evidence at all, so decode() itself gives nothing.
    EXPECT_FALSE(evidence("without-contacts.json")->contacts.has_value());
    EXPECT_FALSE(evidence("new-lead.json").has_value());
}

TEST(FuzzSeedCorpus, PendingNotificationSeedsReachTheEntries)
{
    const auto read = [](const char* name) {
        return PendingNotifications::read(seed(QStringLiteral("pending_notifications_read"), QString::fromLatin1(name)));
    };
    EXPECT_EQ(read("two-requests.json").pending.size(), 2u);
    // Two entries with one identifier must leave a single request, the one titled "new".
    const auto replaced = read("same-identifier-twice.json").pending;
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced.front().title, QStringLiteral("new"));
    // Damaged entries are dropped one by one, and the usable request beside them is kept.
    EXPECT_EQ(read("damaged-entries.json").pending.size(), 1u);
    // Pending and delivered entries share a file but must end up in their own lists.
    const NotificationFile both = read("pending-and-delivered.json");
    EXPECT_EQ(both.pending.size(), 1u);
    ASSERT_EQ(both.delivered.size(), 1u);
    EXPECT_EQ(both.delivered.front().title, QStringLiteral("Call again"));
    // Content that cannot be read as a whole gives the same value as an empty file, without an
    // exception. The same holds for the seed that is nested too deep.
    EXPECT_EQ(read("not-a-list.json"), NotificationFile {});
    EXPECT_EQ(read("too-deep.json"), NotificationFile {});
}

TEST(FuzzSeedCorpus, AccountReplySeedsReachTheUserFields)
{
    const auto read = [](const char* name) { return wire::decode<UserReply>(seed(QStringLiteral("user_reply"), QString::fromLatin1(name))); };
    // The profile is looked up by key, and a value outside ASCII must come through unchanged.
    EXPECT_EQ(read("full.json").user.profile.value(QStringLiteral("mixEngineer")), QStringLiteral("Пётр"));
    EXPECT_EQ(read("lead-count.json").user.leadCount, 12);
    // A null count decodes as absent, not as 0 and not as an error.
    EXPECT_FALSE(read("lead-count-null.json").user.leadCount.has_value());
    // Unlike the null count, these two refuse the whole reply: a profile value that is not text,
    // and a user without a role.
    for (const char* refused : { "profile-not-text.json", "missing-role.json" })
        EXPECT_THROW(read(refused), DecodingError) << refused;
}
