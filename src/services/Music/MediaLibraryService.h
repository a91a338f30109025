#pragma once

#include "base/Error.h"
#include "platform/Archive.h"
#include "platform/Settings.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace zd {

// The media library's own failures (file-system failures travel as FileError).
class MediaLibraryError : public Error {
public:
    enum class Kind { Archive, NoAudio };

    static MediaLibraryError archive(const QString& reason)
    {
        return { Kind::Archive, QStringLiteral("Не удалось распаковать ZIP: ") + reason };
    }
    static MediaLibraryError noAudio()
    {
        return { Kind::NoAudio, QStringLiteral("В выбранном источнике не найдено аудиофайлов.") };
    }

    Kind kind() const { return kind_; }

private:
    MediaLibraryError(Kind kind, const QString& message)
        : Error(message)
        , kind_(kind)
    {
    }

    Kind kind_;
};

// Where the producer's files live on disk: the storage root (stores, snapshots, profile file) and
// the media library root (audio, project archives, drum kits), which the user may move elsewhere.
// Stateless. What reads the settings (root(), rootPath(), the folders below the root) runs on the
// main thread; the rest may run on the file work's threads. Operations that may fail throw FileError
// or MediaLibraryError.
namespace MediaLibraryService {

// The folder the user chose for the media library; absent (or empty): the storage root.
inline const SettingKey<std::optional<QString>> libraryPathKey { "music.libraryPath", std::nullopt };

// Audio file extensions, lower case.
const QStringList& audioExtensions();

QString storageRoot();
// The media library root the setting names, nothing created: read on the main thread and handed
// to the file work, which lays the folders out itself (makeLayout).
QString rootPath();
// The media library root, after creating "Beats", "Loops", "Projects", "Drum Kits/Archives" and
// "Drum Kits/Workspaces" in it.
QString root();
// Creates those five folders (and the root) in a folder, in that order; the first failure is
// thrown as FileError and nothing after it is created.
void makeLayout(const QString& libraryRoot);
// "Beats/<safe title>-<first eight hex digits of the id, upper case>" (not created).
QString beatFolder(const QString& title, const QUuid& id);
// The same below a library root already known (nothing read, nothing created).
QString beatFolderIn(const QString& libraryRoot, const QString& title, const QUuid& id);
// "Drum Kits/Workspaces/<safe name>-<first eight hex digits of the id, upper case>" (not created).
QString drumKitFolder(const QString& name, const QUuid& id);

// A name fit for one file or folder: the characters / : \ ? % * | " < > become hyphens, white
// space is trimmed from both ends, at most 80 characters are kept; nothing left gives "Untitled".
QString safe(const QString& text);

// Copies a file or folder into a folder (created when missing) under its own name, or, when that
// is taken, "<name>-2.<ext>", "<name>-3.<ext>" and so on. Never overwrites. Returns the copy's path.
// A copy that fails (a full disk: "Недостаточно места на диске: нужно N, свободно M") leaves
// nothing: neither a partial copy nor the folders made for it.
QString copy(const QString& source, const QString& folder);
// copy() under `name` (then "<name>-2.<ext>", ...) instead of the source's own name.
QString copyAs(const QString& source, const QString& folder, const QString& name);
// The first free "<safe name>", "<safe name>-2", ... inside the parent (not created).
QString uniqueFolder(const QString& name, const QString& parent);

// The audio files under a folder and its subfolders, hidden items and symbolic links left out,
// sorted by full path in character code order. A folder that cannot be read gives an empty list.
QStringList audioFiles(const QString& folder);

// Unpacks a ZIP archive into an existing folder within the limits, never writing outside it.
// Throws MediaLibraryError::archive with the reason.
void unpackZip(const QString& archive, const QString& destination, const Archive::ExtractLimits& limits = {});

// Copies a beat's trackouts (a folder, a ZIP archive, or any single file) into the beat's
// "Trackouts" folder and returns the audio files it brought (a single file is returned whatever
// its kind). A folder that is or holds that "Trackouts" folder (the beat's folder, the library, a
// folder above) is refused with FileError before anything is copied. A ZIP archive that cannot be
// unpacked leaves neither its copy nor its folder; what other sources copied before a failure stays.
QStringList importTrackoutSource(const QString& source, const QString& beatTitle, const QUuid& beatID,
                                 const Archive::ExtractLimits& limits = {});

// What one trackout source brought into a beat's "Trackouts": its audio files, and the items made
// for it there (the copied file or folder, or the archive's copy and its unpacked folder).
struct TrackoutCopy {
    QStringList files;
    QStringList made;
};
// importTrackoutSource into a library root read before (rootPath()), its folders laid out first:
// for the file work, which may not read the settings.
TrackoutCopy copyTrackoutSource(const QString& libraryRoot, const QString& source, const QString& beatTitle,
                                const QUuid& beatID, const Archive::ExtractLimits& limits = {});
// Removes what trackout imports made that no record came to hold, and the beat's "Trackouts" and
// folder when that leaves them empty.
void removeTrackoutCopies(const std::vector<TrackoutCopy>& copies, const QString& libraryRoot, const QString& beatTitle,
                          const QUuid& beatID);

} // namespace MediaLibraryService

} // namespace zd
