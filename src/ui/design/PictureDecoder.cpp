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
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zd::ui::PictureDecoder {

namespace {

namespace Wire = PictureDecoderWire;
using PictureReader::Shape;

// How long the helper may take to load its plugins (a machine under load); the deadline starts
// after it.
constexpr std::chrono::seconds startAllowance(30);
// How often a wait for a picture looks whether its reading was abandoned.
constexpr int abandonCheckMs = 50;
// Pictures' processes forked ahead of need, waiting with the limits that do not depend on their
// picture taken: a picture finds one ready instead of waiting for a fork and its setup.
constexpr size_t forkedAhead = 2;

const QString helperName = QStringLiteral("zadudozere-picture-decoder");

// A process: the helper started once, or the one it forked for a picture (whose pid the program
// does not know: it is ended by closing its socket, or by its own timer).
struct Helper {
    pid_t pid = -1;
    int socket = -1;
};

// Closes the socket; a helper the program started is killed and reaped too.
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

std::optional<Helper> start(const QByteArray& path)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    QByteArray name = path;
    char* arguments[] = { name.data(), nullptr };
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    return Helper { pid, ends[0] };
}

// Hands one end of a new socket to the helper, which forks the picture's process onto it.
std::optional<Helper> forkedFrom(const Helper& helper)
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
    return Helper { -1, ends[0] };
}

std::mutex programLock;
QString chosenProgram;
std::optional<std::chrono::milliseconds> chosenDeadline;
int chosenWaitFactor = wallClockFactor;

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

// How many pictures are decoded at once (pictures that are not small never take the room kept for
// small ones), and the helper they are forked from, started on first use and again after it went,
// with the processes it forked ahead. Never destroyed: a picture thread let go at the program's
// end may still be giving its room back.
class Pool {
public:
    static Pool& shared()
    {
        static auto* pool = new Pool;
        return *pool;
    }

    // Waits for room to decode one picture; false when its reading was abandoned meanwhile.
    bool enter(bool small)
    {
        std::unique_lock lock(mutex_);
        while (!(all_ < largeAtOnce + keptForSmall && (small || large_ < largeAtOnce))) {
            if (PictureReader::abandoning())
                return false;
            room_.wait_for(lock, std::chrono::milliseconds(abandonCheckMs));
        }
        ++all_;
        if (!small)
            ++large_;
        return true;
    }

    void leave(bool small)
    {
        {
            const std::lock_guard lock(mutex_);
            --all_;
            if (!small)
                --large_;
        }
        room_.notify_all();
    }

    // The process for one picture, forked by the helper (started again should it have gone): the
    // one forked longest ago, with others forked to take its place.
    std::optional<Helper> take()
    {
        const QByteArray path = QFile::encodeName(program());
        if (path.isEmpty())
            return std::nullopt;
        const std::lock_guard lock(mutex_);
        if (startedFrom_ != path)
            endHelper();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (helper_.pid < 0) {
                if (const std::optional<Helper> started = start(path))
                    helper_ = *started;
                startedFrom_ = path;
            }
            if (helper_.pid < 0)
                return std::nullopt;
            if (forkAhead(forkedAhead + 1)) {
                const Helper taken = ahead_.front();
                ahead_.pop_front();
                return taken;
            }
            endHelper();
        }
        return std::nullopt;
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

private:
    // Until `count` processes wait; false when the helper has gone.
    bool forkAhead(size_t count)
    {
        while (ahead_.size() < count) {
            const std::optional<Helper> forked = forkedFrom(helper_);
            if (!forked)
                return false;
            ahead_.push_back(*forked);
        }
        return true;
    }

    // The processes forked ahead go with it (closing their sockets ends them).
    void endHelper()
    {
        end(helper_);
        for (Helper& waiting : ahead_)
            end(waiting);
        ahead_.clear();
    }

    std::mutex mutex_;
    std::condition_variable room_;
    int all_ = 0;
    int large_ = 0;
    Helper helper_;
    std::deque<Helper> ahead_;
    QByteArray startedFrom_;
};

enum class Wait { Ready, Failed };

// Waits until the socket is ready for `events`, the deadline passes or the reading is abandoned.
Wait await(int socket, short events, const QDeadlineTimer& until)
{
    for (;;) {
        if (PictureReader::abandoning() || until.hasExpired())
            return Wait::Failed;
        pollfd watched { socket, events, 0 };
        const int step = int(std::min<qint64>(until.remainingTime(), abandonCheckMs));
        const int ready = ::poll(&watched, 1, step);
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
        if (ready > 0)
            return (watched.revents & events) ? Wait::Ready : Wait::Failed;
    }
}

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
            return false;  // the helper ended (a crash, a limit) before its answer was whole
        data += received;
        size -= received;
    }
    return true;
}

