#include "ui/design/PictureDecoder.h"

#include "base/Sanitizers.h"
#include "platform/RegularFile.h"
#include "ui/design/PictureDecoderWire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <limits>
#include <mutex>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zd::ui::PictureDecoder {

namespace {

namespace Wire = PictureDecoderWire;
using PictureReader::Shape;

// How long a helper just started may take to have its first process ready (loading its plugins on
// a machine under load). The pictures asked for meanwhile wait for it that long, once it has said
// it is starting (Wire::startedMagic); one that has not said so by a picture's deadline is silent.
// A helper that has one ready has its plugins loaded and forks in milliseconds: one that leaves a
// picture waiting for a process to its deadline is judged stuck (frozen, or silent), and started
// again.
constexpr std::chrono::seconds startAllowance(30);
// How often a wait for a picture looks whether its reading was abandoned.
constexpr int abandonCheckMs = 50;
// Processes kept, reading a picture or waiting for one: one for each picture decoded at once, so
// that a burst of pictures finds them warm from the pictures they read (a process's first picture
// costs several of its later ones), and one more forked ahead, so that a process that has read its
// share is replaced by one ready, and no picture waits for a fork (tens of milliseconds on a busy
// machine).
constexpr size_t kept = size_t(processesKept);
// How many processes a picture tries before it gives up: every one waiting may have gone (killed
// with the helper), and a few more forked (a helper that goes at once, again and again, is not
// started for ever within one picture's wait).
constexpr int tries = int(kept) + 3;

const QString helperName = QStringLiteral("zadudozere-picture-decoder");

// The helper, started by the program (its child, reaped by it).
struct Helper {
    pid_t pid = -1;
    int socket = -1;
    QByteArray program;
    bool namespaces = true;
    QDeadlineTimer started;  // at startAllowance
    bool saidStarted = false;  // it has written Wire::startedMagic
    bool forked = false;     // a process it forked has said it is ready
};

// A process the helper forked for pictures. The program ends it by its pidfd, never by its number,
// which may have passed to another process by then; the helper reaps it.
struct Process {
    int socket = -1;
    int handle = -1;  // pidfd
    pid_t pid = 0;    // as the program sees it: for its state alone
    bool ready = false;
    int pictures = 0;
    QString origin;  // Origin::key() of the pictures it read; none before its first
    quint64 generation = 0;  // of the helper that forked it
};

void end(Helper& helper)
{
    if (helper.pid > 0) {
        ::kill(helper.pid, SIGKILL);
        while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (helper.socket >= 0)
        ::close(helper.socket);
    helper = {};
}

std::optional<Helper> start(const QByteArray& path, bool namespaces)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    QByteArray name = path;
    QByteArray withoutNamespaces(Wire::noNamespacesArgument);
    char* arguments[] = { name.data(), namespaces ? nullptr : withoutNamespaces.data(), nullptr };
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    return Helper { pid, ends[0], path, namespaces, QDeadlineTimer(startAllowance) };
}

// Hands one end of a new socket to the helper, which forks a process onto it. Nothing when the
// helper has gone.
std::optional<Process> forkedBy(const Helper& helper, quint64 generation)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::nullopt;
    const bool sent = Wire::sendDescriptor(helper.socket, ends[1]);
    ::close(ends[1]);
    if (!sent) {
        ::close(ends[0]);
        return std::nullopt;
    }
    Process process;
    process.socket = ends[0];
    process.generation = generation;
    return process;
}

// Whether a process is stopped (SIGSTOP, a debugger): it would hold a picture to its deadline.
bool stopped(pid_t pid)
{
    if (pid <= 0)
        return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char stat[256] = {};
    const ssize_t length = ::read(file, stat, sizeof stat - 1);
    ::close(file);
    // The state follows the name, which is in parentheses and may hold anything.
    const char* nameEnd = length > 0 ? std::strrchr(stat, ')') : nullptr;
    return nameEnd && nameEnd[1] == ' ' && (nameEnd[2] == 'T' || nameEnd[2] == 't');
}

// A process that read a picture is stopped while it waits for the next one, and continued when it
// is handed one: code a picture left running in it spends no CPU meanwhile, and a stop is the
// kernel's, which nothing in the process can undo (its filter lets it signal its own threads
// alone). Sent by the pidfd: whether it was.
bool signalled(const Process& process, int signal)
{
    return process.handle >= 0 && ::syscall(SYS_pidfd_send_signal, process.handle, signal, nullptr, 0) == 0;
}

