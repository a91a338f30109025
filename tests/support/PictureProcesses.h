#pragma once

#include <sys/types.h>

#include <vector>

// The picture decoding helper and the processes it forked, as /proc shows them below this test
// program: what the tests of the helper's failures freeze and kill, and look at afterwards.
namespace zd::test::PictureProcesses {

struct Seen {
    pid_t pid = 0;
    char state = '?';  // as /proc/<pid>/stat tells it: 'R' running, 'S' asleep, 'T' stopped, 'Z' gone
    bool helper = false;  // the helper itself (this program's child); else a process it forked
};

// The helper (the program's or the test copy's) and every process below it.
std::vector<Seen> all();

// A process's state ('\0' once it is no more).
char state(pid_t pid);

// The CPU time a process's threads have spent, in clock ticks.
long long cpuTicks(pid_t pid);

// Whether any thread of a process runs or waits for a core (a process that answered its picture
// and spins in a thread of its own is one).
bool anyThreadRuns(pid_t pid);

// Whether every one of `pids` has ended (gone, or a zombie its parent has not reaped yet).
bool ended(const std::vector<pid_t>& pids);

// Signals each of them.
void signal(const std::vector<Seen>& processes, int number);

} // namespace zd::test::PictureProcesses
