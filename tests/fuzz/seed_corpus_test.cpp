// The seeds in fuzz/corpus/<target> (written by fuzz/make-corpus.py) are what lets a fuzz run get
// past the first check of each format. A seed that the reader refuses at its first check is worth
// no more than a single random byte, so each seed is checked to reach the path it was made for.

#include "core/PersistentLibrary.h"
#include "platform/Archive.h"
#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Leads/LeadFileImportService.h"
#include "services/Leads/PublishedContacts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

const QDir fuzzDir(QStringLiteral(ZD_SOURCE_DIR "/fuzz"));

QString seedPath(const QString& target, const QString& name)
{
    return fuzzDir.filePath(QStringLiteral("corpus/%1/%2").arg(target, name));
}

QByteArray seed(const QString& target, const QString& name)
{
    QFile file(seedPath(target, name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no seed " << target.toStdString() << "/" << name.toStdString();
    return file.readAll();
}

} // namespace

TEST(FuzzSeedCorpus, EveryTargetHasSeeds)
{
    const QStringList targets = fuzzDir.entryList({ QStringLiteral("*.cpp") }, QDir::Files);
    ASSERT_FALSE(targets.isEmpty());
    for (const QString& source : targets) {
        const QString target = QFileInfo(source).completeBaseName();
        SCOPED_TRACE(target.toStdString());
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
    const std::vector<Case> cases {
        { "nested-folders.zip", true },  { "link-inside.zip", true },    { "link-outside.zip", false },
        { "dot-dot-entry.zip", false },  { "absolute-entry.zip", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        QTemporaryDir destination;
        bool unpacked = true;
        try {
            Archive::extractZip(seedPath(QStringLiteral("zip_unpack"), QString::fromLatin1(c.seed)), destination.path());
        } catch (const ArchiveError&) {
            unpacked = false;
        }
        EXPECT_EQ(unpacked, c.unpacks);
    }
    QTemporaryDir destination;
    Archive::extractZip(seedPath(QStringLiteral("zip_unpack"), QStringLiteral("nested-folders.zip")), destination.path());
    EXPECT_TRUE(QFileInfo::exists(destination.filePath(QStringLiteral("Kit/Drums/Kick 01.wav"))));
}

TEST(FuzzSeedCorpus, LeadFileSeedsGiveRows)
{
    for (const char* name : { "leads.csv", "leads-semicolon.csv", "leads.tsv", "leads-bom.csv", "leads-cp1251.csv" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LeadFileImportService::readData(seed(QStringLiteral("lead_file_reader"), QString::fromLatin1(name))).empty());
    }
    EXPECT_THROW(LeadFileImportService::readData(seed(QStringLiteral("lead_file_reader"), QStringLiteral("no-contact-columns.csv"))),
                 LeadFileImportService::ImportError);
}

TEST(FuzzSeedCorpus, ProfileSeedsCoverValidAndInvalid)
{
    EXPECT_TRUE(PersistentLibrary::validProfile(seed(QStringLiteral("profile_reader"), QStringLiteral("profile.json"))));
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
    EXPECT_EQ(reply.data, workspace);
    EXPECT_TRUE(reply.user.has_value());
    EXPECT_EQ(WorkspaceReply::decode(seed(QStringLiteral("workspace_decoder"), QStringLiteral("reply-empty.json"))).version, 0);
}

TEST(FuzzSeedCorpus, ProfileTextSeedsHoldContacts)
{
    const QString source = QStringLiteral("https://example.com/about");
    for (const char* name : { "channel-description.txt", "comment.txt" }) {
        SCOPED_TRACE(name);
        const QString text = QString::fromUtf8(seed(QStringLiteral("published_contacts_extract"), QString::fromLatin1(name)));
        EXPECT_FALSE(PublishedContacts::extract(text, source).empty());
    }
    const QString stored = QString::fromUtf8(seed(QStringLiteral("published_contacts_extract"), QStringLiteral("stored-list.json")));
    EXPECT_EQ(PublishedContacts::decode(stored).size(), 2u);
}

TEST(FuzzSeedCorpus, AccountReplySeedsReachTheUserFields)
{
    const auto read = [](const char* name) { return wire::decode<UserReply>(seed(QStringLiteral("user_reply"), QString::fromLatin1(name))); };
    EXPECT_EQ(read("full.json").user.profile.value(QStringLiteral("mixEngineer")), QStringLiteral("Пётр"));
    EXPECT_EQ(read("lead-count.json").user.leadCount, 12);
    EXPECT_FALSE(read("lead-count-null.json").user.leadCount.has_value());
    for (const char* refused : { "profile-not-text.json", "missing-role.json" })
        EXPECT_THROW(read(refused), DecodingError) << refused;
}
