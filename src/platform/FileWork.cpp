#include "platform/FileWork.h"
#include "platform/UserFileWork.h"

#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <malloc.h>
#include <coroutine>
#include <thread>
#include <vector>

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

// The handovers of runOnUserFiles: their state, and the threads' ends, under one lock.
QMutex handoverLock;
QWaitCondition handoverEnded;
// Main thread only: the handovers whose tasks await.
std::vector<std::shared_ptr<detail::Handover>>& awaitingHandovers()
{
    static std::vector<std::shared_ptr<detail::Handover>> handovers;
    return handovers;
}
// The threads of startAlone still running (under handoverLock).
int threadsAlone = 0;
// Whether this thread is one of startAlone's.
thread_local bool onThreadAlone = false;
// The parts the threads of startAlone write (under handoverLock).
std::vector<QString>& partsUnderWay()
{
    static std::vector<QString> parts;
    return parts;
}
// The closings of closeAlone still running (under handoverLock).
int closingsAlone = 0;
// The removals of parts left behind still running (under handoverLock).
int removalsUnderWay = 0;

// How long the program's end waits for the parts left behind to be removed: they lie where the
// copies go (the media library), which may be a drive that stopped answering too.
constexpr int partsRemovalMs = 300;

// Removes the parts of the work let go of, on a thread of its own, waited for a while at most.
void removePartsLeftBehind()
{
    std::vector<QString> parts;
    {
        const QMutexLocker lock(&handoverLock);
        parts = partsUnderWay();
    }
    if (parts.empty())
        return;
    auto removed = std::make_shared<QSemaphore>();
    {
        const QMutexLocker lock(&handoverLock);
        ++removalsUnderWay;
    }
    detail::startAlone([parts, removed] {
        for (const QString& part : parts)
            FileSystem::removeItem(part);
        removed->release();
        const QMutexLocker lock(&handoverLock);
        --removalsUnderWay;
    });
    removed->tryAcquire(1, partsRemovalMs);
}

// Waits until `count` (one of the counts under handoverLock, told of by handoverEnded) is none;
// false when some are left after `limitMs`.
bool waitUntilNoneLeft(const int& count, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    const QMutexLocker lock(&handoverLock);
    while (count > 0) {
        if (!handoverEnded.wait(&handoverLock, deadline))
            return count == 0;
    }
    return true;
}

// Waits, until `deadline` at most, for the work of every awaiting handover to come back.
void waitForHandovers(const QDeadlineTimer& deadline)
{
    const auto running = [] {
        const std::vector<std::shared_ptr<detail::Handover>>& all = awaitingHandovers();
        return std::any_of(all.begin(), all.end(), [](const auto& handover) { return handover->running(); });
    };
    while (running() && !deadline.hasExpired()) {
        const QMutexLocker lock(&handoverLock);
        handoverEnded.wait(&handoverLock, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 10)));
    }
}

// Lets go of the tasks whose work has not come back (a copy of `awaitingHandovers`: letting go
// changes nothing of it until the event loop resumes them, but keeps it safe if it did).
void letGoOf(const std::function<bool(const detail::Handover&)>& which)
{
    const std::vector<std::shared_ptr<detail::Handover>> all = awaitingHandovers();
    for (const std::shared_ptr<detail::Handover>& handover : all) {
        if (which(*handover))
            handover->letGo();
    }
}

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
    const QDeadlineTimer grace(endGraceMs);
    // A task may start more work as it resumes (removing a copy no record came to hold), which
    // is short and runs to its end: stopping only cuts copies and unpackings short.
    while (awaitingTasks > 0) {
        waitForHandovers(grace);
        letGoOf([](const detail::Handover&) { return true; });
        pool().waitForDone();
        const quint64 before = resumedTasks;
        deliverOutcomes();
        // A pass that resumed nothing with no work left to run would only repeat itself.
        if (resumedTasks == before && pool().activeThreadCount() == 0)
            break;
    }
    removePartsLeftBehind();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stopping = false;
}

StopRequest::StopRequest()
    : flag_(std::make_shared<std::atomic<bool>>(false))
{
}

void cancel(const StopRequest& stop)
{
    stop.request();
    const std::atomic<bool>* flag = stop.flag();
    letGoOf([flag](const detail::Handover& handover) { return handover.stopFlag() == flag; });
}

bool ending()
{
    return stopping;
}

