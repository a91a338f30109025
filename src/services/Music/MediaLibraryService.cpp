#include "services/Music/MediaLibraryService.h"

#include "core/StorageRoot.h"
#include "platform/Archive.h"
#include "platform/FileSystem.h"
#include "platform/UserFileWork.h"
#include "store/Value.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace zd::MediaLibraryService {

namespace {

constexpr int kSafeNameLength = 80;

struct NameParts {
    QString base;
    QString extension;  // without the dot; empty: the name has none
};

// "take.wav" -> ("take", "wav"); ".hidden" and "README" have no extension.
NameParts splitName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return { name, {} };
    return { name.left(dot), name.mid(dot + 1) };
}

QString shortId(const QUuid& id)
{
    return uuidText(id).left(8);
}

QString folderIn(const QString& libraryRoot, const QString& area, const QString& name, const QUuid& id)
{
    return QDir(libraryRoot).filePath(area + u'/' + safe(name) + u'-' + shortId(id));
}

QString folderFor(const QString& area, const QString& name, const QUuid& id)
{
    return folderIn(root(), area, name, id);
}

void collectAudio(const QDir& folder, QStringList& out)
{
    const QFileInfoList entries = folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            collectAudio(QDir(entry.filePath()), out);
        else if (audioExtensions().contains(entry.suffix().toLower()))
            out.append(entry.filePath());
    }
}

// Whether `path` is `folder` or lies inside it, links resolved.
bool isWithin(const QString& path, const QString& folder)
{
    const QString resolvedPath = QFileInfo(path).canonicalFilePath();
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    if (resolvedPath.isEmpty() || resolvedFolder.isEmpty())
        return false;
    return resolvedPath == resolvedFolder || resolvedPath.startsWith(resolvedFolder + u'/') || resolvedFolder == QLatin1String("/");
}

// The outermost of a path's folders that does not exist yet, or an empty text when all do.
QString firstMissingFolder(const QString& path)
{
    QString missing;
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !FileSystem::itemExists(at);) {
        missing = at;
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    return missing;
}

// `name`, then "<base>-2.<ext>", "<base>-3.<ext>", ... in a folder.
QString numbered(const QString& folder, const NameParts& parts, int counter)
{
    QString name = counter < 2 ? parts.base : parts.base + u'-' + QString::number(counter);
    if (!parts.extension.isEmpty())
        name += u'.' + parts.extension;
    return QDir(folder).filePath(name);
}

// The copy itself; copyAs() undoes the folders it made when this fails. The copy takes its name
// only if nothing has it (copyItem never replaces): a name another import took meanwhile is
// passed over for the next, so what this copy returns is its own, for its undoing to remove.
QString copyInto(const QString& source, const QString& folder, const NameParts& parts)
{
    FileSystem::makePath(folder);
    for (int counter = 1;; ++counter) {
        const QString candidate = numbered(folder, parts, counter);
        if (FileSystem::itemExists(candidate))
            continue;
        try {
            FileSystem::copyItem(source, candidate);
            return candidate;
        } catch (const FileError&) {
            if (!FileSystem::itemExists(candidate))
                throw;
        }
    }
}

// The first free "<name>", "<name>-2", ... inside the parent, made there as the caller's own.
QString makeUniqueFolder(const QString& name, const QString& parent)
{
    for (int counter = 1;; ++counter) {
        const QString candidate = numbered(parent, { safe(name), {} }, counter);
        if (FileSystem::makeOwnFolder(candidate))
            return candidate;
    }
}

} // namespace

const QStringList& audioExtensions()
{
    static const QStringList extensions { QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("aif"),
                                          QStringLiteral("aiff"), QStringLiteral("flac"), QStringLiteral("mp3"),
                                          QStringLiteral("m4a"), QStringLiteral("caf") };
    return extensions;
}

QString storageRoot()
{
    return StorageRoot::location();
}

QString rootPath()
{
    const QString fallback = storageRoot();
    const std::optional<QString> chosen = Settings::shared().get(libraryPathKey);
    // An empty path would resolve against the working folder, which is no place for a library.
    return chosen && !chosen->isEmpty() ? QDir::cleanPath(*chosen) : fallback;
}

QString root()
{
    const QString libraryRoot = rootPath();
    makeLayout(libraryRoot);
    return libraryRoot;
}

void makeLayout(const QString& libraryRoot)
{
    for (const char* folder : { "Beats", "Loops", "Projects", "Drum Kits/Archives", "Drum Kits/Workspaces" })
        FileSystem::makePath(QDir(libraryRoot).filePath(QString::fromLatin1(folder)));
}

QString beatFolder(const QString& title, const QUuid& id)
{
    return folderFor(QStringLiteral("Beats"), title, id);
}

QString beatFolderIn(const QString& libraryRoot, const QString& title, const QUuid& id)
{
    return folderIn(libraryRoot, QStringLiteral("Beats"), title, id);
}

QString drumKitFolder(const QString& name, const QUuid& id)
{
    return folderFor(QStringLiteral("Drum Kits/Workspaces"), name, id);
}