// Whether a process about to be handed a picture is as it should be: silent (one that speaks
// unasked, or has gone, is not) and not stopped.
bool waitsWell(const Process& process)
{
    pollfd watched { process.socket, POLLIN, 0 };
    return ::poll(&watched, 1, 0) == 0 && !stopped(process.pid);
}

// Whether the helper has said it is starting (the word is taken when it has arrived).
bool saidStarted(Helper& helper)
{
    if (!helper.saidStarted && helper.socket >= 0) {
        quint32 word = 0;
        const ssize_t received = ::recv(helper.socket, &word, sizeof word, MSG_DONTWAIT);
        helper.saidStarted = received == ssize_t(sizeof word) && word == Wire::startedMagic;
    }
    return helper.saidStarted;
}

enum class Wait { Ready, Late, Failed };

// Waits until the socket is ready for `events`, the deadline passes or the reading is abandoned.
// What is there already at the deadline is taken.
Wait await(int socket, short events, const QDeadlineTimer& until)
{
    for (;;) {
        if (PictureReader::abandoning())
            return Wait::Failed;
        pollfd watched { socket, events, 0 };
        const int step = int(std::clamp<qint64>(until.remainingTime(), 0, abandonCheckMs));
        const int ready = ::poll(&watched, 1, step);
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
        if (ready > 0)
            return (watched.revents & events) ? Wait::Ready : Wait::Failed;
        if (ready == 0 && until.hasExpired())
            return Wait::Late;
    }
}

// Takes a process's ready word and the pidfd beside it, when they have arrived. Whether they had.
bool takeReadyWord(Process& process)
{
    Wire::Ready ready;
    ssize_t received = 0;
    const int handle = Wire::receiveWithDescriptor(process.socket, &ready, sizeof ready, MSG_DONTWAIT, received);
    if (received != ssize_t(sizeof ready) || ready.magic != Wire::readyMagic) {
        if (handle >= 0)
            ::close(handle);
        return false;
    }
    process.handle = handle;
    process.pid = ready.pid;
    process.ready = true;
    return true;
}

Wait awaitReady(Process& process, const QDeadlineTimer& until)
{
    const Wait wait = await(process.socket, POLLIN, until);
    if (wait != Wait::Ready)
        return wait;
    return takeReadyWord(process) ? Wait::Ready : Wait::Failed;
}

// Kills a process by its pidfd (one still starting, once it has said it is ready) and closes its
// socket: one that has not started yet reads nothing and ends.
void end(Process& process)
{
    if (!process.ready && process.socket >= 0)
        takeReadyWord(process);
    if (process.handle >= 0) {
        ::syscall(SYS_pidfd_send_signal, process.handle, SIGKILL, nullptr, 0);
        ::close(process.handle);
    }
    if (process.socket >= 0)
        ::close(process.socket);
    process = {};
}

std::mutex programLock;
QString chosenProgram;
std::optional<std::chrono::milliseconds> chosenDeadline;
int chosenWaitFactor = wallClockFactor;
bool chosenNamespaces = true;

std::chrono::milliseconds waited();

QString foundProgram()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    for (const QString& folder : { programFolder, QDir(programFolder).filePath(QStringLiteral(ZD_INSTALLED_MODULE_FOLDER)) }) {
        const QString path = QDir(folder).filePath(helperName);
        if (QFileInfo(path).isExecutable())
            return QDir::cleanPath(path);
    }
    return {};
}

bool namespacesWanted()
{
    const std::lock_guard lock(programLock);
    return chosenNamespaces;
}

// How many pictures are decoded at once (pictures that are not small never take the room kept for
// small ones); the helper, started on first use and again after it went or stuck; and the
// processes it forked that wait for a picture. Never destroyed: a picture thread let go at the
// program's end may still be giving its room back.
class Pool {
public:
    static Pool& shared()
    {
        static auto* pool = new Pool;
        return *pool;
    }

    // Waits for room to decode one picture, the pictures asked for earlier first where they fit;
    // false when its reading was abandoned meanwhile. `handed`: the process of the picture whose
    // room it takes, when that read a picture of the same origin (see giveBack).
    bool enter(bool small, const Origin& origin, std::optional<Process>& handed)
    {
        std::unique_lock lock(mutex_);
        Entering entering;
        entering.small = small;
        entering.origin = origin.isAlone() ? QString() : origin.key();
        entering_.push_back(&entering);
        std::optional<Process> none;
        admit(none);
        while (!entering.admitted) {
            if (PictureReader::abandoning()) {
                std::erase(entering_, &entering);
                return false;
            }
            room_.wait_for(lock, std::chrono::milliseconds(abandonCheckMs));
        }
        handed = std::move(entering.handed);
        return true;
    }

