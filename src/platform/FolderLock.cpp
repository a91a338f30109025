#include "platform/FolderLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd {

namespace {

enum class Attempt { held, busy, failed };

// Closed on exec: the helper processes the program starts must not inherit the lock.
Attempt lock(int descriptor)
{
    if (descriptor < 0)
        return Attempt::failed;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return Attempt::held;
    return errno == EWOULDBLOCK ? Attempt::busy : Attempt::failed;
}

} // namespace

FolderLock::FolderLock(QString folder, QString fileName)
    : folder_(std::move(folder))
    , fileName_(std::move(fileName))
{
}

FolderLock::~FolderLock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

FolderLock::Outcome FolderLock::acquire()
{
    if (descriptor_ >= 0)
        return Outcome::held;
    if (!QDir().mkpath(folder_))
        return Outcome::unsupported;
    const QByteArray folder = QFile::encodeName(folder_);
    const QByteArray file = QFile::encodeName(QDir(folder_).filePath(fileName_));
    // The folder first; a file system that locks no folder (NFS takes an exclusive lock only on a
    // file open for writing) gets the lock file. Every program on one share fails the same way, so
    // they all meet at the file.
    for (const auto& [path, flags] : { std::pair { folder, O_RDONLY | O_DIRECTORY }, std::pair { file, O_RDWR | O_CREAT } }) {
        const int descriptor = ::open(path.constData(), flags | O_CLOEXEC, 0644);
        switch (lock(descriptor)) {
        case Attempt::held:
            descriptor_ = descriptor;
            return Outcome::held;
        case Attempt::busy:
            ::close(descriptor);
            return Outcome::heldElsewhere;
        case Attempt::failed:
            if (descriptor >= 0)
                ::close(descriptor);
            break;
        }
    }
    return Outcome::unsupported;
}

} // namespace zd
