#pragma once

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

// Where pictures from outside are decoded: a thread of their own, never the GUI thread, so no file
// or page holds the window while a large photo is read. One picture at a time, so two large ones
// never hold twice what PictureReader allows one. Callers await the result on the main thread and
// drop it when the view or the generation that asked has gone meanwhile.
namespace zd::ui::PictureThread {

// The thread's pool (one thread), owned by the application object.
QThreadPool& pool();

// Waits for the picture being read and hands every finished one to the task awaiting it, so no
// task is left suspended when the application ends. Called once the windows have gone; their tasks
// see that their view has gone and drop the picture.
void finish();

// Runs `work` on the picture thread; the task ends on the calling (main) thread with its result,
// or throws what `work` threw. Callers name the task before they await it (see below).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> run(Work work)
{
    using Result = std::invoke_result_t<Work>;
    using Outcome = std::variant<Result, std::exception_ptr>;
    // Named before they are awaited: GCC 12 destroys a temporary in a co_await operand twice.
    QFuture<Outcome> running = QtConcurrent::run(&pool(), [work = std::move(work)]() -> Outcome {
        try {
            return Outcome(std::in_place_index<0>, work());
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    });
    Outcome outcome = co_await running;
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    co_return std::move(std::get<0>(outcome));
}

// PictureReader's fit of a picture's bytes, read on the picture thread.
QCoro::Task<QImage> fitting(QByteArray bytes, QSize bound);

} // namespace zd::ui::PictureThread
