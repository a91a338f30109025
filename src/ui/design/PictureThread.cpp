#include "ui/design/PictureThread.h"

#include "ui/design/PictureReader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace zd::ui::PictureThread {

QThreadPool& pool()
{
    // A child of the application object, whose end waits for the picture being read.
    static QPointer<QThreadPool> pictures;
    if (!pictures) {
        pictures = new QThreadPool(QCoreApplication::instance());
        pictures->setMaxThreadCount(1);
        pictures->setObjectName(QStringLiteral("pictures"));
    }
    return *pictures;
}

void finish()
{
    pool().waitForDone();
    // The awaiting tasks resume from queued signals of their futures' watchers.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<QImage> fitting(QByteArray bytes, QSize bound)
{
    QCoro::Task<QImage> reading = run([bytes = std::move(bytes), bound] { return PictureReader::fitting(bytes, bound); });
    co_return co_await reading;
}

} // namespace zd::ui::PictureThread
