/*
 * Exercises the media library on real files in a temporary home: how names are made fit for a
 * path, where the root lies, and how copies, folder imports and ZIP imports behave. Sources are
 * written outside the library, an import is run, and both the returned paths and the folder
 * contents are compared with what is expected. The later tests repeat the imports under trouble,
 * such as a rival writer, a full disk, a file-size limit or a hostile archive, and check that
 * nothing is left behind. storageRoot() only names a path while root() also creates folders, so
 * the order of these calls matters wherever the disk is inspected.
 */
#include "services/Music/MediaLibraryService.h"

#include "support/DiskSpace.h"
#include "support/FileWorkGate.h"
#include "support/TemporaryHome.h"
#include "support/ZipFixture.h"
#include "platform/ArchiveReason.h"
#include "platform/FileSystem.h"
#include "platform/FileWorkStop.h"
#include "platform/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace zd;
using zd::test::ZipMember;
namespace Media = zd::MediaLibraryService;

namespace {

// Creates the parent folders first, so callers can name nested paths freely. A failed ASSERT_TRUE
// returns from this helper only: the test is marked as failed, but the calling code goes on. Such
// assertions also need a function that returns void.
void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields a marker text instead of empty bytes, so it cannot be
    // mistaken for an existing empty file in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists one level, with hidden and system entries included so that temporary files and dangling
// links show up as well. A folder that does not exist gives an empty list, the same as an empty
// one. In name order '-' sorts before '.', which puts "x-2.zip" ahead of "x.zip" in the expected
// lists.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives a snapshot of the whole tree as relative paths, used to compare the library before and
// after a failure. The iterator promises no order, hence the sort. It records names and not
// contents, and it does not descend through symbolic links.
QStringList everythingUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// The first eight hex digits, in upper case, end up in folder names: with the title "Night Ride"
// the beat's folder is "Night Ride-0A1B2C3D". Changing this id means changing the paths spelled
// out in the tests.
const QUuid beatId = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));

// Spells out the expected locations by hand instead of asking the service for them, so a change of
// layout in the service makes the tests fail. library() and trackouts() describe the default place
// in Documents and do not follow a library folder chosen in the settings.
class MediaLibraryTest : public ::testing::Test {
protected:
    QString library() const { return QDir(home.documents()).filePath(QStringLiteral("VELMORA CRM Library")); }
    QString trackouts() const { return QDir(library()).filePath(QStringLiteral("Beats/Night Ride-0A1B2C3D/Trackouts")); }
    QString source(const QString& name) const { return QDir(home.scratch()).filePath(QStringLiteral("source/") + name); }
    test::TemporaryHome home;
};

} // namespace

// The table fixes the order of the steps. Outer whitespace goes first, then each forbidden
// character becomes one dash, so ten of them give ten dashes, and a name with nothing left becomes
// "Untitled". The cut to 80 comes after the trimming and is not trimmed again: 79 letters b, two
// spaces and a c are cut to the 79 letters and one space. The length counts visible characters and
// not code units, so 80 accented letters survive as 160 units and none loses its accent.
TEST(MediaLibrarySafeName, MakesOneHarmlessPathComponent)
{
    const QString accented = QStringLiteral("e\u0301");  // one character, two code units
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        { QStringLiteral(" a/b:c?d "), QStringLiteral("a-b-c-d") },
        { QStringLiteral("  Night Ride / Take 2  "), QStringLiteral("Night Ride - Take 2") },
        { QStringLiteral("/:\\?%*|\"<>"), QStringLiteral("----------") },
        { QStringLiteral("///"), QStringLiteral("---") },
        { QStringLiteral(" \t\n "), QStringLiteral("Untitled") },
        { QString(), QStringLiteral("Untitled") },
        { QString(100, u'a'), QString(80, u'a') },
        { QStringLiteral("  ") + QString(79, u'b') + QStringLiteral("  c"), QString(79, u'b') + u' ' },
        { accented.repeated(100), accented.repeated(80) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Media::safe(c.input), c.expected) << c.input.toStdString();
}

