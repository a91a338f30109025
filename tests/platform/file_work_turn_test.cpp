#include "platform/FileWork.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

using namespace zd;

namespace {

// Work done on the GUI thread in slices leaves the window's timers their turn between every two
// slices: a timer that fell due while a slice ran fires before the next one, as the window's
// repaints and a heartbeat of 10 ms do. Each slice here runs until the timer is overdue.
TEST(FileWorkTurns, ATimerThatFellDueDuringASliceFiresBeforeTheNextSlice)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(2);
    int fired = 0;
    // The timer falls due at most its interval after it last fired.
    QElapsedTimer sinceFired;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++fired;
        sinceFired.restart();
    });
    timer.start();
    sinceFired.start();
    std::vector<int> firedBeforeSlice;
    auto slices = [&]() -> QCoro::Task<> {
        for (int slice = 0; slice < 8; ++slice) {
            firedBeforeSlice.push_back(fired);
            while (sinceFired.elapsed() <= timer.interval()) {
                // The slice's work, until the timer is due.
            }
            QCoro::Task<bool> turn = FileWork::yieldTurn();
            if (!co_await turn)
                co_return;
        }
    };
    test::awaitTask(slices());
    ASSERT_EQ(firedBeforeSlice.size(), 8u);
    for (std::size_t i = 1; i < firedBeforeSlice.size(); ++i)
        EXPECT_GT(firedBeforeSlice[i], firedBeforeSlice[i - 1]) << "no tick between slices " << i - 1 << " and " << i;
}

} // namespace
