/*
 * Makes SQLite's file calls fail or hang on demand by swapping entries in the system call table of
 * its default VFS. Constructing a fault saves the current function pointers and installs
 * replacements, which consult one process-wide mode to decide whether to pass a call on to the
 * saved pointer. A stalled disk adds a shared lock, condition and counter that park reads made off
 * the test's thread until they are let go. A read-only folder relies on plain permissions for
 * ordinary users and on a fault only for root.
 */
#include "support/DiskFault.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace zd::test {

namespace {

DiskFault::Mode active = DiskFault::Mode::fullDisk;
// Content writes seen so far; it advances only in killedWhileWriting and starts over with each new
// fault.
int writes = 0;

// The stalled disk's reads: held off the test's thread until let go (or the limit passed).
struct Stall {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id testThread;
    std::chrono::milliseconds limit { 0 };
    // Reads parked right now, not a running total; ~StalledDisk waits for it to fall to zero.
    int held = 0;
    bool letGo = false;
};
Stall stall;

void holdIfStalled()
{
    // The test's own thread passes straight through: it is the one that calls letGo(), so parking
    // it would leave the reads stuck until the limit.
    if (active != DiskFault::Mode::stalledDisk || std::this_thread::get_id() == stall.testThread)
        return;
    std::unique_lock lock(stall.lock);
    ++stall.held;
    stall.changed.notify_all();
    // Past the limit the disk answers again, for every read after this one too.
    if (!stall.changed.wait_for(lock, stall.limit, [] { return stall.letGo; }))
        stall.letGo = true;
    --stall.held;
    stall.changed.notify_all();
}

// Doubles as the sign that a fault is active: empty means none is. Entries must stay while a
// replacement can still run, since original() looks them up with at(), which throws for a missing
// name.
std::map<std::string, sqlite3_syscall_ptr>& originals()
{
    static std::map<std::string, sqlite3_syscall_ptr> saved;
    return saved;
}

// The caller has to name the exact signature, because SQLite stores every call as one generic
// pointer type and the cast checks nothing.
template <class Function>
Function original(const char* name)
{
    return reinterpret_cast<Function>(originals().at(name));
}

ssize_t refuse(int error)
{
    errno = error;
    return -1;
}

// Whether the descriptor writes a file's content (or its journal), not the shared-memory index a
// reader sets up beside a WAL store.
bool writesContent(int fd)
{
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    return !link.endsWith(QLatin1String("-shm"));
}

// Whether this write is refused; a killing fault ends the process at the second write of content,
// so that the file being written is neither missing nor whole.
bool writeRefused(int fd)
{
    // The order of the tests matters: && reaches ++writes only for content in the killing mode.
    // The first such write goes through to the file; the second makes writes 2 and the process
    // dies before that data is passed on.
    if (active == DiskFault::Mode::killedWhileWriting && writesContent(fd) && ++writes >= 2)
        ::kill(::getpid(), SIGKILL);
    return active == DiskFault::Mode::fullDisk;
}

int openFile(const char* path, int flags, int mode)
{
    // O_RDONLY carries none of these bits, so plain reading still opens; a read-write open, or one
    // that may create the file, is refused even if the file exists.
    if (active == DiskFault::Mode::readOnly && (flags & (O_WRONLY | O_RDWR | O_CREAT)))
        return static_cast<int>(refuse(EACCES));
    return original<int (*)(const char*, int, int)>("open")(path, flags, mode);
}

int accessFile(const char* path, int mode)
{
    if (active == DiskFault::Mode::readOnly && (mode & W_OK))
        return static_cast<int>(refuse(EACCES));
    return original<int (*)(const char*, int)>("access")(path, mode);
}

ssize_t writeFile(int fd, const void* data, size_t size)
{
    if (writeRefused(fd))
        return refuse(ENOSPC);
    return original<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t pwriteFile(int fd, const void* data, size_t size, off_t offset)
{
    if (writeRefused(fd))
        return refuse(ENOSPC);
    return original<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, offset);
}

ssize_t pwrite64File(int fd, const void* data, size_t size, off64_t offset)
{
    if (writeRefused(fd))
        return refuse(ENOSPC);
    return original<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, data, size, offset);
}

int allocate(int fd, off_t offset, off_t length)
{
    if (active == DiskFault::Mode::fullDisk)
        return ENOSPC;  // posix_fallocate returns its error
    return original<int (*)(int, off_t, off_t)>("fallocate")(fd, offset, length);
}

ssize_t readFile(int fd, void* data, size_t size)
{
    // Holding only delays: a stalled read, once let go, goes on to the saved call and delivers the
    // real bytes.
    holdIfStalled();
    if (active == DiskFault::Mode::failingDisk)
        return refuse(EIO);
    return original<ssize_t (*)(int, void*, size_t)>("read")(fd, data, size);
}

