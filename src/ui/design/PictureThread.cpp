#include "ui/design/PictureThread.h"

#include "ui/design/PictureDecoder.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <vector>

namespace zd::ui::PictureThread {

namespace {

QThreadPool* current = nullptr;

// Pools let go with a picture still being read: kept, never destroyed, so that nothing waits for
// that thread and nothing it still uses goes away under it.
std::vector<QThreadPool*>& letGo()
{
    static auto* pools = new std::vector<QThreadPool*>;
    return *pools;
}

// The pictures not handed over yet; the threads reach it too, so it is never destroyed.
struct Jobs {
    std::mutex mutex;
    std::vector<std::shared_ptr<detail::Job>> waiting;
};

Jobs& jobs()
{
    static auto* all = new Jobs;
    return *all;
}

std::vector<std::shared_ptr<detail::Job>> takeJobs()
{
    Jobs& all = jobs();
    const std::lock_guard lock(all.mutex);
    return std::exchange(all.waiting, {});
}

// Lets the pool go: destroyed when its threads have stopped, else kept and forgotten.
void letGoOf(QThreadPool* pool)
{
    pool->clear();
    if (pool->waitForDone(abandonedStopMs))
        delete pool;
    else
        letGo().push_back(pool);
}

} // namespace

Dropped::Dropped()
    : Error(QStringLiteral("Чтение изображения прервано"))
{
}

QThreadPool& pool()
{
    if (!current) {
        current = new QThreadPool;
        current->setMaxThreadCount(threads);
        current->setObjectName(QStringLiteral("pictures"));
    }
    return *current;
}

void finish()
{
    for (const std::shared_ptr<detail::Job>& job : takeJobs()) {
        job->abandoned = true;
        job->drop();
    }
    if (current)
        letGoOf(std::exchange(current, nullptr));
    PictureDecoder::finish();
    // The awaiting tasks resume from queued signals of their futures' watchers.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace detail {

void enlist(const std::shared_ptr<Job>& job)
{
    Jobs& all = jobs();
    const std::lock_guard lock(all.mutex);
    all.waiting.push_back(job);
}

void discharge(const Job* job)
{
    Jobs& all = jobs();
    const std::lock_guard lock(all.mutex);
    std::erase_if(all.waiting, [job](const std::shared_ptr<Job>& waiting) { return waiting.get() == job; });
}

} // namespace detail

void startDecoder()
{
    pool().start([] { PictureDecoder::prepare(); });
}

QCoro::Task<QImage> fitting(QByteArray bytes, QSize bound)
{
    QCoro::Task<QImage> reading = run([bytes = std::move(bytes), bound] { return PictureReader::fitting(bytes, bound); });
    co_return co_await reading;
}

} // namespace zd::ui::PictureThread
