/*
 * Makes file system entries that reading code may be handed instead of a plain file, using direct
 * POSIX calls, and holds three scoped objects that act on a path or on the process while a test
 * runs. makePicks lays the entries out in one folder, and pickCases pairs their paths with the
 * messages expected. The scoped objects start their work in the constructor and wind it up in the
 * destructor.
 */
#include "support/OddFiles.h"

#include "platform/FileWorkStop.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zd::test {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The user "nobody" of most systems: an ordinary user who owns nothing of the test's.
constexpr uid_t ordinaryUser = 65534;

} // namespace

bool makeLink(const QString& path, const QString& target)
{
    return ::symlink(native(target).constData(), native(path).constData()) == 0;
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(native(path).constData(), 0600) == 0;
}

bool makeSocketEntry(const QString& path)
{
    const QByteArray name = native(path);
    sockaddr_un address {};
    // The path needs a closing zero, which the zeroed struct supplies, so the name must be shorter
    // than sun_path: of its 108 bytes on Linux, 107 can be used.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

Picks makePicks(const QString& folder, const QByteArray& content)
{
    const QDir dir(folder);
    const auto write = [&dir, &content](const char* name) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? file.fileName() : QString();
    };
    Picks picks;
    picks.regular = write("kept.csv");
    picks.growing = write("growing.csv");
    const auto made = [&dir](const char* name, bool ok) { return ok ? dir.filePath(QString::fromUtf8(name)) : QString(); };
    picks.link = made("link.csv", makeLink(dir.filePath("link.csv"), picks.regular));
    picks.zero = made("zero.csv", makeLink(dir.filePath("zero.csv"), QStringLiteral("/dev/zero")));
    picks.fifo = made("pipe.csv", makeFifo(dir.filePath("pipe.csv")));
    picks.folder = made("folder.csv", dir.mkdir(QStringLiteral("folder.csv")));
    return picks;
}

// The thread starts in the initialiser list, so writer_ has to stay the last member: the lock, the
// condition and both flags must exist before it runs.
FifoWriterLater::FifoWriterLater(QString path, int ms)
    : path_(std::move(path))
    , writer_([this, ms] {
        std::unique_lock locked(lock_);
        if (gone_.wait_for(locked, std::chrono::milliseconds(ms), [this] { return ending_; }))
            return;
        // Succeeds only while a reader has the FIFO open.
        const int fd = ::open(native(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With nobody reading, O_NONBLOCK makes the open fail at once instead of waiting, so the
        // join in the destructor is not held up and came_ stays false.
        if (fd >= 0) {
            came_ = true;
            ::close(fd);
        }
    })
{
}

FifoWriterLater::~FifoWriterLater()
{
    {
        const std::lock_guard locked(lock_);
        // Set under the lock, so the writer cannot miss it between testing the flag and going to
        // sleep.
        ending_ = true;
    }
    gone_.notify_all();
    writer_.join();
}

bool FifoWriterLater::came() const
{
    const std::lock_guard locked(lock_);
    return came_;
}

struct GrowsWhenRead::State {
    QString path;
    qint64 bytes = 0;
    std::atomic<bool> grew { false };
};

GrowsWhenRead::GrowsWhenRead(const QString& path, qint64 bytes)
    : state_(std::make_shared<State>())
{
    state_->path = path;
    state_->bytes = bytes;
    // The observer holds its own share of the state, so the state lasts as long as either of them
    // needs it.
    FileWork::setObserver([state = state_](FileWork::Moment moment) {
        if (moment == FileWork::Moment::betweenChunks && !state->grew.exchange(true))
            (void)::truncate(native(state->path).constData(), state->bytes);
    });
}

GrowsWhenRead::~GrowsWhenRead()
{
    FileWork::setObserver({});
}

bool GrowsWhenRead::grew() const
{
    return state_->grew;
}

Unreadable::Unreadable(const QString& path)
    : path_(path)
{
    ::chmod(native(path_).constData(), 0);
    // The mode is changed first, while the process still has the rights for it. seteuid leaves the
    // real user id alone, which lets the destructor return to 0.
    if (::geteuid() == 0) {
        wasAdministrator_ = true;
        (void)::seteuid(ordinaryUser);
    }
}

// Rights come back before the chmod, which the ordinary user could not do on another's file. The
// mode ends as 0600, whatever it was before.
Unreadable::~Unreadable()
{
    if (wasAdministrator_)
        (void)::seteuid(0);
    ::chmod(native(path_).constData(), 0600);
}

std::vector<PickCase> pickCases(const Picks& picks, const QString& errorPrefix)
{
    // The prefix joins the pattern before arg fills it, so it must hold no place markers of its
    // own.
    const QString refused = errorPrefix + QStringLiteral("Не удалось прочитать файл «%1»: это не обычный файл, а %2");
    return {
        { "a link to a regular file, picked on purpose", picks.link, QStringLiteral("Добавлено: 1. Дубликатов пропущено: 0.") },
        { "a link to /dev/zero", picks.zero, refused.arg("zero.csv", "устройство") },
        { "a FIFO without a writer", picks.fifo, refused.arg("pipe.csv", "канал (FIFO)") },
        { "a folder", picks.folder, refused.arg("folder.csv", "папка") },
        { "a file that grows past the bound", picks.growing,
          errorPrefix + QStringLiteral("Файл больше 128 МБ: его строки не поместятся в памяти. Разделите файл на части.") },
    };
}

} // namespace zd::test