ssize_t preadFile(int fd, void* data, size_t size, off_t offset)
{
    holdIfStalled();
    if (active == DiskFault::Mode::failingDisk)
        return refuse(EIO);
    return original<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, size, offset);
}

ssize_t pread64File(int fd, void* data, size_t size, off64_t offset)
{
    holdIfStalled();
    if (active == DiskFault::Mode::failingDisk)
        return refuse(EIO);
    return original<ssize_t (*)(int, void*, size_t, off64_t)>("pread64")(fd, data, size, offset);
}

const std::map<std::string, sqlite3_syscall_ptr>& replacements()
{
    static const std::map<std::string, sqlite3_syscall_ptr> table {
        { "open", reinterpret_cast<sqlite3_syscall_ptr>(&openFile) },
        { "access", reinterpret_cast<sqlite3_syscall_ptr>(&accessFile) },
        { "write", reinterpret_cast<sqlite3_syscall_ptr>(&writeFile) },
        { "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&pwriteFile) },
        { "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&pwrite64File) },
        { "fallocate", reinterpret_cast<sqlite3_syscall_ptr>(&allocate) },
        { "read", reinterpret_cast<sqlite3_syscall_ptr>(&readFile) },
        { "pread", reinterpret_cast<sqlite3_syscall_ptr>(&preadFile) },
        { "pread64", reinterpret_cast<sqlite3_syscall_ptr>(&pread64File) },
    };
    return table;
}

sqlite3_vfs& unixVfs()
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs || !vfs->xSetSystemCall)
        throw std::logic_error("SQLite's default VFS takes no system calls");
    return *vfs;
}

} // namespace

DiskFault::DiskFault(Mode mode)
{
    if (!originals().empty())
        throw std::logic_error("one disk fault at a time");
    active = mode;
    writes = 0;
    sqlite3_vfs& vfs = unixVfs();
    for (const auto& [name, replacement] : replacements()) {
        const sqlite3_syscall_ptr current = vfs.xGetSystemCall(&vfs, name.c_str());
        if (!current)
            continue;  // not a call this build of SQLite makes
        // Saved before the swap, so that the replacement finds the pointer it forwards to from its
        // first call on.
        originals()[name] = current;
        vfs.xSetSystemCall(&vfs, name.c_str(), replacement);
    }
}

DiskFault::~DiskFault()
{
    sqlite3_vfs& vfs = unixVfs();
    for (const auto& [name, saved] : originals())
        vfs.xSetSystemCall(&vfs, name.c_str(), saved);
    originals().clear();
}

namespace {

// Set before the calls are swapped, so the first read off the test's thread is held.
DiskFault::Mode stallFromHere(int limitMs)
{
    const std::lock_guard lock(stall.lock);
    stall.testThread = std::this_thread::get_id();
    stall.limit = std::chrono::milliseconds(limitMs);
    // Clears the release left by an earlier stall, which would let every read through at once.
    stall.letGo = false;
    return DiskFault::Mode::stalledDisk;
}

} // namespace

StalledDisk::StalledDisk(int limitMs)
    : fault_(stallFromHere(limitMs))
{
}

StalledDisk::~StalledDisk()
{
    letGo();
    // The calls go back to SQLite's own only once no read is inside the held ones.
    std::unique_lock lock(stall.lock);
    stall.changed.wait(lock, [] { return stall.held == 0; });
}

bool StalledDisk::waitForStall(int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!holding()) {
        // holding() is asked before the deadline, so a read already held counts even with a limit
        // of 0.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool StalledDisk::holding() const
{
    const std::lock_guard lock(stall.lock);
    return stall.held > 0;
}

void StalledDisk::letGo()
{
    const std::lock_guard lock(stall.lock);
    stall.letGo = true;
    stall.changed.notify_all();
}

ReadOnlyFolder::ReadOnlyFolder(const QString& folder)
    : folder_(folder)
{
    if (::geteuid() == 0)
        fault_.emplace(DiskFault::Mode::readOnly);
    else
        setWritable(false);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // An engaged fault_ tells that no permissions were changed; the fault's own destructor puts
    // the calls back.
    if (!fault_)
        setWritable(true);
}

void ReadOnlyFolder::setWritable(bool writable)
{
    const QFile::Permissions write = writable ? QFile::WriteOwner : QFile::Permissions();
    for (const QFileInfo& file : QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden))
        QFile::setPermissions(file.filePath(), QFile::ReadOwner | write);
    // The owner keeps the execute bit, without which files in the folder could not be opened even
    // for reading.
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner | write);
}

} // namespace zd::test
