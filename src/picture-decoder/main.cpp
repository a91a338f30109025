// zadudozere-picture-decoder: decodes the pictures from outside for the program, which starts it
// (src/ui/design/PictureDecoder). The system's image libraries run here, not in the program: a
// picture that crashes them, loops in them or asks them for gigabytes ends a process of ours, not
// the program.
//
// Started once, it puts itself in namespaces of its own where the kernel allows, loads the image
// plugins and reads a few pictures of its own making in every format (so that each decoder's
// first-use setup is done once, here); then it waits on its standard input (a socket from the
// program) for the socket of each process the program wants, and forks one onto it: a copy with
// the plugins loaded, in a PID namespace of its own. That process takes its limits (address
// space, a lifetime's CPU time, no new file, no core, few descriptors), reads a photo of the
// helper's making, drops its capabilities, says it is ready and enters the seccomp filter
// (Sandbox), all before any picture's bytes; then it reads pictures one after another (the program
// hands it those of one origin, and keeps it stopped between them), each under its CPU deadline
// and the program's wait, decodes them with PictureReader and writes each back. A picture that
// ends it (a crash, its deadline, a limit) ends that process alone: the program asks for another.
#include "base/Sanitizers.h"
#include "picture-decoder/Sandbox.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureDecoderWire.h"
#include "ui/design/PictureReader.h"

#include <malloc.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#if defined(ZD_TAKEN_OVER_DECODER)
// The tests' stand-in for a decoder that a picture has taken over: it tries what the picture's
// bytes ask, under the same sandbox, and answers a picture telling what came of it.
std::optional<QImage> actAsTakenOver(const QByteArray& bytes, bool fill, const QSize& asked);
#endif

namespace {

namespace Wire = zd::ui::PictureDecoderWire;
namespace PictureReader = zd::ui::PictureReader;
namespace PictureDecoder = zd::ui::PictureDecoder;
namespace Sandbox = zd::pictures::Sandbox;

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
// a decoder's first use sets up tables and resolves the libraries' symbols (and may open a file
// the filter would refuse), which each process would otherwise do again. The pictures are too
// small for the scaling to start threads.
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

// A photo of an avatar's size and kind, of the helper's own making: each process reads it before
// it says it is ready, so that its first picture from outside finds the decoder's memory and the
// pages it shares with the helper already its own, as a process that has read pictures does
// (a process's first picture otherwise costs several times a later one).
QByteArray& warmingPhoto()
{
    static QByteArray bytes;
    return bytes;
}

void makeWarmingPhoto()
{
    QImage photo(512, 512, QImage::Format_RGB32);
    photo.fill(QColor(90, 60, 140));
    {
        QPainter painter(&photo);
        for (int i = 0; i < 24; ++i)
            painter.fillRect((i * 53) % 480, (i * 29) % 480, 32, 32, QColor::fromHsv((i * 23) % 360, 200, 150));
    }
    QBuffer buffer(&warmingPhoto());
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 85);
}

void readWarmingPhoto()
{
    if (warmingPhoto().isEmpty())
        return;
    PictureReader::read(warmingPhoto(), PictureReader::Shape::Fit, QSize(2048, 2048));
    PictureReader::read(warmingPhoto(), PictureReader::Shape::Fill, QSize(128, 128));
}

// The address space mapped now, in bytes (the libraries and the program's own heap).
[[maybe_unused]] rlim_t mappedNow()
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

void limit(int resource, rlim_t value)
{
    const rlimit both { value, value };
    ::setrlimit(resource, &both);
}

// Whether the socket is taken for the picture's answer: by the decoding's end (a picture or none)
// or by the timer that ends the process at the picture's deadline, never by both.
std::atomic<bool> answerTaken = false;

// At the deadline's CPU time, on whichever thread: the program is told, and the process ends.
void outOfTime(int)
{
    if (answerTaken.exchange(true))
        return;  // the answer is on its way, and the timer is stopped after it
    Wire::Answer head;
    head.magic = Wire::outOfTimeMagic;
    [[maybe_unused]] const ssize_t told = ::write(STDOUT_FILENO, &head, sizeof head);
    ::_exit(4);
}

