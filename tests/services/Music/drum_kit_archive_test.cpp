#include "services/Music/DrumKitArchiveService.h"

#include "platform/FileSystem.h"
#include "services/Music/MediaLibraryService.h"
#include "store/Value.h"
#include "platform/UserFileWork.h"
#include "support/AwaitTask.h"
#include "support/StalledRead.h"
#include "support/TemporaryHome.h"
#include "support/ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace zd;
using zd::test::ZipMember;

namespace {

// Waits for the task and returns its result, or lets its exception out, which the EXPECT_THROW
// checks depend on. It also takes tasks without a result, because a function returning void may
// return a void expression.
template <class T>
T finish(QCoro::Task<T> task)
{
    return test::awaitTask(std::move(task));
}

// Creates missing parent folders first. The default bytes are no playable sound, which is enough
// because the scan lists files by name. A failed ASSERT leaves only this helper, and the test goes
// on.
void writeFile(const QString& path, const QByteArray& bytes = "RIFF")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker keeps a missing file from passing for an empty one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists hidden entries too, and broken links and pipes through QDir::System, so leftovers of a
// failed import show up. Links are listed but not entered. The iterator promises no order, hence
// the sort.
QStringList everythingUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

class DrumKitArchiveTest : public ::testing::Test {
protected:
    QString scratch(const QString& name) const { return QDir(home.scratch()).filePath(name); }

    // The archive's file name matters: the service names the kit's folder and the kept copy after
    // it. Pass a fixed kitID to predict those names or to make two imports collide.
    DrumKitImport import(const std::vector<ZipMember>& members, const QString& name = QStringLiteral("Boom Pack.zip"),
                         const QUuid& kitID = QUuid::createUuid())
    {
        const QString zip = scratch(name);
        test::writeZip(zip, members);
        return finish(DrumKitArchiveService::shared().importArchive(zip, kitID));
    }

    // Unpacks a release into a fresh folder with the library's own checks and lists it.
    QStringList unpackRelease(const QString& archive)
    {
        // A new number for each call keeps files of an earlier release from showing up in a later
        // listing.
        const QString out = scratch(QStringLiteral("unpacked-") + QString::number(++unpackCount));
        QDir().mkpath(out);
        Archive::extractZip(archive, out);
        return everythingUnder(out);
    }
    // Looks into the folder of the latest unpackRelease call, so that call must come first.
    QString unpacked(const QString& relative) const
    {
        return QDir(scratch(QStringLiteral("unpacked-") + QString::number(unpackCount))).filePath(relative);
    }

    test::TemporaryHome home;
    int unpackCount = 0;
};

TEST_F(DrumKitArchiveTest, ImportListsAudioFilesWithTheirCategories)
{
    const QUuid kitID = QUuid::createUuid();
    // Of these eleven members seven are listed. The preset and the text file are not audio, and
    // two names are hidden, one by its own dot and one by its folder's.
    const DrumKitImport result = import({ { "Drums/Kicks/Kick 01.wav" }, { "808s/808 Boom.WAV" }, { "Vocal Loops/Chop 1.wav" },
                                          { "FX/Kick Riser.wav" }, { "Textures/What.wav" }, { "Keys/Pad.wav" },
                                          { "Presets/Lead.fxp" }, { "._Kick.wav" }, { ".cache/Kick.wav" },
                                          { "Snare.aiff" }, { "notes.txt" } },
                                        QStringLiteral("Boom Pack.zip"), kitID);

    struct Expected {
        const char* relativePath;
        const char* name;
        const char* category;
    };
    // The order is by path, not by position in the archive. The category comes from the whole
    // relative path: the riser under FX is a kick because "kick" is tried before "fx", and "What"
    // lands in Hi-Hats because it contains "hat".
    const Expected expected[] = {
        { "808s/808 Boom.WAV", "808 Boom", "808" },
        { "Drums/Kicks/Kick 01.wav", "Kick 01", "Kicks" },
        { "FX/Kick Riser.wav", "Kick Riser", "Kicks" },
        { "Keys/Pad.wav", "Pad", "Other" },
        { "Snare.aiff", "Snare", "Snares" },
        { "Textures/What.wav", "What", "Hi-Hats" },
        { "Vocal Loops/Chop 1.wav", "Chop 1", "Loops" },
    };
    // An assert, because the loop below indexes the result and must not run past its end.
    ASSERT_EQ(result.files.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].relativePath);
        const ImportedDrumFile& file = result.files[i];
        EXPECT_EQ(file.relativePath, QString::fromUtf8(expected[i].relativePath));
        EXPECT_EQ(file.name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(file.category, QString::fromUtf8(expected[i].category));
        EXPECT_EQ(file.path, QDir(result.workspace).filePath(file.relativePath));
        EXPECT_TRUE(QFileInfo(file.path).isFile());
    }