    // A picture that had room and no process to give back (its reading ended before it had one).
    void leave(bool small)
    {
        {
            const std::lock_guard lock(mutex_);
            vacate(small);
            std::optional<Process> none;
            admit(none);
        }
        room_.notify_all();
    }

    // A process ready for a picture, by `until`: one that read pictures of its origin before and
    // waits (continued), else one forked ahead, else one forked now. One that went meanwhile, or is
    // stopped otherwise (a debugger), is passed over and ended. Nothing when none is ready by then
    // (the one awaited is ended, and its helper judged) or the reading was abandoned. A helper
    // still starting is waited for up to its start's allowance instead, and the picture's own wait
    // (`until`) begins again once its process is ready.
    // `handed`: the process the picture's room came with (see admit), taken as it is.
    std::optional<Process> take(const Origin& origin, QDeadlineTimer& until, std::optional<Process> handed)
    {
        if (handed) {
            if (!PictureReader::abandoning() && waitsWell(*handed))
                return handed;
            lose(*handed);
        }
        for (int tried = 0; tried < tries; ++tried) {
            if (PictureReader::abandoning() || until.hasExpired())
                return std::nullopt;
            std::optional<Process> process;
            {
                const std::lock_guard lock(mutex_);
                process = claim(origin);
                if (process)
                    ++lent_;
                forkAhead();
            }
            if (!process)
                return std::nullopt;
            if (!process->ready) {
                Wait started = awaitReady(*process, until);
                if (started == Wait::Late) {
                    if (const std::optional<QDeadlineTimer> start = stillStarting(process->generation)) {
                        started = awaitReady(*process, *start);
                        if (started == Wait::Ready)
                            until = QDeadlineTimer(waited());
                    }
                }
                if (started != Wait::Ready) {
                    const quint64 generation = process->generation;
                    lose(*process);
                    if (started == Wait::Late)
                        judgeLate(generation);
                    if (started == Wait::Late || PictureReader::abandoning())
                        return std::nullopt;
                    continue;  // it went before it was ready: another
                }
                heardFrom(process->generation);
            }
            if ((process->pictures == 0 || signalled(*process, SIGCONT)) && waitsWell(*process))
                return process;
            lose(*process);
        }
        return std::nullopt;
    }

    // After its picture, with its room (`small`): the process is kept for the next picture of its
    // origin when `again` (it read its picture) and it may read more, else ended and another forked
    // ahead in its place. Kept, it goes on continued to the picture its room is given to when that
    // is of its origin (a grid of one origin's pictures pays no stop and continue between them:
    // each wakes the process, on a core that may have gone to sleep), and else waits stopped.
    void giveBack(Process process, bool again, bool small)
    {
        {
            const std::lock_guard lock(mutex_);
            --lent_;
            vacate(small);
            std::optional<Process> keep;
            if (again && process.generation == generation_ && process.pictures < picturesPerProcess)
                keep = process;
            else
                end(process);
            admit(keep);
            if (keep && signalled(*keep, SIGSTOP))
                waiting_.push_front(*keep);  // the most recently used first: the others may go cold
            else if (keep)
                end(*keep);
            while (waiting_.size() + lent_ > kept && endLeastRecentlyUsed()) {
            }
            forkAhead();
        }
        room_.notify_all();
    }

    void prepare()
    {
        const std::lock_guard lock(mutex_);
        if (helperUsable())
            forkAhead();
    }

    void finish()
    {
        const std::lock_guard lock(mutex_);
        endHelper();
    }

    int atWork()
    {
        const std::lock_guard lock(mutex_);
        return all_;
    }

    int waitingForRoom()
    {
        const std::lock_guard lock(mutex_);
        return int(entering_.size());
    }

private:
    // A picture waiting for room, until it is admitted.
    struct Entering {
        bool small = false;
        QString origin;  // Origin::key(); none for a picture read alone
        bool admitted = false;
        std::optional<Process> handed;
    };

    bool fits(bool small) const { return all_ < largeAtOnce + keptForSmall && (small || large_ < largeAtOnce); }

