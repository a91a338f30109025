#include "picture-decoder/Sandbox.h"

#include "ui/design/PictureDecoderWire.h"

#include <cstdlib>
#include <vector>

#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace zd::pictures::Sandbox {

namespace {

namespace Wire = ui::PictureDecoderWire;

// One system call the filter lets through: with any arguments, or only where each comparison
// holds. A call listed twice passes when either holds.
struct Allowed {
    int call;
    std::vector<scmp_arg_cmp> where {};
};

scmp_arg_cmp argumentIs(unsigned index, scmp_datum_t value)
{
    return { index, SCMP_CMP_EQ, value, 0 };
}

// The bits of `mask` in the argument are those of `value`.
scmp_arg_cmp argumentBits(unsigned index, scmp_datum_t mask, scmp_datum_t value)
{
    return { index, SCMP_CMP_MASKED_EQ, mask, value };
}

constexpr scmp_datum_t namespaceFlags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER
    | CLONE_NEWPID | CLONE_NEWNET;

// Every call a decoder makes once its pictures arrive, and nothing more. `self` is the process's own
// number as it sees it (1 in a PID namespace of its own).
std::vector<Allowed> allowedCalls(pid_t self)
{
    return {
        // Its socket's bytes, the wake-ups of its threads' event dispatchers (an eventfd each, which
        // GLib ends the process without; no file), and their closing when a thread ends.
        { SCMP_SYS(read) },
        { SCMP_SYS(write) },
        { SCMP_SYS(eventfd2) },
        { SCMP_SYS(close) },
        // Memory, never executable: no decoder makes code.
        { SCMP_SYS(mmap), { argumentBits(2, PROT_EXEC, 0) } },
        { SCMP_SYS(mprotect), { argumentBits(2, PROT_EXEC, 0) } },
        { SCMP_SYS(munmap) },
        { SCMP_SYS(mremap) },
        { SCMP_SYS(madvise) },
        { SCMP_SYS(brk) },
        // Threads, since the scaling runs on a pool: a thread (CLONE_THREAD), never a process nor a
        // namespace. clone3 hides its flags from the filter: the C library is told it is missing
        // and falls back to clone.
        { SCMP_SYS(clone), { argumentBits(0, CLONE_THREAD | namespaceFlags, CLONE_THREAD) } },
        { SCMP_SYS(set_robust_list) },
        { SCMP_SYS(rseq) },
        { SCMP_SYS(futex) },
        { SCMP_SYS(sched_yield) },
        // Which cores a thread may run on, read and never set: the C library's
        // pthread_getattr_np asks it of a thread by its id (a sanitizer, as each thread starts).
        { SCMP_SYS(sched_getaffinity) },
        { SCMP_SYS(exit) },
        { SCMP_SYS(exit_group) },
        // Signal handlers and masks (the picture's timers, a thread's start, a sanitizer's stack
        // for its reports), and signals to its own threads only, as the C library's abort sends
        // them: a thread group of its own number.
        { SCMP_SYS(rt_sigaction) },
        { SCMP_SYS(rt_sigprocmask) },
        { SCMP_SYS(rt_sigreturn) },
        { SCMP_SYS(sigaltstack) },
        { SCMP_SYS(restart_syscall) },
        { SCMP_SYS(getpid) },
        { SCMP_SYS(gettid) },
        { SCMP_SYS(tgkill), { argumentIs(0, scmp_datum_t(self)) } },
        // Each picture's timers, its CPU deadline and the program's wait; the clocks, where the
        // kernel answers them rather than the vDSO.
        { SCMP_SYS(setitimer), { argumentIs(0, ITIMER_PROF) } },
        { SCMP_SYS(setitimer), { argumentIs(0, ITIMER_REAL) } },
        { SCMP_SYS(clock_gettime) },
        { SCMP_SYS(gettimeofday) },
    };
}

} // namespace

quint32 isolateHelper()
{
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0)
        return Wire::ownUsers | Wire::ownNetwork;
    if (::unshare(CLONE_NEWUSER) == 0)
        return Wire::ownUsers;
    return 0;
}

pid_t forkApart(quint32 helperApart, quint32& apart)
{
    apart = helperApart;
    if (!(helperApart & Wire::ownUsers))
        return ::fork();
    // A PID namespace is made for the children of whoever asks, once: a middle process asks and
    // forks the picture's process into it, then goes, leaving it to the helper (a subreaper).
    const pid_t middle = ::fork();
    if (middle != 0)
        return middle;
    if (::unshare(CLONE_NEWPID) != 0)
        return 0;  // refused: the middle process reads the pictures itself
    const pid_t process = ::fork();
    if (process == 0) {
        apart |= Wire::ownProcesses;
        return 0;
    }
    ::_exit(process > 0 ? 0 : 1);
}

pid_t pidSeenByProgram()
{
    // /proc is the program's: its "self" is the process's number there.
    char link[32] = {};
    const ssize_t length = ::readlink("/proc/self", link, sizeof link - 1);
    return length > 0 ? pid_t(std::atoi(link)) : 0;
}

void dropCapabilities()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    ::syscall(SYS_capset, &header, none);
}

bool enterFilter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    bool made = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0
        && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    for (const Allowed& allowed : allowedCalls(::getpid()))
        made = made
            && seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, allowed.call, unsigned(allowed.where.size()),
                                      allowed.where.data())
                == 0;
    const bool loaded = made && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

} // namespace zd::pictures::Sandbox
