/*
 * Carries a signal from the handler to the main loop as one byte through a socket pair shared by
 * the whole file. The constructor makes the pair, then the notifier, and sets the handlers last;
 * drain() turns the waiting bytes into one request.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::app {

namespace {

constexpr std::array<int, 3> quitSignals { SIGTERM, SIGINT, SIGHUP };

// [0]: written by the handler; [1]: read by the main loop.
int pair[2] = { -1, -1 };

void onSignal(int number)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // Full (a flood of signals): one request already waits, which is enough.
    [[maybe_unused]] const ssize_t written = ::write(pair[0], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : quitSignals)
        ::sigaction(number, &action, nullptr);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        qWarning("Signals to end the program cannot be caught: no socket pair");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pair[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
    setHandler(&onSignal);
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    // The handlers go before the sockets, so that no later signal writes to a closed descriptor.
    setHandler(SIG_DFL);
    notifier_.reset();
    ::close(pair[0]);
    ::close(pair[1]);
    pair[0] = pair[1] = -1;
}

void QuitSignals::drain()
{
    char bytes[64];
    ssize_t read = 0;
    int last = 0;
    // Reading does not block, so the loop ends once the socket is empty. SIGINT then SIGTERM leave
    // bytes 2 and 15, reported as one quitRequested(15).
    while ((read = ::read(pair[1], bytes, sizeof bytes)) > 0)
        last = bytes[read - 1];
    if (last != 0)
        Q_EMIT quitRequested(last);
}

} // namespace zd::app
