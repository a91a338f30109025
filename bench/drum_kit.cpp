// Imports a drum-kit archive of 5,000 small WAV files and builds its release with the archive
// service and, in the same run, unpacks the same archive and packs the same folder with plain
// libarchive calls: the floor any importer and packer pays. Prints both times and their ratios.
// Goal: each within 2x of the floor.

#include "services/Music/DrumKitArchiveService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Also the number of files each import must report; main fails the run otherwise.
constexpr int fileCount = 5'000;
constexpr int rounds = 3;
// Files are dealt out in turn, so file 4 lands in Percussion/Shakers. Over 5,000 files the first
// two folders get 715 each and the other five 714. The entries with a slash give the archive
// nested folders.
const char* const folders[] = { "Kicks", "Snares", "Hi-Hats", "808", "Percussion/Shakers", "FX", "Loops/Vocal" };

// Only the RIFF mark is set; the rest of the first 44 bytes stay zero and a pattern fills the
// remainder. With seed 0, byte 44 is 1364 & 127 = 84 and byte 45 is 115. The seed shifts the
// pattern, which repeats every 128 files.
QByteArray smallWave(int seed)
{
    QByteArray data(2'048, '\0');
    std::memcpy(data.data(), "RIFF", 4);
    for (int i = 44; i < data.size(); ++i)
        data[i] = char((i * 31 + seed) & 0x7f);
    return data;
}

void makeKitFolder(const QString& root)
{
    for (int i = 0; i < fileCount; ++i) {
        const QString folder = QDir(root).filePath(QString::fromLatin1(folders[i % std::size(folders)]));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("Sample %1.wav").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(smallWave(i));
    }
}

void check(int status, struct archive* a)
{
    // libarchive's codes fall as they get worse, so success, end of archive and warnings pass,
    // while a failed or fatal status ends the program.
    if (status < ARCHIVE_WARN) {
        std::fprintf(stderr, "libarchive: %s\n", archive_error_string(a));
        std::exit(1);
    }
}

// Plain packing: libarchive's own disk reader walks the folder, the ZIP writer stores it.
void plainPack(const QString& folder, const QString& zip)
{
    struct archive* disk = archive_read_disk_new();
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    check(archive_write_open_filename(writer, QFile::encodeName(zip).constData()), writer);
    // Entry names come from the path given to the disk reader. Opening the bare folder name from
    // its parent stores "Boom Pack/Kicks/..." instead of an absolute path. This changes the
    // directory of the whole process, so callers pass absolute paths.
    QDir::setCurrent(QFileInfo(folder).absolutePath());
    check(archive_read_disk_open(disk, QFile::encodeName(QFileInfo(folder).fileName()).constData()), disk);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        struct archive_entry* entry = archive_entry_new();
        const int status = archive_read_next_header2(disk, entry);
        // Tested before check(), which lets the end status through as a success.
        if (status == ARCHIVE_EOF) {
            archive_entry_free(entry);
            break;
        }
        check(status, disk);
        // The disk reader enters a folder only when told to; without this the walk would stop at
        // the top folder.
        archive_read_disk_descend(disk);
        check(archive_write_header(writer, entry), writer);
        // Folders and other special entries consist of a header alone.
        if (archive_entry_filetype(entry) == AE_IFREG) {
            // The source path is relative to the directory set above.
            QFile file(QString::fromUtf8(archive_entry_sourcepath(entry)));
            if (file.open(QIODevice::ReadOnly))
                for (qint64 n; (n = file.read(buffer.data(), qint64(buffer.size()))) > 0;)
                    archive_write_data(writer, buffer.data(), size_t(n));
        }
        archive_entry_free(entry);
    }
    archive_read_free(disk);
    // Closing writes the ZIP's central directory, so a failure here means an unusable archive and
    // is checked like the rest.
    check(archive_write_close(writer), writer);
    archive_write_free(writer);
}

