#pragma once

#include "base/Error.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

namespace zd {

// The error a stopped operation ends with. Runs tell it from every other failure: a stop is not
// an error to show.
class CancelledError : public Error {
public:
    CancelledError();
};

namespace detail {

// The shared flag behind a Cancellation; announces the moment it is set, once.
class CancellationState : public QObject {
    Q_OBJECT

public:
    bool cancelled = false;

    void cancel();

Q_SIGNALS:
    void wasCancelled();
};

} // namespace detail

// A stop request shared by whoever starts an operation and the operation itself. Copies share
// one flag. An operation checks it between its steps; a sleep is cut short by it. Main thread only.
class Cancellation {
public:
    Cancellation();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError once cancel() was called.
    void throwIfCancelled() const;

    // A token that is cancelled together with this one, and can also be cancelled alone (a group
    // of parallel steps that stops its other members when one fails).
    Cancellation child() const;

    // The object that emits wasCancelled() when the flag is set.
    detail::CancellationState* notifier() const { return state_.get(); }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

// Sleeps on the event loop's monotonic timers for `duration` (rounded up to whole milliseconds,
// so a sleep never ends early), or until `cancellation` is cancelled, which throws CancelledError.
QCoro::Task<> sleepUnlessCancelled(std::chrono::nanoseconds duration, Cancellation cancellation);

} // namespace zd
