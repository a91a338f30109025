#include "platform/FileSystem.h"

#include "platform/ArchiveReason.h"
#include "platform/FileWorkStop.h"
#include "platform/UserFileWork.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

NewEntryProbe& installedEntryProbe()
{
    static NewEntryProbe probe;
    return probe;
}

FlushProbe& installedFlushProbe()
{
    static FlushProbe probe;
    return probe;
}

// Whether the disk lets a new file or folder be made at the path, as far as the installed probe
// says (tests: a disk out of entries); the system itself answers when the entry is made.
std::error_code refusedEntry(const QString& path)
{
    NewEntryProbe probe;
    {
        const QMutexLocker lock(&probeLock);
        probe = installedEntryProbe();
    }
    const int refused = probe ? probe(path) : 0;
    return refused ? std::error_code(refused, std::generic_category()) : std::error_code();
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

// The errors of reading what is copied: the same numbers as the system's, told as a refusal to
// read, so that a file the user may not read never reads as a folder he may not write.
class ReadingCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "reading"; }
    std::string message(int code) const override { return std::generic_category().message(code); }
    std::error_condition default_error_condition(int code) const noexcept override
    {
        return std::generic_category().default_error_condition(code);
    }
};

const std::error_category& readingCategory()
{
    static const ReadingCategory category;
    return category;
}

std::error_code readingError()
{
    return { errno, readingCategory() };
}

// Why a call of the system failed, in Russian: by its error number, never the system's English.
QString systemReason(const std::error_code& error)
{
    if (error == std::errc::file_exists)
        return QStringLiteral("файл с таким именем уже есть");
    if (error == std::errc::operation_not_supported)
        return QStringLiteral("в ней есть особый файл (устройство, канал или сокет), такие не копируются");
    const bool system = error.category() == std::generic_category() || error.category() == std::system_category();
    const QString reason = system || error.category() == readingCategory()
        ? Archive::Reason::ofErrno(error.value(), system ? Archive::Reason::Side::either : Archive::Reason::Side::reading)
        : QString();
    return reason.isEmpty() ? QStringLiteral("ошибка файловой системы (код %1)").arg(error.value()) : reason;
}

bool isNoSpace(const std::error_code& error)
{
    return error == std::errc::no_space_on_device || error.value() == EDQUOT;
}

QString copyFailure(const QString& source, const std::error_code& error, qint64 needed, const QString& folder)
{
    // The sizes tell a disk short of bytes. One that refuses while it still has them (no entries
    // left for a new file, the user's quota reached) is told by the system's own reason: the
    // sizes would show room.
    if (isNoSpace(error)) {
        if (const qint64 free = freeSpace(folder); free >= 0 && free < needed)
            return noSpaceText(needed, free);
    }
    return QStringLiteral("Не удалось скопировать «%1»: %2").arg(QFileInfo(source).fileName(), systemReason(error));
}

std::error_code lastError()
{
    return { errno, std::generic_category() };
}

// Writes all of `bytes`, or tells why not (a full disk: ENOSPC, not a short count).
std::error_code writeAll(int out, const char* bytes, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(out, bytes, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return lastError();
        bytes += written;
        size -= written;
    }
    return {};
}

std::error_code stopped()
{
    return std::make_error_code(std::errc::operation_canceled);
}

std::error_code copyBytes(int in, int out)
{
    // The kernel copies without a round trip through memory where the file system lets it, in
    // chunks small enough that the program's end never waits long for the copy to stop.
    bool copiedAny = false;
    for (;;) {
        if (FileWork::shouldStop())
            return stopped();
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 16 << 20, 0);
        if (copied == 0)
            return {};
        if (copied > 0) {
            copiedAny = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (copiedAny || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return lastError();
        break;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        if (FileWork::shouldStop())
            return stopped();
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return readingError();
        if (read == 0)
            return {};
        if (const std::error_code error = writeAll(out, buffer.data(), read))
            return error;
    }
}

// A file whole, or why not (by its error number, so that the reason is told in Russian).
std::error_code readWhole(const QString& path, QByteArray& bytes)
{
    const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return readingError();
    std::error_code error;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t read = ::read(in, chunk, sizeof chunk);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            error = readingError();
        if (read <= 0)
            break;
        bytes.append(chunk, read);
    }
    ::close(in);
    return error;
}

// Where a write to `path` lands: through a symbolic link, the file it names, as a save through a
// link is meant (replaceFile replaces the link itself instead).
QString writtenPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? info.symLinkTarget() : target;
}

// The bytes under a name that must be free, on the disk before this returns, with the mode of the
// file they will replace (a new one takes the user's usual mode).
std::error_code writeWhole(const QString& partial, const QByteArray& bytes, std::optional<mode_t> mode)
{
    if (const std::error_code refused = refusedEntry(partial))
        return refused;
    const int out = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0)
        return lastError();
    std::error_code error = writeAll(out, bytes.constData(), bytes.size());
    if (!error && mode && ::fchmod(out, *mode) != 0)
        error = lastError();
    if (!error && ::fdatasync(out) != 0)
        error = lastError();
    if (::close(out) != 0 && !error)
        error = lastError();
    return error;
}

// One regular file to a name that must be free. Copied by hand rather than by std::filesystem,
// whose copy reports a disk that fills up as a mere input/output error.
std::error_code copyFile(const QString& from, const QString& to)
{
    if (const std::error_code refused = refusedEntry(to))
        return refused;
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return readingError();
    struct stat status {};
    if (::fstat(in, &status) != 0) {
        const std::error_code error = readingError();
        ::close(in);
        return error;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777);
    if (out < 0) {
        const std::error_code error = lastError();
        ::close(in);
        return error;
    }
    std::error_code error = copyBytes(in, out);
    ::close(in);
    // A file system may only now say that the bytes found no room.
    if (::close(out) != 0 && !error)
        error = lastError();
    return error;
}

