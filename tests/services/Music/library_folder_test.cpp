/*
 * Checks that changing the library folder either succeeds completely or leaves the old choice in
 * force. A fixture with its own temporary home supplies real folders, LibraryFolder::change() is
 * run on them, and the result is read from three sides: the stored setting,
 * MediaLibraryService::root() and the disk itself. Success means the five subfolders exist;
 * failure means a FileError and an unchanged setting. After both outcomes the folder is searched
 * for leftover write-test files.
 */
#include "services/Music/LibraryFolder.h"
#include "services/Music/MediaLibraryService.h"

#include "platform/FileSystem.h"
#include "platform/Settings.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zd;

namespace {

const QStringList layout { "Beats", "Loops", "Projects", "Drum Kits/Archives", "Drum Kits/Workspaces" };

QStringList missingLayout(const QString& root)
{
    // A plain file with one of these names counts as missing too, because isDir() is false for it.
    QStringList missing;
    for (const QString& folder : layout)
        if (!QFileInfo(QDir(root).filePath(folder)).isDir())
            missing << folder;
    return missing;
}

QStringList writeTestLeftovers(const QString& folder)
{
    // The names begin with a dot, so without QDir::Hidden the list would be empty even when a file
    // was left behind.
    return QDir(folder).entryList({ ".crm-write-*" }, QDir::Files | QDir::Hidden);
}

class LibraryFolderTest : public ::testing::Test {
protected:
    QString folder(const QString& name) const
    {
        const QString path = QDir(home.scratch()).filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // Reads the raw setting, so a test can tell what was saved from what root() makes of it.
    std::optional<QString> stored() const { return Settings::shared().get(MediaLibraryService::libraryPathKey); }

    test::TemporaryHome home;
};

} // namespace

TEST_F(LibraryFolderTest, AnEmptyFolderBecomesTheRootWithItsFiveFoldersAndNoTestFile)
{
    const QString chosen = folder("Новая библиотека");
    EXPECT_EQ(LibraryFolder::change(chosen), chosen);
    EXPECT_EQ(stored(), chosen);
    EXPECT_EQ(MediaLibraryService::root(), chosen);
    EXPECT_TRUE(missingLayout(chosen).isEmpty()) << missingLayout(chosen).join(", ").toStdString();
    EXPECT_TRUE(writeTestLeftovers(chosen).isEmpty());
}

TEST_F(LibraryFolderTest, ChoosingTheCurrentRootAgainChangesNothing)
{
    // Asking for the root also lays out its folders, which is why a file can be created in Beats
    // right after.
    const QString current = MediaLibraryService::root();
    const QString marker = QDir(current).filePath("Beats/kept.wav");
    QFile(marker).open(QIODevice::WriteOnly);
    LibraryFolder::change(current);
    EXPECT_EQ(MediaLibraryService::root(), current);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_TRUE(writeTestLeftovers(current).isEmpty());
}

// Every failure keeps the previous setting, so imports keep going where they went.
TEST_F(LibraryFolderTest, AFolderThatCannotHoldTheLibraryKeepsThePreviousRoot)
{
    const QString previous = folder("Прежняя");
    LibraryFolder::change(previous);

    const QString removed = folder("Удалённая");
    QDir(removed).removeRecursively();
    try {
        LibraryFolder::change(removed);
        ADD_FAILURE() << "a missing folder was taken";
    } catch (const FileError& error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_EQ(stored(), previous);

    // A file already named Loops stands where a folder is needed, so the layout cannot be
    // completed although the chosen folder itself exists.
    const QString blocked = folder("Loops-файл");
    QFile loops(QDir(blocked).filePath("Loops"));
    ASSERT_TRUE(loops.open(QIODevice::WriteOnly));
    loops.close();
    EXPECT_THROW(LibraryFolder::change(blocked), FileError);
    EXPECT_EQ(stored(), previous);
    EXPECT_EQ(MediaLibraryService::root(), previous);
    EXPECT_TRUE(writeTestLeftovers(blocked).isEmpty());
}