// The program's wait has passed, or the process's CPU time for its whole life is spent. The first
// process of a PID namespace is not ended by a signal it has no handler for, so each has one.
void ended(int)
{
    ::_exit(5);
}

// A process pays for each page it first touches (on a virtual machine, dearly: tens of
// microseconds a page), a fork's copies of the helper's pages included. Before its first picture
// it touches the heap that a picture of 640 by 480 (most avatars and previews) decodes into, and
// keeps it: larger blocks are taken from the heap too, and none is given back below a few
// megabytes (see giveBackHeap).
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

// After a large picture: what it left free goes back, so that a process waiting for its next
// picture holds a few megabytes, not the last one's.
void giveBackHeap()
{
    constexpr size_t kept = 8 * 1024 * 1024;
    if (::mallinfo2().fordblks > kept)
        ::malloc_trim(kept);
}

// The limits of the process's whole life, taken before its first picture: a picture's bytes and
// its decoding within the address space; CPU time for as many pictures as it may read, each
// within its deadline (a picture's own deadline is its timer, in readOne); no file grows, no core.
void takeLimits()
{
    limit(RLIMIT_CORE, 0);
#if !defined(ZD_ADDRESS_SANITIZER)
    // Builds with the sanitizers keep the standard error for their reports, and when it is a file
    // (a fuzz run's log) the first line written to it would end the process instead.
    limit(RLIMIT_FSIZE, 0);
#endif
    // The filter opens no file; the scaling pool's threads still make their event dispatchers'
    // wake-ups (an eventfd each), so a few descriptors stay allowed.
    limit(RLIMIT_NOFILE, 64);
    struct sigaction onTimer {};
    onTimer.sa_handler = outOfTime;
    ::sigaction(SIGPROF, &onTimer, nullptr);
    struct sigaction onEnd {};
    onEnd.sa_handler = ended;
    ::sigaction(SIGALRM, &onEnd, nullptr);
    ::sigaction(SIGXCPU, &onEnd, nullptr);
    // A write to a program that has gone fails, and the process ends on that.
    std::signal(SIGPIPE, SIG_IGN);
    touchHeapAhead();
    rusage used {};
    ::getrusage(RUSAGE_SELF, &used);
    const auto secondsEach = rlim_t(std::chrono::ceil<std::chrono::seconds>(PictureDecoder::standardDeadline).count()) + 1;
    limit(RLIMIT_CPU, rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 2
                          + rlim_t(PictureDecoder::picturesPerProcess) * secondsEach);
#if !defined(ZD_ADDRESS_SANITIZER)
    // A sanitizer's shadow memory takes terabytes of address space: its builds go without.
    limit(RLIMIT_AS, mappedNow() + rlim_t(PictureDecoder::maxInputBytes) + rlim_t(PictureDecoder::helperMemoryBytes));
#endif
}

