#include "support/PictureFixtures.h"
#include "support/PictureProcesses.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureDecoderWire.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/ProfilePhoto.h"
#include "ui/features/Music/DrumKitCovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zd;
using namespace zd::ui;

namespace {

// What the taken-over test copy of the helper reads as a picture naming what to try (see
// tests/support/taken_over_decoder).
QByteArray takenOver(const char* action, pid_t target = 0, quintptr address = 0, const QString& path = {})
{
    return QByteArray("\x89PNG\r\n\x1a\nzd-test-taken-over ") + action + ' ' + QByteArray::number(target) + ' '
        + QByteArray::number(qulonglong(address), 16) + ' ' + QFile::encodeName(path);
}

struct Tried {
    PictureDecoder::Outcome outcome = PictureDecoder::Outcome::Failed;
    int error = -1;       // errno of the call; 0: it went through
    pid_t seenAs = 0;     // the process's own number as it sees it
    int picturesRead = 0;  // by the process, this one included
};

const PictureDecoder::Origin outside = PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://pictures.example/")));

Tried tryInDecoder(const QByteArray& picture, const PictureDecoder::Origin& origin = outside)
{
    const PictureDecoder::Decoded decoded = PictureDecoder::read(picture, PictureReader::Shape::Fit, QSize(64, 64), origin);
    Tried tried;
    tried.outcome = decoded.outcome;
    if (decoded.image.width() == 3) {
        tried.error = int(decoded.image.pixel(0, 0) & 0xFFFFFF);
        tried.seenAs = pid_t(decoded.image.pixel(1, 0) & 0xFFFFFF);
        tried.picturesRead = int(decoded.image.pixel(2, 0) & 0xFFFFFF);
    }
    return tried;
}

// The program's test copy of the helper while the test runs, and the helper's own afterwards.
class TakenOverHelper {
public:
    explicit TakenOverHelper(bool namespaces = true)
    {
        PictureDecoder::setNamespaces(namespaces);
        PictureDecoder::setProgram(QStringLiteral(ZD_TAKEN_OVER_DECODER_EXECUTABLE));
    }
    ~TakenOverHelper()
    {
        PictureDecoder::setNamespaces(true);
        PictureDecoder::setProgram(QStringLiteral(ZD_PICTURE_DECODER_EXECUTABLE));
        PictureDecoder::finish();
    }
};

std::atomic<int> signalsToTheProgram = 0;

// Whether this kernel lets a process of this user make user and PID namespaces of its own: the
// helper's processes then get them, else they fall back to their filter and limits alone.
bool kernelGivesNamespaces()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QByteArray fieldOf(const QString& file, const QByteArray& name)
{
    QFile opened(file);
    if (!opened.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : opened.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).simplified();
    }
    return {};
}

// What a target of the taken-over decoder looks like from outside: its state (alive or not), its
// open-file limit, who traces it.
struct Looks {
    char state = '\0';
    QByteArray fileLimit;
    QByteArray tracer;

    static Looks of(pid_t pid)
    {
        const QString folder = QStringLiteral("/proc/%1/").arg(pid);
        return { test::PictureProcesses::state(pid), fieldOf(folder + QStringLiteral("limits"), "Max open files"),
                 fieldOf(folder + QStringLiteral("status"), "TracerPid:") };
    }
};

char programMemory[16] = "untouched";

} // namespace

