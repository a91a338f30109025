#pragma once

#include <functional>
#include <memory>

namespace zd::test {

// Calls `visit` once on every turn of the event loop while it lives (a posted call that posts
// itself again): a test sees what the window sees between the slices of work done on the GUI
// thread, and may act there.
class EachTurn {
public:
    explicit EachTurn(std::function<void()> visit);
    ~EachTurn();
    EachTurn(const EachTurn&) = delete;
    EachTurn& operator=(const EachTurn&) = delete;

private:
    struct State;
    static void post(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace zd::test