TEST_F(MediaLibraryTest, StorageRootIsFixedInDocumentsAndNotCreated)
{
    EXPECT_EQ(Media::storageRoot(), library());
    EXPECT_EQ(Media::storageRoot(), Media::storageRoot());
    // Must run before the first call of root() below, because that call creates the folder this
    // line expects to be absent.
    EXPECT_FALSE(QFileInfo::exists(library()));

    // Without a chosen folder the media library shares the storage root.
    EXPECT_EQ(Media::root(), library());
    EXPECT_EQ(namesIn(library()), QStringList({ "Beats", "Drum Kits", "Loops", "Projects" }));
    EXPECT_EQ(namesIn(QDir(library()).filePath(QStringLiteral("Drum Kits"))), QStringList({ "Archives", "Workspaces" }));
}

TEST_F(MediaLibraryTest, ChosenLibraryFolderMovesTheMediaButNotTheStorageRoot)
{
    const QString chosen = QDir(home.scratch()).filePath(QStringLiteral("Music/Library"));
    Settings::shared().set(Media::libraryPathKey, chosen);

    EXPECT_EQ(Media::root(), chosen);
    EXPECT_EQ(namesIn(chosen), QStringList({ "Beats", "Drum Kits", "Loops", "Projects" }));
    EXPECT_EQ(Media::storageRoot(), library());
    EXPECT_FALSE(QFileInfo::exists(library()));
    // The slash in the title becomes a dash, so "a/b" stays one folder name, and the start of the
    // id keeps beats with equal titles apart.
    EXPECT_EQ(Media::beatFolder(QStringLiteral("a/b"), beatId), chosen + QStringLiteral("/Beats/a-b-0A1B2C3D"));
    EXPECT_EQ(Media::drumKitFolder(QStringLiteral("Kit: One"), beatId),
              chosen + QStringLiteral("/Drum Kits/Workspaces/Kit- One-0A1B2C3D"));
    // Asking for a beat's folder only computes the path; an import has to create it.
    EXPECT_FALSE(QFileInfo::exists(Media::beatFolder(QStringLiteral("a/b"), beatId)));
}

TEST_F(MediaLibraryTest, CopiesNeverOverwriteAndNumberFromTheSourcesOwnName)
{
    const QString target = QDir(home.scratch()).filePath(QStringLiteral("target"));
    writeFile(source(QStringLiteral("x.wav")), "1");
    writeFile(source(QStringLiteral("README")), "r");
    writeFile(source(QStringLiteral("Stems/.hidden")), "h");
    writeFile(source(QStringLiteral("Stems/a.wav")), "a");

    // The number goes before the extension and is counted from the source's own name, so the third
    // copy is "x-3.wav" and not "x-2-2.wav". Names without an extension, and folders, get it at
    // the end.
    EXPECT_EQ(Media::copy(source(QStringLiteral("x.wav")), target), target + QStringLiteral("/x.wav"));
    EXPECT_EQ(Media::copy(source(QStringLiteral("x.wav")), target), target + QStringLiteral("/x-2.wav"));
    EXPECT_EQ(Media::copy(source(QStringLiteral("x.wav")), target), target + QStringLiteral("/x-3.wav"));
    EXPECT_EQ(Media::copy(source(QStringLiteral("README")), target), target + QStringLiteral("/README"));
    EXPECT_EQ(Media::copy(source(QStringLiteral("README")), target), target + QStringLiteral("/README-2"));
    EXPECT_EQ(Media::copy(source(QStringLiteral("Stems")), target), target + QStringLiteral("/Stems"));
    EXPECT_EQ(Media::copy(source(QStringLiteral("Stems")), target), target + QStringLiteral("/Stems-2"));
    // Hidden files belong to a folder copy, even though the audio listing leaves them out.
    EXPECT_EQ(everythingUnder(target + QStringLiteral("/Stems-2")), QStringList({ ".hidden", "a.wav" }));

    // "Stems" and "Stems-2" were taken by the copies above, so 3 is the first free number. The
    // next line shows that a requested name goes through the same replacement of forbidden
    // characters before it is tried.
    EXPECT_EQ(Media::uniqueFolder(QStringLiteral("Stems"), target), target + QStringLiteral("/Stems-3"));
    EXPECT_EQ(Media::uniqueFolder(QStringLiteral("new: take"), target), target + QStringLiteral("/new- take"));
    EXPECT_THROW(Media::copy(source(QStringLiteral("missing.wav")), target), FileError);
}

