#include "services/Cancellation.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace zd {

CancelledError::CancelledError()
    : Error(QStringLiteral("Операция отменена"))
{
}

void detail::CancellationState::cancel()
{
    if (cancelled)
        return;
    cancelled = true;
    Q_EMIT wasCancelled();
}

Cancellation::Cancellation()
    : state_(std::make_shared<detail::CancellationState>())
{
}

void Cancellation::cancel() const
{
    state_->cancel();
}

bool Cancellation::isCancelled() const
{
    return state_->cancelled;
}

void Cancellation::throwIfCancelled() const
{
    if (state_->cancelled)
        throw CancelledError();
}

Cancellation Cancellation::child() const
{
    Cancellation child;
    if (isCancelled()) {
        child.cancel();
        return child;
    }
    // The child's state is the connection's context, so a child that goes away first is simply
    // forgotten by its parent.
    detail::CancellationState* childState = child.state_.get();
    QObject::connect(state_.get(), &detail::CancellationState::wasCancelled, childState,
                     [childState] { childState->cancel(); });
    return child;
}

QCoro::Task<> sleepUnlessCancelled(std::chrono::nanoseconds duration, Cancellation cancellation)
{
    cancellation.throwIfCancelled();
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(duration);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Either ending wakes the sleeper. A cancellation does so within cancel() itself, so an owner
    // that cancels on its way out leaves no sleeper behind, even when no event loop runs after it.
    detail::CancellationState wake;
    QObject::connect(&timer, &QTimer::timeout, &wake, &detail::CancellationState::cancel);
    QObject::connect(cancellation.notifier(), &detail::CancellationState::wasCancelled, &wake,
                     &detail::CancellationState::cancel);
    timer.start(milliseconds);
    co_await qCoro(&wake, &detail::CancellationState::wasCancelled);
    cancellation.throwIfCancelled();
}

} // namespace zd