    // The kit's folder and the archive copy both carry the first eight characters of its id, which
    // tells apart kits of the same name.
    const QString shortId = uuidText(kitID).left(8);
    EXPECT_EQ(result.workspace, MediaLibraryService::drumKitFolder(QStringLiteral("Boom Pack"), kitID) + QStringLiteral("/Files"));
    EXPECT_EQ(QFileInfo(result.sourceCopy).fileName(), QStringLiteral("Boom Pack-") + shortId + QStringLiteral(".zip"));
    EXPECT_EQ(QFileInfo(result.sourceCopy).absolutePath(), QDir(MediaLibraryService::root()).filePath(QStringLiteral("Drum Kits/Archives")));
    // Hidden entries are unpacked like the rest; they are only not samples.
    EXPECT_TRUE(QFileInfo::exists(QDir(result.workspace).filePath(QStringLiteral(".cache/Kick.wav"))));
}

// The first keyword found in the path wins, whatever the case. "808 hat.wav" is a hi-hat because
// hats are tried before 808, and "Loops/vocal.wav" is a loop because loops come before vocals. A
// path with no known keyword, or an empty one, is Other.
TEST_F(DrumKitArchiveTest, CategoryKeywordsAreTriedInTableOrder)
{
    const std::pair<const char*, const char*> cases[] = {
        { "kick and snare.wav", "Kicks" }, { "SNARE/clap.wav", "Snares" }, { "Claps/x.wav", "Claps" },
        { "Open Hat.wav", "Hi-Hats" },     { "808 hat.wav", "Hi-Hats" },   { "sub 808.wav", "808" },
        { "Percs/a.wav", "Percussion" },   { "FX/riser.wav", "FX" },       { "Loops/vocal.wav", "Loops" },
        { "Vocals/ah.wav", "Vocals" },     { "Melodies/x.wav", "Melodies" }, { "Preset/x.wav", "Presets" },
        { "", "Other" },                   { "Ударные/бочка.wav", "Other" },
    };
    for (const auto& [path, category] : cases)
        EXPECT_EQ(DrumKitArchiveService::inferCategory(QString::fromUtf8(path)), QString::fromUtf8(category)) << path;
}

