// zadudozere-picture-decoder: decodes the pictures from outside for the program, which starts it
// (src/ui/design/PictureDecoder). The system's image libraries run here, not in the program: a
// picture that crashes them, loops in them or asks them for gigabytes ends its own process alone.
//
// Started once, it loads the image plugins, reads a few pictures of its own making in every format
// (so that each decoder's first-use setup is done once, here) and compiles its seccomp filter; then
// it waits on its standard input (a socket from the program) for the socket of each picture, and
// forks a process for it: a copy with the plugins loaded, so that a picture pays no start. That
// process takes the limits that do not depend on the picture (no new file, no core, few
// descriptors) and says it is ready; the program hands over sockets ahead of its pictures, so a
// few such processes wait. Once the request's head arrives, the process takes the rest (address
// space, CPU time, a timer that ends it at the deadline) and enters the filter, which refuses every
// system call a decoder has no use for (no file is opened, no process started, nothing sent
// elsewhere), and only then reads the picture's bytes, decodes them with PictureReader, writes the
// picture back and ends.
#include "base/Sanitizers.h"
#include "ui/design/PictureDecoderWire.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureReader.h"

#include <malloc.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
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

// Reads a small picture of its own making in each format, both ways, before any process is forked:
// a decoder's first use sets up tables and resolves the libraries' symbols, which each picture's
// process would otherwise do again (and, where it writes to memory the helper shares with it,
// pay a copy of every page it touches). The pictures are too small for the scaling to start
// threads.
void readOwnPictures()
{
    QImage picture(48, 32, QImage::Format_ARGB32);
    picture.fill(QColor(40, 120, 200, 180));
    {
        QPainter painter(&picture);
        painter.fillRect(8, 8, 16, 16, QColor(220, 60, 30));
    }
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, format.constData()) || !PictureReader::screen(bytes))
            continue;  // no writer for it, or not a format read from outside
        PictureReader::read(bytes, PictureReader::Shape::Fit, QSize(2048, 2048));
        PictureReader::read(bytes, PictureReader::Shape::Fill, QSize(16, 16));
    }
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

// Whether the picture's socket is taken for the answer: by the decoding's end (a picture or none)
// or by the timer that ends the process at its deadline, never by both.
std::atomic<bool> answerTaken = false;

// At the deadline's CPU time, on whichever thread: the program is told, and the process ends.
void outOfTime(int)
{
    if (answerTaken.exchange(true))
        return;  // the answer is on its way, and the process ends with it
    Wire::Answer head;
    head.magic = Wire::outOfTimeMagic;
    [[maybe_unused]] const ssize_t told = ::write(STDOUT_FILENO, &head, sizeof head);
    ::_exit(4);
}

// A process pays for each page it first touches (on a virtual machine, dearly: tens of
// microseconds a page), a fork's copies of the helper's pages included. While it waits for its
// picture, it touches the heap that a picture of 640 by 480 (most avatars and previews) decodes
// into, and keeps it: larger blocks are taken from the heap too, and none is given back.
void touchHeapAhead()
{
    constexpr size_t touched = 640 * 480 * 4;
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    auto* block = static_cast<volatile char*>(::malloc(touched));
    if (!block)
        return;
    for (size_t offset = 0; offset < touched; offset += 4096)
        block[offset] = 0;
    ::free(const_cast<char*>(block));
}

// The limits that do not depend on the picture, taken before the process says it is ready. What
// it maps then (the libraries and the helper's heap; read while a file may still be opened).
rlim_t takeFixedLimits()
{
    limit(RLIMIT_CORE, 0, 0);
#if !defined(ZD_ADDRESS_SANITIZER)
    // No file grows. Builds with the sanitizers keep the standard error for their reports, and when
    // it is a file (a fuzz run's log) the first line written to it would end the process instead.
    limit(RLIMIT_FSIZE, 0, 0);
#endif
    // The filter opens no file; the scaling pool's threads still make their event dispatchers'
    // wake-ups (an eventfd each), so a few descriptors stay allowed.
    limit(RLIMIT_NOFILE, 64, 64);
    struct sigaction onTimer {};
    onTimer.sa_handler = outOfTime;
    ::sigaction(SIGPROF, &onTimer, nullptr);
    touchHeapAhead();
    return mappedNow();
}

