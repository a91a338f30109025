#pragma once

#include "platform/Archive.h"
#include "platform/UserFileWork.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <vector>

namespace zd {

// One audio file found in an unpacked kit archive.
struct ImportedDrumFile {
    QString name;          // file name without its extension
    QString path;          // absolute path
    QString relativePath;  // below the kit's "Files" folder, "/" between components
    QString category;

    friend bool operator==(const ImportedDrumFile&, const ImportedDrumFile&) = default;
};

struct DrumKitImport {
    QString workspace;   // the kit's "Files" folder, its working folder from now on
    QString sourceCopy;  // the archive's copy in "Drum Kits/Archives"
    std::vector<ImportedDrumFile> files;
};

// The kit's fields as a release carries them, copied from the records on the main thread.
struct DrumKitSnapshot {
    QString name;
    QString version;
    QString genre;
    QString producer;
    QString copyright;
    QString composer;
    QString publisher;
    QString contactEmail;
    QString website;
    QString instagram;
    QString telegram;
    QString licenseURL;
    QString notes;
    QString workspacePath;
    QString coverPath;
    qint64 year = 0;
};

struct DrumFileSnapshot {
    QString title;
    QString relativePath;
    QString category;
    QString artist;
    QString producer;
    QString genre;
    QString key;
    QString composer;
    QString publisher;
    QString copyright;
    QString contactEmail;
    QString instagram;
    QString telegram;
    QString website;
    QString comments;
    qint64 year = 0;
    qint64 bpm = 0;
};

// One entry of the manifest's "files"; the same members as DrumFileSnapshot.
using ManifestFile = DrumFileSnapshot;

// The release manifest "VELMORA_CRM_METADATA.json".
struct DrumKitManifest {
    QString name;
    QString version;
    QString genre;
    QString producer;
    QString copyright;
    QString composer;
    QString publisher;
    QString contactEmail;
    QString website;
    QString instagram;
    QString telegram;
    QString licenseURL;
    QString notes;
    qint64 year = 0;
    std::vector<ManifestFile> files;

    static DrumKitManifest from(const DrumKitSnapshot& kit, const std::vector<DrumFileSnapshot>& files);
    // Pretty-printed UTF-8 JSON, keys sorted, every "/" written as "\/".
    QByteArray encode() const;
};

// Drum-kit archives: the import of a picked ZIP into the media library and the release build.
// One shared instance runs its operations one at a time, in the order they were asked for, each on
// a thread nothing waits for: the archive and the kit's files may sit on a drive that stopped
// answering, and neither the program's end nor the operations' callers wait for such a read (the
// end lets it go after FileWork::endGraceMs). Callers on the main thread co_await the tasks. It
// never touches a record: values go in and come out.
class DrumKitArchiveService {
public:
    static DrumKitArchiveService& shared();

    DrumKitArchiveService() = default;
    DrumKitArchiveService(const DrumKitArchiveService&) = delete;
    DrumKitArchiveService& operator=(const DrumKitArchiveService&) = delete;

    // Copies the archive into "Drum Kits/Archives" as "<name>-<first eight of kitID>.zip",
    // unpacks the copy into the kit folder's "Files" within the limits and lists its audio files.
    // The folder and the copy are made as the import's own: a name already taken is left as it
    // is and the next free one ("-2", "-3", ...) is used. Call on the main thread (it reads the
    // media library setting). Fails with FileError or ArchiveError::ditto, and then leaves neither
    // the kit folder nor the copy behind; ends with FileWork::Stopped when the program ends before
    // it came back, and removes what it brought in if it comes back after all.
    QCoro::Task<DrumKitImport> importArchive(QString archive, QUuid kitID, Archive::ExtractLimits limits = {});
    // Writes the manifest, "COPYRIGHT.txt" and the cover into the working folder and packs it to
    // the destination, which holds the old archive until the new one is whole. Fails with
    // ArchiveError (missingWorkspace, ditto) or FileError; stopped by the program's end, it leaves
    // the destination as it was.
    QCoro::Task<> buildArchive(DrumKitSnapshot kit, std::vector<DrumFileSnapshot> files, QString destination);

    // The audio files below a folder in walk order (folders in name order, depth first),
    // hidden entries and everything below hidden folders left out.
    static std::vector<ImportedDrumFile> scan(const QString& folder);
    static QString inferCategory(const QString& relativePath);
    // The seven-line notice, each line ended by a line feed.
    static QByteArray copyrightNotice(const DrumKitSnapshot& kit);

private:
    // Removes what an import brought in that no kit will hold: the kit's folder and the copy.
    static void removeImport(const DrumKitImport& imported);

    FileWork::Turns turns_;
};

} // namespace zd