    void vacate(bool small)
    {
        --all_;
        if (!small)
            --large_;
    }

    // Gives room to the pictures waiting for it, in the order they were asked for where they fit;
    // `after`, a process that read a picture of its origin and waits for its next, goes on to the
    // first admitted of that origin (lent again, never stopped between them).
    void admit(std::optional<Process>& after)
    {
        for (auto waiting = entering_.begin(); waiting != entering_.end();) {
            Entering& entering = **waiting;
            if (!fits(entering.small)) {
                ++waiting;
                continue;
            }
            ++all_;
            if (!entering.small)
                ++large_;
            entering.admitted = true;
            if (after && !entering.origin.isEmpty() && entering.origin == after->origin) {
                entering.handed = std::move(after);
                after.reset();
                ++lent_;
            }
            waiting = entering_.erase(waiting);
        }
    }

    // Whether the helper runs: started (again) when it has not, has gone, is stopped, or was started
    // from another program or with other namespaces than those asked for now.
    bool helperUsable()
    {
        const QByteArray path = QFile::encodeName(program());
        const bool namespaces = namespacesWanted();
        if (helper_.pid > 0 && (helper_.program != path || helper_.namespaces != namespaces || gone(helper_)))
            endHelper();
        if (helper_.pid > 0)
            return true;
        if (path.isEmpty())
            return false;
        if (const std::optional<Helper> started = start(path, namespaces)) {
            helper_ = *started;
            ++generation_;
            return true;
        }
        return false;
    }

    static bool gone(Helper& helper)
    {
        if (::waitpid(helper.pid, nullptr, WNOHANG) == helper.pid) {
            helper.pid = -1;  // reaped here
            return true;
        }
        return stopped(helper.pid);
    }

    // The helper goes, and the processes it forked that wait for a picture with it; those reading
    // one go when they are given back.
    void endHelper()
    {
        end(helper_);
        for (Process& waiting : waiting_)
            end(waiting);
        waiting_.clear();
        ++generation_;
    }

    // A process for one picture: the most recently used one of its origin that waits, else one
    // that has read none (ready ones first, then the one forked longest ago), else one forked now.
    // Nothing when no helper can be started.
    std::optional<Process> claim(const Origin& origin)
    {
        if (!helperUsable())
            return std::nullopt;
        const auto take = [this](std::deque<Process>::iterator found) {
            Process process = *found;
            waiting_.erase(found);
            return process;
        };
        if (!origin.isAlone()) {
            const auto same = std::find_if(waiting_.begin(), waiting_.end(), [&origin](const Process& p) {
                return p.pictures > 0 && p.origin == origin.key();
            });
            if (same != waiting_.end())
                return take(same);
        }
        for (const bool ready : { true, false }) {
            const auto fresh = std::find_if(waiting_.begin(), waiting_.end(), [ready](const Process& p) {
                return p.ready == ready && p.pictures == 0;
            });
            if (fresh != waiting_.end())
                return take(fresh);
        }
        return forked();
    }

    // Ends the process that waited longest since its last picture, to make room for one of another
    // origin. Whether there was one.
    bool endLeastRecentlyUsed()
    {
        const auto oldest
            = std::find_if(waiting_.rbegin(), waiting_.rend(), [](const Process& p) { return p.pictures > 0; });
        if (oldest == waiting_.rend())
            return false;
        end(*oldest);
        waiting_.erase(std::next(oldest).base());
        return true;
    }

    bool freshOneWaits() const
    {
        return std::any_of(waiting_.begin(), waiting_.end(), [](const Process& p) { return p.pictures == 0; });
    }

    // A process asked of the helper, started again should it have gone.
    std::optional<Process> forked()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (std::optional<Process> process = forkedBy(helper_, generation_))
                return process;
            endHelper();
            if (!helperUsable())
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Processes forked ahead until `kept` are reading or waiting, one of them at least fresh for a
    // picture of an origin none waits for (the process of another that waited longest makes room
    // for it), from a helper that runs (never starting one: a reading given back at the program's
    // end starts nothing).
    void forkAhead()
    {
        if (helper_.pid < 0)
            return;
        while (!freshOneWaits() && (waiting_.size() + lent_ < kept || endLeastRecentlyUsed())) {
            std::optional<Process> process = forkedBy(helper_, generation_);
            if (!process)
                return;
            waiting_.push_back(*process);
        }
        while (waiting_.size() + lent_ < kept) {
            std::optional<Process> process = forkedBy(helper_, generation_);
            if (!process)
                return;
            waiting_.push_back(*process);
        }
    }