// A file or a folder with everything in it, links kept as links, to a name that must be free.
std::error_code copyTree(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(from, error);
    if (error)
        return error;
    if (std::filesystem::is_symlink(status)) {
        std::filesystem::copy_symlink(from, to, error);
        return error;
    }
    if (std::filesystem::is_regular_file(status))
        return copyFile(QFile::decodeName(from.c_str()), QFile::decodeName(to.c_str()));
    if (!std::filesystem::is_directory(status))
        return std::make_error_code(std::errc::operation_not_supported);
    error = refusedEntry(QFile::decodeName(to.c_str()));
    if (!error && !std::filesystem::create_directory(to, error) && !error)
        error = std::make_error_code(std::errc::file_exists);
    if (error)
        return error;
    for (std::filesystem::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        if (const std::error_code inner = copyTree(it->path(), to / it->path().filename()))
            return inner;
    }
    // A folder that cannot be listed is one the user may not read.
    if (error)
        return { error.value(), readingCategory() };
    // Last, so that a folder the user may not write still takes its own contents.
    if (!error)
        std::filesystem::permissions(to, status.permissions(), error);
    return error;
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
    std::error_code error = QFileInfo(folder).isDir() ? std::error_code() : refusedEntry(folder);
    if (!error)
        std::filesystem::create_directories(nativePath(folder), error);
    if (error)
        throw FileError(QStringLiteral("Не удалось создать папку %1: %2").arg(folder, systemReason(error)));
}

bool makeOwnFolder(const QString& folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0)
        return true;
    const std::error_code error = lastError();
    if (error == std::errc::file_exists)
        return false;
    throw FileError(QStringLiteral("Не удалось создать папку %1: %2").arg(folder, systemReason(error)));
}

QByteArray readFile(const QString& path)
{
    QByteArray bytes;
    if (const std::error_code error = readWhole(path, bytes))
        throw FileError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, systemReason(error)));
    return bytes;
}

std::error_code writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QString target = writtenPath(path);
    const QString partial = temporaryNameFor(target);
    const FileWork::PartUnderWay underWay(partial);
    struct stat existing {};
    const bool exists = ::stat(QFile::encodeName(target).constData(), &existing) == 0;
    std::error_code error = writeWhole(partial, bytes, exists ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt);
    if (!error && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
        error = lastError();
    if (error)
        removeItem(partial);
    return error;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    if (const std::error_code error = writeAtomically(path, bytes))
        throw FileError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, systemReason(error)));
}

QString reasonOf(const std::error_code& error)
{
    return systemReason(error);
}

void replaceFile(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        throw FileError(QStringLiteral("Не удалось заменить ссылку %1").arg(path));
    writeFileAtomically(path, bytes);
}

void replaceWithCopy(const QString& source, const QString& target)
{
    putInPlace(copyBeside(source, target), target);
}

QString copyBeside(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isFile())
        throw FileError(QStringLiteral("%1 не является файлом").arg(source));
    // Streamed under a hidden name beside the target: the bytes never sit in memory, and the
    // target is the old file or the new one, never a part.
    const QString folder = QFileInfo(target).absolutePath();
    const qint64 needed = QFileInfo(source).size();
    if (const qint64 free = freeSpace(folder); free >= 0 && needed > free)
        throw FileError(noSpaceText(needed, free));
    const QString partial = temporaryNameFor(target);
    const FileWork::PartUnderWay underWay(partial);
    if (const std::error_code error = copyFile(source, partial)) {
        removeItem(partial);
        throw FileError(copyFailure(source, error, needed, folder));
    }
    return partial;
}

QString partNameFor(const QString& target)
{
    return temporaryNameFor(target);
}

void putInPlace(const QString& copy, const QString& target)
{
    // rename() replaces a link at the target itself, never what it points to.
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) == 0)
        return;
    const std::error_code error = lastError();
    removeItem(copy);
    throw FileError(QStringLiteral("Не удалось сохранить «%1»: %2").arg(QFileInfo(target).fileName(), systemReason(error)));
}

void flushToDisk(const QString& path)
{
    FlushProbe probe;
    {
        const QMutexLocker lock(&probeLock);
        probe = installedFlushProbe();
    }
    std::error_code error;
    if (const int injected = probe ? probe(path) : 0) {
        error = std::error_code(injected, std::generic_category());
    } else {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        // A folder that cannot be opened was just written to by the caller; what cannot be
        // asked for is left to reach the disk in its own time.
        if (descriptor < 0)
            return;
        if (::syncfs(descriptor) != 0)
            error = lastError();
        ::close(descriptor);
    }
    if (error)
        throw FileError(QStringLiteral("Не удалось записать файлы на диск: %1").arg(systemReason(error)));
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

void setNewEntryProbe(NewEntryProbe probe)
{
    const QMutexLocker lock(&probeLock);
    installedEntryProbe() = std::move(probe);
}

void setFlushProbe(FlushProbe probe)
{
    const QMutexLocker lock(&probeLock);
    installedFlushProbe() = std::move(probe);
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
    const FileWork::PartUnderWay underWay(partial);
    std::error_code error = copyTree(std::filesystem::path(QFile::encodeName(resolved).toStdString()),
                                     std::filesystem::path(QFile::encodeName(partial).toStdString()));
    if (!error)
        error = renameWithoutReplacing(partial, destination);
    if (error) {
        removeItem(partial);
        fail(error);
    }
}

} // namespace zd::FileSystem
