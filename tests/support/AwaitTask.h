#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zd::test {

// Runs the event loop until the task ends and hands back its result, or rethrows its exception
// (QCoro::waitFor would wait forever for a task that throws). Gives up after `limitMs`.
template <class T>
T awaitTask(QCoro::Task<T> task, int limitMs = 120000)
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result {};
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("the task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace zd::test