QString safe(const QString& text)
{
    static const QString unsafe = QStringLiteral("/:\\?%*|\"<>");
    QString name = text;
    for (QChar& c : name) {
        if (unsafe.contains(c))
            c = u'-';
    }
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Untitled");
    // Cut after whole user-perceived characters, so an accent or an emoji is never split.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == kSafeNameLength)
            return name.left(graphemes.position());
    }
    return name;
}

QString copy(const QString& source, const QString& folder)
{
    return copyAs(source, folder, QFileInfo(QDir::cleanPath(source)).fileName());
}

QString copyAs(const QString& source, const QString& folder, const QString& name)
{
    // A copy that fails leaves the library as it was: no partial file (copyItem's own rule) and
    // none of the folders made for it, such as a new beat's "Beats/<title>-<id>/Audio".
    const QString made = firstMissingFolder(folder);
    try {
        return copyInto(source, folder, splitName(name));
    } catch (...) {
        if (!made.isEmpty())
            FileSystem::removeItem(made);
        throw;
    }
}

QString uniqueFolder(const QString& name, const QString& parent)
{
    const QString base = safe(name);
    QString candidate = QDir(parent).filePath(base);
    for (int counter = 2; FileSystem::itemExists(candidate); ++counter)
        candidate = QDir(parent).filePath(base + u'-' + QString::number(counter));
    return candidate;
}

QStringList audioFiles(const QString& folder)
{
    QStringList files;
    collectAudio(QDir(folder), files);
    // UTF-8 bytes order like the code points they encode.
    std::stable_sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return files;
}

void unpackZip(const QString& archive, const QString& destination, const Archive::ExtractLimits& limits)
{
    try {
        Archive::extractZip(archive, destination, limits);
    } catch (const ArchiveError& e) {
        throw MediaLibraryError::archive(e.message());
    }
}

namespace {

TrackoutCopy importTrackoutsInto(const QString& trackouts, const QString& source, const Archive::ExtractLimits& limits)
{
    FileSystem::makePath(trackouts);

    const QFileInfo info(QDir::cleanPath(source));
    if (!info.exists())
        throw FileError(QStringLiteral("Источник %1 не найден").arg(source));

    if (info.isDir()) {
        // A folder that holds the beat's "Trackouts" would be copied into itself without end.
        if (isWithin(trackouts, info.filePath()))
            throw FileError(QStringLiteral("Папку %1 нельзя добавить: в ней лежат trackouts этого бита").arg(info.filePath()));
        const QString destination = copyInto(info.filePath(), trackouts, { safe(info.fileName()), {} });
        return { audioFiles(destination), { destination } };
    }
    if (info.suffix().toLower() == QLatin1String("zip")) {
        const QString archiveCopy = copy(info.filePath(), trackouts);
        // The copy and the unpacked folder are this work's own: a program's end that lets it go
        // on alone (its read never came back) removes them, as a failure does.
        const FileWork::PartUnderWay copyUnderWay(archiveCopy);
        QString destination;
        try {
            destination = makeUniqueFolder(splitName(info.fileName()).base, trackouts);
            const FileWork::PartUnderWay unpackUnderWay(destination);
            unpackZip(archiveCopy, destination, limits);
        } catch (...) {
            // An archive that cannot be unpacked brings no trackouts, so nothing of it stays: a
            // refused ZIP bomb would otherwise keep what it wrote before it was stopped.
            if (!destination.isEmpty())
                FileSystem::removeItem(destination);
            FileSystem::removeItem(archiveCopy);
            throw;
        }
        return { audioFiles(destination), { archiveCopy, destination } };
    }
    const QString single = copy(info.filePath(), trackouts);
    return { { single }, { single } };
}

QString trackoutsFolder(const QString& libraryRoot, const QString& beatTitle, const QUuid& beatID)
{
    return QDir(beatFolderIn(libraryRoot, beatTitle, beatID)).filePath(QStringLiteral("Trackouts"));
}

} // namespace

QStringList importTrackoutSource(const QString& source, const QString& beatTitle, const QUuid& beatID,
                                 const Archive::ExtractLimits& limits)
{
    return copyTrackoutSource(rootPath(), source, beatTitle, beatID, limits).files;
}

TrackoutCopy copyTrackoutSource(const QString& libraryRoot, const QString& source, const QString& beatTitle,
                                const QUuid& beatID, const Archive::ExtractLimits& limits)
{
    makeLayout(libraryRoot);
    const QString trackouts = trackoutsFolder(libraryRoot, beatTitle, beatID);
    // A failed import leaves the disk as it was, down to the beat's folders it made.
    const QString made = firstMissingFolder(trackouts);
    try {
        return importTrackoutsInto(trackouts, source, limits);
    } catch (...) {
        if (!made.isEmpty() && QDir(trackouts).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            FileSystem::removeItem(made);
        throw;
    }
}

void removeTrackoutCopies(const std::vector<TrackoutCopy>& copies, const QString& libraryRoot, const QString& beatTitle,
                          const QUuid& beatID)
{
    for (const TrackoutCopy& copy : copies) {
        for (const QString& item : copy.made)
            FileSystem::removeItem(item);
    }
    const QString trackouts = trackoutsFolder(libraryRoot, beatTitle, beatID);
    // rmdir leaves a folder that holds anything.
    if (QDir().rmdir(trackouts))
        QDir().rmdir(QFileInfo(trackouts).absolutePath());
}

} // namespace zd::MediaLibraryService