    // A process the helper forked has said it is ready: the helper has loaded its plugins.
    void heardFrom(quint64 generation)
    {
        const std::lock_guard lock(mutex_);
        if (generation == generation_)
            helper_.forked = true;
    }

    // When the start of the helper that forked a process ends, while it has said it is starting,
    // has not forked one yet and is within its allowance: it is loading its plugins.
    std::optional<QDeadlineTimer> stillStarting(quint64 generation)
    {
        const std::lock_guard lock(mutex_);
        if (generation != generation_ || !starting())
            return std::nullopt;
        return helper_.started;
    }

    // A process was not ready by its picture's deadline: its helper is stuck (frozen, silent, or
    // past its start's allowance). One stuck goes, and the next picture starts another.
    void judgeLate(quint64 generation)
    {
        const std::lock_guard lock(mutex_);
        if (generation == generation_ && !starting())
            endHelper();
    }

    // A process taken for a picture that is not given back: it went, or was stopped, before its
    // picture.
    void lose(Process& process)
    {
        end(process);
        const std::lock_guard lock(mutex_);
        --lent_;
    }

    bool starting() { return !helper_.forked && !helper_.started.hasExpired() && saidStarted(helper_); }

    std::mutex mutex_;
    std::condition_variable room_;
    int all_ = 0;
    int large_ = 0;
    Helper helper_;
    std::deque<Process> waiting_;
    // Pictures waiting for room, in the order they were asked for.
    std::list<Entering*> entering_;
    // Processes taken for a picture and not given back yet.
    size_t lent_ = 0;
    // Of the helper: processes forked by one that was let go are not taken back.
    quint64 generation_ = 0;
};