// Each picture's timers: one that ends the process once its threads have spent the deadline's CPU
// time (SIGPROF), so that a busy machine slows a picture without refusing it, and one on the wall
// clock once the program has stopped waiting (it ends the process then too). None between
// pictures.
void setTimers(const Wire::Request* request)
{
    const auto timer = [](long ms) { return itimerval { {}, { ms / 1000, (ms % 1000) * 1000 } }; };
    const itimerval spent = timer(request ? long(request->deadlineMs) : 0);
    const itimerval waited = timer(request ? long(request->waitMs) + 500 : 0);
    ::setitimer(ITIMER_PROF, &spent, nullptr);
    ::setitimer(ITIMER_REAL, &waited, nullptr);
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
    // The timers stop before the program has the whole answer: it stops the process then, and a
    // wall-clock timer left running would end it when it is continued for its next picture.
    setTimers(nullptr);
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

// The largest side asked for: the answer is at most that by that, 32 bits a pixel.
constexpr quint32 largestAsked = 16384;

// One picture: its request, its bytes, its answer. The process ends when the program has gone or
// asks what it cannot have asked.
void readOne()
{
    Wire::Request request;
    if (!readAll(reinterpret_cast<char*>(&request), sizeof request))
        ::_exit(0);
    if (request.magic != Wire::requestMagic || request.bytes == 0
        || request.bytes > quint64(PictureDecoder::maxInputBytes) || request.width == 0 || request.height == 0
        || request.width > largestAsked || request.height > largestAsked)
        ::_exit(2);
    setTimers(&request);
    QByteArray bytes(qsizetype(request.bytes), Qt::Uninitialized);
    if (!readAll(bytes.data(), size_t(bytes.size())))
        ::_exit(2);
    actOnTestMarkers(request, bytes);
    QImage image;
    const auto shape = request.shape == quint32(PictureReader::Shape::Fill) ? PictureReader::Shape::Fill
                                                                             : PictureReader::Shape::Fit;
    const QSize asked(int(request.width), int(request.height));
#if defined(ZD_TAKEN_OVER_DECODER)
    if (const std::optional<QImage> told = actAsTakenOver(bytes, shape == PictureReader::Shape::Fill, asked))
        image = *told;
    else
#endif
        image = PictureReader::read(bytes, shape, asked);
    bytes = QByteArray();
    if (!answer(image))
        ::_exit(2);
    image = QImage();
    answerTaken = false;
    giveBackHeap();
}

// A process of its own, whose standard input and output are its socket: limits, capabilities,
// the ready word, the filter; then picture after picture until the program lets it go.
[[noreturn]] void readPictures(int socket, quint32 apart)
{
    ::dup2(socket, STDIN_FILENO);
    ::dup2(socket, STDOUT_FILENO);
    ::close(socket);
    takeLimits();
    readWarmingPhoto();
    Wire::Ready ready;
    ready.pid = Sandbox::pidSeenByProgram();
    ready.apart = apart;
    const int self = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    Sandbox::dropCapabilities();
    const bool told = Wire::sendWithDescriptor(STDOUT_FILENO, &ready, sizeof ready, self);
    if (self >= 0)
        ::close(self);
    if (!told || !Sandbox::enterFilter())
        ::_exit(3);
    for (;;)
        readOne();
}

} // namespace

int main(int argc, char** argv)
{
    // Each thread's own malloc arena reserves 64 MiB of address space, which the picture's bound
    // counts: the scaling pool's threads share the one arena instead.
    ::mallopt(M_ARENA_MAX, 1);
    closeOtherFiles();
    // The program waits for a helper that has said this up to its start's allowance, for one
    // that has not no longer than a picture's wait.
    if (!writeAll(reinterpret_cast<const char*>(&Wire::startedMagic), sizeof Wire::startedMagic))
        ::_exit(0);
    const bool namespacesWanted = !(argc > 1 && std::strcmp(argv[1], Wire::noNamespacesArgument) == 0);
    // Before Qt, while the process has one thread.
    const quint32 apart = namespacesWanted ? Sandbox::isolateHelper() : 0;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication application(argc, argv);
    loadPlugins();
    readOwnPictures();
    makeWarmingPhoto();
    // What the pictures of its own making left free goes back: a process that takes it gets fresh
    // pages instead of copies of the helper's.
    ::malloc_trim(0);
    // The processes, and those whose middle process went (see Sandbox::forkApart), are reaped by
    // the kernel.
    std::signal(SIGCHLD, SIG_IGN);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (;;) {
        const int socket = Wire::receiveDescriptor(STDIN_FILENO);
        if (socket < 0)
            ::_exit(0);
        quint32 processApart = 0;
        const pid_t child = Sandbox::forkApart(apart, processApart);
        if (child == 0)
            readPictures(socket, processApart);
        ::close(socket);
    }
}