bool detail::stopHeard()
{
    return stopping || (heardStop && heardStop->load());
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

Handover::Handover(StopRequest stop)
    : stop_(std::move(stop))
{
}

bool Handover::finished()
{
    {
        const QMutexLocker lock(&handoverLock);
        if (state_ == State::leftBehind)
            return false;
        state_ = State::finished;
        // Under the lock: the program's end lets go of what has not finished before the
        // application goes, so one that finished still finds it here.
        resumeLater();
    }
    handoverEnded.wakeAll();
    return true;
}

bool Handover::leftBehind() const
{
    const QMutexLocker lock(&handoverLock);
    return state_ == State::leftBehind;
}

bool Handover::running() const
{
    const QMutexLocker lock(&handoverLock);
    return state_ == State::running;
}

void Handover::suspend(std::coroutine_handle<> task)
{
    task_ = task;
    awaitingHandovers().push_back(shared_from_this());
}

void Handover::letGo()
{
    {
        const QMutexLocker lock(&handoverLock);
        if (state_ != State::running)
            return;
        state_ = State::leftBehind;
        resumeLater();
    }
    // The work goes on alone after the program's end too: it stops at its next chunk, and removes
    // what it wrote, if its read ever comes back.
    stop_.request();
}

void Handover::resumeLater()
{
    // From the event loop, never inside the caller: a stop is requested from a sheet's signal or
    // its destructor, where the task must not run on.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self = shared_from_this()] { self->resume(); }, Qt::QueuedConnection);
}

void Handover::resume()
{
    std::vector<std::shared_ptr<Handover>>& all = awaitingHandovers();
    const auto at = std::find(all.begin(), all.end(), shared_from_this());
    // Both the work and a stop may have asked; the first one resumes it.
    if (at == all.end() || !task_)
        return;
    all.erase(at);
    std::exchange(task_, nullptr).resume();
}

void startAlone(std::function<void()> body)
{
    {
        const QMutexLocker lock(&handoverLock);
        ++threadsAlone;
    }
    std::thread([body = std::move(body)]() mutable {
        onThreadAlone = true;
        body();
        body = nullptr;
        {
            const QMutexLocker lock(&handoverLock);
            --threadsAlone;
        }
        handoverEnded.wakeAll();
    }).detach();
}

} // namespace detail

void closeAlone(std::function<void()> closing)
{
    {
        const QMutexLocker lock(&handoverLock);
        ++closingsAlone;
    }
    detail::startAlone([closing = std::move(closing)] {
        closing();
        {
            const QMutexLocker lock(&handoverLock);
            --closingsAlone;
        }
        handoverEnded.wakeAll();
    });
}

bool closingsEnded(int limitMs)
{
    return waitUntilNoneLeft(closingsAlone, limitMs);
}

PartUnderWay::PartUnderWay(const QString& path)
{
    if (!onThreadAlone)
        return;
    path_ = path;
    const QMutexLocker lock(&handoverLock);
    partsUnderWay().push_back(path_);
}

PartUnderWay::~PartUnderWay()
{
    if (path_.isEmpty())
        return;
    const QMutexLocker lock(&handoverLock);
    std::vector<QString>& parts = partsUnderWay();
    if (const auto at = std::find(parts.begin(), parts.end(), path_); at != parts.end())
        parts.erase(at);
}

Turns::Turns()
    : line_(std::make_shared<Line>())
{
}

Turns::Turn::Turn(std::shared_ptr<Line> line)
    : line_(std::move(line))
{
    const std::lock_guard lock(line_->lock);
    number_ = line_->next++;
    line_->waiting.push_back(number_);
}

Turns::Turn::~Turn()
{
    {
        const std::lock_guard lock(line_->lock);
        std::deque<std::uint64_t>& waiting = line_->waiting;
        waiting.erase(std::find(waiting.begin(), waiting.end(), number_));
    }
    line_->moved.notify_all();
}

void Turns::Turn::wait()
{
    // A stop is a flag, not a call that could wake this thread: it is looked at every so often.
    // Only a piece whose task still awaits it waits here long; one let go of leaves at once, and
    // one let go of before its turn came never runs, whenever it comes.
    constexpr auto look = std::chrono::milliseconds(50);
    std::unique_lock lock(line_->lock);
    for (;;) {
        if (detail::stopHeard())
            throw Stopped();
        if (line_->waiting.front() == number_)
            return;
        line_->moved.wait_for(lock, look);
    }
}

namespace detail {

bool runsAlone()
{
    return onThreadAlone;
}

bool waitForWorkLeftBehind(int limitMs)
{
    return waitUntilNoneLeft(threadsAlone, limitMs);
}

bool waitForPartsRemoved(int limitMs)
{
    return waitUntilNoneLeft(removalsUnderWay, limitMs);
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
