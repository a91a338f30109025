/*
 * Runs Archive::extractZip on archives built in a temporary folder and checks both what reaches
 * the disk and the Russian text given on refusal. The fixture supplies the paths and reads back
 * the results, while refusal() turns an ArchiveError into its message so that tables of cases can
 * compare it, with empty text meaning success. Several tables empty and remake the destination
 * before each case, because leftovers would count as names already taken or as bytes written. The
 * later tests cover limits on size, ratio, entries and free space, then damaged input.
 */
#include "platform/Archive.h"

#include "support/SmallDisk.h"
#include "support/ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace zd;
using zd::test::ZipMember;

namespace {

// GoogleTest builds a new fixture for each test, so each gets its own temporary folder, which
// QTemporaryDir removes along with the fixture.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // extractZip expects the destination to exist, so it is made here. A failed assertion in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(QDir().mkpath(destination()));
    }
    QString zip() const { return dir.filePath(QStringLiteral("in.zip")); }
    QString destination() const { return dir.filePath(QStringLiteral("out")); }
    QString read(const QString& relative) const
    {
        QFile file(QDir(destination()).filePath(relative));
        // The marker text tells a file that is absent or cannot be opened from one that is merely
        // empty.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    QStringList unpacked() const
    {
        QStringList out;
        // Hidden and System widen the listing to dot files and dangling links, so a stray
        // "._Kick.wav" or a broken link would show up and fail the comparison.
        QDirIterator it(destination(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(destination()).relativeFilePath(it.next()));
        // Directory iteration has no fixed order; sorting makes the lists comparable and puts a
        // folder ahead of its contents.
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

    // The order follows character codes: capitals, then lower case, then Cyrillic, which is why
    // "Kit/deep" comes after "Kit/Main.wav". The absence of __MACOSX shows that its folder was not
    // created either.
    EXPECT_EQ(unpacked(), QStringList({ "Kit", "Kit/Kick.wav", "Kit/Main.wav", "Kit/deep", "Kit/deep/er",
                                        "Kit/deep/er/Snare.wav", "Kit/Бас 808.wav" }));
    EXPECT_EQ(read(QStringLiteral("Kit/Бас 808.wav")), QStringLiteral("bass"));
    EXPECT_EQ(read(QStringLiteral("Kit/deep/er/Snare.wav")), QStringLiteral("snare"));
    // symLinkTarget() gives an absolute path, so the stored relative target "Kick.wav" is expected
    // resolved against the link's own folder.
    EXPECT_EQ(QFileInfo(QDir(destination()).filePath(QStringLiteral("Kit/Main.wav"))).symLinkTarget(),
              QDir(destination()).filePath(QStringLiteral("Kit/Kick.wav")));
}

namespace {

// The unpacking's refusal, or an empty text when it unpacked.
QString refusal(const QString& zip, const QString& destination, const Archive::ExtractLimits& limits = {})
{
    // Only ArchiveError becomes text. Another kind of exception passes through and fails the test,
    // so it cannot be mistaken for a refusal.
    try {
        Archive::extractZip(zip, destination, limits);
        return {};
    } catch (const ArchiveError& e) {
        return e.message();
    }
}

// Returns void because the ASSERT macros need it; a failure here ends this helper but not its
// caller. The file is flushed and closed when it goes out of scope, so the archive is complete
// before extraction opens it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Names are UTF-8 when flagged so and when they read as UTF-8; anything else is what the archiver
// of a Russian Windows writes, CP866.
TEST_F(ArchiveTest, NamesThatAreNotUtf8ReadAsCp866)
{
    // The first name begins with byte 8A, which cannot start a UTF-8 character, so the name is
    // read as CP866 and gives "Кик". The unflagged UTF-8 case stores the same word as valid UTF-8
    // and must not go through CP866.
    const struct {
        const char* name;
        QByteArray stored;
        bool utf8Flag;
        const char* unpacked;
    } cases[] = {
        { "CP866, no flag", "\x8a\xa8\xaa 01.wav", false, "Кик 01.wav" },
        { "CP866 folder and file", "\x81\xa0\xe1/\x95\xa0\xa9-\xe5\xed\xe2.wav", false, "Бас/Хай-хэт.wav" },
        { "CP866 ё and Ё", "\xf1\xf0.wav", false, "ёЁ.wav" },
        { "UTF-8 without the flag", "Кик 01.wav", false, "Кик 01.wav" },
        { "UTF-8 with the flag", "Бас 01.wav", true, "Бас 01.wav" },
        { "plain ASCII", "Kick 01.wav", false, "Kick 01.wav" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        // storedZip takes the name as raw bytes, which is what lets a name that is not valid UTF-8
        // into the archive.
        writeBytes(zip(), test::storedZip({ { c.stored, "x" } }, c.utf8Flag));
        Archive::extractZip(zip(), destination());
        // Sorting puts a folder before what it contains, so the last item is the file even in the
        // case that also creates a folder.
        EXPECT_EQ(unpacked().last(), QString::fromUtf8(c.unpacked));
        EXPECT_EQ(read(QString::fromUtf8(c.unpacked)), QStringLiteral("x"));
    }
}

// A later entry never replaces an earlier one of the same archive: the unpacking is refused and
// names the entry (the callers then remove what was unpacked), since which file was meant cannot
// be told.
TEST_F(ArchiveTest, AnEntryWhoseNameIsTakenStopsTheUnpacking)
{
    // `taken` is the path already occupied, in cleaned form. "Kit//./Kick.wav" is therefore
    // reported as "Kit/Kick.wav", and a file meant to go under the file "Kit" is reported as
    // "Kit", not by its own longer name.
    const struct {
        const char* name;
        std::vector<ZipMember> members;
        const char* taken;
    } cases[] = {
        { "the same file twice", { { QStringLiteral("Kit/Kick.wav"), "one" }, { QStringLiteral("Kit/Kick.wav"), "two" } },
          "Kit/Kick.wav" },
        { "written another way", { { QStringLiteral("Kit/Kick.wav"), "one" }, { QStringLiteral("Kit//./Kick.wav"), "two" } },
          "Kit/Kick.wav" },
        { "a folder over a file", { { QStringLiteral("Kit"), "one" }, { QStringLiteral("Kit/"), {}, ZipMember::Kind::Folder } },
          "Kit" },
        { "a file under a file", { { QStringLiteral("Kit"), "one" }, { QStringLiteral("Kit/Kick.wav"), "two" } }, "Kit" },
        { "a file over a folder", { { QStringLiteral("Kit/Kick.wav"), "one" }, { QStringLiteral("Kit"), "two" } }, "Kit" },
        { "a link over a file", { { QStringLiteral("Kit/Kick.wav"), "one" },
                                   { QStringLiteral("Kit/Kick.wav"), {}, ZipMember::Kind::Symlink, QStringLiteral("Snare.wav") } },
          "Kit/Kick.wav" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        test::writeZip(zip(), c.members);
        EXPECT_EQ(refusal(zip(), destination()),
                  QStringLiteral("в архиве несколько записей с именем «%1», распаковка остановлена, чтобы одна не заменила другую")
                      .arg(QString::fromUtf8(c.taken)));
        // Holds whether the first file stayed or nothing exists at that path; the one result ruled
        // out is the second entry's content.
        EXPECT_NE(read(QStringLiteral("Kit/Kick.wav")), QStringLiteral("two"));
    }

    // A folder named again, before or after its files, replaces nothing.
    QDir(destination()).removeRecursively();
    QDir().mkpath(destination());
    test::writeZip(zip(), { { QStringLiteral("Kit/"), {}, ZipMember::Kind::Folder },
                            { QStringLiteral("Kit/Kick.wav"), "one" },
                            { QStringLiteral("Kit/"), {}, ZipMember::Kind::Folder } });
    EXPECT_EQ(refusal(zip(), destination()), QString());
    EXPECT_EQ(read(QStringLiteral("Kit/Kick.wav")), QStringLiteral("one"));
}

TEST_F(ArchiveTest, DestinationReachedThroughALinkIsStillUnpacked)
{
    const QString alias = dir.filePath(QStringLiteral("alias"));
    // Extraction is given the link but the result is read through the real folder, so a
    // destination that is itself a link must be followed and not refused like a misplaced entry.
    ASSERT_TRUE(QFile::link(destination(), alias));
    test::writeZip(zip(), { { QStringLiteral("a/take.wav"), "t" } });
    Archive::extractZip(zip(), alias);
    EXPECT_EQ(read(QStringLiteral("a/take.wav")), QStringLiteral("t"));
}

TEST_F(ArchiveTest, RelativeArchivePathReadsFromTheWorkingFolderWhichStaysPut)
{
    test::writeZip(zip(), { { QStringLiteral("a/take.wav"), "t" } });
    // The working folder belongs to the whole process. It is recorded straight after extraction
    // and put back before the checks, so a failed expectation does not leave later tests in the
    // temporary folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    Archive::extractZip(QStringLiteral("in.zip"), QStringLiteral("out"));
    const QString during = QDir::currentPath();
    QDir::setCurrent(before);
    // The system reports the working folder with links resolved, and the temporary folder may lie
    // behind one, so the expected path is made canonical first.
    EXPECT_EQ(during, QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(read(QStringLiteral("a/take.wav")), QStringLiteral("t"));
}

TEST_F(ArchiveTest, DamagedOrMissingArchiveFailsWithTheReason)
{
    {
        // The inner scope closes the file, which flushes the bytes before extraction reads them.
        QFile file(zip());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 this is not really a zip archive at all");
    }
    // Written as try and catch because EXPECT_THROW alone would not let the message be checked.
    try {
        Archive::extractZip(zip(), destination());
        FAIL() << "a damaged archive was accepted";
    } catch (const ArchiveError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_THROW(Archive::extractZip(dir.filePath(QStringLiteral("none.zip")), destination()), ArchiveError);
    EXPECT_THROW(Archive::extractZip(zip(), dir.filePath(QStringLiteral("no-such-folder"))), ArchiveError);
    // None of the failed attempts may leave even an empty file or folder behind.
    EXPECT_TRUE(unpacked().isEmpty());
}

namespace {

qint64 bytesUnder(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // next() must come first: fileInfo() describes the entry the iterator last moved to.
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Bytes that deflate cannot shrink, so only the limit under test is passed.
using test::noise;

} // namespace

TEST_F(ArchiveTest, EachLimitStopsTheUnpackingWithItsOwnReason)
{
    // Setting the floor to zero makes the ratio limit count from the first byte. The case's own
    // change runs afterwards, so it can raise the floor again; limits it does not touch keep their
    // defaults.
    const auto limited = [](auto change) {
        Archive::ExtractLimits limits;
        limits.ratioFloorBytes = 0;
        change(limits);
        return limits;
    };
    // Limits are inclusive: 1024 + 1024 bytes just reach 2048 and unpack, while 1500 + 1500 are
    // refused although neither file is too big alone, so the total runs across entries. The
    // silence case is 1 MiB that compresses far beyond 20 to 1; the same archive unpacks once the
    // floor equals its unpacked size.
    const struct {
        const char* name;
        std::vector<ZipMember> members;
        Archive::ExtractLimits limits;
        QString reason;  // empty: unpacked
    } cases[] = {
        { "total", { { QStringLiteral("a.wav"), noise(3000) } }, limited([](auto& l) { l.maxBytes = 2048; }),
          QStringLiteral("распакованные файлы заняли бы больше 2 КБ, распаковка остановлена, чтобы не заполнить диск") },
        { "total over several files", { { QStringLiteral("a.wav"), noise(1500) }, { QStringLiteral("b.wav"), noise(1500) } },
          limited([](auto& l) { l.maxBytes = 2048; }),
          QStringLiteral("распакованные файлы заняли бы больше 2 КБ, распаковка остановлена, чтобы не заполнить диск") },
        { "total exactly reached", { { QStringLiteral("a.wav"), noise(1024) }, { QStringLiteral("b.wav"), noise(1024) } },
          limited([](auto& l) { l.maxBytes = 2048; }), QString() },
        { "ratio", { { QStringLiteral("silence.wav"), {}, ZipMember::Kind::File, {}, 1024 * 1024 } },
          limited([](auto& l) { l.maxRatio = 20; }),
          QStringLiteral("распакованные файлы больше архива более чем в 20 раз (похоже на ZIP-бомбу), распаковка "
                         "остановлена") },
        { "ratio below its floor", { { QStringLiteral("silence.wav"), {}, ZipMember::Kind::File, {}, 1024 * 1024 } },
          limited([](auto& l) { l.maxRatio = 20; l.ratioFloorBytes = 1024 * 1024; }), QString() },
        { "entries", { { QStringLiteral("1.wav"), "1" }, { QStringLiteral("2.wav"), "2" }, { QStringLiteral("3.wav"), "3" } },
          limited([](auto& l) { l.maxEntries = 2; }), QStringLiteral("в архиве больше 2 записей, распаковка остановлена") },
        { "entries exactly reached", { { QStringLiteral("1.wav"), "1" }, { QStringLiteral("2.wav"), "2" } },
          limited([](auto& l) { l.maxEntries = 2; }), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        test::writeZip(zip(), c.members);
        EXPECT_EQ(refusal(zip(), destination(), c.limits), c.reason);
        if (!c.reason.isEmpty()) {
            // A refusal must also come in time: what is already on disk has to fit under both the
            // byte limit and the ratio limit. The floor can be left out of this bound because the
            // refused cases all keep it at zero.
            EXPECT_LE(bytesUnder(destination()), std::min(c.limits.maxBytes, QFileInfo(zip()).size() * c.limits.maxRatio));
        }
    }
}

TEST_F(ArchiveTest, NeverPastTheFreeSpaceLessItsReserve)
{
    test::writeZip(zip(), { { QStringLiteral("a.wav"), "a" } });
    Archive::ExtractLimits limits;
    // Halving the maximum leaves room to add an ordinary size to the reserve without overflowing
    // qint64.
    limits.freeSpaceReserve = std::numeric_limits<qint64>::max() / 2;  // more than any disk holds
    const QString reason = refusal(zip(), destination(), limits);
    // Only the start is compared, since the amount of free space that follows differs between
    // machines.
    EXPECT_TRUE(reason.startsWith(QStringLiteral("на диске не хватит места для распаковки (свободно "))) << reason.toStdString();
    // An empty file may have been created before the refusal, but no content may have been
    // written.
    EXPECT_TRUE(unpacked().isEmpty() || bytesUnder(destination()) == 0);
}

// A disk out of entries (inodes) while its bytes are free stops the unpacking wherever it falls:
// at a folder the unpacking makes for an entry as much as at a file, the disk is the reason.
// With the entries the archive needs, it unpacks whole.
TEST_F(ArchiveTest, ADiskOutOfEntriesIsTheReasonWhereverTheUnpackingStops)
{
    // Unpacking needs five new entries in this order: Kit, Kit/Sub, a.wav, b.wav and c.wav. An
    // allowance of 2 is used up by the two folders and stops at a.wav, 4 stops at c.wav, and 5 is
    // just enough.
    test::writeZip(zip(), {
        { QStringLiteral("Kit/Sub/a.wav"), "a" },
        { QStringLiteral("Kit/Sub/b.wav"), "b" },
        { QStringLiteral("Kit/c.wav"), "c" },
    });
    Archive::ExtractLimits limits;
    limits.freeSpaceReserve = 0;  // the small disk's bytes are not what is tried here
    const QString full = QStringLiteral("на диске не хватает места");
    const struct {
        unsigned entries;
        const char* stopsAt;
        QString reason;  // empty: unpacked
    } cases[] = {
        { 0, "the folder Kit", full },
        { 1, "the folder Kit/Sub", full },
        { 2, "the file a.wav", full },
        { 4, "the file c.wav", full },
        { 5, "nothing", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopsAt);
        // The starting text matches no expected reason, so a callback that never set it could not
        // pass for a successful unpacking.
        QString reason = QStringLiteral("<not unpacked>");
        QStringList contents;
        // The files are read inside the callback, while the small disk is in use; the check
        // further down works on these copies.
        const bool ran = test::onSmallDisk(destination(), c.entries, [&] {
            reason = refusal(zip(), destination(), limits);
            contents = { read(QStringLiteral("Kit/Sub/a.wav")), read(QStringLiteral("Kit/Sub/b.wav")), read(QStringLiteral("Kit/c.wav")) };
        });
        // Mounting a disk may not be permitted, so the test is skipped there and not failed. The
        // skip leaves the whole test at once.
        if (!ran)
            GTEST_SKIP() << "this system does not let the tests mount a disk of their own";
        EXPECT_EQ(reason, c.reason);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(contents, QStringList({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
        }
    }
}

// The sizes a ZIP states in its central directory are the attacker's to choose: the bytes are
// counted as they are written.
TEST_F(ArchiveTest, AHeaderThatUnderstatesItsSizeIsStoppedByTheCount)
{
    test::writeZip(zip(), { { QStringLiteral("silence.wav"), {}, ZipMember::Kind::File, {}, 4 * 1024 * 1024 } });
    QFile file(zip());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // With a single entry, the first match of each signature is the header wanted: local at the
    // front, central directory after the data.
    const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GE(local, 0);
    ASSERT_GE(central, 0);
    // The one entry states 100 bytes in its local header and in the central directory.
    const char stated[4] = { 100, 0, 0, 0 };
    // In the ZIP format the uncompressed size is a four-byte little-endian number, 22 bytes into
    // the local header and 24 into the central one, so 100, 0, 0, 0 reads as 100. Four bytes
    // replace four, which leaves the other offsets and the file's length unchanged.
    bytes.replace(local + 22, 4, stated, 4);
    bytes.replace(central + 24, 4, stated, 4);
    // Reading left the position at the end; without going back, the changed copy would be appended
    // after the original.
    file.seek(0);
    file.write(bytes);
    file.close();

    Archive::ExtractLimits limits;
    limits.maxBytes = 1024 * 1024;
    // Zeros compress about a thousandfold, so 200 times this small archive is less than 1 MiB and
    // the ratio limit would stop it first. Raising the floor to the byte limit lets the byte count
    // be the reason.
    limits.ratioFloorBytes = limits.maxBytes;
    const QString reason = refusal(zip(), destination(), limits);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("распакованные файлы заняли бы больше 1 МБ"))) << reason.toStdString();
    EXPECT_LE(bytesUnder(destination()), limits.maxBytes);
}

// A ZIP bomb as one arrives: a quarter of a megabyte that unpacks to 256 MiB of zeros. The default
// limits stop it at 200 times its size.
TEST_F(ArchiveTest, ARealisticBombStopsAtTwoHundredTimesItsSize)
{
    test::writeZip(zip(), { { QStringLiteral("Kit/Kick.wav"), "RIFF" },
                            { QStringLiteral("Kit/Silence.wav"), {}, ZipMember::Kind::File, {}, 256LL * 1024 * 1024 } });
    const qint64 archiveBytes = QFileInfo(zip()).size();
    // Makes sure the zeros really were compressed; an archive stored at full size would never
    // reach the ratio limit.
    ASSERT_LT(archiveBytes, 1024 * 1024);
    const QString reason = refusal(zip(), destination());
    EXPECT_EQ(reason, QStringLiteral("распакованные файлы больше архива более чем в 200 раз (похоже на ZIP-бомбу), "
                                     "распаковка остановлена"));
    // The ratio counts only above its floor, so the most that may be on disk is the larger of the
    // two amounts.
    EXPECT_LE(bytesUnder(destination()), std::max<qint64>(200 * archiveBytes, Archive::ExtractLimits().ratioFloorBytes));
}

TEST_F(ArchiveTest, DamagedArchivesAreExplainedInRussian)
{
    // Noise stays at about 64 KB when compressed, so cutting the archive in half falls inside the
    // file's data and leaves its local header whole.
    test::writeZip(zip(), { { QStringLiteral("Kit/Kick.wav"), noise(64 * 1024) } });
    QFile file(zip());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The intact bytes are taken before the loop, which overwrites this same path with each broken
    // version.
    const QByteArray whole = file.readAll();
    file.close();

    // Each kind of damage has its own message. The last case has the right signature but is only
    // 15 bytes long, short of the 30 that a local header takes before its name, so it counts as
    // cut off and not as some other kind of file.
    const struct {
        const char* name;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        { "not a zip", "just some text, no archive", QStringLiteral("файл не является ZIP-архивом") },
        { "data cut short", whole.left(whole.size() / 2), QStringLiteral("архив повреждён или скачан не полностью") },
        { "header cut short", QByteArray("PK\x03\x04 not a zip", 15),
          QStringLiteral("архив обрезан: файл скачан или скопирован не полностью") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile broken(zip());
        // Truncating removes the previous case's bytes, which would otherwise trail after a
        // shorter one.
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(c.bytes);
        broken.close();
        const QString reason = refusal(zip(), destination());
        EXPECT_EQ(reason, c.reason);
    }
    // A missing file is reported as not found, in different words from a damaged one.
    EXPECT_EQ(refusal(dir.filePath(QStringLiteral("none.zip")), destination()), QStringLiteral("файл или папка не найдены"));
}
