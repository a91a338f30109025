#include "Crypto.h"
#include "Server.h"
#include "ServerOptions.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

// SIGINT and SIGTERM are taken by one thread with sigwait, which stops the server cleanly; every
// other thread inherits the blocked mask, so no handler runs at an unsafe moment.
sigset_t blockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Every connection, idle ones included, holds a descriptor; the usual soft limit of 1024 would
// cap the clients long before memory does. The hard limit is ours to take.
void raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Large buffers (a request's body, a workspace being sent) are mapped for themselves and go back to
// the system the moment they are freed. By default glibc raises that threshold after the first such
// buffer is freed and keeps later ones in its heaps, where a burst of large replies left gigabytes
// held after the clients had gone.
void returnLargeBuffersWhenFreed()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

// glibc gives threads that allocate at once arenas of their own, up to eight per core, and an
// arena keeps what its threads freed for their next requests: with 512 workers every arena held
// what strangers' heads had used once (500 of them left 35-68 MB where four arenas leave 27).
// Four serve the workers, whose allocations are short, as fast.
void shareFewArenas()
{
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 4);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zd::server;
    ServerOptions options;
    try {
        options = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "zadudozere-server: " << error.what() << "\n" << serverUsage();
        return 2;
    }

    // The data folder holds password hashes, mailed codes and users' files: owner only.
    umask(077);
    raiseDescriptorLimit();
    returnLargeBuffersWhenFreed();
    shareFewArenas();
    const sigset_t stopSignals = blockStopSignals();
    try {
        crypto::initialize();
        Server server(options);
        const int port = server.bind();
        std::thread stopper([&server, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            server.stop();
        });
        std::cout << "zadudozere-server listening on http://127.0.0.1:" << port << std::endl;
        server.run();
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    } catch (const std::exception& error) {
        std::cerr << "zadudozere-server: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
