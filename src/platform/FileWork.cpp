#include "platform/FileWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QPointer>

namespace zd::FileWork {

namespace {

QMutex observerLock;

std::function<void()>& installedObserver()
{
    static std::function<void()> observer;
    return observer;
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
    pool().waitForDone();
    // The awaiting tasks resume from queued signals of their futures' watchers.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void setObserver(std::function<void()> observer)
{
    const QMutexLocker lock(&observerLock);
    installedObserver() = std::move(observer);
}

void notifyObserver()
{
    std::function<void()> observer;
    {
        const QMutexLocker lock(&observerLock);
        observer = installedObserver();
    }
    if (observer)
        observer();
}

} // namespace zd::FileWork