bool sendAll(int socket, const char* data, qint64 size, const QDeadlineTimer& until)
{
    while (size > 0) {
        if (await(socket, POLLOUT, until) != Wait::Ready)
            return false;
        const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

bool receiveAll(int socket, char* data, qint64 size, const QDeadlineTimer& until)
{
    while (size > 0) {
        if (await(socket, POLLIN, until) != Wait::Ready)
            return false;
        const ssize_t received = ::recv(socket, data, size_t(size), MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (received <= 0)
            return false;  // the process ended (a crash, a limit) before its answer was whole
        data += received;
        size -= received;
    }
    return true;
}

// Whether an answer is a picture of the asked shape: anything else (a process that lost its way)
// is no picture.
bool fitsAsked(const Wire::Answer& answer, Shape shape, const QSize& size)
{
    if (answer.magic != Wire::pictureMagic || answer.width == 0 || answer.height == 0)
        return false;
    if (answer.format != QImage::Format_RGB32 && answer.format != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (shape == Shape::Fill)
        return answer.width == quint32(size.width()) && answer.height == quint32(size.height());
    return answer.width <= quint32(size.width()) && answer.height <= quint32(size.height());
}

// How long the program waits for a picture on the wall clock.
std::chrono::milliseconds waited()
{
    int factor = wallClockFactor;
    {
        const std::lock_guard lock(programLock);
        factor = chosenWaitFactor;
    }
    return deadline() * factor;
}

quint32 milliseconds(std::chrono::milliseconds time)
{
    return quint32(std::clamp<qint64>(time.count(), 0, std::numeric_limits<quint32>::max() - 1000));
}

Decoded exchange(const Process& process, const QByteArray& bytes, Shape shape, const QSize& size,
                 const QDeadlineTimer& until)
{
    Wire::Request request;
    request.shape = quint32(shape);
    request.width = quint32(size.width());
    request.height = quint32(size.height());
    request.bytes = quint32(bytes.size());
    if (qEnvironmentVariable("ZADUDOZERE_TEST_HOOKS") == QLatin1String("1"))
        request.flags |= Wire::testMarkersFlag;
    request.deadlineMs = milliseconds(deadline());
    request.waitMs = milliseconds(std::chrono::milliseconds(until.remainingTime()));
    if (!sendAll(process.socket, reinterpret_cast<const char*>(&request), sizeof request, until)
        || !sendAll(process.socket, bytes.constData(), bytes.size(), until))
        return {};
    Wire::Answer answer;
    if (!receiveAll(process.socket, reinterpret_cast<char*>(&answer), sizeof answer, until))
        return {};
    if (answer.magic == Wire::nothingMagic)
        return { {}, Outcome::Refused };
    if (answer.magic == Wire::outOfTimeMagic)
        return { {}, Outcome::OutOfTime };
    if (!fitsAsked(answer, shape, size))
        return {};
    QImage image(int(answer.width), int(answer.height), QImage::Format(answer.format));
    // 32 bits a pixel: the rows follow one another with nothing between them.
    if (image.isNull() || !receiveAll(process.socket, reinterpret_cast<char*>(image.bits()), image.sizeInBytes(), until))
        return {};
    return { image, Outcome::Read };
}

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

Decoded decode(const QByteArray& bytes, Shape shape, const QSize& size, const Origin& origin)
{
    if (size.isEmpty() || bytes.isEmpty() || bytes.size() > maxInputBytes)
        return { {}, Outcome::Refused };
    // Our own checks first: most refusals never reach a decoder.
    const std::optional<PictureReader::Screened> screened = PictureReader::screen(bytes);
    if (!screened)
        return { {}, Outcome::Refused };
    const bool small = bytes.size() <= smallBytes && screened->canvas && pixels(*screened->canvas) <= smallPixels;
    Pool& pool = Pool::shared();
    std::optional<Process> handed;
    if (!pool.enter(small, origin, handed))
        return {};
    auto leave = qScopeGuard([&pool, small] { pool.leave(small); });
    // Everything from here, a process to be had included, ends by the picture's wait (which
    // begins again after a helper's start, see Pool::take).
    QDeadlineTimer until(waited());
    std::optional<Process> process = pool.take(origin, until, std::move(handed));
    if (!process)
        return {};
    const Decoded decoded = exchange(*process, bytes, shape, size, until);
    ++process->pictures;
    process->origin = origin.key();
    leave.dismiss();
    pool.giveBack(std::move(*process), !origin.isAlone() && decoded.outcome == Outcome::Read, small);
    return decoded;
}

} // namespace

std::chrono::milliseconds deadline()
{
    const std::lock_guard lock(programLock);
    return chosenDeadline.value_or(standardDeadline);
}

void setDeadline(std::optional<std::chrono::milliseconds> deadline, int waitFactor)
{
    const std::lock_guard lock(programLock);
    chosenDeadline = deadline;
    chosenWaitFactor = std::max(waitFactor, 1);
}

Origin::Origin(QString key, bool alone)
    : key_(std::move(key))
    , alone_(alone)
{
}

Origin Origin::ofAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    const int standardPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return Origin(QStringLiteral("address:%1://%2:%3")
                      .arg(scheme, address.host(QUrl::FullyEncoded).toLower())
                      .arg(address.port(standardPort)),
                  false);
}

Origin Origin::ofFile(const QString& path)
{
    return Origin(QStringLiteral("file:") + QDir::cleanPath(QFileInfo(path).absoluteFilePath()), false);
}

Origin Origin::alone()
{
    return Origin({}, true);
}

Decoded read(const QByteArray& bytes, Shape shape, const QSize& size, const Origin& origin)
{
    return decode(bytes, shape, size, origin);
}

QImage fitting(const QByteArray& bytes, const QSize& bound, const Origin& origin)
{
    return decode(bytes, Shape::Fit, bound, origin).image;
}

QImage filling(const QByteArray& bytes, const QSize& size, const Origin& origin)
{
    return decode(bytes, Shape::Fill, size, origin).image;
}

QImage filling(const QString& path, const QSize& size)
{
    try {
        const std::optional<QByteArray> bytes = RegularFile::read(path, maxInputBytes);
        return bytes ? decode(*bytes, Shape::Fill, size, Origin::ofFile(path)).image : QImage();
    } catch (const std::exception&) {
        return {};  // no regular file, or unreadable: no cover
    }
}

QString program()
{
    const std::lock_guard lock(programLock);
    if (chosenProgram.isEmpty())
        chosenProgram = foundProgram();
    return chosenProgram;
}

void setProgram(const QString& path)
{
    const std::lock_guard lock(programLock);
    chosenProgram = path;
}

void setNamespaces(bool wanted)
{
    const std::lock_guard lock(programLock);
    chosenNamespaces = wanted;
}

int atWork()
{
    return Pool::shared().atWork();
}

int waitingForRoom()
{
    return Pool::shared().waitingForRoom();
}

void prepare()
{
    Pool::shared().prepare();
}

void finish()
{
    Pool::shared().finish();
}

} // namespace zd::ui::PictureDecoder
