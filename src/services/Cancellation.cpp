#include "services/Cancellation.h"

#include <QCoro/QCoroTimer>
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
    // A cancellation fires the timer at once; the flag then tells the two endings apart.
    QObject::connect(cancellation.notifier(), &detail::CancellationState::wasCancelled, &timer,
                     [&timer] { timer.start(0); });
    timer.start(milliseconds);
    co_await timer;
    cancellation.throwIfCancelled();
}

} // namespace zd
