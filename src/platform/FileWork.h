#pragma once

#include "platform/FileWorkStop.h"
#include "platform/WorkOutcome.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Where the files the user picks are copied, unpacked and read: threads of their own, never the
// GUI thread, so a gigabyte copied or a long lead file read never holds the window. The screens
// await the outcome on the main thread and apply it there, to the records they find again.
namespace zd::FileWork {

// The pool the work runs on (two threads), owned by the application object.
QThreadPool& pool();

// The program's end: asks the work under way to stop (a copy or an unpacking stops at its next
// chunk and removes what it wrote: FileWorkStop.h), waits for it, and hands every outcome to the
// task awaiting it until no task awaits, so none is left suspended. Work that reads the user's own
// files (UserFileWork.h) is waited for endGraceMs at most, then let go: a stalled drive's read may
// never return. What was whole before lands as
// it would have; what was stopped lands nothing. Called once the windows have gone, before the
// stores close. Work asked for afterwards runs as usual.
void finish();

namespace detail {
// A task awaiting work of the pool, counted on the main thread for finish() while it lives.
class Awaiting {
public:
    Awaiting();
    ~Awaiting();
    Awaiting(const Awaiting&) = delete;
    Awaiting& operator=(const Awaiting&) = delete;
};

// Gives what the process freed back to the system: malloc keeps freed memory for the process's
// next allocations, and records freed by the million (an import taken back) are spread through
// the heap, so a gigabyte stayed the program's. On a pool thread (a gigabyte takes a quarter of a
// second); one under way stands for those asked for meanwhile.
void giveBackFreedMemory();
} // namespace detail

// Runs `work` on the pool; the task ends on the calling (main) thread with its result, or throws
// what `work` threw. The result is moved to the task, never copied on the main thread (a lead
// file's million rows). Callers name the task before they await it (GCC 12 destroys a temporary in
// a co_await operand twice). The work's shouldStop() says yes once `stop` is requested, as it
// does at the program's end.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> run(Work work, StopRequest stop = {})
{
    using Result = std::invoke_result_t<Work&>;
    auto kept = std::make_shared<std::optional<WorkOutcome::Outcome<Result>>>();
    QFuture<void> running = QtConcurrent::run(&pool(), [work = std::move(work), kept, stop]() mutable {
        const detail::HeardStop heard(stop.flag());
        notifyObserver(Moment::starting);
        kept->emplace(WorkOutcome::capture(work));
    });
    {
        const detail::Awaiting awaiting;
        co_await running;
    }
    co_return WorkOutcome::take<Result>(std::move(**kept));
}

// Lets go of `value` on the pool: freeing a million records, or their wire forms, holds the
// caller for tens of milliseconds and more. What it held goes back to the system. Nothing waits
// for it; the pool's end waits for the work. Without an application object (no pool) it is let go
// of here.
template <typename Value>
void release(Value value)
{
    if (!QCoreApplication::instance())
        return;
    (void)QtConcurrent::run(&pool(), [gone = std::move(value)]() mutable {
        {
            const Value dropped = std::move(gone);
        }
        detail::giveBackFreedMemory();
    });
}

// Lets the event loop have a turn (the window paints, input is read, the timers that fell due
// meanwhile fire) before the caller goes on, for work on the main thread done in slices; finish()
// waits for a task that yields here. False when the program is ending and the caller should stop.
QCoro::Task<bool> yieldTurn();

} // namespace zd::FileWork
