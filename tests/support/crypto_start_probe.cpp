// Preloaded into the program by a test: reports which thread starts libgcrypt, and holds that
// start for a moment, so that another thread using the library meanwhile is caught as it would be
// by an unlucky start. libgcrypt's start asks whether the machine forces FIPS mode, by this file,
// before it is ready for use. Only the program that ZD_CRYPTO_START_PROBE_FOR names reports: the
// keyring daemon and the bus beside it use libgcrypt too.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool isTheProgram()
{
    const char* wanted = std::getenv("ZD_CRYPTO_START_PROBE_FOR");
    char self[PATH_MAX];
    char target[PATH_MAX];
    return wanted && realpath("/proc/self/exe", self) && realpath(wanted, target) && std::strcmp(self, target) == 0;
}

} // namespace

extern "C" int access(const char* path, int mode)
{
    using Access = int (*)(const char*, int);
    static const auto real = reinterpret_cast<Access>(dlsym(RTLD_NEXT, "access"));
    if (path && std::strcmp(path, "/etc/gcrypt/fips_enabled") == 0 && isTheProgram()) {
        const bool mainThread = syscall(SYS_gettid) == getpid();
        std::fprintf(stderr, "zd-test-hook crypto start: %s\n", mainThread ? "main thread" : "another thread");
        std::fflush(stderr);
        const timespec hold { 0, 300 * 1000 * 1000 };
        nanosleep(&hold, nullptr);
    }
    return real(path, mode);
}
