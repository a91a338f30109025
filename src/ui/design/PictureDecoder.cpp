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
#include <cstring>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
    char byte = 0;
    iovec data { &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &ends[1], sizeof(int));
    ssize_t sent = -1;
    do
        sent = ::sendmsg(helper.socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    ::close(ends[1]);
    if (sent != 1) {
        ::close(ends[0]);
        return std::nullopt;
    }
    return Helper { -1, ends[0] };
}

std::mutex programLock;
QString chosenProgram;
std::optional<std::chrono::milliseconds> chosenDeadline;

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
// small ones), and the helper they are forked from, started on first use and again after it went.
// Never destroyed: a picture thread let go at the program's end may still be giving its room back.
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

    // The process for one picture, forked by the helper (started again should it have gone).
    std::optional<Helper> take()
    {
        const QByteArray path = QFile::encodeName(program());
        if (path.isEmpty())
            return std::nullopt;
        const std::lock_guard lock(mutex_);
        if (startedFrom_ != path)
            end(helper_);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (helper_.pid < 0) {
                if (const std::optional<Helper> started = start(path))
                    helper_ = *started;
                startedFrom_ = path;
            }
            if (helper_.pid < 0)
                return std::nullopt;
            if (std::optional<Helper> forked = forkedFrom(helper_))
                return forked;
            end(helper_);
        }
        return std::nullopt;
    }

    void finish()
    {
        const std::lock_guard lock(mutex_);
        end(helper_);
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    int all_ = 0;
    int large_ = 0;
    Helper helper_;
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

QImage exchange(const Helper& helper, const QByteArray& bytes, Shape shape, const QSize& size)
{
    if (!ready(helper))
        return {};
    const std::chrono::milliseconds allowed = deadline();
    const QDeadlineTimer until(allowed * wallClockFactor);
    Wire::Request request;
    request.shape = quint32(shape);
    request.width = quint32(size.width());
    request.height = quint32(size.height());
    request.bytes = quint32(bytes.size());
    if (qEnvironmentVariable("ZADUDOZERE_TEST_HOOKS") == QLatin1String("1"))
        request.flags |= Wire::testMarkersFlag;
    request.deadlineMs = quint32(std::min<qint64>(allowed.count(), std::numeric_limits<quint32>::max() - 1000));
    if (!sendAll(helper.socket, reinterpret_cast<const char*>(&request), sizeof request, until)
        || !sendAll(helper.socket, bytes.constData(), bytes.size(), until))
        return {};
    Wire::Answer answer;
    if (!receiveAll(helper.socket, reinterpret_cast<char*>(&answer), sizeof answer, until)
        || !fitsAsked(answer, shape, size))
        return {};
    QImage image(int(answer.width), int(answer.height), QImage::Format(answer.format));
    if (image.isNull())
        return {};
    const qint64 rowBytes = qint64(answer.width) * 4;
    for (int y = 0; y < image.height(); ++y) {
        if (!receiveAll(helper.socket, reinterpret_cast<char*>(image.scanLine(y)), rowBytes, until))
            return {};
    }
    return image;
}

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

QImage decode(const QByteArray& bytes, Shape shape, const QSize& size)
{
    if (size.isEmpty() || bytes.isEmpty() || bytes.size() > maxInputBytes)
        return {};
    // Our own checks first: most refusals never start a decoder.
    const std::optional<PictureReader::Screened> screened = PictureReader::screen(bytes);
    if (!screened)
        return {};
    const bool small = bytes.size() <= smallBytes && screened->canvas && pixels(*screened->canvas) <= smallPixels;
    Pool& pool = Pool::shared();
    if (!pool.enter(small))
        return {};
    const auto leave = qScopeGuard([&pool, small] { pool.leave(small); });
    std::optional<Helper> helper = pool.take();
    if (!helper)
        return {};
    const QImage image = exchange(*helper, bytes, shape, size);
    end(*helper);
    return image;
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

void setDeadline(std::optional<std::chrono::milliseconds> deadline)
{
    const std::lock_guard lock(programLock);
    chosenDeadline = deadline;
}

QImage fitting(const QByteArray& bytes, const QSize& bound)
{
    return decode(bytes, Shape::Fit, bound);
}

QImage filling(const QByteArray& bytes, const QSize& size)
{
    return decode(bytes, Shape::Fill, size);
}

QImage filling(const QString& path, const QSize& size)
{
    try {
        const std::optional<QByteArray> bytes = RegularFile::read(path, maxInputBytes);
        return bytes ? decode(*bytes, Shape::Fill, size) : QImage();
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

void finish()
{
    Pool::shared().finish();
}

} // namespace zd::ui::PictureDecoder
