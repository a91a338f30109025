/*
 * Repeats a callback through zero-length timers that each queue the next, until the owner's
 * destructor sets a stop flag.
 */
#include "support/EachTurn.h"

#include <QCoreApplication>
#include <QTimer>

namespace zd::test {

struct EachTurn::State {
    std::function<void()> visit;
    bool stopped = false;
};

EachTurn::EachTurn(std::function<void()> visit)
    : state_(std::make_shared<State>())
{
    state_->visit = std::move(visit);
    post(state_);
}

EachTurn::~EachTurn()
{
    state_->stopped = true;
}

void EachTurn::post(const std::shared_ptr<State>& state)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [state] {
        if (state->stopped)
            return;
        state->visit();
        // Tested again because visit may have destroyed the EachTurn; the captured state outlives
        // it.
        if (!state->stopped)
            post(state);
    });
}

} // namespace zd::test
