#include "support/PictureFixtures.h"
#include "support/PictureProcesses.h"
#include "ui/design/PictureDecoder.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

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

Tried tryInDecoder(const QByteArray& picture, PictureDecoder::Sharing sharing = PictureDecoder::Sharing::Shared)
{
    const PictureDecoder::Decoded decoded
        = PictureDecoder::read(picture, PictureReader::Shape::Fit, QSize(64, 64), sharing);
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
    using Sharing = PictureDecoder::Sharing;
    EXPECT_EQ(tryInDecoder(takenOver("count")).picturesRead, 1);
    EXPECT_EQ(tryInDecoder(takenOver("count")).picturesRead, 2);
    // Alone: a fresh process, twice, and the shared one goes on where it was.
    EXPECT_EQ(tryInDecoder(takenOver("count"), Sharing::Alone).picturesRead, 1);
    EXPECT_EQ(tryInDecoder(takenOver("count"), Sharing::Alone).picturesRead, 1);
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