// Two imports of files of one name into one folder at the same moment (a loop and a beat's
// stem, two screens): the name the copy chose is taken while it runs. The file there is left as
// it is, and the copy takes the next free name, so what it returns is its own to remove.
TEST_F(MediaLibraryTest, ANameTakenWhileTheCopyRunsIsLeftAsItIsAndTheNextFreeOneTaken)
{
    const QString target = QDir(home.scratch()).filePath(QStringLiteral("target"));
    writeFile(source(QStringLiteral("Pad.wav")), "ours");
    QDir().mkpath(target);
    // Holds the copy between two chunks of data, when it has already chosen "Pad.wav" but has not
    // finished. Writing the rival file before that point would only test the ordinary numbering.
    // The gate has to be opened before waiting for the future, or the wait would never end.
    test::FileWorkGate gate(FileWork::Moment::betweenChunks);
    QFuture<QString> copying = QtConcurrent::run([this, target] { return Media::copy(source(QStringLiteral("Pad.wav")), target); });
    ASSERT_TRUE(gate.waitForHeldWork());
    writeFile(QDir(target).filePath(QStringLiteral("Pad.wav")), "theirs");
    gate.open();
    copying.waitForFinished();
    ASSERT_NO_THROW(copying.result());
    EXPECT_EQ(copying.result(), target + QStringLiteral("/Pad-2.wav"));
    EXPECT_EQ(readAll(target + QStringLiteral("/Pad.wav")), QByteArray("theirs"));
    EXPECT_EQ(readAll(copying.result()), QByteArray("ours"));
    // Two names and no more: the change of name at the end must not leave a temporary file either.
    EXPECT_EQ(namesIn(target), QStringList({ "Pad-2.wav", "Pad.wav" }));
}

TEST_F(MediaLibraryTest, AudioListingSkipsHiddenItemsAndSortsByCodePoint)
{
    const QString folder = QDir(home.scratch()).filePath(QStringLiteral("list"));
    // Twelve files, of which nine are expected. "notes.txt" is not audio, ".hidden.wav" is hidden
    // itself, and "inner.wav" is dropped because its folder is hidden. Extensions match in either
    // case, as "Upper.MP3" and "x.M4A" show.
    for (const char* name : { "take 2.wav", "take 10.wav", "b/Upper.MP3", "a.flac", "Z.aiff", "notes.txt",
                              ".hidden.wav", ".hidden/inner.wav", "c/d/x.M4A", "x.caf", "y.wave", "z.aif" })
        writeFile(QDir(folder).filePath(QString::fromUtf8(name)));

    QStringList relative;
    for (const QString& path : Media::audioFiles(folder))
        relative.append(QDir(folder).relativeFilePath(path));
    // Plain code point order: the capital Z comes before every small letter, and "take 10" before
    // "take 2" because '1' is less than '2'. Paths in subfolders are sorted together with the rest
    // by their whole relative path.
    EXPECT_EQ(relative, QStringList({ "Z.aiff", "a.flac", "b/Upper.MP3", "c/d/x.M4A", "take 10.wav", "take 2.wav",
                                      "x.caf", "y.wave", "z.aif" }));
    EXPECT_TRUE(Media::audioFiles(QDir(folder).filePath(QStringLiteral("missing"))).isEmpty());
}

