#pragma once

#include "platform/FileSystem.h"

#include <QDir>
#include <QString>
#include <QtGlobal>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>

namespace zd::test {

// While it lives, every copy is told that the disk holds `freeBytes` more: a full disk without
// filling one.
class ScopedFreeSpace {
public:
    explicit ScopedFreeSpace(qint64 freeBytes)
    {
        FileSystem::setFreeSpaceProbe([freeBytes](const QString&) { return freeBytes; });
    }
    ~ScopedFreeSpace() { FileSystem::setFreeSpaceProbe({}); }
    ScopedFreeSpace(const ScopedFreeSpace&) = delete;
    ScopedFreeSpace& operator=(const ScopedFreeSpace&) = delete;
};

// While it lives, the disk makes no new file or folder below `folder` and refuses with `error`:
// ENOSPC, a disk out of entries (inodes) while its bytes are free; EDQUOT, the user's quota
// reached. What stands there already stays readable and writable.
class ScopedNoNewEntries {
public:
    explicit ScopedNoNewEntries(const QString& folder, int error = ENOSPC)
    {
        const QString below = QDir::cleanPath(folder) + u'/';
        FileSystem::setNewEntryProbe([below, error](const QString& path) {
            return (QDir::cleanPath(path) + u'/').startsWith(below) ? error : 0;
        });
    }
    ~ScopedNoNewEntries() { FileSystem::setNewEntryProbe({}); }
    ScopedNoNewEntries(const ScopedNoNewEntries&) = delete;
    ScopedNoNewEntries& operator=(const ScopedNoNewEntries&) = delete;
};

// While it lives, every flush of a disk fails with `error` (EIO: the disk could not write what it
// held), as a failing disk reports it after the copies seemed to go through.
class ScopedFailingFlush {
public:
    explicit ScopedFailingFlush(int error)
    {
        FileSystem::setFlushProbe([error](const QString&) { return error; });
    }
    ~ScopedFailingFlush() { FileSystem::setFlushProbe({}); }
    ScopedFailingFlush(const ScopedFailingFlush&) = delete;
    ScopedFailingFlush& operator=(const ScopedFailingFlush&) = delete;
};

// While it lives, no file of this process may grow beyond `bytes`: a write past it fails halfway
// (EFBIG) as a write to a disk that fills up does, which no free-space check foresaw. Raised back
// when it goes (an unprivileged process may raise its soft limit up to the hard one).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit saved_ {};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace zd::test
