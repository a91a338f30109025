// zadudozere-picture-decoder: decodes the pictures from outside for the program, which starts it
// (src/ui/design/PictureDecoder). The system's image libraries run here, not in the program: a
// picture that crashes them, loops in them or asks them for gigabytes ends its own process alone.
//
// Started once, it loads the image plugins, then waits on its standard input (a socket from the
// program) for the socket of each picture, and forks a process for it: a copy with the plugins
// loaded, so that a picture pays no start. That process reads the request's head, takes its limits
// (address space, CPU time, a timer that ends it at the deadline, no new file, no core) and enters
// a seccomp filter that refuses every system call a decoder has no use for (no file is opened, no
// process started, nothing sent elsewhere), and only then reads the picture's bytes, decodes them
// with PictureReader, writes the picture back and ends.
#include "base/Sanitizers.h"
#include "ui/design/PictureDecoderWire.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureReader.h"

#include <malloc.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

namespace Wire = zd::ui::PictureDecoderWire;
namespace PictureReader = zd::ui::PictureReader;

bool readAll(char* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(STDIN_FILENO, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

bool writeAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

// Nothing but the socket to the program stays open.
void closeOtherFiles()
{
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // A decoder's complaints are no one's business; a sanitizer's report is the build's.
#if !defined(ZD_ADDRESS_SANITIZER)
    if (null >= 0)
        ::dup2(null, STDERR_FILENO);
#endif
    if (null >= 0)
        ::close(null);
}

// Loads the plugin of every format the program hands over, so that no library is opened once the
// filter is in place, and so that the program's wait never includes it.
void loadPlugins()
{
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QByteArray nothing;
        QBuffer empty(&nothing);
        empty.open(QIODevice::ReadOnly);
        QImageReader reader(&empty, format);
        reader.setAutoDetectImageFormat(false);
        reader.canRead();
    }
    // No thread is started here (the scaling's pool starts its own in each picture's process): a
    // fork copies only the thread that forks.
}

// The address space mapped now, in bytes (the libraries and the program's own heap).
rlim_t mappedNow()
{
    FILE* statm = std::fopen("/proc/self/statm", "re");
    unsigned long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}

void limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit value { soft, hard };
    ::setrlimit(resource, &value);
}

void takeLimits(const Wire::Request& request)
{
    // Ended by the kernel once its threads have spent the deadline's CPU time (SIGPROF), so that
    // a busy machine slows a picture without refusing it; and on the wall clock once the program
    // has stopped waiting (its socket closed: a write would end it, a loop would not).
    const auto timer = [](long ms) { return itimerval { {}, { ms / 1000, (ms % 1000) * 1000 } }; };
    const itimerval spent = timer(long(request.deadlineMs));
    const itimerval waited = timer(long(request.deadlineMs) * zd::ui::PictureDecoder::wallClockFactor + 500);
    ::setitimer(ITIMER_PROF, &spent, nullptr);
    ::setitimer(ITIMER_REAL, &waited, nullptr);
#if !defined(ZD_ADDRESS_SANITIZER)
    // Read while a file may still be opened.
    const rlim_t mapped = mappedNow();
#endif
    limit(RLIMIT_CORE, 0, 0);
#if !defined(ZD_ADDRESS_SANITIZER)
    // No file grows. Builds with the sanitizers keep the standard error for their reports, and when
    // it is a file (a fuzz run's log) the first line written to it would end the process instead.
    limit(RLIMIT_FSIZE, 0, 0);
#endif
    // The filter below opens no file; the scaling pool's threads still make their event
    // dispatchers' wake-ups (an eventfd each), so a few descriptors stay allowed.
    limit(RLIMIT_NOFILE, 64, 64);
    // Whole seconds, past the timer's deadline: the timer is the finer bound, this one the last.
    rusage used {};
    ::getrusage(RUSAGE_SELF, &used);
    const rlim_t seconds = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + request.deadlineMs / 1000 + 2;
    limit(RLIMIT_CPU, seconds, seconds + 1);
#if !defined(ZD_ADDRESS_SANITIZER)
    // A sanitizer's shadow memory takes terabytes of address space: its builds go without.
    const rlim_t space = mapped + rlim_t(request.bytes) + rlim_t(zd::ui::PictureDecoder::helperMemoryBytes);
    limit(RLIMIT_AS, space, space);
#else
    (void)request;
#endif
}

