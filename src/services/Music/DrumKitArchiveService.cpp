#include "services/Music/DrumKitArchiveService.h"

#include "platform/FileSystem.h"
#include "platform/UserFileWork.h"
#include "services/Music/MediaLibraryService.h"
#include "store/Value.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

namespace {

const QString kManifestName = QStringLiteral("VELMORA_CRM_METADATA.json");
const QString kNoticeName = QStringLiteral("COPYRIGHT.txt");

// The kit's own audio list: seven extensions, unlike the media library's.
const QStringList& drumAudioExtensions()
{
    static const QStringList extensions { QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("aif"),
                                          QStringLiteral("aiff"), QStringLiteral("flac"), QStringLiteral("m4a"),
                                          QStringLiteral("caf") };
    return extensions;
}

struct CategoryRule {
    const char* keyword;
    const char* category;
};

constexpr std::array<CategoryRule, 11> kCategoryRules { {
    { "kick", "Kicks" },
    { "snare", "Snares" },
    { "clap", "Claps" },
    { "hat", "Hi-Hats" },
    { "808", "808" },
    { "perc", "Percussion" },
    { "fx", "FX" },
    { "loop", "Loops" },
    { "vocal", "Vocals" },
    { "melod", "Melodies" },
    { "preset", "Presets" },
} };

// The archive library's failures are reported as the archive case the screens know.
template <class Work>
void asArchiveFailure(Work work)
{
    try {
        work();
    } catch (const ArchiveError& error) {
        if (error.kind() != ArchiveError::Kind::Reason)
            throw;
        throw ArchiveError::ditto(error.message());
    }
}

struct WalkEntry {
    QString name;
    std::filesystem::directory_entry entry;
};

// The visible entries of one folder by name, compared as text, as a QDir listing sorts them. A
// folder that cannot be read lists what it gave before the failure, or nothing.
std::vector<WalkEntry> visibleEntries(const std::filesystem::path& folder)
{
    std::vector<WalkEntry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        QString name = QFile::decodeName(it->path().filename().c_str());
        // Hidden entries are neither listed nor walked into.
        if (!name.startsWith(u'.'))
            entries.push_back({ std::move(name), *it });
    }
    std::sort(entries.begin(), entries.end(), [](const WalkEntry& a, const WalkEntry& b) { return a.name < b.name; });
    return entries;
}

// A file the kit can list: a regular file, or a link to one. Pipes, devices and dangling links are not.
bool isPlainFile(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    return entry.is_regular_file(error);
}

