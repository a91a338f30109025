#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

// What a piece of work handed to another thread gave: its result, or what it threw. The thread
// keeps it in its future; the task that awaits the future takes it back on the main thread, where
// the exception is thrown again. Shared by the threads that read pictures and files.
namespace zd::WorkOutcome {

template <typename Result>
using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

template <typename Result>
using Outcome = std::variant<Value<Result>, std::exception_ptr>;

// Runs the work and keeps what came of it; nothing escapes.
template <typename Work>
Outcome<std::invoke_result_t<Work&>> capture(Work& work)
{
    using Result = std::invoke_result_t<Work&>;
    using Kept = Outcome<Result>;
    try {
        if constexpr (std::is_void_v<Result>) {
            work();
            return Kept(std::in_place_index<0>);
        } else {
            return Kept(std::in_place_index<0>, work());
        }
    } catch (...) {
        return Kept(std::in_place_index<1>, std::current_exception());
    }
}

// The result kept, or what the work threw, thrown again here.
template <typename Result>
Result take(Outcome<Result>&& outcome)
{
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    if constexpr (!std::is_void_v<Result>)
        return std::move(std::get<0>(outcome));
}

} // namespace zd::WorkOutcome
