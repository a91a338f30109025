#include "ui/features/Music/LibraryImport.h"

#include "base/Error.h"
#include "platform/FileSystem.h"
#include "platform/UserFileWork.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContext.h"
#include "ui/features/Music/AudioImport.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace zd::ui::LibraryImport {

namespace {

// Why a picked path that is no regular file is not brought in (a pipe is never opened: it would
// keep the copy waiting for a writer).
QString notAFile(const QFileInfo& picked)
{
    return FileSystem::itemExists(picked.filePath()) ? QStringLiteral("Это не обычный файл.")
                                                     : QStringLiteral("Он не найден на диске.");
}

// The picked file as the import takes it: its length when it is audio; none when it is to be
// passed over (not audio when audio was asked for, then named in `refused`).
std::optional<double> checked(const QString& picked, Check check, QStringList& refused)
{
    if (check == Check::none)
        return 0;
    const AudioImport::Sorted sorted = AudioImport::sort({ picked });
    refused << sorted.refused;
    return sorted.audio.empty() ? std::nullopt : std::optional<double>(sorted.audio.front().seconds);
}

// "Файл «a.wav» не добавлен." or "Файлы «a.wav», «b.wav» не добавлены."
QString notAddedLead(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << u'«' + name + u'»';
    return (names.size() == 1 ? QStringLiteral("Файл %1 не добавлен.") : QStringLiteral("Файлы %1 не добавлены."))
        .arg(quoted.join(QStringLiteral(", ")));
}

// Copies the disk failed to write may be short: none of them is recorded, and none is left behind.
void flushCopies(Copies& copies, const QString& libraryRoot)
{
    try {
        FileSystem::flushToDisk(libraryRoot);
    } catch (const std::exception& error) {
        const QString reason = describe(error);
        removeCopies(copies.copied, libraryRoot);
        for (const Copied& file : copies.copied)
            copies.failed.push_back({ QFileInfo(file.picked).fileName(), reason });
        copies.copied.clear();
    }
}

} // namespace

Copies copyInto(const QString& libraryRoot, const std::vector<Planned>& files, Check check)
{
    Copies out;
    // The copies made so far are this work's own until records hold them: a program's end that
    // lets the work go on alone (a later file's read never came back) removes them.
    std::vector<std::unique_ptr<FileWork::PartUnderWay>> copiedSoFar;
    bool laidOut = false;
    std::optional<QString> layoutFailure;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const Planned& file = files[index];
        const QFileInfo picked(file.picked);
        if (!picked.isFile()) {
            out.failed.push_back({ picked.fileName(), notAFile(picked) });
            continue;
        }
        const std::optional<double> seconds = checked(file.picked, check, out.refused);
        if (!seconds)
            continue;
        if (layoutFailure) {
            out.failed.push_back({ picked.fileName(), *layoutFailure });
            continue;
        }
        try {
            if (!laidOut) {
                MediaLibraryService::makeLayout(libraryRoot);
                laidOut = true;
            }
        } catch (const std::exception& error) {
            // No file can come in while the library's own folders cannot be made.
            layoutFailure = describe(error);
            out.failed.push_back({ picked.fileName(), *layoutFailure });
            continue;
        }
        try {
            out.copied.push_back({ index, file.picked, MediaLibraryService::copy(file.picked, file.folder), *seconds });
            copiedSoFar.push_back(std::make_unique<FileWork::PartUnderWay>(out.copied.back().copy));
        } catch (const std::exception& error) {
            // The copy left nothing; the others go on.
            out.failed.push_back({ picked.fileName(), describe(error) });
        }
    }
    if (!out.copied.empty())
        flushCopies(out, libraryRoot);
    return out;
}

QString notBroughtText(const Copies& copies)
{
    QStringList lines;
    if (const QString refusal = AudioImport::refusalText(copies.refused); !refusal.isEmpty())
        lines << refusal;
    // Files that failed for the same reason (a library that cannot be laid out fails them all)
    // share one line.
    QStringList reasons;
    std::vector<QStringList> names;
    for (const Failed& failed : copies.failed) {
        qsizetype at = reasons.indexOf(failed.reason);
        if (at < 0) {
            at = reasons.size();
            reasons << failed.reason;
            names.emplace_back();
        }
        names[std::size_t(at)] << failed.name;
    }
    for (qsizetype at = 0; at < reasons.size(); ++at)
        lines << notAddedLead(names[std::size_t(at)]) + u' ' + reasons[at];
    return lines.join(u'\n');
}

void removeCopies(const std::vector<Copied>& copied, const QString& libraryRoot)
{
    const QString top = QDir::cleanPath(libraryRoot);
    for (const Copied& file : copied) {
        FileSystem::removeItem(file.copy);
        // The folders made for it ("Beats/<title>-<id>/Audio") go while they are empty; the
        // library's own layout stays.
        QDir folder = QFileInfo(file.copy).dir();
        while (QDir::cleanPath(folder.absolutePath()).startsWith(top + u'/') && folder.isEmpty()
               && QFileInfo(folder.absolutePath()).dir().absolutePath() != top) {
            const QString path = folder.absolutePath();
            folder.cdUp();
            if (!QDir().rmdir(path))
                break;
        }
    }
}

QCoro::Task<Copies> bring(QString libraryRoot, std::vector<Planned> files, Check check, Generation generation,
                          std::function<void(const std::vector<Copied>&)> land)
{
    const QUuid startedIn = generation();
    // A picked file on a drive that stopped answering may hold its copy or its probe for ever: the
    // program's end lets the work go, and it removes its copies itself if it ever comes back.
    QCoro::Task<Copies> copying = FileWork::runOnUserFiles(
        [libraryRoot, files = std::move(files), check] { return copyInto(libraryRoot, files, check); }, {},
        [libraryRoot](Copies& left) { removeCopies(left.copied, libraryRoot); });
    Copies copies;
    try {
        copies = co_await copying;
    } catch (const FileWork::Stopped&) {
        co_return Copies {};
    }
    if (generation() == startedIn) {
        land(copies.copied);
    } else {
        // No record will hold them: the library is left as it was.
        QCoro::Task<> removing = FileWork::run([copied = copies.copied, libraryRoot] { removeCopies(copied, libraryRoot); });
        co_await removing;
        copies.copied.clear();
    }
    co_return copies;
}

QCoro::Task<QStringList> pick(QWidget* screen, QString title, QStringList nameFilters, FileKind kind,
                              std::function<bool()> importing)
{
    if (importing())
        co_return QStringList();
    const QPointer<QWidget> self(screen);
    FileRequest request;
    request.title = title;
    request.nameFilters = nameFilters;
    request.kind = kind;
    request.multiple = true;
    QStringList paths = co_await FileChooser::shared().openFiles(screen, request);
    if (!self || importing())
        co_return QStringList();
    co_return paths;
}

void saveLanded(ModelContext& context)
{
    try {
        context.save();
    } catch (const std::exception&) {
        // The store's own saving tries again and reports what keeps failing.
    }
}

} // namespace zd::ui::LibraryImport