// The limits that depend on the request: its deadline and its size.
void takeLimits(const Wire::Request& request, [[maybe_unused]] rlim_t mapped)
{
    // Ended once its threads have spent the deadline's CPU time (SIGPROF), so that a busy machine
    // slows a picture without refusing it; and on the wall clock once the program has stopped
    // waiting (its socket closed: a write would end it, a loop would not).
    const auto timer = [](long ms) { return itimerval { {}, { ms / 1000, (ms % 1000) * 1000 } }; };
    const itimerval spent = timer(long(request.deadlineMs));
    const itimerval waited = timer(long(request.waitMs) + 500);
    ::setitimer(ITIMER_PROF, &spent, nullptr);
    ::setitimer(ITIMER_REAL, &waited, nullptr);
    // Whole seconds, past the timer's deadline: the timer is the finer bound, this one the last.
    rusage used {};
    ::getrusage(RUSAGE_SELF, &used);
    const rlim_t seconds = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + request.deadlineMs / 1000 + 2;
    limit(RLIMIT_CPU, seconds, seconds + 1);
#if !defined(ZD_ADDRESS_SANITIZER)
    // A sanitizer's shadow memory takes terabytes of address space: its builds go without.
    const rlim_t space = mapped + rlim_t(request.bytes) + rlim_t(zd::ui::PictureDecoder::helperMemoryBytes);
    limit(RLIMIT_AS, space, space);
#endif
}

// Every call outside the list fails with EPERM: no file is opened, no socket made, no program run.
// Threads may start (the scaling runs on a pool), but no process. Compiled once, by the helper:
// each picture's process only loads it. Empty when it could not be made.
std::vector<sock_filter> compiledFilter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return {};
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
    // libseccomp writes the program to a descriptor: a file in memory, read back.
    std::vector<sock_filter> program;
    const int memory = ::memfd_create("zd-filter", MFD_CLOEXEC);
    if (made && memory >= 0 && seccomp_export_bpf(filter, memory) == 0) {
        const off_t size = ::lseek(memory, 0, SEEK_END);
        if (size > 0 && size % off_t(sizeof(sock_filter)) == 0) {
            program.resize(size_t(size) / sizeof(sock_filter));
            if (::pread(memory, program.data(), size_t(size), 0) != size)
                program.clear();
        }
    }
    if (memory >= 0)
        ::close(memory);
    seccomp_release(filter);
    return program;
}

const std::vector<sock_filter>* filterProgram = nullptr;

bool enterFilter()
{
    if (!filterProgram || filterProgram->empty())
        return false;
    const sock_fprog program { static_cast<unsigned short>(filterProgram->size()),
                               const_cast<sock_filter*>(filterProgram->data()) };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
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
    const QImage image = decoded.isNull() ? decoded
                                          : decoded.convertToFormat(decoded.hasAlphaChannel()
                                                                        ? QImage::Format_ARGB32_Premultiplied
                                                                        : QImage::Format_RGB32);
    if (answerTaken.exchange(true)) {
        // The deadline came first: its timer tells the program and ends the process.
        for (;;)
            ::sched_yield();
    }
    Wire::Answer head;
    if (image.isNull())
        return writeAll(reinterpret_cast<const char*>(&head), sizeof head);
    head.magic = Wire::pictureMagic;
    head.width = quint32(image.width());
    head.height = quint32(image.height());
    head.format = quint32(image.format());
    // 32 bits a pixel: the rows follow one another with nothing between them, one write for all.
    return writeAll(reinterpret_cast<const char*>(&head), sizeof head)
        && writeAll(reinterpret_cast<const char*>(image.constBits()), size_t(image.sizeInBytes()));
}

// One picture, in a process of its own whose standard input and output are the picture's socket.
[[noreturn]] void decodeOne()
{
    const rlim_t mapped = takeFixedLimits();
    if (!writeAll(reinterpret_cast<const char*>(&Wire::readyMagic), sizeof Wire::readyMagic))
        ::_exit(2);
    Wire::Request request;
    if (!readAll(reinterpret_cast<char*>(&request), sizeof request) || request.magic != Wire::requestMagic
        || request.bytes == 0 || request.bytes > quint64(zd::ui::PictureDecoder::maxInputBytes))
        ::_exit(2);
    takeLimits(request, mapped);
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
    readOwnPictures();
    const std::vector<sock_filter> filter = compiledFilter();
    filterProgram = &filter;
    // What the pictures of its own making left free goes back: a picture's process that takes
    // it gets fresh pages instead of copies of the helper's.
    ::malloc_trim(0);
    // Each picture's process is reaped by the kernel.
    std::signal(SIGCHLD, SIG_IGN);
    for (;;) {
        const int socket = Wire::receiveDescriptor(STDIN_FILENO);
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
