#pragma once

#include "base/Error.h"
#include "platform/WorkOutcome.h"
#include "ui/design/PictureReader.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureInterface>
#include <QImage>
#include <QSize>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

// Where pictures from outside are decoded: a few threads of their own, never the GUI thread, so no
// file or page holds the window while a photo is read, and a slow picture never keeps the next one
// waiting (PictureReader keeps what the pictures read at once hold together within what one may
// hold). Callers await the result on the main thread and drop it when the view or the generation
// that asked has gone meanwhile. The program's end waits for no picture: finish() drops every one
// not handed over yet.
namespace zd::ui::PictureThread {

// Pictures asked for at once. A thread mostly waits for the picture's helper process
// (PictureDecoder), which bounds how many are decoded at once; more threads than that let a small
// picture reach its helper while slow ones hold theirs.
inline constexpr int threads = 16;
// How long finish() lets the pictures it abandoned stop: they are handed no more bytes, so they end
// at their decoder's next read, well within this. One that has not is left to end on its own.
inline constexpr int abandonedStopMs = 500;

// The error of a picture that finish() dropped before it was read; its view is gone by then.
class Dropped : public Error {
public:
    Dropped();
};

// The threads' pool, made on first use and owned by nobody: the application's end never waits
// for it (finish() lets it go).
QThreadPool& pool();

// Drops every picture asked for and not handed over yet: the tasks awaiting them end now with
// Dropped, pictures not started never start, and those being read are abandoned (PictureReader
// hands their decoder no more bytes). Returns at once, having let the abandoned ones stop for at
// most abandonedStopMs. Called at the program's end, once the windows have gone; pictures asked
// for afterwards are read on a new pool.
void finish();

namespace detail {

// A picture asked for, until it is handed over: settled once, by its thread or by finish().
class Job {
public:
    virtual ~Job() = default;

    std::atomic<bool> abandoned { false };

    // Hands Dropped to the task awaiting the picture, unless it has its picture already.
    virtual void drop() = 0;

protected:
    // Runs `report` unless the job is settled already; the report is whole once this returns,
    // whichever thread called first.
    template <typename Report>
    void settle(Report report)
    {
        const std::lock_guard lock(settling_);
        if (settled_)
            return;
        settled_ = true;
        report();
    }

private:
    std::mutex settling_;
    bool settled_ = false;
};

// Keeps a job for finish() to drop, and lets it go once it is handed over.
void enlist(const std::shared_ptr<Job>& job);
void discharge(const Job* job);

template <typename Result>
class Picture final : public Job {
public:
    using Outcome = WorkOutcome::Outcome<Result>;

    Picture() { promise_.reportStarted(); }

    QFuture<Outcome> future() { return promise_.future(); }

    void deliver(Outcome outcome)
    {
        settle([&] {
            promise_.reportAndMoveResult(std::move(outcome));
            promise_.reportFinished();
        });
    }

    void drop() override { deliver(Outcome(std::in_place_index<1>, std::make_exception_ptr(Dropped()))); }

private:
    QFutureInterface<Outcome> promise_;
};

} // namespace detail

// Runs `work` on a picture thread; the task ends on the calling (main) thread with its result,
// or throws what `work` threw, or Dropped. `work` is abandoned (see PictureReader::AbandonWhen)
// when finish() drops it. Callers name the task before they await it (see below).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> run(Work work)
{
    using Result = std::invoke_result_t<Work>;
    using Picture = detail::Picture<Result>;
    auto picture = std::make_shared<Picture>();
    // Named before they are awaited: GCC 12 destroys a temporary in a co_await operand twice.
    QFuture<typename Picture::Outcome> reading = picture->future();
    detail::enlist(picture);
    pool().start([picture, work = std::move(work)]() mutable {
        if (!picture->abandoned) {
            const PictureReader::AbandonWhen abandon(picture->abandoned);
            picture->deliver(WorkOutcome::capture(work));
        }
        detail::discharge(picture.get());
    });
    typename Picture::Outcome outcome = co_await reading;
    co_return WorkOutcome::take<Result>(std::move(outcome));
}

// Starts the picture decoding helper and its first process on a picture thread, without waiting
// for them: at the program's start, so that the first picture finds them ready.
void startDecoder();

// PictureReader's fit of a picture's bytes, read on a picture thread.
QCoro::Task<QImage> fitting(QByteArray bytes, QSize bound);

} // namespace zd::ui::PictureThread
