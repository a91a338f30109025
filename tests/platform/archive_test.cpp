#include "platform/Archive.h"

#include "support/ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using zd::test::ZipMember;

namespace {

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(destination()));
    }
    QString zip() const { return dir.filePath(QStringLiteral("in.zip")); }
    QString destination() const { return dir.filePath(QStringLiteral("out")); }
    QString read(const QString& relative) const
    {
        QFile file(QDir(destination()).filePath(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    QStringList unpacked() const
    {
        QStringList out;
        QDirIterator it(destination(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(destination()).relativeFilePath(it.next()));
        out.sort();
        return out;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ArchiveTest, UnpacksFoldersFilesAndInnerLinksAndSkipsResourceForks)
{
    test::writeZip(zip(), {
        { QStringLiteral("Kit/"), {}, ZipMember::Kind::Folder, {} },
        { QStringLiteral("Kit/Kick.wav"), "kick" },
        { QStringLiteral("Kit/Бас 808.wav"), "bass" },
        { QStringLiteral("Kit/deep/er/Snare.wav"), "snare" },  // parents made without folder entries
        { QStringLiteral("Kit/Main.wav"), {}, ZipMember::Kind::Symlink, QStringLiteral("Kick.wav") },
        { QStringLiteral("__MACOSX/Kit/._Kick.wav"), "fork" },
    });
    Archive::extractZip(zip(), destination());

    EXPECT_EQ(unpacked(), QStringList({ "Kit", "Kit/Kick.wav", "Kit/Main.wav", "Kit/deep", "Kit/deep/er",
                                        "Kit/deep/er/Snare.wav", "Kit/Бас 808.wav" }));
    EXPECT_EQ(read(QStringLiteral("Kit/Бас 808.wav")), QStringLiteral("bass"));
    EXPECT_EQ(read(QStringLiteral("Kit/deep/er/Snare.wav")), QStringLiteral("snare"));
    EXPECT_EQ(QFileInfo(QDir(destination()).filePath(QStringLiteral("Kit/Main.wav"))).symLinkTarget(),
              QDir(destination()).filePath(QStringLiteral("Kit/Kick.wav")));
}

TEST_F(ArchiveTest, DestinationReachedThroughALinkIsStillUnpacked)
{
    const QString alias = dir.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(destination(), alias));
    test::writeZip(zip(), { { QStringLiteral("a/take.wav"), "t" } });
    Archive::extractZip(zip(), alias);
    EXPECT_EQ(read(QStringLiteral("a/take.wav")), QStringLiteral("t"));
}

TEST_F(ArchiveTest, RelativeArchivePathReadsFromTheWorkingFolderWhichStaysPut)
{
    test::writeZip(zip(), { { QStringLiteral("a/take.wav"), "t" } });
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    Archive::extractZip(QStringLiteral("in.zip"), QStringLiteral("out"));
    const QString during = QDir::currentPath();
    QDir::setCurrent(before);
    EXPECT_EQ(during, QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(read(QStringLiteral("a/take.wav")), QStringLiteral("t"));
}

TEST_F(ArchiveTest, DamagedOrMissingArchiveFailsWithTheReason)
{
    {
        QFile file(zip());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 this is not really a zip archive at all");
    }
    try {
        Archive::extractZip(zip(), destination());
        FAIL() << "a damaged archive was accepted";
    } catch (const ArchiveError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_THROW(Archive::extractZip(dir.filePath(QStringLiteral("none.zip")), destination()), ArchiveError);
    EXPECT_THROW(Archive::extractZip(zip(), dir.filePath(QStringLiteral("no-such-folder"))), ArchiveError);
    EXPECT_TRUE(unpacked().isEmpty());
}
