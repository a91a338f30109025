#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

// Where the files the user picks are copied, unpacked and read: threads of their own, never the
// GUI thread, so a gigabyte copied or a long lead file read never holds the window. The screens
// await the outcome on the main thread and apply it there, to the records they find again.
namespace zd::FileWork {

// The pool the work runs on (two threads), owned by the application object.
QThreadPool& pool();

// Waits for the work under way and hands every finished outcome to the task awaiting it, so no
// task is left suspended when the application ends. Called once the windows have gone.
void finish();

// Called on the worker thread before each piece of work starts (tests: which thread the work ran
// on, or a gate that holds it); an empty function removes it.
void setObserver(std::function<void()> observer);
// Runs the observer installed, if any.
void notifyObserver();

// Runs `work` on the pool; the task ends on the calling (main) thread with its result, or throws
// what `work` threw. Callers name the task before they await it (GCC 12 destroys a temporary in a
// co_await operand twice).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> run(Work work)
{
    using Result = std::invoke_result_t<Work>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    using Outcome = std::variant<Value, std::exception_ptr>;
    QFuture<Outcome> running = QtConcurrent::run(&pool(), [work = std::move(work)]() mutable -> Outcome {
        try {
            notifyObserver();
            if constexpr (std::is_void_v<Result>) {
                work();
                return Outcome(std::in_place_index<0>);
            } else {
                return Outcome(std::in_place_index<0>, work());
            }
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    });
    Outcome outcome = co_await running;
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(std::get<0>(outcome));
}

} // namespace zd::FileWork
