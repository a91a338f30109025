/*
 * Mounts a tmpfs over a folder in a mount namespace that belongs to one thread, uses up its inodes
 * until the wanted number is left, and runs the work there. The calling thread waits for all of it
 * and keeps its own view of the folder.
 */
#include "support/SmallDisk.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zd::test {

namespace {

unsigned long freeEntriesAt(const QByteArray& folder)
{
    struct statvfs disk {};
    return ::statvfs(folder.constData(), &disk) == 0 ? disk.f_favail : 0;
}

} // namespace

bool leaveEntries(const QString& folder, unsigned wanted)
{
    const QByteArray path = QFile::encodeName(folder);
    for (unsigned i = 0; freeEntriesAt(path) > wanted; ++i) {
        const QByteArray name = path + "/.taken-" + QByteArray::number(i);
        const int file = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        // A name already taken, as by an earlier call on the same disk, is passed over and the
        // next number tried.
        if (file < 0 && errno != EEXIST)
            return false;
        if (file >= 0)
            ::close(file);
    }
    return freeEntriesAt(path) == wanted;
}

bool onSmallDisk(const QString& folder, unsigned freeEntries, const std::function<void()>& work)
{
    const QByteArray path = QFile::encodeName(folder);
    bool ran = false;
    std::thread([&] {
        // The mount stays this thread's: a namespace of its own, and nothing of it propagates back.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        // The 64 extra entries leave room for what the mount itself uses; leaveEntries() then
        // takes the surplus, so the count ends exact.
        const QByteArray options = "size=16m,nr_inodes=" + QByteArray::number(freeEntries + 64);
        if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            return;
        if (leaveEntries(folder, freeEntries)) {
            ran = true;
            work();
        }
        ::umount2(path.constData(), MNT_DETACH);
    }).join();
    return ran;
}

} // namespace zd::test