TEST_F(MediaLibraryTest, SameZipImportedTwiceKeepsBothArchivesAndBothFolders)
{
    const QString zip = source(QStringLiteral("x.zip"));
    QDir().mkpath(QFileInfo(zip).absolutePath());
    test::writeZip(zip, {
        { QStringLiteral("Stems/Drums.wav"), "d" },
        { QStringLiteral("Stems/Bass.WAV"), "b" },
        { QStringLiteral("Stems/readme.txt"), "r" },
        { QStringLiteral("__MACOSX/Stems/._Drums.wav"), "fork" },
    });

    const QStringList first = Media::importTrackoutSource(zip, QStringLiteral("Night Ride"), beatId);
    const QStringList second = Media::importTrackoutSource(zip, QStringLiteral("Night Ride"), beatId);

    // The archive is kept beside its unpacked folder, and both get the same number on the second
    // import.
    EXPECT_EQ(namesIn(trackouts()), QStringList({ "x", "x-2", "x-2.zip", "x.zip" }));
    // The text file is not reported, and neither is the "._Drums.wav" entry: it ends in .wav, but
    // its leading dot makes it hidden.
    EXPECT_EQ(first, QStringList({ trackouts() + "/x/Stems/Bass.WAV", trackouts() + "/x/Stems/Drums.wav" }));
    EXPECT_EQ(second, QStringList({ trackouts() + "/x-2/Stems/Bass.WAV", trackouts() + "/x-2/Stems/Drums.wav" }));
}

TEST_F(MediaLibraryTest, FolderAndSingleFileSourcesAreCopied)
{
    writeFile(source(QStringLiteral("Session/Kick.wav")));
    writeFile(source(QStringLiteral("Session/.DS_Store")));
    writeFile(source(QStringLiteral("notes.txt")), "not audio");

    EXPECT_EQ(Media::importTrackoutSource(source(QStringLiteral("Session")), QStringLiteral("Night Ride"), beatId),
              QStringList({ trackouts() + "/Session/Kick.wav" }));
    EXPECT_TRUE(QFileInfo::exists(trackouts() + "/Session/.DS_Store"));
    // A single picked file is returned whatever its type; the audio filter applies to what is
    // found in folders and archives.
    EXPECT_EQ(Media::importTrackoutSource(source(QStringLiteral("notes.txt")), QStringLiteral("Night Ride"), beatId),
              QStringList({ trackouts() + "/notes.txt" }));
    EXPECT_THROW(Media::importTrackoutSource(source(QStringLiteral("gone")), QStringLiteral("Night Ride"), beatId), FileError);
}

TEST_F(MediaLibraryTest, ZipWithoutAudioGivesAnEmptyList)
{
    const QString zip = source(QStringLiteral("docs.zip"));
    QDir().mkpath(QFileInfo(zip).absolutePath());
    test::writeZip(zip, { { QStringLiteral(".hidden.wav"), "h" }, { QStringLiteral("notes.txt"), "n" } });
    // No audio is an empty list here and not an exception, so the caller has to check for it.
    EXPECT_TRUE(Media::importTrackoutSource(zip, QStringLiteral("Night Ride"), beatId).isEmpty());
}

namespace {

// Every way the library copies a file in: a loop, a new beat's audio, a project archive, a
// trackout file, folder or ZIP, a drum kit's cover. Each returns the copy's path.
struct CopyPath {
    const char* name;
    std::function<void(const QString& source)> copy;
    const char* sourceName; // a file, or a folder holding one file
};

// The sources of copyPaths(), each of `size` bytes.
void writeSources(const std::function<QString(const QString&)>& source, int size)
{
    // Noise does not compress. With repetitive bytes the ZIP sources would shrink and might fit
    // within the space or size limit that the tests set, and those copies would then succeed.
    const QByteArray bytes = test::noise(size); // a ZIP of it is as large as it
    for (const char* name : { "Loop.wav", "Beat.wav", "Vocals.wav", "Stems/Drums.wav", "Cover.png" })
        writeFile(source(QString::fromUtf8(name)), bytes);
    for (const char* name : { "Session.zip", "kit.zip" })
        test::writeZip(source(QString::fromUtf8(name)), { { QStringLiteral("a.wav"), bytes } });
}

std::vector<CopyPath> copyPaths(const QString& library)
{
    // Builds a copy function for one target folder. The inner lambda takes the library path by
    // value because it is called after copyPaths() has returned; the folder is a string literal,
    // so keeping its pointer is enough.
    const auto into = [library](const char* folder) {
        return [library, folder](const QString& source) { Media::copy(source, QDir(library).filePath(QString::fromUtf8(folder))); };
    };
    const auto trackout = [](const QString& source) { Media::importTrackoutSource(source, QStringLiteral("Night Ride"), beatId); };
    return {
        { "loop", into("Loops"), "Loop.wav" },
        { "beat audio", into("Beats/Night Ride-0A1B2C3D/Audio"), "Beat.wav" },
        { "project archive", into("Projects/Session-0A1B2C3D"), "Session.zip" },
        { "trackout file", trackout, "Vocals.wav" },
        { "trackout folder", trackout, "Stems" },
        { "trackout ZIP", trackout, "kit.zip" },
        { "kit cover",
          [library](const QString& source) {
              FileSystem::replaceWithCopy(source, QDir(library).filePath(QStringLiteral("Drum Kits/Workspaces/cover-source.png")));
          },
          "Cover.png" },
    };
}

} // namespace