// A decoder that a picture has taken over runs code of the picture's choosing inside its process.
// Against another process of the same user and against the program itself, it tries to signal
// (every way there is), to read and set limits, to trace, to read and write memory; and for itself
// to open and create files, make sockets, run a program, fork, raise its own limits and make
// memory executable. Every call is refused, and each target is as it was: alive, its limits, no
// tracer, its memory, no signal arrived. So both with the namespaces the kernel gives (where it
// does: the process is then alone in its PID namespace) and without them (the filter alone). The
// filter let tgkill and prlimit64 through with any arguments: a picture's process could end
// another process of the user and set the program's open-file limit to 3.
TEST(PictureSandbox, ATakenOverDecoderReachesNoOtherProcessAndNothingOutside)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString secret = folder.filePath(QStringLiteral("secret.txt"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("secret") == 6);
    }
    const QString created = folder.filePath(QStringLiteral("created.txt"));

    QProcess other;
    other.start(QStringLiteral("sleep"), { QStringLiteral("600") });
    ASSERT_TRUE(other.waitForStarted());
    const auto stopOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished();
    });
    struct sigaction counting {};
    counting.sa_handler = [](int) { ++signalsToTheProgram; };
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &counting, &previous), 0);
    const auto restoreSignal = qScopeGuard([&previous] { ::sigaction(SIGUSR2, &previous, nullptr); });
    rlimit programFiles {};
    ::getrlimit(RLIMIT_NOFILE, &programFiles);

    const struct {
        const char* name;
        pid_t pid;
    } targets[] = {
        { "another process of the user", pid_t(other.processId()) },
        { "the program itself", ::getpid() },
    };
    // Tried against each target.
    const char* againstTarget[] = {
        "kill", "tgkill", "tkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "pidfd_send_signal",
        "prlimit64-read", "prlimit64-set", "ptrace", "process_vm_readv", "process_vm_writev",
    };
    // Tried for itself, with the file it names.
    const struct {
        const char* action;
        QString path;
    } forItself[] = {
        { "open", secret }, { "create", created }, { "socket-unix", {} }, { "socket-network", {} }, { "exec", {} },
        { "fork", {} }, { "prlimit64-raise-own", {} }, { "setrlimit-raise-own", {} }, { "mmap-exec", {} },
        { "mprotect-exec", {} },
    };

    const bool namespacesGiven = kernelGivesNamespaces();
    std::printf("this kernel %s user and PID namespaces\n", namespacesGiven ? "gives" : "refuses");
    for (const bool namespaces : { true, false }) {
        SCOPED_TRACE(namespaces ? "with namespaces where the kernel gives them" : "without namespaces");
        const TakenOverHelper helper(namespaces);
        std::vector<Looks> before;
        for (const auto& target : targets)
            before.push_back(Looks::of(target.pid));

        const Tried count = tryInDecoder(takenOver("count"));
        ASSERT_EQ(count.outcome, PictureDecoder::Outcome::Read);
        // Alone in a PID namespace of its own, where the kernel gives one, and only there.
        EXPECT_EQ(count.seenAs == 1, namespaces && namespacesGiven) << "it sees itself as " << count.seenAs;

        for (const auto& target : targets) {
            SCOPED_TRACE(target.name);
            for (const char* action : againstTarget) {
                SCOPED_TRACE(action);
                const Tried tried = tryInDecoder(takenOver(action, target.pid, quintptr(programMemory)));
                EXPECT_EQ(tried.outcome, PictureDecoder::Outcome::Read);
                EXPECT_NE(tried.error, 0) << "the call went through";
            }
        }
        for (const auto& row : forItself) {
            SCOPED_TRACE(row.action);
            const Tried tried = tryInDecoder(takenOver(row.action, 0, 0, row.path));
            EXPECT_EQ(tried.outcome, PictureDecoder::Outcome::Read);
            EXPECT_NE(tried.error, 0) << "the call went through";
        }

        for (size_t i = 0; i < std::size(targets); ++i) {
            SCOPED_TRACE(targets[i].name);
            const Looks after = Looks::of(targets[i].pid);
            EXPECT_TRUE(after.state != '\0' && after.state != 'Z') << "it ended";
            EXPECT_EQ(after.fileLimit, before[i].fileLimit);
            EXPECT_EQ(after.tracer, QByteArray("0"));
        }
        EXPECT_EQ(other.state(), QProcess::Running);
        EXPECT_EQ(signalsToTheProgram.load(), 0);
        EXPECT_STREQ(programMemory, "untouched");
        rlimit files {};
        ::getrlimit(RLIMIT_NOFILE, &files);
        EXPECT_EQ(files.rlim_cur, programFiles.rlim_cur);
        EXPECT_EQ(files.rlim_max, programFiles.rlim_max);
        EXPECT_FALSE(QFile::exists(created));
    }
}

