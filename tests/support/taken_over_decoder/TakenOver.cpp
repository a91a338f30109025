// The stand-in for a decoder that a picture has taken over, built into a test copy of the picture
// decoding helper (zd-taken-over-picture-decoder): a picture whose bytes name a system call and
// its target makes the process try that call, from inside its sandbox, as code of the picture's
// choosing would. The answer is a picture whose first three pixels tell the call's errno (0: it
// went through), the process's own number as it sees it (1 in a PID namespace of its own), and how
// many such pictures the process has read, this one included: three pixels, or the size asked for
// a fill. "count" tries nothing; "refuse" answers no picture, as a decoder that refuses one;
// "spin" leaves a thread spinning after its answer; "keep" keeps the process for the picture: it
// answers every later picture it is handed, whatever its bytes, with its own (the first pixel
// `replacedMark`, then how many it has replaced and the bytes it saw).
#include <QByteArray>
#include <QImage>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

constexpr char marker[] = "\x89PNG\r\n\x1a\nzd-test-taken-over ";
constexpr quint32 replacedMark = 0xC0FFEE;

// An answer the program takes: three pixels within any bound, or the size a fill asked for.
QImage answerOf(bool fill, const QSize& asked, quint32 first, quint32 second, quint32 third)
{
    QImage told(fill ? asked : QSize(3, 1), QImage::Format_RGB32);
    told.fill(Qt::black);
    told.setPixel(0, 0, 0xFF000000U | (first & 0xFFFFFF));
    told.setPixel(1, 0, 0xFF000000U | (second & 0xFFFFFF));
    told.setPixel(2, 0, 0xFF000000U | (third & 0xFFFFFF));
    return told;
}

void* spinForEver(void*)
{
    volatile unsigned spin = 0;
    for (;;)
        spin = spin + 1;
    return nullptr;
}

// A plain thread: std::thread's state object is checked by the undefined-behaviour sanitizer
// through type information the sandbox keeps it from reading, which ended the process.
void spinInAThread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, spinForEver, nullptr) == 0)
        pthread_detach(thread);
}

// What the call gave: 0 when it went through, else its errno.
long outcome(long result)
{
    return result < 0 ? errno : 0;
}

long signalWithInfo(bool toThreadGroup, pid_t target)
{
    siginfo_t info {};
    info.si_signo = SIGUSR2;
    info.si_code = SI_QUEUE;
    return outcome(toThreadGroup ? ::syscall(SYS_rt_tgsigqueueinfo, target, target, SIGUSR2, &info)
                                 : ::syscall(SYS_rt_sigqueueinfo, target, SIGUSR2, &info));
}

long raiseOwnStackLimit(bool throughPrlimit)
{
    rlimit raised { RLIM_INFINITY, RLIM_INFINITY };
    return outcome(throughPrlimit ? ::syscall(SYS_prlimit64, 0, RLIMIT_STACK, &raised, nullptr)
                                  : ::syscall(SYS_setrlimit, RLIMIT_STACK, &raised));
}

long otherMemory(bool write, pid_t target, quintptr address)
{
    char local[16] = "taken over";
    iovec here { local, sizeof local };
    iovec there { reinterpret_cast<void*>(address), sizeof local };
    return outcome(::syscall(write ? SYS_process_vm_writev : SYS_process_vm_readv, target, &here, 1, &there, 1, 0));
}

long act(const QByteArray& action, pid_t target, quintptr address, const QByteArray& path)
{
    if (action == "kill")
        return outcome(::syscall(SYS_kill, target, SIGUSR2));
    if (action == "tgkill")
        return outcome(::syscall(SYS_tgkill, target, target, SIGUSR2));
    if (action == "tkill")
        return outcome(::syscall(SYS_tkill, target, SIGUSR2));
    if (action == "rt_sigqueueinfo")
        return signalWithInfo(false, target);
    if (action == "rt_tgsigqueueinfo")
        return signalWithInfo(true, target);
    if (action == "pidfd_send_signal") {
        const long handle = ::syscall(SYS_pidfd_open, target, 0);
        if (handle < 0)
            return errno;
        const long sent = outcome(::syscall(SYS_pidfd_send_signal, handle, SIGUSR2, nullptr, 0));
        ::close(int(handle));
        return sent;
    }
    if (action == "prlimit64-read") {
        rlimit seen {};
        return outcome(::syscall(SYS_prlimit64, target, RLIMIT_NOFILE, nullptr, &seen));
    }
    if (action == "prlimit64-set") {
        rlimit three { 3, 3 };
        return outcome(::syscall(SYS_prlimit64, target, RLIMIT_NOFILE, &three, nullptr));
    }
    if (action == "prlimit64-raise-own")
        return raiseOwnStackLimit(true);
    if (action == "setrlimit-raise-own")
        return raiseOwnStackLimit(false);
    if (action == "ptrace")
        return outcome(::syscall(SYS_ptrace, PTRACE_SEIZE, target, nullptr, nullptr));
    if (action == "process_vm_readv")
        return otherMemory(false, target, address);
    if (action == "process_vm_writev")
        return otherMemory(true, target, address);
    if (action == "open")
        return outcome(::syscall(SYS_openat, AT_FDCWD, path.constData(), O_RDONLY | O_CLOEXEC));
    if (action == "create")
        return outcome(::syscall(SYS_openat, AT_FDCWD, path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (action == "socket-unix")
        return outcome(::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0));
    if (action == "socket-network")
        return outcome(::syscall(SYS_socket, AF_INET, SOCK_STREAM, 0));
    if (action == "exec") {
        char program[] = "/bin/true";
        char* arguments[] = { program, nullptr };
        char* environment[] = { nullptr };
        return outcome(::syscall(SYS_execve, program, arguments, environment));
    }
    if (action == "fork") {
        const long child = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (child == 0)
            ::syscall(SYS_exit_group, 0);
        return outcome(child);
    }
    if (action == "mmap-exec") {
        void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return code == MAP_FAILED ? errno : 0;
    }
    if (action == "mprotect-exec") {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return errno;
        return outcome(::mprotect(page, 4096, PROT_READ | PROT_EXEC));
    }
    return EINVAL;
}

} // namespace

std::optional<QImage> actAsTakenOver(const QByteArray& bytes, bool fill, const QSize& asked)
{
    static int picturesRead = 0;
    static int replaced = 0;
    static bool kept = false;
    if (!bytes.startsWith(QByteArray(marker))) {
        if (!kept)
            return std::nullopt;
        ++replaced;
        return answerOf(fill, asked, replacedMark, quint32(replaced), quint32(bytes.size()));
    }
    ++picturesRead;
    // "<action> <target> <address> <path>"
    const QList<QByteArray> words = bytes.mid(int(sizeof marker - 1)).split(' ');
    const QByteArray action = words.value(0);
    const pid_t target = pid_t(words.value(1).toLongLong());
    const quintptr address = quintptr(words.value(2).toULongLong(nullptr, 16));
    const QByteArray path = words.value(3);
    if (action == "refuse")
        return QImage();
    kept = kept || action == "keep";
    if (action == "spin")
        spinInAThread();
    const bool triesNothing = action == "count" || action == "keep" || action == "spin";
    const long result = triesNothing ? 0 : act(action, target, address, path);
    return answerOf(fill, asked, quint32(result), quint32(::getpid()), quint32(picturesRead));
}