// The walk reuses the type the folder listing reports, so a file costs no call to the file
// system of its own; only links are looked through.
void collectAudio(const std::filesystem::path& folder, const QString& folderPath, qsizetype rootLength,
                  std::vector<ImportedDrumFile>& out)
{
    for (const WalkEntry& item : visibleEntries(folder)) {
        const QString path = folderPath + u'/' + item.name;
        std::error_code error;
        if (item.entry.is_directory(error)) {
            // A linked folder is not walked: it may lead anywhere, itself included.
            if (!item.entry.is_symlink(error))
                collectAudio(item.entry.path(), path, rootLength, out);
            continue;
        }
        const qsizetype dot = item.name.lastIndexOf(u'.');
        if (dot < 0 || !drumAudioExtensions().contains(item.name.mid(dot + 1).toLower()) || !isPlainFile(item.entry))
            continue;
        const QString relative = path.mid(rootLength + 1);
        out.push_back({ item.name.left(dot), path, relative, DrumKitArchiveService::inferCategory(relative) });
    }
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

nlohmann::json fileJson(const ManifestFile& file)
{
    return {
        { "title", utf8(file.title) },
        { "relativePath", utf8(file.relativePath) },
        { "category", utf8(file.category) },
        { "artist", utf8(file.artist) },
        { "producer", utf8(file.producer) },
        { "genre", utf8(file.genre) },
        { "key", utf8(file.key) },
        { "composer", utf8(file.composer) },
        { "publisher", utf8(file.publisher) },
        { "copyright", utf8(file.copyright) },
        { "contactEmail", utf8(file.contactEmail) },
        { "instagram", utf8(file.instagram) },
        { "telegram", utf8(file.telegram) },
        { "website", utf8(file.website) },
        { "comments", utf8(file.comments) },
        { "year", file.year },
        { "bpm", file.bpm },
    };
}

// The same path through the file system, whichever way it is written.
bool sameFile(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

void writeCover(const DrumKitSnapshot& kit, const QDir& workspace)
{
    if (kit.coverPath.isEmpty() || !QFileInfo::exists(kit.coverPath))
        return;
    const QString target = workspace.filePath(QStringLiteral("cover.") + QFileInfo(kit.coverPath).suffix().toLower());
    if (sameFile(kit.coverPath, target))
        return;
    FileSystem::replaceWithCopy(kit.coverPath, target);
}

// Makes the first free one of `folder`, "<folder>-2", "<folder>-3", ... as this import's own: a
// folder another kit holds, or another import made a moment before, is never written into, and so
// never removed by this import's undoing.
QString reserveFolder(const QString& folder)
{
    FileSystem::makePath(QFileInfo(folder).path());
    QString candidate = folder;
    for (int counter = 2; !FileSystem::makeOwnFolder(candidate); ++counter)
        candidate = folder + u'-' + QString::number(counter);
    return candidate;
}

DrumKitImport importInto(const QString& archive, const QString& kitFolder, const QString& copyPath,
                         const Archive::ExtractLimits& limits)
{
    const QString folder = reserveFolder(kitFolder);
    // What a program's end removes if it lets this work go on alone (the archive's read never
    // came back): everything here is this import's own until the kit's record holds it.
    const FileWork::PartUnderWay folderUnderWay(folder);
    QString copy;
    try {
        const QString files = QDir(folder).filePath(QStringLiteral("Files"));
        FileSystem::makePath(files);
        copy = MediaLibraryService::copyAs(archive, QFileInfo(copyPath).path(), QFileInfo(copyPath).fileName());
        const FileWork::PartUnderWay copyUnderWay(copy);
        asArchiveFailure([&] { Archive::extractZip(copy, files, limits); });
        FileSystem::flushToDisk(folder);
        return { files, copy, DrumKitArchiveService::scan(files) };
    } catch (...) {
        // No kit comes of a failed import, so nothing of it may stay: a refused ZIP bomb would
        // otherwise keep the gigabytes it wrote before it was stopped.
        FileSystem::removeItem(folder);
        if (!copy.isEmpty())
            FileSystem::removeItem(copy);
        throw;
    }
}

void buildInto(const DrumKitSnapshot& kit, const std::vector<DrumFileSnapshot>& files, const QString& destination)
{
    const QFileInfo workspaceInfo(kit.workspacePath);
    if (kit.workspacePath.isEmpty() || !workspaceInfo.isDir())
        throw ArchiveError::missingWorkspace();
    const QDir workspace(kit.workspacePath);
    FileSystem::replaceFile(workspace.filePath(kManifestName), DrumKitManifest::from(kit, files).encode());
    FileSystem::replaceFile(workspace.filePath(kNoticeName), DrumKitArchiveService::copyrightNotice(kit));
    writeCover(kit, workspace);
    asArchiveFailure([&] { Archive::packFolder(kit.workspacePath, destination); });
}

} // namespace

DrumKitManifest DrumKitManifest::from(const DrumKitSnapshot& kit, const std::vector<DrumFileSnapshot>& files)
{
    return { kit.name,      kit.version,   kit.genre,      kit.producer,   kit.copyright,
             kit.composer,  kit.publisher, kit.contactEmail, kit.website, kit.instagram,
             kit.telegram,  kit.licenseURL, kit.notes,     kit.year,       files };
}

QByteArray DrumKitManifest::encode() const
{
    nlohmann::json entries = nlohmann::json::array();
    for (const ManifestFile& file : files)
        entries.push_back(fileJson(file));
    // nlohmann::json keeps object keys sorted.
    const nlohmann::json document {
        { "name", utf8(name) },
        { "version", utf8(version) },
        { "genre", utf8(genre) },
        { "producer", utf8(producer) },
        { "copyright", utf8(copyright) },
        { "composer", utf8(composer) },
        { "publisher", utf8(publisher) },
        { "contactEmail", utf8(contactEmail) },
        { "website", utf8(website) },
        { "instagram", utf8(instagram) },
        { "telegram", utf8(telegram) },
        { "licenseURL", utf8(licenseURL) },
        { "notes", utf8(notes) },
        { "year", year },
        { "files", entries },
    };
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Readers of earlier releases saw "\/" for every slash; a slash appears only inside strings.
    QByteArray bytes = QByteArray::fromStdString(text);
    bytes.replace("/", "\\/");
    return bytes;
}

DrumKitArchiveService& DrumKitArchiveService::shared()
{
    static DrumKitArchiveService service;
    return service;
}

QCoro::Task<DrumKitImport> DrumKitArchiveService::importArchive(QString archive, QUuid kitID, Archive::ExtractLimits limits)
{
    // The names are taken here, on the main thread (the library's setting); the turn too, so the
    // imports run in the order asked.
    const QString kitName = QFileInfo(archive).completeBaseName();
    const QString kitFolder = MediaLibraryService::drumKitFolder(kitName, kitID);
    const QString archives = QDir(MediaLibraryService::root()).filePath(QStringLiteral("Drum Kits/Archives"));
    const QString copyPath = QDir(archives).filePath(kitName + u'-' + uuidText(kitID).left(8) + QStringLiteral(".zip"));
    QCoro::Task<DrumKitImport> importing = FileWork::runOnUserFiles(
        turns_.inTurn([archive, kitFolder, copyPath, limits] { return importInto(archive, kitFolder, copyPath, limits); }), {},
        &DrumKitArchiveService::removeImport);
    co_return co_await importing;
}

void DrumKitArchiveService::removeImport(const DrumKitImport& imported)
{
    FileSystem::removeItem(QFileInfo(imported.workspace).path());
    FileSystem::removeItem(imported.sourceCopy);
}

QCoro::Task<> DrumKitArchiveService::buildArchive(DrumKitSnapshot kit, std::vector<DrumFileSnapshot> files, QString destination)
{
    QCoro::Task<> building = FileWork::runOnUserFiles(
        turns_.inTurn([kit = std::move(kit), files = std::move(files), destination = std::move(destination)] {
            buildInto(kit, files, destination);
        }));
    co_await building;
}

std::vector<ImportedDrumFile> DrumKitArchiveService::scan(const QString& folder)
{
    std::vector<ImportedDrumFile> files;
    const QString root = QDir::cleanPath(folder);
    if (QFileInfo(root).isDir())
        collectAudio(std::filesystem::path(QFile::encodeName(root).toStdString()), root, root.size(), files);
    return files;
}

QString DrumKitArchiveService::inferCategory(const QString& relativePath)
{
    const QString lowered = relativePath.toLower();
    for (const CategoryRule& rule : kCategoryRules)
        if (lowered.contains(QLatin1String(rule.keyword)))
            return QString::fromLatin1(rule.category);
    return QStringLiteral("Other");
}

QByteArray DrumKitArchiveService::copyrightNotice(const DrumKitSnapshot& kit)
{
    const QStringList lines {
        QStringLiteral("© ") + QString::number(kit.year) + u' ' + kit.copyright,
        QStringLiteral("All Rights Reserved"),
        QStringLiteral("Producer: ") + kit.producer,
        QStringLiteral("Composer: ") + kit.composer,
        QStringLiteral("Publisher: ") + kit.publisher,
        QStringLiteral("Contact: ") + kit.contactEmail,
        QStringLiteral("License: ") + kit.licenseURL,
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
}

} // namespace zd