// A copy the disk has no room for is refused before it starts, in Russian with both sizes, and
// leaves the library as it was: no partial file, no folder made for it.
TEST_F(MediaLibraryTest, ACopyTheDiskHasNoRoomForSaysSoAndLeavesNothing)
{
    // Lays out the standard folders before the snapshot is taken. Otherwise they could appear
    // during the first import and look like something the refused copy had left.
    Media::root();
    writeSources([this](const QString& name) { return source(name); }, 300 * 1024);
    const QStringList before = everythingUnder(library());

    const test::ScopedFreeSpace nearlyFull(12 * 1024);
    for (const CopyPath& path : copyPaths(library())) {
        SCOPED_TRACE(path.name);
        const QString picked = source(QString::fromUtf8(path.sourceName));
        // For a folder the space needed is the sum of its contents, here the single file of 300 *
        // 1024 bytes. For a file it is the file's own size, which for a ZIP is slightly more than
        // the data packed in it.
        const QString needed = QFileInfo(picked).isDir() ? QStringLiteral("300 КБ")
                                                         : Archive::Reason::sizeText(QFileInfo(picked).size());
        try {
            path.copy(picked);
            ADD_FAILURE() << "copied onto a full disk";
        } catch (const FileError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Недостаточно места на диске: нужно %1, свободно 12 КБ").arg(needed));
        }
        // Every case is compared with the same first snapshot, so even an empty beat folder made
        // for a refused trackout would be noticed.
        EXPECT_EQ(everythingUnder(library()), before);
    }
}

// A write that fails halfway (here a file-size limit: EFBIG, as a full disk fails with ENOSPC
// where no check could foresee it) removes what it wrote. The copy is never seen under its
// name before it is whole.
TEST_F(MediaLibraryTest, ACopyThatFailsHalfwayLeavesNoPartialFile)
{
    Media::root();
    writeSources([this](const QString& name) { return source(name); }, 512 * 1024);
    const QStringList before = everythingUnder(library());

    for (const CopyPath& path : copyPaths(library())) {
        SCOPED_TRACE(path.name);
        QString failure;
        {
            // The sources are 512 KiB, so each copy has written some data when it reaches 64 KiB.
            // The inner block ends the limit before the checks run.
            const test::ScopedFileSizeLimit limit(64 * 1024);
            try {
                path.copy(source(QString::fromUtf8(path.sourceName)));
            } catch (const Error& e) {
                failure = e.message();
            }
        }
        // If the copy throws nothing, the text stays empty and this check fails, so no separate
        // failure call is needed. The wording also shows that the ZIP import fails while copying
        // the archive, before any unpacking.
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Не удалось скопировать «"))) << failure.toStdString();
        EXPECT_TRUE(failure.endsWith(QStringLiteral("»: файл больше, чем принимает этот диск"))) << failure.toStdString();
        EXPECT_EQ(everythingUnder(library()), before);
    }
}

