/*
 * Finds the picture helpers among this process's children by reading /proc, then the processes
 * below them, and lets a test watch or signal them by pid. all() reads the process table once and
 * walks it downwards, so the states it returns are as old as that reading. The queries by pid read
 * /proc afresh at each call, and nothing is kept between calls.
 */
#include "support/PictureProcesses.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <map>

#include <unistd.h>

namespace zd::test::PictureProcesses {

namespace {

struct Stat {
    pid_t parent = 0;
    char state = '\0';
    QByteArray name;
    long long cpuTicks = 0;  // user and system time
};

// The state, parent and CPU time of a process (or of a thread, by its stat file): after its name,
// which is in parentheses and may hold anything.
Stat statOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    // The last parenthesis ends the name, since a name may hold some itself: in "7 (a) b) S 1" the
    // name is "a) b" and the state is S.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    const qsizetype nameStart = line.indexOf('(');
    // Counted from the state as field 0, the parent is field 1, and user and system time are 11
    // and 12. A field missing from a short line reads as zero.
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    return { pid_t(fields.value(1).toInt()), fields.value(0).isEmpty() ? '\0' : fields.value(0).at(0),
             line.mid(nameStart + 1, nameEnd - nameStart - 1), fields.value(11).toLongLong() + fields.value(12).toLongLong() };
}

Stat stat(pid_t pid)
{
    return statOf(QStringLiteral("/proc/%1/stat").arg(pid));
}

} // namespace

std::vector<Seen> all()
{
    std::map<pid_t, Stat> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        // A process that ended since the folder was listed gets an empty Stat, whose parent 0
        // matches neither this program nor a helper.
        if (number)
            processes[pid] = stat(pid);
    }
    const pid_t self = ::getpid();
    std::vector<Seen> below;
    // The helpers among this program's children (by their programs' names, the test copy's
    // too), then the processes below them, until none is added.
    std::vector<pid_t> parents;
    for (const auto& [pid, seen] : processes) {
        if (seen.parent == self && (seen.name.startsWith("zadudozere-pic") || seen.name.startsWith("zd-taken-over"))) {
            below.push_back({ pid, seen.state, true });
            parents.push_back(pid);
        }
    }
    while (!parents.empty()) {
        std::vector<pid_t> next;
        for (const auto& [pid, seen] : processes) {
            // Each round adds one generation: with helper 50, its child 60 and grandchild 70, the
            // rounds add 60, then 70, then nothing, which ends the loop.
            if (std::find(parents.begin(), parents.end(), seen.parent) != parents.end()) {
                below.push_back({ pid, seen.state, false });
                next.push_back(pid);
            }
        }
        parents = next;
    }
    return below;
}

char state(pid_t pid)
{
    return stat(pid).state;
}

long long cpuTicks(pid_t pid)
{
    return stat(pid).cpuTicks;
}

bool anyThreadRuns(pid_t pid)
{
    const QDir threads(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList entries = threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(), [&threads](const QString& thread) {
        return statOf(threads.filePath(thread + QStringLiteral("/stat"))).state == 'R';
    });
}

bool ended(const std::vector<pid_t>& pids)
{
    return std::all_of(pids.begin(), pids.end(), [](pid_t pid) {
        const char now = state(pid);
        return now == '\0' || now == 'Z' || now == 'X';
    });
}

void signal(const std::vector<Seen>& processes, int number)
{
    for (const Seen& process : processes)
        ::kill(process.pid, number);
}

} // namespace zd::test::PictureProcesses