// Whether an answer is a picture of the asked shape: anything else (a helper that lost its way)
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

// Whether the helper has loaded its plugins and waits for its picture.
bool ready(const Helper& helper)
{
    quint32 word = 0;
    return receiveAll(helper.socket, reinterpret_cast<char*>(&word), sizeof word, QDeadlineTimer(startAllowance))
        && word == Wire::readyMagic;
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

Decoded exchange(const Helper& helper, const QByteArray& bytes, Shape shape, const QSize& size)
{
    const std::chrono::milliseconds allowed = deadline();
    const std::chrono::milliseconds wait = waited();
    const QDeadlineTimer until(wait);
    Wire::Request request;
    request.shape = quint32(shape);
    request.width = quint32(size.width());
    request.height = quint32(size.height());
    request.bytes = quint32(bytes.size());
    if (qEnvironmentVariable("ZADUDOZERE_TEST_HOOKS") == QLatin1String("1"))
        request.flags |= Wire::testMarkersFlag;
    request.deadlineMs = milliseconds(allowed);
    request.waitMs = milliseconds(wait);
    if (!sendAll(helper.socket, reinterpret_cast<const char*>(&request), sizeof request, until)
        || !sendAll(helper.socket, bytes.constData(), bytes.size(), until))
        return {};
    Wire::Answer answer;
    if (!receiveAll(helper.socket, reinterpret_cast<char*>(&answer), sizeof answer, until))
        return {};
    if (answer.magic == Wire::nothingMagic)
        return { {}, Outcome::Refused };
    if (answer.magic == Wire::outOfTimeMagic)
        return { {}, Outcome::OutOfTime };
    if (!fitsAsked(answer, shape, size))
        return {};
    QImage image(int(answer.width), int(answer.height), QImage::Format(answer.format));
    // 32 bits a pixel: the rows follow one another with nothing between them.
    if (image.isNull() || !receiveAll(helper.socket, reinterpret_cast<char*>(image.bits()), image.sizeInBytes(), until))
        return {};
    return { image, Outcome::Read };
}

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// A process ready for its picture. One forked ahead may have gone since (with a helper that went):
// the next is asked for, from a helper started again where needed.
std::optional<Helper> readyHelper(Pool& pool)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<Helper> helper = pool.take();
        if (!helper)
            return std::nullopt;
        if (ready(*helper))
            return helper;
        end(*helper);
    }
    return std::nullopt;
}

Decoded decode(const QByteArray& bytes, Shape shape, const QSize& size)
{
    if (size.isEmpty() || bytes.isEmpty() || bytes.size() > maxInputBytes)
        return { {}, Outcome::Refused };
    // Our own checks first: most refusals never start a decoder.
    const std::optional<PictureReader::Screened> screened = PictureReader::screen(bytes);
    if (!screened)
        return { {}, Outcome::Refused };
    const bool small = bytes.size() <= smallBytes && screened->canvas && pixels(*screened->canvas) <= smallPixels;
    Pool& pool = Pool::shared();
    if (!pool.enter(small))
        return {};
    const auto leave = qScopeGuard([&pool, small] { pool.leave(small); });
    std::optional<Helper> helper = readyHelper(pool);
    if (!helper)
        return {};
    const Decoded decoded = exchange(*helper, bytes, shape, size);
    end(*helper);
    return decoded;
}

} // namespace

std::chrono::milliseconds deadline()
{
    const std::lock_guard lock(programLock);
    if (chosenDeadline)
        return *chosenDeadline;
#if defined(ZD_ADDRESS_SANITIZER)
    return std::chrono::milliseconds(10000);
#else
    return std::chrono::milliseconds(1500);
#endif
}

void setDeadline(std::optional<std::chrono::milliseconds> deadline, int waitFactor)
{
    const std::lock_guard lock(programLock);
    chosenDeadline = deadline;
    chosenWaitFactor = std::max(waitFactor, 1);
}

Decoded read(const QByteArray& bytes, Shape shape, const QSize& size)
{
    return decode(bytes, shape, size);
}

QImage fitting(const QByteArray& bytes, const QSize& bound)
{
    return decode(bytes, Shape::Fit, bound).image;
}

QImage filling(const QByteArray& bytes, const QSize& size)
{
    return decode(bytes, Shape::Fill, size).image;
}

QImage filling(const QString& path, const QSize& size)
{
    try {
        const std::optional<QByteArray> bytes = RegularFile::read(path, maxInputBytes);
        return bytes ? decode(*bytes, Shape::Fill, size).image : QImage();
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

int atWork()
{
    return Pool::shared().atWork();
}

void finish()
{
    Pool::shared().finish();
}

} // namespace zd::ui::PictureDecoder
