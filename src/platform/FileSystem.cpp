#include "platform/FileSystem.h"

#include "platform/ArchiveReason.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zd::FileSystem {

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

QMutex probeLock;

FreeSpaceProbe& installedProbe()
{
    static FreeSpaceProbe probe;
    return probe;
}

qint64 systemFreeSpace(const QString& folder)
{
    const QStorageInfo disk(folder);
    return disk.isValid() && disk.isReady() ? disk.bytesAvailable() : -1;
}

qint64 freeSpace(const QString& folder)
{
    FreeSpaceProbe probe;
    {
        const QMutexLocker lock(&probeLock);
        probe = installedProbe();
    }
    return probe ? probe(folder) : systemFreeSpace(folder);
}

// What a copy will write: the regular files' bytes, links not followed.
qint64 bytesToCopy(const QFileInfo& source)
{
    if (!source.isDir())
        return source.size();
    qint64 total = 0;
    QDirIterator it(source.filePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// A hidden name beside the destination that no one else uses: library scans skip hidden items,
// so a copy under way is never taken for a file of the library.
QString temporaryNameFor(const QString& destination)
{
    const QFileInfo info(destination);
    for (;;) {
        const QString candidate = info.dir().filePath(
            QStringLiteral(".%1.part-%2").arg(info.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!itemExists(candidate))
            return candidate;
    }
}

QString copyFailure(const QString& source, const std::error_code& error, qint64 needed, const QString& folder)
{
    if (error == std::errc::no_space_on_device || error.value() == EDQUOT)
        return noSpaceText(needed, std::max<qint64>(freeSpace(folder), 0));
    QString reason = error.category() == std::generic_category() || error.category() == std::system_category()
        ? Archive::Reason::ofErrno(error.value())
        : QString();
    if (error == std::errc::file_exists)
        reason = QStringLiteral("файл с таким именем уже есть");
    if (reason.isEmpty())
        reason = QStringLiteral("ошибка файловой системы (код %1)").arg(error.value());
    return QStringLiteral("Не удалось скопировать «%1»: %2").arg(QFileInfo(source).fileName(), reason);
}

// Moves the finished copy to its name unless something took that name meanwhile.
std::error_code renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return { errno, std::generic_category() };
    // A file system that cannot refuse to replace: the name was checked free just before.
    if (itemExists(to))
        return std::make_error_code(std::errc::file_exists);
    if (::rename(source.constData(), target.constData()) != 0)
        return { errno, std::generic_category() };
    return {};
}

} // namespace

void makePath(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(nativePath(folder), error);
    if (error)
        throw FileError(QStringLiteral("Не удалось создать папку %1: %2").arg(folder, QString::fromStdString(error.message())));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    return bytes;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    throw FileError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

void replaceFile(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        throw FileError(QStringLiteral("Не удалось заменить ссылку %1").arg(path));
    writeFileAtomically(path, bytes);
}

void replaceWithCopy(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isFile())
        throw FileError(QStringLiteral("%1 не является файлом").arg(source));
    replaceFile(target, readFile(source));
}

bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool removeItem(const QString& path)
{
    // std::filesystem removes a link itself, never what it points to.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    return !error;
}

void setFreeSpaceProbe(FreeSpaceProbe probe)
{
    const QMutexLocker lock(&probeLock);
    installedProbe() = std::move(probe);
}

QString noSpaceText(qint64 needed, qint64 free)
{
    return QStringLiteral("Недостаточно места на диске: нужно %1, свободно %2")
        .arg(Archive::Reason::sizeText(needed), Archive::Reason::sizeText(free));
}

void copyItem(const QString& source, const QString& destination)
{
    // The item the user picked is copied, not a link to it; links inside a folder stay links.
    const QFileInfo picked(source);
    const QString resolved = picked.isSymLink() && picked.exists() ? picked.canonicalFilePath() : source;
    const QFileInfo from(resolved);
    const QString folder = QFileInfo(destination).absolutePath();
    const qint64 needed = bytesToCopy(from);
    const auto fail = [&](const std::error_code& error) {
        throw FileError(copyFailure(source, error, needed, folder));
    };
    if (itemExists(destination))
        fail(std::make_error_code(std::errc::file_exists));
    if (!from.exists())
        fail(std::make_error_code(std::errc::no_such_file_or_directory));
    if (const qint64 free = freeSpace(folder); free >= 0 && needed > free)
        throw FileError(noSpaceText(needed, free));

    const QString partial = temporaryNameFor(destination);
    std::error_code error;
    std::filesystem::copy(nativePath(resolved), nativePath(partial),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (!error)
        error = renameWithoutReplacing(partial, destination);
    if (error) {
        removeItem(partial);
        fail(error);
    }
}

} // namespace zd::FileSystem