// The archiver of a Russian Windows writes names in CP866 without the UTF-8 flag; they arrive
// under their own names, none replacing another.
TEST_F(MediaLibraryTest, ATrackoutZipWithCp866NamesKeepsEveryStem)
{
    const QString zip = source(QStringLiteral("kit.zip"));
    QDir().mkpath(QFileInfo(zip).absolutePath());
    // The final argument of storedZip() below leaves the UTF-8 flag unset. In the names, a hex
    // escape swallows every hex digit that follows it, so the space or hyphen after each run of
    // letters is also what ends the last escape; a digit put there directly would become part of
    // it.
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "Кик 01.wav", "Бас 01.wav", "Хай-хэт 01.wav" in CP866: read as UTF-8, each Cyrillic letter
    // was one replacement character and the first two names the same.
    file.write(test::storedZip({ { "\x8a\xa8\xaa 01.wav", "kick" },
                                 { "\x81\xa0\xe1 01.wav", "bass" },
                                 { "\x95\xa0\xa9-\xe5\xed\xe2 01.wav", "hat" } },
                               false));
    file.close();

    const QStringList stems = Media::importTrackoutSource(zip, QStringLiteral("Night Ride"), beatId);
    QStringList names;
    for (const QString& stem : stems)
        names << QDir(trackouts()).relativeFilePath(stem);
    // Sorted by code point, which here is also the Russian alphabet: Б, К, Х.
    EXPECT_EQ(names, QStringList({ "kit/Бас 01.wav", "kit/Кик 01.wav", "kit/Хай-хэт 01.wav" }));
    // Right names alone would not show that each one kept its own data, so one file's contents are
    // read back as well.
    QFile bass(QDir(trackouts()).filePath(QStringLiteral("kit/Бас 01.wav")));
    ASSERT_TRUE(bass.open(QIODevice::ReadOnly));
    EXPECT_EQ(bass.readAll(), "bass");
}

// Stems come as ZIP archives of other people too: a bomb among them is stopped at the limit and
// leaves nothing, while the stems imported before it stay.
TEST_F(MediaLibraryTest, ATrackoutBombIsRefusedAndLeavesNothing)
{
    writeFile(source(QStringLiteral("Vocals.wav")));
    const QString zip = source(QStringLiteral("stems.zip"));
    test::writeZip(zip, { { QStringLiteral("Stems/Drums.wav"), "d" },
                          { QStringLiteral("Stems/Silence.wav"), {}, ZipMember::Kind::File, {}, 4 * 1024 * 1024 } });
    // Tighter limits are passed for this one call, so 4 MiB of unpacked data from a small archive
    // is enough to pass ten times the archive's size, and the test needs no huge file.
    Archive::ExtractLimits limits;
    limits.maxRatio = 10;
    limits.ratioFloorBytes = 0;
    Media::importTrackoutSource(source(QStringLiteral("Vocals.wav")), QStringLiteral("Night Ride"), beatId);
    try {
        Media::importTrackoutSource(zip, QStringLiteral("Night Ride"), beatId, limits);
        FAIL() << "the bomb was unpacked";
    } catch (const MediaLibraryError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не удалось распаковать ZIP: распакованные файлы больше архива более чем в 10 "
                                              "раз (похоже на ZIP-бомбу), распаковка остановлена"));
    }
    // Neither the copied archive nor a half-filled "stems" folder remains, while the earlier
    // import of the single file is untouched.
    EXPECT_EQ(namesIn(trackouts()), QStringList({ "Vocals.wav" }));
}