void plainExtract(const QString& zip, const QString& folder)
{
    QDir().mkpath(folder);
    // Entry names are relative and the disk writer creates them under the current directory.
    QDir::setCurrent(folder);
    struct archive* reader = archive_read_new();
    struct archive* writer = archive_write_disk_new();
    archive_read_support_format_zip(reader);
    // Restores file times, and refuses entries that contain ".." or would be written through a
    // symbolic link.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    check(archive_read_open_filename(reader, QFile::encodeName(zip).constData(), 64 * 1024), reader);
    for (;;) {
        // This entry belongs to the reader and is reused for each header, so unlike the one in
        // plainPack it is not freed here.
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        check(status, reader);
        check(archive_write_header(writer, entry), writer);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Each block comes with its offset, which lets the writer place it without a buffer of our
        // own. A folder has no blocks and the loop ends at once.
        while (archive_read_data_block(reader, &block, &size, &offset) == ARCHIVE_OK)
            archive_write_data_block(writer, block, size, offset);
        archive_write_finish_entry(writer);
    }
    archive_read_free(reader);
    // Folder times and permissions are applied on close, after the files inside have been written.
    check(archive_write_close(writer), writer);
    archive_write_free(writer);
}

template <class Work>
double seconds(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application object and the first use of the archive service, so paths derived
    // from these variables fall inside the temporary folder.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    QCoreApplication app(argc, argv);

    const QString source = home.filePath("source/Boom Pack");
    makeKitFolder(source);
    const QString archive = home.filePath("Boom Pack.zip");
    // Untimed: this one archive is the input of both the plain extract and the import in each
    // round.
    plainPack(source, archive);

    // Start values far above any real time, so the first round replaces them.
    double importBest = 1e9, extractBest = 1e9, buildBest = 1e9, packBest = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // A new folder each round, so extracting never overwrites earlier files.
        const QString plainFolder = home.filePath(QStringLiteral("plain-%1").arg(round));
        extractBest = std::min(extractBest, seconds([&] { plainExtract(archive, plainFolder); }));
        // Packs what the line above has just unpacked, so the order of the two matters.
        packBest = std::min(packBest, seconds([&] { plainPack(plainFolder, home.filePath(QStringLiteral("plain-%1.zip").arg(round))); }));

        zd::DrumKitImport imported;
        importBest = std::min(importBest, seconds([&] {
            // waitFor keeps the event loop turning until the import ends, so the clock covers the
            // whole task. A new ID each round keeps the imports apart.
            imported = QCoro::waitFor(zd::DrumKitArchiveService::shared().importArchive(archive, QUuid::createUuid()));
        }));
        zd::DrumKitSnapshot kit;
        kit.name = QStringLiteral("Boom Pack");
        kit.version = QStringLiteral("1.0");
        // The build reads from the workspace this round's import produced. The snapshots are
        // filled between the two timings and count towards neither.
        kit.workspacePath = imported.workspace;
        kit.year = 2026;
        std::vector<zd::DrumFileSnapshot> files;
        for (const zd::ImportedDrumFile& file : imported.files) {
            zd::DrumFileSnapshot snapshot;
            snapshot.title = file.name;
            snapshot.relativePath = file.relativePath;
            snapshot.category = file.category;
            files.push_back(snapshot);
        }
        buildBest = std::min(buildBest, seconds([&] {
            QCoro::waitFor(zd::DrumKitArchiveService::shared().buildArchive(kit, files, home.filePath(QStringLiteral("release-%1.zip").arg(round))));
        }));
        // An import that skipped files would look fast, so a wrong count fails the run before any
        // figure is printed.
        if (imported.files.size() != size_t(fileCount)) {
            std::fprintf(stderr, "imported %zu files, expected %d\n", imported.files.size(), fileCount);
            return 1;
        }
    }

    std::printf("drum kit of %d WAV files of 2 KB, best of %d rounds:\n", fileCount, rounds);
    std::printf("  DrumKitArchiveService::importArchive  %8.1f ms\n", importBest * 1e3);
    std::printf("  plain libarchive extract              %8.1f ms\n", extractBest * 1e3);
    // The best times are compared, not the averages: 300 ms against 200 ms prints 1.50.
    std::printf("ratio %.2f (import / extract; goal: 2x or less)\n", importBest / extractBest);
    std::printf("  DrumKitArchiveService::buildArchive   %8.1f ms\n", buildBest * 1e3);
    std::printf("  plain libarchive pack                 %8.1f ms\n", packBest * 1e3);
    std::printf("ratio %.2f (build / pack; goal: 2x or less)\n", buildBest / packBest);
    return 0;
}