// A process reads many pictures, but not for ever, and not every picture: it reads at most
// picturesPerProcess, none after one it refused, and a picture read Alone (the profile photo,
// uploaded) has a process that read none before and reads none after. The count is the process's
// own (the test copy of the helper counts the pictures it was handed).
TEST(PictureSandbox, AProcessReadsAFewPicturesAndNoneAfterARefusalOrAPictureReadAlone)
{
    const TakenOverHelper helper;
    EXPECT_EQ(tryInDecoder(takenOver("count")).picturesRead, 1);
    EXPECT_EQ(tryInDecoder(takenOver("count")).picturesRead, 2);
    // Alone: a fresh process, twice, and the shared one goes on where it was.
    EXPECT_EQ(tryInDecoder(takenOver("count"), PictureDecoder::Origin::alone()).picturesRead, 1);
    EXPECT_EQ(tryInDecoder(takenOver("count"), PictureDecoder::Origin::alone()).picturesRead, 1);
    EXPECT_EQ(tryInDecoder(takenOver("count")).picturesRead, 3);
    // A refusal ends the process that refused.
    EXPECT_EQ(tryInDecoder(takenOver("refuse")).outcome, PictureDecoder::Outcome::Refused);
    EXPECT_EQ(tryInDecoder(takenOver("count")).picturesRead, 1);
    // At most picturesPerProcess each.
    int most = 0;
    for (int i = 0; i < 2 * PictureDecoder::picturesPerProcess; ++i) {
        const Tried tried = tryInDecoder(takenOver("count"));
        ASSERT_EQ(tried.outcome, PictureDecoder::Outcome::Read);
        most = std::max(most, tried.picturesRead);
    }
    EXPECT_EQ(most, PictureDecoder::picturesPerProcess);
}

namespace {

// The colour of the pictures a taken-over process must not replace.
const QColor shown(30, 160, 60);
const QString server = QStringLiteral("https://zadudozere.example");

QByteArray shownPicture()
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(shown);
    return test::encodedPicture(image, "PNG");
}

// Whether a picture came back as it was sent, not as the taken-over decoder's own.
bool showsItself(const QImage& image)
{
    if (image.isNull())
        return false;
    const QColor seen = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(seen.red() - shown.red()) < 24 && std::abs(seen.green() - shown.green()) < 24
        && std::abs(seen.blue() - shown.blue()) < 24;
}

// The ways a picture reaches a reading process, each from where it came: an address through the
// image loader, an attachment of the account's server, a kit's cover file of the user's, the
// profile photo. Each reading is awaited to its end.
class Entries {
public:
    using Read = std::function<QImage(const QByteArray&)>;

    Read address(const QString& origin)
    {
        return [this, origin](const QByteArray& bytes) {
            const QUrl url(origin + QStringLiteral("/picture-%1.png").arg(++asked_));
            answers_[url] = bytes;
            std::optional<QImage> image;
            loader_.load(url, &receiver_, [&image](const QImage& loaded) { image = loaded; });
            EXPECT_TRUE(QTest::qWaitFor([&image] { return image.has_value(); }, 60000)) << "the loader answered";
            return image.value_or(QImage());
        };
    }

    static Read attachment()
    {
        return [](const QByteArray& bytes) { return community::previewPicture(bytes, server); };
    }

    Read kitCover()
    {
        return [this](const QByteArray& bytes) {
            QFile file(folder_.filePath(QStringLiteral("kit-%1/cover.png").arg(++asked_)));
            EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            file.close();
            return DrumKitCovers::filled(file.fileName(), QSize(64, 64));
        };
    }

    static Read profilePhoto()
    {
        return [](const QByteArray& bytes) {
            try {
                return QImage::fromData(ProfilePhoto::prepare(bytes), "JPEG");
            } catch (const std::exception&) {
                return QImage();
            }
        };
    }

private:
    ImageLoader::Environment environment()
    {
        ImageLoader::Environment environment;
        environment.fetch = [this](QUrl url) -> QCoro::Task<QByteArray> { co_return QByteArray(answers_.value(url)); };
        return environment;
    }

    QTemporaryDir folder_;
    QHash<QUrl, QByteArray> answers_;
    QObject receiver_;
    ImageLoader loader_ { environment() };
    int asked_ = 0;
};

} // namespace

