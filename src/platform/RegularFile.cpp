#include "platform/RegularFile.h"

#include "platform/ArchiveReason.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd::RegularFile {

namespace {

constexpr qint64 chunkBytes = 1 << 20;

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(QFileInfo(path).fileName(), reason));
}

// What the path is instead of a file, so the user knows what was picked.
QString notAFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("это не обычный файл, а папка");
    if (S_ISFIFO(mode))
        return QStringLiteral("это не обычный файл, а канал (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("это не обычный файл, а устройство");
    if (S_ISSOCK(mode))
        return QStringLiteral("это не обычный файл, а сокет");
    return QStringLiteral("это не обычный файл");
}

// Why the system refused, in Russian, never its English text.
QString systemReason(const QString& path, int error)
{
    // A socket cannot be opened at all: say what it is rather than "no such device".
    struct stat status {};
    if (error == ENXIO && ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return notAFile(status.st_mode);
    if (error == ELOOP)
        return QStringLiteral("ссылки ведут по кругу");
    const QString known = Archive::Reason::ofErrno(error, Archive::Reason::Side::reading);
    return known.isEmpty() ? QStringLiteral("ошибка файловой системы (код %1)").arg(error) : known;
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `count` bytes; retried when a signal cut it short.
ssize_t readSome(int fd, char* into, qint64 count)
{
    ssize_t got;
    do {
        got = ::read(fd, into, size_t(count));
    } while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

std::optional<QByteArray> read(const QString& path, qint64 maxBytes, const std::function<void()>& betweenChunks)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for ever. A link is followed
    // (the user may keep a file behind one), and what it leads to is checked on the open file.
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        fail(path, systemReason(path, errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        fail(path, systemReason(path, errno));
    if (!S_ISREG(status.st_mode))
        fail(path, notAFile(status.st_mode));
    if (status.st_size > maxBytes)
        return std::nullopt;
    // Back in blocking mode, so that a read returns everything up to the end of the file.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    // The size is a hint only: the file may grow or shrink while it is read, and the bound is what
    // was read. Room for one chunk past the size, so the read that finds the end moves nothing.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<qint64>(status.st_size, maxBytes) + chunkBytes));
    for (;;) {
        if (betweenChunks)
            betweenChunks();
        const qint64 room = maxBytes + 1 - bytes.size();
        if (room <= 0)
            return std::nullopt;
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(std::min(chunkBytes, room)));
        const ssize_t got = readSome(fd.get(), bytes.data() + at, bytes.size() - at);
        if (got < 0)
            fail(path, systemReason(path, errno));
        bytes.resize(at + got);
        if (got == 0)
            return bytes;
    }
}

} // namespace zd::RegularFile
