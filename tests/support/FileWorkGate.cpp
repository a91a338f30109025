/*
 * Parks file work at a chosen moment so that a test can act while it is under way. The observer
 * installed by the constructor sends each reported moment through arrive(), which keeps the counts
 * and may block the worker in hold(); the test learns of that through semaphores while it keeps
 * the event loop running. Opening is permanent: later work passes without stopping.
 */
#include "support/FileWorkGate.h"

#include "platform/UserFileWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

namespace zd::test {

FileWorkGate::FileWorkGate(FileWork::Moment holdAt)
    : holdAt_(holdAt)
{
    FileWork::setObserver([this](FileWork::Moment moment) { arrive(moment); });
}

FileWorkGate::~FileWorkGate()
{
    // Opened first, or the waits below would sit behind a worker parked in hold(). They come
    // before the mutexes and semaphores a worker may still be using are destroyed.
    open();
    FileWork::setObserver({});
    FileWork::pool().waitForDone();
    FileWork::detail::waitForWorkLeftBehind(120000);
}

void FileWorkGate::arrive(FileWork::Moment moment)
{
    if (moment == FileWork::Moment::stopping) {
        open();
        return;
    }
    if (moment == FileWork::Moment::starting) {
        const QMutexLocker locked(&lock_);
        threads_.push_back(QThread::currentThread());
    }
    if (moment == FileWork::Moment::betweenChunks) {
        const QMutexLocker locked(&lock_);
        ++asked_;
    }
    if (moment == holdAt_ && QThread::currentThread() != QCoreApplication::instance()->thread())
        hold();
}

void FileWorkGate::hold()
{
    const QMutexLocker locked(&gateLock_);
    if (open_)
        return;
    held_.release();
    if (FileWork::detail::runsAlone())
        heldAlone_.release();
    // A test that forgets to open the gate fails on its own; the worker never waits for ever.
    const QDeadlineTimer deadline(120000);
    // wait() gives up gateLock_ while it sleeps, which lets open() in; the loop covers wake-ups
    // without an opening.
    while (!open_ && !deadline.hasExpired())
        opened_.wait(&gateLock_, deadline);
}

bool FileWorkGate::waitForHeldWork(int limitMs)
{
    return waitForHeld(held_, limitMs);
}

bool FileWorkGate::waitForHeldWorkOnItsOwnThread(int limitMs)
{
    return waitForHeld(heldAlone_, limitMs);
}

bool FileWorkGate::waitForHeld(QSemaphore& held, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    // A success uses up one arrival, so two calls need two held pieces.
    while (!held.tryAcquire(1, 10)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (deadline.hasExpired())
            return false;
    }
    return true;
}

void FileWorkGate::open()
{
    const QMutexLocker locked(&gateLock_);
    open_ = true;
    opened_.wakeAll();
}

bool FileWorkGate::ranOnTheGuiThread() const
{
    const QMutexLocker locked(&lock_);
    QThread* gui = QCoreApplication::instance()->thread();
    return std::any_of(threads_.begin(), threads_.end(), [gui](QThread* thread) { return thread == gui; });
}

int FileWorkGate::pieces() const
{
    const QMutexLocker locked(&lock_);
    return static_cast<int>(threads_.size());
}

int FileWorkGate::asked() const
{
    const QMutexLocker locked(&lock_);
    return asked_;
}

} // namespace zd::test