// Every call outside the list fails with EPERM: no file is opened, no socket made, no program run.
// Threads may start (the scaling runs on a pool), but no process.
bool enterFilter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    const int allowed[] = {
        SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(close), SCMP_SYS(lseek),
        SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap),
        SCMP_SYS(mprotect), SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(futex), SCMP_SYS(exit),
        SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
        SCMP_SYS(sigaltstack), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(tgkill), SCMP_SYS(clock_gettime),
        SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(sched_yield),
        SCMP_SYS(sched_getaffinity), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(getrandom),
        SCMP_SYS(prlimit64), SCMP_SYS(getrusage), SCMP_SYS(restart_syscall), SCMP_SYS(membarrier),
        // A thread of the scaling pool makes its event dispatcher's wake-up (an eventfd, else a
        // pipe) as it starts, and GLib ends the process when it cannot; neither opens a file.
        SCMP_SYS(eventfd2), SCMP_SYS(pipe2), SCMP_SYS(poll), SCMP_SYS(ppoll),
    };
    bool made = true;
    for (const int call : allowed)
        made = made && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // A thread, never a process; clone3 hides its flags from the filter, so the C library is told
    // it is missing and falls back to clone.
    made = made
        && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0
        && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    made = made && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return made;
}

// The tests' inputs that stand for a decoder that crashes or never ends.
void actOnTestMarkers(const Wire::Request& request, const QByteArray& bytes)
{
    if (!(request.flags & Wire::testMarkersFlag))
        return;
    if (bytes == QByteArray(Wire::crashMarker))
        std::abort();
    if (bytes == QByteArray(Wire::loopMarker)) {
        volatile unsigned spin = 0;
        for (;;)
            spin = spin + 1;
    }
}

bool answer(const QImage& decoded)
{
    Wire::Answer head;
    if (decoded.isNull())
        return writeAll(reinterpret_cast<const char*>(&head), sizeof head);
    const QImage image = decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                           : QImage::Format_RGB32);
    head.magic = Wire::pictureMagic;
    head.width = quint32(image.width());
    head.height = quint32(image.height());
    head.format = quint32(image.format());
    if (!writeAll(reinterpret_cast<const char*>(&head), sizeof head))
        return false;
    for (int y = 0; y < image.height(); ++y) {
        if (!writeAll(reinterpret_cast<const char*>(image.constScanLine(y)), size_t(image.width()) * 4))
            return false;
    }
    return true;
}

// One picture, in a process of its own whose standard input and output are the picture's socket.
[[noreturn]] void decodeOne()
{
    if (!writeAll(reinterpret_cast<const char*>(&Wire::readyMagic), sizeof Wire::readyMagic))
        ::_exit(2);
    Wire::Request request;
    if (!readAll(reinterpret_cast<char*>(&request), sizeof request) || request.magic != Wire::requestMagic
        || request.bytes == 0 || request.bytes > quint64(zd::ui::PictureDecoder::maxInputBytes))
        ::_exit(2);
    takeLimits(request);
    if (!enterFilter())
        ::_exit(3);

    QByteArray bytes(qsizetype(request.bytes), Qt::Uninitialized);
    if (!readAll(bytes.data(), size_t(bytes.size())))
        ::_exit(2);
    actOnTestMarkers(request, bytes);
    const auto shape = request.shape == quint32(PictureReader::Shape::Fill) ? PictureReader::Shape::Fill
                                                                             : PictureReader::Shape::Fit;
    const QImage image = PictureReader::read(bytes, shape, QSize(int(request.width), int(request.height)));
    // Ended at once: nothing of the decoder's is cleaned up, and no sanitizer looks for leaks in
    // a process that is gone anyway.
    ::_exit(answer(image) ? 0 : 2);
}

// The socket of the next picture, handed over with one byte; -1 once the program has gone.
int nextPictureSocket()
{
    char byte = 0;
    iovec data { &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    for (;;) {
        const ssize_t got = ::recvmsg(STDIN_FILENO, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int socket = -1;
            std::memcpy(&socket, CMSG_DATA(header), sizeof socket);
            return socket;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Each thread's own malloc arena reserves 64 MiB of address space, which the picture's bound
    // counts: the scaling pool's threads share the one arena instead.
    ::mallopt(M_ARENA_MAX, 1);
    closeOtherFiles();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication application(argc, argv);
    loadPlugins();
    // Each picture's process is reaped by the kernel.
    std::signal(SIGCHLD, SIG_IGN);
    for (;;) {
        const int socket = nextPictureSocket();
        if (socket < 0)
            ::_exit(0);
        const pid_t decoder = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // A picture that never ends (a decoder's loop makes no call the closed socket could
            // end) goes with this process, which goes with the program: it never outlives them
            // spinning until its CPU limit.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != decoder)
                ::_exit(0);
            ::dup2(socket, STDIN_FILENO);
            ::dup2(socket, STDOUT_FILENO);
            ::close(socket);
            decodeOne();
        }
        ::close(socket);
    }
}
