#include "platform/FileWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <malloc.h>
#include <coroutine>

namespace zd::FileWork {

namespace {

QMutex observerLock;

std::function<void(Moment)>& installedObserver()
{
    static std::function<void(Moment)> observer;
    return observer;
}

std::atomic<bool> stopping { false };
// The StopRequest of the work running on this thread, if any.
thread_local const std::atomic<bool>* heardStop = nullptr;
// Main thread only: the tasks awaiting work now, and how many have resumed so far.
int awaitingTasks = 0;
quint64 resumedTasks = 0;

// Hands the outcomes that have come in to their tasks, and what those tasks started in turn.
void deliverOutcomes()
{
    // The awaiting tasks resume from queued signals of their futures' watchers.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

QThreadPool& pool()
{
    // A child of the application object, whose end waits for the work under way.
    static QPointer<QThreadPool> files;
    if (!files) {
        files = new QThreadPool(QCoreApplication::instance());
        // Two: an import on one screen never waits for a long one on another, and the disk is
        // not shared out among more copies than it can serve.
        files->setMaxThreadCount(2);
        files->setObjectName(QStringLiteral("files"));
    }
    return *files;
}

void finish()
{
    stopping = true;
    notifyObserver(Moment::stopping);
    // A task may start more work as it resumes (removing a copy no record came to hold), which
    // is short and runs to its end: stopping only cuts copies and unpackings short.
    while (awaitingTasks > 0) {
        pool().waitForDone();
        const quint64 before = resumedTasks;
        deliverOutcomes();
        // A pass that resumed nothing with no work left to run would only repeat itself.
        if (resumedTasks == before && pool().activeThreadCount() == 0)
            break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stopping = false;
}

StopRequest::StopRequest()
    : flag_(std::make_shared<std::atomic<bool>>(false))
{
}

bool shouldStop()
{
    notifyObserver(Moment::betweenChunks);
    return stopping || (heardStop && heardStop->load());
}

void setObserver(std::function<void(Moment)> observer)
{
    const QMutexLocker lock(&observerLock);
    installedObserver() = std::move(observer);
}

void notifyObserver(Moment moment)
{
    std::function<void(Moment)> observer;
    {
        const QMutexLocker lock(&observerLock);
        observer = installedObserver();
    }
    if (observer)
        observer(moment);
}

QCoro::Task<bool> yieldTurn()
{
    struct NextTurn {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            // Posted calls, not a timer: finish() hands them over with the posted events. Two of
            // them, one posting the other: the event loop picks the timers that are due before it
            // runs the posted calls of a pass, so a slice resumed by one posted call runs before
            // the timers that fell due during the last slice, and they fired only after every
            // second slice (a 10 ms timer waited 50 ms between slices of 25 ms). The first call
            // ends the pass at once and the timers run in the next, before the slice.
            QObject* application = QCoreApplication::instance();
            QTimer::singleShot(0, application, [handle, application] {
                QTimer::singleShot(0, application, [handle] { handle.resume(); });
            });
        }
        void await_resume() const noexcept { }
    };
    {
        const detail::Awaiting awaiting;
        co_await NextTurn {};
    }
    co_return !stopping;
}

namespace detail {

HeardStop::HeardStop(const std::atomic<bool>* flag)
    : previous_(heardStop)
{
    heardStop = flag;
}

HeardStop::~HeardStop()
{
    heardStop = previous_;
}

Awaiting::Awaiting()
{
    ++awaitingTasks;
}

Awaiting::~Awaiting()
{
    --awaitingTasks;
    ++resumedTasks;
}

void giveBackFreedMemory()
{
    static std::atomic<bool> givingBack = false;
    if (givingBack.exchange(true))
        return;
    ::malloc_trim(0);
    givingBack = false;
}

} // namespace detail

} // namespace zd::FileWork