TEST_F(DrumKitArchiveTest, ScanListsFilesAndLinksToFilesButWalksNoLinkedFolder)
{
    const QString kit = scratch(QStringLiteral("walk"));
    writeFile(QDir(kit).filePath(QStringLiteral("Kicks/Kick.wav")));
    writeFile(QDir(kit).filePath(QStringLiteral("Бочка.wav")));
    writeFile(QDir(kit).filePath(QStringLiteral("a.b.WAV")));
    writeFile(QDir(kit).filePath(QStringLiteral("Kicks/.hidden.wav")));
    // A link to a file counts as a sample under its own name. The linked folder is not entered, so
    // its kick is not listed twice, and the link to nowhere is left out.
    ASSERT_TRUE(QFile::link(QStringLiteral("Kicks/Kick.wav"), QDir(kit).filePath(QStringLiteral("Alias.wav"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("Kicks"), QDir(kit).filePath(QStringLiteral("Linked"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("nowhere.wav"), QDir(kit).filePath(QStringLiteral("Gone.wav"))));
    // A pipe named like a sample must be skipped by its type: opening one for reading can block
    // until somebody writes to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(kit).filePath(QStringLiteral("Pipe.wav"))).constData(), 0600), 0);

    // Names in text order, folders walked where they fall among the files.
    const std::pair<const char*, const char*> expected[] = {
        { "Alias.wav", "Alias" }, { "Kicks/Kick.wav", "Kick" }, { "a.b.WAV", "a.b" }, { "Бочка.wav", "Бочка" },
    };
    // The trailing slash is deliberate input: the paths returned must match those built without
    // it.
    const std::vector<ImportedDrumFile> files = DrumKitArchiveService::scan(kit + u'/');
    ASSERT_EQ(files.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(files[i].relativePath, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(files[i].name, QString::fromUtf8(expected[i].second));
        EXPECT_EQ(files[i].path, QDir(kit).filePath(files[i].relativePath));
    }
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(DrumKitArchiveService::scan(scratch(QStringLiteral("no-such-folder"))).empty());
}

// No samples is a valid result, not an error, and the other files are still unpacked.
TEST_F(DrumKitArchiveTest, ArchiveWithoutAudioImportsEmpty)
{
    const DrumKitImport result = import({ { "readme.txt" }, { "art/cover.png", "PNG" } });
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(QFileInfo(QDir(result.workspace).filePath(QStringLiteral("art/cover.png"))).isFile());
}

// The same archive imported twice gets a new id each time, so neither import touches the folder or
// the copy of the other.
TEST_F(DrumKitArchiveTest, TwoImportsOfOneFileNameKeepTwoFoldersAndCopies)
{
    const QString zip = scratch(QStringLiteral("Kit.zip"));
    test::writeZip(zip, { { "Kick.wav" } });
    const DrumKitImport first = finish(DrumKitArchiveService::shared().importArchive(zip, QUuid::createUuid()));
    const DrumKitImport second = finish(DrumKitArchiveService::shared().importArchive(zip, QUuid::createUuid()));
    EXPECT_NE(first.workspace, second.workspace);
    EXPECT_NE(first.sourceCopy, second.sourceCopy);
    EXPECT_TRUE(QFileInfo::exists(first.sourceCopy));
    EXPECT_TRUE(QFileInfo::exists(second.sourceCopy));
}

// The names an import asks for may be taken already: by another kit (the first eight digits of
// two kits' ids may agree) or by an import that took them a moment before. Whatever is there is
// neither written into nor removed, by the import or by its failure: the next free name is used.
TEST_F(DrumKitArchiveTest, NamesTakenAlreadyAreLeftAsTheyAreAndTheNextFreeOnesUsed)
{
    const QUuid kitID = QUuid::createUuid();
    const DrumKitImport first = import({ { "Kick.wav", "first" } }, QStringLiteral("Boom Pack.zip"), kitID);
    // Read now from the library's copy, because the next import() writes a different archive to
    // the same scratch path.
    const QByteArray firstCopy = readFile(first.sourceCopy);
    const DrumKitImport second = import({ { "Snare.wav", "second" } }, QStringLiteral("Boom Pack.zip"), kitID);
    // The suffix goes on the kit's folder, not on Files inside it, and on the copy it goes before
    // the extension.
    EXPECT_EQ(second.workspace, MediaLibraryService::drumKitFolder(QStringLiteral("Boom Pack"), kitID) + QStringLiteral("-2/Files"));
    EXPECT_EQ(QFileInfo(second.sourceCopy).fileName(), QStringLiteral("Boom Pack-") + uuidText(kitID).left(8) + QStringLiteral("-2.zip"));

    // A third import asks for the same names and fails. Its cleanup may remove only what it made
    // itself, not the two kits that already hold those names.
    const QString notAZip = scratch(QStringLiteral("Boom Pack.zip"));
    writeFile(notAZip, "this is not a zip archive");
    EXPECT_THROW(finish(DrumKitArchiveService::shared().importArchive(notAZip, kitID)), ArchiveError);

    EXPECT_EQ(everythingUnder(first.workspace), QStringList { QStringLiteral("Kick.wav") });
    EXPECT_EQ(readFile(QDir(first.workspace).filePath(QStringLiteral("Kick.wav"))), QByteArray("first"));
    EXPECT_EQ(readFile(first.sourceCopy), firstCopy);
    EXPECT_EQ(everythingUnder(second.workspace), QStringList { QStringLiteral("Snare.wav") });
    EXPECT_TRUE(QFileInfo(second.sourceCopy).isFile());
    // Two steps up from Files: first the kit's own folder, then the one that holds the kits. It
    // must contain just the two successful ones.
    const QString workspaces = QFileInfo(QFileInfo(first.workspace).path()).path();
    EXPECT_EQ(QDir(workspaces).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// An archive on a drive that stopped answering holds its import, and the import asked after it
// waits its turn; neither holds the program's end, and nothing of either stays in the library,
// then or once the read comes back.
TEST_F(DrumKitArchiveTest, AStalledImportHoldsTheNextOneButNeitherHoldsTheProgramsEnd)
{
    const QString first = scratch(QStringLiteral("First.zip"));
    const QString second = scratch(QStringLiteral("Second.zip"));
    test::writeZip(first, { { "Kick.wav" } });
    test::writeZip(second, { { "Snare.wav" } });
    const QString library = MediaLibraryService::root();
    const QStringList before = everythingUnder(library);
    // Set up before the imports start, so that the first one runs into the stalled read.
    test::StalledRead stall(0);
    QCoro::Task<DrumKitImport> stalled = DrumKitArchiveService::shared().importArchive(first, QUuid::createUuid());
    QCoro::Task<DrumKitImport> waiting = DrumKitArchiveService::shared().importArchive(second, QUuid::createUuid());
    // From here the first import is known to be stuck, so the absence of anything named Second
    // shows that the other is queued.
    ASSERT_TRUE(stall.waitForStall());
    const QStringList during = everythingUnder(library);
    EXPECT_FALSE(std::any_of(during.begin(), during.end(), [](const QString& item) { return item.contains(QStringLiteral("Second")); }))
        << "the second import began before the first ended";

    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    // Asserted before finish(), which would otherwise wait for a task that has not ended.
    ASSERT_TRUE(stalled.isReady());
    ASSERT_TRUE(waiting.isReady());
    EXPECT_THROW(finish(std::move(stalled)), FileWork::Stopped);
    EXPECT_THROW(finish(std::move(waiting)), FileWork::Stopped);
    EXPECT_EQ(everythingUnder(library), before);
    // The late read must not make the abandoned import write anything, so the library is compared
    // once more after it returns.
    ASSERT_TRUE(stall.letGo());
    EXPECT_EQ(everythingUnder(library), before);
}

// The content decides and not the .zip ending. The caller gets a message fit to show the user, and
// both the kit's folder and the archive copy are gone afterwards.
TEST_F(DrumKitArchiveTest, NonZipFailsWithARussianReasonAndLeavesNothing)
{
    const QString zip = scratch(QStringLiteral("Fake.zip"));
    writeFile(zip, "this is not a zip archive");
    const QUuid kitID = QUuid::createUuid();
    try {
        finish(DrumKitArchiveService::shared().importArchive(zip, kitID));
        FAIL() << "the import succeeded";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), ArchiveError::Kind::Ditto);
        EXPECT_EQ(error.message(), QStringLiteral("Ошибка архива: файл не является ZIP-архивом"));
    }
    EXPECT_FALSE(QFileInfo::exists(MediaLibraryService::drumKitFolder(QStringLiteral("Fake"), kitID)));
    EXPECT_EQ(everythingUnder(QDir(MediaLibraryService::root()).filePath(QStringLiteral("Drum Kits/Archives"))), QStringList());
}

// A ZIP bomb: far more unpacked than the archive holds. The import stops at the limit, says why
// and removes all it wrote: the kit's folder and the archive's copy.
TEST_F(DrumKitArchiveTest, ABombIsRefusedAndLeavesNothingBehind)
{
    const QString zip = scratch(QStringLiteral("Bomb.zip"));
    // The kick fits the limit easily, while the silence of 8 MB is four times the 2 MB allowed
    // below.
    test::writeZip(zip, { { QStringLiteral("Kicks/Kick.wav"), "RIFF" },
                          { QStringLiteral("Kicks/Silence.wav"), {}, ZipMember::Kind::File, {}, 8 * 1024 * 1024 } });
    Archive::ExtractLimits limits;
    limits.maxBytes = 2 * 1024 * 1024;
    const QUuid kitID = QUuid::createUuid();
    try {
        finish(DrumKitArchiveService::shared().importArchive(zip, kitID, limits));
        FAIL() << "the bomb was unpacked";
    } catch (const ArchiveError& error) {
        // The message names the limit that was passed in: 2 * 1024 * 1024 bytes are shown as 2 МБ.
        EXPECT_EQ(error.message(), QStringLiteral("Ошибка архива: распакованные файлы заняли бы больше 2 МБ, распаковка "
                                                  "остановлена, чтобы не заполнить диск"));
    }
    const QString drumKits = QDir(MediaLibraryService::root()).filePath(QStringLiteral("Drum Kits"));
    // Only the two parent folders remain and both are empty, so the copy and the kit's folder were
    // removed.
    EXPECT_EQ(everythingUnder(drumKits), QStringList({ "Archives", "Workspaces" }));
    EXPECT_TRUE(QFileInfo::exists(zip)) << "the user's own file stays";
}

TEST_F(DrumKitArchiveTest, HostileArchivesWriteNothingOutsideFiles)
{
    // The first archive climbs out with "..". The second plants a link to /etc and then names a
    // file beneath it, which would be written through the link. Both begin with a harmless kick,
    // so a refusal must also clear away anything unpacked before it.
    const std::vector<ZipMember> archives[] = {
        std::vector<ZipMember> { { "Kick.wav" }, { "../evil.wav", "evil" } },
        std::vector<ZipMember> { { "Kick.wav" }, { "etc", {}, ZipMember::Kind::Symlink, "/etc" }, { "etc/passwd-copy", "evil" } },
    };
    for (const auto& members : archives) {
        const QUuid kitID = QUuid::createUuid();
        const QString kitFolder = MediaLibraryService::drumKitFolder(QStringLiteral("Evil"), kitID);
        try {
            import(members, QStringLiteral("Evil.zip"), kitID);
            ADD_FAILURE() << "a hostile archive was unpacked";
        } catch (const ArchiveError& error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Ошибка архива: "))) << error.message().toStdString();
        }
        EXPECT_FALSE(FileSystem::itemExists(kitFolder)) << "a refused archive leaves no kit folder";
        // From Files, "../evil.wav" would land in the kit's folder. The next check looks one level
        // higher, in case paths were resolved from the kit's folder itself.
        EXPECT_FALSE(QFileInfo::exists(QDir(kitFolder).filePath(QStringLiteral("evil.wav"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(kitFolder).filePath(QStringLiteral("../evil.wav"))));
    }
}

// A working folder as an import leaves it, with a kit and two samples described.
class DrumKitBuildTest : public DrumKitArchiveTest {
protected:
    // Only the kick is described in files, while Snare.wav merely lies in the folder. The manifest
    // therefore lists one sample, but the release packs both.
    void SetUp() override
    {
        workspace = scratch(QStringLiteral("Kit-1234/Files"));
        writeFile(QDir(workspace).filePath(QStringLiteral("Kicks/Бочка 1.wav")), "kick");
        writeFile(QDir(workspace).filePath(QStringLiteral("Snare.wav")), "snare");
        kit.name = QStringLiteral("Dusty Kit");
        kit.version = QStringLiteral("1.0");
        kit.genre = QStringLiteral("Trap");
        kit.producer = QStringLiteral("Мира");
        kit.copyright = QStringLiteral("Mira Beats");
        kit.composer = QStringLiteral("M. Ivanova");
        kit.publisher = QStringLiteral("Studio 9");
        kit.contactEmail = QStringLiteral("mira@example.com");
        kit.website = QStringLiteral("https://mira.example/kits");
        kit.licenseURL = QStringLiteral("https://mira.example/license");
        // The line break and the quotes make the manifest prove its escaping.
        kit.notes = QStringLiteral("Line one\nline \"two\"");
        kit.workspacePath = workspace;
        kit.year = 2025;
        DrumFileSnapshot kick;
        kick.title = QStringLiteral("Бочка 1");
        kick.relativePath = QStringLiteral("Kicks/Бочка 1.wav");
        kick.category = QStringLiteral("Kicks");
        kick.bpm = 140;
        // Differs from the kit's 2025, so a mix-up of the two years would show in the manifest.
        kick.year = 2024;
        files = { kick };
    }

    // Lies outside the working folder; DestinationInsideTheFolderIsNotPackedIntoItself covers the
    // other case.
    QString destination() const { return scratch(QStringLiteral("Dusty Kit-v1.0.zip")); }
    // Passes on the build's exception, so a test can expect one. Change kit and files before
    // calling it.
    void build() { finish(DrumKitArchiveService::shared().buildArchive(kit, files, destination())); }
    QString inWorkspace(const QString& name) const { return QDir(workspace).filePath(name); }

    QString workspace;
    DrumKitSnapshot kit;
    std::vector<DrumFileSnapshot> files;
};

// Compares whole files byte by byte, so any change of format shows. Keys are in alphabetical
// order, slashes are escaped, Cyrillic is kept as it is, empty fields are written as empty strings
// and no line break follows the last brace.
TEST_F(DrumKitBuildTest, ManifestAndNoticeAreWrittenExactly)
{
    build();
    const QByteArray expectedManifest = R"({
  "composer": "M. Ivanova",
  "contactEmail": "mira@example.com",
  "copyright": "Mira Beats",
  "files": [
    {
      "artist": "",
      "bpm": 140,
      "category": "Kicks",
      "comments": "",
      "composer": "",
      "contactEmail": "",
      "copyright": "",
      "genre": "",
      "instagram": "",
      "key": "",
      "producer": "",
      "publisher": "",
      "relativePath": "Kicks\/Бочка 1.wav",
      "telegram": "",
      "title": "Бочка 1",
      "website": "",
      "year": 2024
    }
  ],
  "genre": "Trap",
  "instagram": "",
  "licenseURL": "https:\/\/mira.example\/license",
  "name": "Dusty Kit",
  "notes": "Line one\nline \"two\"",
  "producer": "Мира",
  "publisher": "Studio 9",
  "telegram": "",
  "version": "1.0",
  "website": "https:\/\/mira.example\/kits",
  "year": 2025
})";
    EXPECT_EQ(readFile(inWorkspace(QStringLiteral("VELMORA_CRM_METADATA.json"))), expectedManifest);
    EXPECT_EQ(readFile(inWorkspace(QStringLiteral("COPYRIGHT.txt"))),
              QByteArray("© 2025 Mira Beats\nAll Rights Reserved\nProducer: Мира\nComposer: M. Ivanova\n"
                         "Publisher: Studio 9\nContact: mira@example.com\nLicense: https://mira.example/license\n"));

    // A second build without changes writes the same bytes.
    build();
    EXPECT_EQ(readFile(inWorkspace(QStringLiteral("VELMORA_CRM_METADATA.json"))), expectedManifest);
}

TEST_F(DrumKitBuildTest, EmptyFieldsAndNoSamples)
{
    // The reset also clears the working folder's path, which the build cannot do without, so it is
    // set again.
    kit = DrumKitSnapshot {};
    kit.workspacePath = workspace;
    kit.year = 12025;  // no digit grouping, whatever the locale
    files.clear();
    build();
    // Labels stay when their values are empty, including the space after the year.
    EXPECT_EQ(readFile(inWorkspace(QStringLiteral("COPYRIGHT.txt"))),
              QByteArray("© 12025 \nAll Rights Reserved\nProducer: \nComposer: \nPublisher: \nContact: \nLicense: \n"));
    // A kit without samples still gets its files key, as an empty list on one line.
    EXPECT_TRUE(readFile(inWorkspace(QStringLiteral("VELMORA_CRM_METADATA.json"))).contains("\"files\": [],"));
    EXPECT_TRUE(QFileInfo(destination()).isFile());
}

// The archive has a single top folder named after the working folder, here Files, and not after
// the kit. The manifest and the notice are packed because they are written before the packing.
TEST_F(DrumKitBuildTest, ReleaseHoldsTheFolderUnderItsOwnName)
{
    build();
    EXPECT_EQ(unpackRelease(destination()),
              (QStringList { "Files", "Files/COPYRIGHT.txt", "Files/Kicks", "Files/Kicks/Бочка 1.wav", "Files/Snare.wav",
                             "Files/VELMORA_CRM_METADATA.json" }));
    EXPECT_EQ(readFile(unpacked(QStringLiteral("Files/Kicks/Бочка 1.wav"))), QByteArray("kick"));

    // An earlier archive at the destination is replaced.
    writeFile(inWorkspace(QStringLiteral("Extra.wav")), "extra");
    build();
    EXPECT_TRUE(unpackRelease(destination()).contains(QStringLiteral("Files/Extra.wav")));
}

TEST_F(DrumKitBuildTest, CoverIsCopiedUnderItsLowerCasedExtension)
{
    struct Case {
        const char* source;
        const char* target;
    };
    // The target is "cover." plus the lower-cased extension. A source without one therefore gives
    // "cover." with nothing after the dot.
    for (const Case& c : { Case { "Art.JPG", "cover.jpg" }, Case { "Art", "cover." } }) {
        const QString source = scratch(QString::fromUtf8(c.source));
        // The name doubles as the content, which shows whose bytes reached the target.
        writeFile(source, c.source);
        kit.coverPath = source;
        build();
        EXPECT_EQ(readFile(inWorkspace(QString::fromUtf8(c.target))), QByteArray(c.source)) << c.target;
        EXPECT_TRUE(unpackRelease(destination()).contains(QStringLiteral("Files/") + QString::fromUtf8(c.target)));
    }
}

// A build writes only the cover for the current extension and removes no other, so a kit whose
// cover changed from PNG to JPEG ships both.
TEST_F(DrumKitBuildTest, EarlierCoverOfAnotherTypeStays)
{
    const QString png = scratch(QStringLiteral("a.png"));
    const QString jpeg = scratch(QStringLiteral("b.jpeg"));
    writeFile(png, "png");
    writeFile(jpeg, "jpeg");
    kit.coverPath = png;
    build();
    kit.coverPath = jpeg;
    build();
    const QStringList release = unpackRelease(destination());
    EXPECT_TRUE(release.contains(QStringLiteral("Files/cover.png")));
    EXPECT_TRUE(release.contains(QStringLiteral("Files/cover.jpeg")));
}

TEST_F(DrumKitBuildTest, CoverThatIsAlreadyTheTargetOrMissingIsLeftAlone)
{
    writeFile(inWorkspace(QStringLiteral("cover.png")), "own");
    // The first cover is its own target, and copying it onto itself could destroy it. The second
    // does not exist, and the build goes on without it: no error and no cover.jpg.
    for (const QString& cover : { inWorkspace(QStringLiteral("cover.png")), scratch(QStringLiteral("gone.jpg")) }) {
        kit.coverPath = cover;
        build();
        EXPECT_EQ(readFile(inWorkspace(QStringLiteral("cover.png"))), QByteArray("own"));
        EXPECT_FALSE(QFileInfo::exists(inWorkspace(QStringLiteral("cover.jpg"))));
    }
}

// The folder is checked before anything is written. Otherwise saving the manifest could create an
// empty kit at the wrong path and pack it.
TEST_F(DrumKitBuildTest, MissingWorkspaceWritesNothing)
{
    kit.workspacePath = scratch(QStringLiteral("nowhere/Files"));
    try {
        build();
        FAIL() << "the build succeeded";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), ArchiveError::Kind::MissingWorkspace);
        EXPECT_EQ(error.message(), QStringLiteral("Рабочая папка драм-кита не найдена."));
    }
    EXPECT_FALSE(QFileInfo::exists(kit.workspacePath));
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(DrumKitBuildTest, FailedPackKeepsThePreviousRelease)
{
    build();
    const QByteArray previous = readFile(destination());
    // A pipe cannot be stored in the archive, so the packing fails although an earlier release is
    // already in place.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inWorkspace(QStringLiteral("pipe"))).constData(), 0600), 0);
    try {
        build();
        FAIL() << "a pipe was packed";
    } catch (const ArchiveError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Ошибка архива: "))) << error.message().toStdString();
    }
    EXPECT_EQ(readFile(destination()), previous);
    // The trailing star would also match a partial archive named after the release. The one match
    // allowed is the old release itself.
    EXPECT_EQ(QDir(home.scratch()).entryList({ QStringLiteral("Dusty Kit-v1.0.zip*") }, QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(DrumKitBuildTest, FailedCoverCopyKeepsTheEarlierCover)
{
    writeFile(inWorkspace(QStringLiteral("cover.png")), "old");
    // A folder named like a picture: it exists, so the build tries to copy it, and the copy fails.
    // The old cover must not be removed before the new one is known to be good.
    const QString folderCover = scratch(QStringLiteral("x.png"));
    QDir().mkpath(folderCover);
    kit.coverPath = folderCover;
    EXPECT_THROW(build(), FileError);
    EXPECT_EQ(readFile(inWorkspace(QStringLiteral("cover.png"))), QByteArray("old"));
}

TEST_F(DrumKitBuildTest, LinksNeverCarryOutsideFilesIntoTheRelease)
{
    const QString secret = scratch(QStringLiteral("secret.txt"));
    writeFile(secret, "private");
    ASSERT_TRUE(QFile::link(secret, inWorkspace(QStringLiteral("outside-absolute.txt"))));
    // Relative to Kit-1234/Files, two steps up is the scratch folder, so this link reaches the
    // same outside file as the absolute one.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../secret.txt"), inWorkspace(QStringLiteral("outside-relative.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("Snare.wav"), inWorkspace(QStringLiteral("Snare link.wav"))));
    QDir().mkpath(scratch(QStringLiteral("other")));
    ASSERT_TRUE(QFile::link(scratch(QStringLiteral("other")), inWorkspace(QStringLiteral("outside-folder"))));
    // A notice that is a link is replaced, never written through.
    ASSERT_TRUE(QFile::link(secret, inWorkspace(QStringLiteral("COPYRIGHT.txt"))));

    build();
    const QStringList release = unpackRelease(destination());
    EXPECT_FALSE(release.contains(QStringLiteral("Files/outside-absolute.txt")));
    EXPECT_FALSE(release.contains(QStringLiteral("Files/outside-relative.txt")));
    EXPECT_FALSE(release.contains(QStringLiteral("Files/outside-folder")));
    EXPECT_TRUE(release.contains(QStringLiteral("Files/Snare link.wav")));
    // A link that stays within the folder is packed as a link and not as a second copy of the
    // sample.
    EXPECT_TRUE(QFileInfo(unpacked(QStringLiteral("Files/Snare link.wav"))).isSymLink());
    // The build wrote its notice where the link stood. Had it followed the link, this file would
    // now hold the notice.
    EXPECT_EQ(readFile(secret), QByteArray("private"));
    EXPECT_FALSE(QFileInfo(inWorkspace(QStringLiteral("COPYRIGHT.txt"))).isSymLink());
}

TEST_F(DrumKitBuildTest, DestinationInsideTheFolderIsNotPackedIntoItself)
{
    const QString inside = inWorkspace(QStringLiteral("Release.zip"));
    finish(DrumKitArchiveService::shared().buildArchive(kit, files, inside));
    // The second build is the real test, since by then the first release lies in the folder being
    // packed.
    finish(DrumKitArchiveService::shared().buildArchive(kit, files, inside));
    const QStringList release = unpackRelease(inside);
    EXPECT_FALSE(release.contains(QStringLiteral("Files/Release.zip")));
    // Looks for .zip anywhere in a name, which also catches a temporary archive named after the
    // release.
    for (const QString& item : release)
        EXPECT_FALSE(item.contains(QStringLiteral(".zip"))) << item.toStdString();
    EXPECT_TRUE(release.contains(QStringLiteral("Files/Snare.wav")));
}

TEST_F(DrumKitBuildTest, ImportsAndBuildsRunOneAtATimeInOrder)
{
    // Started back to back, the second build waits for the first; both finish.
    auto first = DrumKitArchiveService::shared().buildArchive(kit, files, destination());
    auto second = DrumKitArchiveService::shared().buildArchive(kit, files, scratch(QStringLiteral("second.zip")));
    // The later build is awaited first on purpose: once it is done, the earlier one must be ready
    // without being waited for.
    finish(std::move(second));
    EXPECT_TRUE(first.isReady());
    finish(std::move(first));
    EXPECT_TRUE(QFileInfo(destination()).isFile());
}


// A kit file on a drive that stopped answering holds its release's packing, not the program's
// end: the release stops, the archive chosen keeps the release it held, and no part of the new one
// stays beside it, then or once the read comes back.
TEST_F(DrumKitBuildTest, TheProgramsEndLeavesAReleaseWhoseReadNeverComesBackAndKeepsTheOldOne)
{
    // Leaves a finished release at the destination before the stall is set up, so only the second
    // build is held.
    build();
    const QByteArray earlier = readFile(destination());
    // Lists the destination's folder with hidden entries and in name order, so two listings can be
    // compared directly and a partial archive under any name shows up.
    const auto beside = [this] {
        return QDir(QFileInfo(destination()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QStringList before = beside();
    test::StalledRead stall(0);
    QCoro::Task<> building = DrumKitArchiveService::shared().buildArchive(kit, files, destination());
    ASSERT_TRUE(stall.waitForStall());
    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    ASSERT_TRUE(building.isReady());
    // The program's end makes the build fail with Stopped instead of leaving its caller waiting
    // for the read.
    EXPECT_THROW(finish(std::move(building)), FileWork::Stopped);
    EXPECT_EQ(readFile(destination()), earlier);
    EXPECT_EQ(beside(), before);
    // Once released, the old read must neither replace the release nor leave a file next to it.
    ASSERT_TRUE(stall.letGo());
    EXPECT_EQ(readFile(destination()), earlier);
    EXPECT_EQ(beside(), before);
}

} // namespace
