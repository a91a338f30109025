/*
 * Holds a file-work thread inside the observer that FileWork calls, until the test lets it go or
 * the limit expires. The test's thread and the held one share the counters and flags under one
 * mutex, and a condition variable wakes either side. Once letGo_ is set it stays set, so one
 * object stalls reads only once.
 */
#include "support/StalledRead.h"

#include "platform/UserFileWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace zd::test {

StalledRead::StalledRead(int servedChunks, int limitMs, FileWork::Moment at)
    : servedChunks_(servedChunks)
    , limitMs_(limitMs)
    , at_(at)
{
    FileWork::setObserver([this](FileWork::Moment moment) { arrive(moment); });
}

StalledRead::~StalledRead()
{
    // The held thread is still inside arrive() and uses this object's members, so it must be let
    // out before they are destroyed.
    letGo();
    FileWork::setObserver({});
}

void StalledRead::arrive(FileWork::Moment moment)
{
    // The main thread is never held, as it has to go on running the test and its event loop.
    if (moment != at_ || QThread::currentThread() == QCoreApplication::instance()->thread())
        return;
    // A start held is one of work on the user's files; the pool's (encoding, sorting) goes on.
    if (at_ == FileWork::Moment::starting && !FileWork::detail::runsAlone())
        return;
    QMutexLocker locked(&lock_);
    // With servedChunks 1, the first arrival makes the count 1 and passes; the second makes it 2
    // and is held.
    if (letGo_ || ++chunks_ <= servedChunks_)
        return;
    holding_ = true;
    changed_.wakeAll();
    const QDeadlineTimer deadline(limitMs_);
    while (!letGo_ && !deadline.hasExpired())
        changed_.wait(&lock_, deadline);
    // Expired: the drive answers after all, and every later read goes through.
    letGo_ = true;
    holding_ = false;
    changed_.wakeAll();
}

bool StalledRead::waitForStall(int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!holding()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (deadline.hasExpired())
            return false;
        QMutexLocker locked(&lock_);
        if (!holding_)
            changed_.wait(&lock_, QDeadlineTimer(10));
    }
    return true;
}

bool StalledRead::holding() const
{
    const QMutexLocker locked(&lock_);
    return holding_;
}

bool StalledRead::letGo()
{
    {
        // The lock is given up before the waits below, because the held thread needs it to wake
        // and return.
        const QMutexLocker locked(&lock_);
        letGo_ = true;
        changed_.wakeAll();
    }
    FileWork::pool().waitForDone();
    return FileWork::detail::waitForWorkLeftBehind(limitMs_ + 30000);
}

void endFileWork()
{
    FileWork::finish();
    EXPECT_TRUE(FileWork::detail::waitForPartsRemoved(30000)) << "the parts left behind were never removed";
}

} // namespace zd::test
