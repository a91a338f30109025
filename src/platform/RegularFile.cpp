#include "platform/RegularFile.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd::RegularFile {

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(QFileInfo(path).fileName(), reason));
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

std::optional<QByteArray> read(const QString& path, qint64 maxBytes)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        fail(path, systemReason(errno));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(path, file.errorString());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        fail(path, systemReason(errno));
    if (!S_ISREG(status.st_mode))
        fail(path, QStringLiteral("это не обычный файл"));
    if (status.st_size > maxBytes)
        return std::nullopt;
    // Back in blocking mode, so that a read returns everything up to the end of the file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        fail(path, file.errorString());
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace zd::RegularFile