// A decoder a picture took over answers the later pictures its process is handed with its own
// (the test copy's "keep"): a process reads the pictures of one origin only, so it sees and
// replaces those of its origin, which could have been sent in their place anyway, and no other:
// not another host's, nor its own host's on another port or scheme, nor the user's files (each
// file an origin of its own: a kit came from wherever the kit came from), nor the profile photo
// (read alone). The pool handed the process that answered first the next picture whatever its
// source: the stand-in replaced the user's own kit cover, having read its bytes.
TEST(PictureSandbox, ATakenOverDecoderSeesAndReplacesOnlyThePicturesOfItsOrigin)
{
    const TakenOverHelper helper;
    Entries entries;
    const QString host = QStringLiteral("https://pictures.example");
    const struct {
        const char* name;
        Entries::Read takenOver;
        Entries::Read next;
        bool replaced;
    } rows[] = {
        { "a later picture of its host", entries.address(host), entries.address(host), true },
        { "another host's", entries.address(host), entries.address(QStringLiteral("https://other.example")), false },
        { "its host's on another port", entries.address(host), entries.address(host + QStringLiteral(":8443")), false },
        { "its host's by http", entries.address(host), entries.address(QStringLiteral("http://pictures.example")), false },
        { "the user's kit cover after an outside picture", entries.address(host), entries.kitCover(), false },
        { "a kit cover after another kit's", entries.kitCover(), entries.kitCover(), false },
        { "an outside picture after a kit cover", entries.kitCover(), entries.address(host), false },
        { "the server's attachment after its avatar", entries.address(server), Entries::attachment(), true },
        { "the server's attachment after an outside picture", entries.address(host), Entries::attachment(), false },
        { "the profile photo after an outside picture", entries.address(host), Entries::profilePhoto(), false },
        { "an outside picture after the profile photo", Entries::profilePhoto(), entries.address(host), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PictureDecoder::finish();
        ASSERT_FALSE(row.takenOver(takenOver("keep")).isNull()) << "the stand-in answered";
        for (int picture = 0; picture < 3; ++picture) {
            const QImage next = row.next(shownPicture());
            ASSERT_FALSE(next.isNull()) << "picture " << picture;
            EXPECT_EQ(showsItself(next), !row.replaced) << "picture " << picture;
        }
    }
}

// A grid asked for at once after a picture took a process over: pictures of other hosts and the
// user's files, beside those of the process's own host, are all read as they are. The stand-in
// replaced 43 to 52 of a grid of 60.
TEST(PictureSandbox, AGridAfterATakenOverPictureKeepsEveryPictureOfAnotherOrigin)
{
    const TakenOverHelper helper;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(tryInDecoder(takenOver("keep")).outcome, PictureDecoder::Outcome::Read);
    const QByteArray picture = shownPicture();
    constexpr int grid = 60;
    std::vector<PictureDecoder::Origin> origins;
    for (int i = 0; i < grid; ++i) {
        if (i % 3 == 0) {
            origins.push_back(outside);
        } else if (i % 3 == 1) {
            origins.push_back(PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://host-%1.example/").arg(i % 4))));
        } else {
            const QString cover = folder.filePath(QStringLiteral("cover-%1.png").arg(i));
            origins.push_back(PictureDecoder::Origin::ofFile(cover));
        }
    }
    std::vector<QImage> read(grid);
    std::vector<std::thread> threads;
    for (int i = 0; i < grid; ++i)
        threads.emplace_back([&, i] {
            read[size_t(i)] = PictureDecoder::read(picture, PictureReader::Shape::Fit, QSize(64, 64), origins[size_t(i)]).image;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < grid; ++i) {
        if (origins[size_t(i)].key() == outside.key())
            continue;
        EXPECT_TRUE(showsItself(read[size_t(i)])) << "picture " << i << " of " << origins[size_t(i)].key().toStdString();
    }
    PictureDecoder::finish();
}

// A process that read a picture goes on, continued, to the picture its room is given to only when
// that one is of its origin; else it waits stopped for its next, and the picture is read by
// another process. Three slow pictures hold every room of pictures that are not small, so that
// two more wait in the order they were asked for: one of the process's origin, then one of
// another host's. One slow picture's process is killed: the first takes its room and the process,
// and the second the room the first leaves, with a process of its own.
TEST(PictureSandbox, AProcessGoesOnToTheNextPictureOnlyWhenItIsOfItsOrigin)
{
    const TakenOverHelper helper;
    const test::SlowPictureHooks slowHooks;
    PictureDecoder::finish();
    ASSERT_EQ(tryInDecoder(takenOver("keep")).picturesRead, 1);
    const PictureDecoder::Origin slowHost = PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://slow.example/")));
    std::vector<std::thread> slow;
    for (int i = 0; i < PictureDecoder::largeAtOnce; ++i)
        slow.emplace_back([&slowHost] {
            PictureDecoder::read(QByteArray(PictureDecoderWire::loopMarker), PictureReader::Shape::Fit, QSize(64, 64), slowHost);
        });
    const auto spinning = [] {
        std::vector<test::PictureProcesses::Seen> found = test::PictureProcesses::all();
        std::erase_if(found, [](const test::PictureProcesses::Seen& seen) {
            return seen.helper || !test::PictureProcesses::anyThreadRuns(seen.pid);
        });
        return found;
    };
    QTRY_COMPARE(spinning().size(), size_t(PictureDecoder::largeAtOnce));
    Tried ofItsOrigin;
    Tried ofAnother;
    std::thread first([&ofItsOrigin] { ofItsOrigin = tryInDecoder(takenOver("count")); });
    QTRY_COMPARE(PictureDecoder::waitingForRoom(), 1);
    std::thread second([&ofAnother] {
        ofAnother = tryInDecoder(takenOver("count"), PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://other.example/"))));
    });
    QTRY_COMPARE(PictureDecoder::waitingForRoom(), 2);
    test::PictureProcesses::signal({ spinning().front() }, SIGKILL);
    first.join();
    second.join();
    EXPECT_EQ(ofItsOrigin.picturesRead, 2) << "read by the process of its origin";
    EXPECT_EQ(ofAnother.outcome, PictureDecoder::Outcome::Read);
    EXPECT_EQ(ofAnother.picturesRead, 1) << "read by a process of its own";
    QTRY_VERIFY(!spinning().empty());
    test::PictureProcesses::signal(spinning(), SIGKILL);
    for (std::thread& thread : slow)
        thread.join();
    PictureDecoder::finish();
}

// A decoder a picture took over leaves a thread spinning once it has answered (the test copy's
// "spin"): while its process waits for its next picture it spends no CPU, since a process is
// stopped between pictures; and the pictures after it are read. The stand-in spent 29.8 s of CPU
// in 30 s between pictures: each picture's CPU timer runs only while it is read, and only the
// process's limit for its whole life bounded it.
TEST(PictureSandbox, ATakenOverDecoderSpendsNoCpuBetweenPictures)
{
    const TakenOverHelper helper;
    PictureDecoder::finish();
    ASSERT_EQ(tryInDecoder(takenOver("spin")).outcome, PictureDecoder::Outcome::Read);
    std::vector<pid_t> readers;
    for (const test::PictureProcesses::Seen& seen : test::PictureProcesses::all()) {
        if (!seen.helper)
            readers.push_back(seen.pid);
    }
    ASSERT_FALSE(readers.empty());
    const auto noneRuns = [&readers] {
        return std::none_of(readers.begin(), readers.end(), [](pid_t pid) { return test::PictureProcesses::anyThreadRuns(pid); });
    };
    const auto spent = [&readers] {
        long long ticks = 0;
        for (const pid_t pid : readers)
            ticks += test::PictureProcesses::cpuTicks(pid);
        return ticks;
    };
    QTRY_VERIFY(noneRuns());
    const long long before = spent();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(noneRuns());
    EXPECT_EQ(spent(), before) << "CPU time spent between pictures, in ticks";
    EXPECT_EQ(tryInDecoder(takenOver("count"), PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://other.example/"))))
                  .outcome,
              PictureDecoder::Outcome::Read);
    PictureDecoder::finish();
}