// A trackout archive comes from other people; it must not be able to write anywhere but its folder.
TEST_F(MediaLibraryTest, HostileZipsAreRefusedAndWriteNothingOutside)
{
    const QString outside = QDir(home.scratch()).filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // Each case tries another way out of the unpacking folder. The link cases need their two
    // members in this order: the first places a link that leads outside, and the second is then
    // written through it as if it were an ordinary subfolder.
    const struct {
        const char* name;
        std::vector<ZipMember> members;
    } cases[] = {
        { "dot-dot", { { QStringLiteral("ok.wav"), "ok" }, { QStringLiteral("../evil.wav"), "evil" } } },
        { "deep dot-dot", { { QStringLiteral("a/../../../evil.wav"), "evil" } } },
        { "absolute", { { outside + QStringLiteral("/evil.wav"), "evil" } } },
        { "absolute link", { { QStringLiteral("link"), {}, ZipMember::Kind::Symlink, outside },
                             { QStringLiteral("link/evil.wav"), "evil" } } },
        // From the unpacking folder seven levels up is the scratch folder that holds "outside".
        { "relative link", { { QStringLiteral("up"), {}, ZipMember::Kind::Symlink, QStringLiteral("../../../../../../../outside") },
                             { QStringLiteral("up/evil.wav"), "evil" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = source(QString::fromUtf8(c.name) + QStringLiteral(".zip"));
        QDir().mkpath(QFileInfo(zip).absolutePath());
        test::writeZip(zip, c.members);
        try {
            Media::importTrackoutSource(zip, QStringLiteral("Night Ride"), beatId);
            ADD_FAILURE() << "the archive was unpacked";
        } catch (const MediaLibraryError& e) {
            EXPECT_EQ(e.kind(), MediaLibraryError::Kind::Archive);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Не удалось распаковать ZIP: "))) << e.message().toStdString();
            // Something must follow the fixed opening words, so a refusal without a reason fails
            // here.
            EXPECT_GT(e.message().size(), QStringLiteral("Не удалось распаковать ZIP: ").size());
        }
        EXPECT_TRUE(namesIn(outside).isEmpty());
        // This is where the deep case would land: from a folder directly inside Trackouts,
        // "a/../../../evil.wav" enters one level and climbs three, ending beside Trackouts in the
        // beat's own folder. The scan of the whole library further down catches any other place
        // within it.
        EXPECT_FALSE(QFileInfo::exists(QDir(trackouts()).filePath(QStringLiteral("../evil.wav"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(library()).filePath(QStringLiteral("Beats/evil.wav"))));
        for (const QString& item : everythingUnder(library()))
            EXPECT_FALSE(item.endsWith(QStringLiteral("evil.wav"))) << item.toStdString();
        // Nothing refused may leave a link that leads out of the library.
        for (const QString& item : everythingUnder(trackouts()))
            EXPECT_FALSE(QFileInfo(QDir(trackouts()).filePath(item)).isSymLink()) << item.toStdString();
    }
}

TEST_F(MediaLibraryTest, CorruptZipLeavesNothingAndSaysWhyInRussian)
{
    writeFile(source(QStringLiteral("broken.zip")), "PK\x03\x04 not a zip");
    try {
        Media::importTrackoutSource(source(QStringLiteral("broken.zip")), QStringLiteral("Night Ride"), beatId);
        FAIL() << "a corrupt archive was accepted";
    } catch (const MediaLibraryError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не удалось распаковать ZIP: архив обрезан: файл скачан или скопирован не полностью"));
        // what() has to carry the same Russian text in UTF-8, for handlers that only know
        // std::exception.
        EXPECT_EQ(QString::fromUtf8(e.what()), e.message());
    }
    EXPECT_EQ(namesIn(trackouts()), QStringList()) << "neither the copy nor its folder stays";
    EXPECT_EQ(MediaLibraryError::noAudio().message(), QStringLiteral("В выбранном источнике не найдено аудиофайлов."));
}

// Copying a folder into a folder inside itself would never end.
TEST_F(MediaLibraryTest, AFolderHoldingTheBeatsTrackoutsIsRefusedBeforeCopying)
{
    writeFile(QDir(library()).filePath(QStringLiteral("Beats/Night Ride-0A1B2C3D/Audio/Night Ride.wav")));
    // The target folder exists beforehand, so the refusal is tested against a real folder inside
    // each source.
    QDir().mkpath(trackouts());
    const QString link = QDir(home.scratch()).filePath(QStringLiteral("link to library"));
    // The link's path has nothing in common with the trackouts path as text, so this case is
    // refused only if links are resolved before the two are compared.
    ASSERT_TRUE(QFile::link(library(), link));
    for (const QString& folder : { trackouts(), QFileInfo(trackouts()).absolutePath(), library(),
                                   QDir(library()).filePath(QStringLiteral("Beats")), home.documents(), link }) {
        SCOPED_TRACE(folder.toStdString());
        try {
            Media::importTrackoutSource(folder, QStringLiteral("Night Ride"), beatId);
            ADD_FAILURE() << "not refused";
        } catch (const FileError& error) {
            // The message names the folder as the user picked it; for the link that is the link's
            // own path and not the place it leads to.
            EXPECT_TRUE(error.message().contains(folder));
        }
        EXPECT_TRUE(namesIn(trackouts()).isEmpty());
    }
    // A folder beside it, or inside it, is copied as any other.
    writeFile(trackouts() + QStringLiteral("/Old/Kick.wav"));
    // The source itself already occupies the name "Old" in the target folder, so its copy becomes
    // "Old-2".
    EXPECT_EQ(Media::importTrackoutSource(trackouts() + QStringLiteral("/Old"), QStringLiteral("Night Ride"), beatId),
              QStringList({ trackouts() + QStringLiteral("/Old-2/Kick.wav") }));
}

// A folder that cannot be made is told with a Russian reason, never the system's English.
TEST_F(MediaLibraryTest, AFolderThatCannotBeMadeIsToldInRussian)
{
    const QString file = source(QStringLiteral("a file"));
    writeFile(file);
    // The first two cases differ in where the file stands: in the first it is a parent of the
    // wanted folder, in the second it is at the wanted path itself. The third name has 300
    // characters, more than the 255 that common file systems allow for one component.
    const struct {
        const char* name;
        QString folder;
        QString reason;
    } cases[] = {
        { "a file in the way", QDir(file).filePath(QStringLiteral("Beats")), QStringLiteral("на месте одной из папок пути лежит файл") },
        { "the folder is a file", file, QStringLiteral("на месте одной из папок пути лежит файл") },
        { "a name too long", source(QString(300, u'x')), QStringLiteral("слишком длинное имя файла") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FileSystem::makePath(c.folder);
            ADD_FAILURE() << "made";
        } catch (const FileError& e) {
            // Both values are given to one arg() call, which fills them in a single pass, so a
            // percent sign and digit inside the path would not be taken for a placeholder.
            EXPECT_EQ(e.message(), QStringLiteral("Не удалось создать папку %1: %2").arg(c.folder, c.reason));
        }
    }
    // The library on a path that cannot be a folder says the same through the import.
    Settings::shared().set(Media::libraryPathKey, file);
    try {
        Media::root();
        ADD_FAILURE() << "laid out";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(": на месте одной из папок пути лежит файл"))) << e.message().toStdString();
    }
    Settings::shared().remove(Media::libraryPathKey);
}

// A cover of several megabytes (more than one pass of the copy's buffer) replaces the old one whole,
// and nothing is left beside it.
TEST_F(MediaLibraryTest, ACoverReplacesTheOldOneWhole)
{
    const QString target = source(QStringLiteral("kit/cover-source.png"));
    writeFile(target, "old");
    // The extra 17 bytes make the last pass a partial one for a buffer of any usual power-of-two
    // size, so a lost tail would show.
    QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
    // The values run 0, 31, 62 up to 248, then 28, and the pattern repeats only every 251 bytes.
    // That period does not line up with a power-of-two buffer, so a chunk that is repeated,
    // skipped or swapped changes the bytes, which a file of equal bytes would hide.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 251);
    writeFile(source(QStringLiteral("Large.png")), bytes);
    FileSystem::replaceWithCopy(source(QStringLiteral("Large.png")), target);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    // The large source lies one folder higher, so the cover must be the only entry here; a
    // temporary file used for the replacement would appear as a second one.
    EXPECT_EQ(namesIn(QFileInfo(target).absolutePath()), QStringList { QStringLiteral("cover-source.png") });
}
