/*
 * Checks a throttle that keeps calls a set interval apart, and the cancellation tokens that can
 * end its waits. Three tests run on a clock moved by hand, which records each sleep asked for, so
 * exact durations can be compared without real waiting; one runs on the event loop in real time.
 * In each throttle test a first wait sets the last request time, and later waits are measured from
 * it.
 */
#include "throttle_time.h"

#include "services/Leads/APIThrottle.h"
#include "support/AwaitTask.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

using TimePoint = ThrottleTime::TimePoint;

TEST(YouTubeThrottle, FirstCallPassesAtOnceAndLaterOnesKeepAQuarterSecondFromTheLast)
{
    struct Case {
        std::chrono::milliseconds after;
        std::chrono::milliseconds expectedSleep;
    };
    // The sleep is what remains of the 250 ms: after 100 ms it is 150 ms, after 249 ms it is 1 ms.
    // Exactly 250 ms already counts as enough.
    const std::vector<Case> cases { { 100ms, 150ms }, { 1000ms, 0ms }, { 250ms, 0ms }, { 0ms, 250ms }, { 249ms, 1ms } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after.count());
        ThrottleTime time;
        APIThrottle throttle(4, time.environment());
        EXPECT_EQ(throttle.interval(), 250ms);
        EXPECT_FALSE(throttle.lastRequest());

        awaitTask(throttle.wait());
        EXPECT_TRUE(time.sleeps.empty());
        const TimePoint first = time.now;
        EXPECT_EQ(throttle.lastRequest(), first);

        time.now += c.after;
        awaitTask(throttle.wait());
        // When nothing remains, no sleep may be asked for at all, not even one of zero length.
        if (c.expectedSleep == 0ms) {
            EXPECT_TRUE(time.sleeps.empty());
        } else {
            ASSERT_EQ(time.sleeps.size(), 1u);
            EXPECT_EQ(time.sleeps.front(), c.expectedSleep);
        }
        // The time of passing is read after the sleep.
        EXPECT_EQ(throttle.lastRequest(), first + c.after + c.expectedSleep);
    }
}

TEST(YouTubeThrottle, ACancelledWaitFailsAndLeavesTheLastRequestTime)
{
    ThrottleTime time;
    APIThrottle throttle(4, time.environment());
    awaitTask(throttle.wait());
    const auto last = throttle.lastRequest();

    time.now += 100ms;
    Cancellation cancellation;
    // The task starts running when it is called, so it is already in its sleep when the
    // cancellation comes.
    auto waiting = throttle.wait(cancellation);
    cancellation.cancel();
    EXPECT_THROW(awaitTask(std::move(waiting)), CancelledError);
    EXPECT_EQ(throttle.lastRequest(), last);

    // The next call still measures from the last call that passed.
    awaitTask(throttle.wait());
    // The first call asked for no sleep, so these two belong to the cancelled wait and to this
    // one. The clock still stands at 100 ms, which leaves 150 ms.
    ASSERT_EQ(time.sleeps.size(), 2u);
    EXPECT_EQ(time.sleeps.back(), 150ms);
}

TEST(YouTubeThrottle, CallersThatArriveTogetherWaitTheSameAndPassTogether)
{
    ThrottleTime time;
    APIThrottle throttle(4, time.environment());
    awaitTask(throttle.wait());
    const TimePoint first = time.now;

    time.now += 50ms;
    std::vector<QCoro::Task<>> callers;
    // All three start before one is awaited, so they read the same last request time and each asks
    // for 250 - 50 = 200 ms.
    for (int i = 0; i < 3; ++i)
        callers.push_back(throttle.wait());
    for (auto& caller : callers)
        awaitTask(std::move(caller));

    EXPECT_EQ(time.sleeps, std::vector<std::chrono::nanoseconds>(3, 200ms));
    EXPECT_EQ(time.now, first + 250ms);
    EXPECT_EQ(throttle.lastRequest(), first + 250ms);
}

TEST(YouTubeThrottle, OnTheEventLoopTheWaitLastsTheIntervalAndACancellationEndsItEarly)
{
    APIThrottle throttle;
    awaitTask(throttle.wait());
    const auto first = *throttle.lastRequest();
    awaitTask(throttle.wait());
    const auto second = *throttle.lastRequest();
    EXPECT_GE(second - first, 250ms);

    // A slow throttle, so that only a cancellation can end the wait this early.
    APIThrottle slow(0.1);
    // At 0.1 calls a second the interval is 10 s, twice the bound checked below.
    awaitTask(slow.wait());
    const auto passed = slow.lastRequest();
    Cancellation cancellation;
    // The timer cancels through its own copy, so copies of a token must share one state.
    QTimer::singleShot(20, [cancellation] { cancellation.cancel(); });
    const auto started = APIThrottle::Clock::now();
    EXPECT_THROW(awaitTask(slow.wait(cancellation)), CancelledError);
    EXPECT_LT(APIThrottle::Clock::now() - started, 5s);
    EXPECT_EQ(slow.lastRequest(), passed);
}

TEST(YouTubeThrottle, AChildTokenStopsWithItsParentButNotTheOtherWayRound)
{
    Cancellation parent;
    const Cancellation child = parent.child();
    const Cancellation sibling = parent.child();
    sibling.cancel();
    EXPECT_TRUE(sibling.isCancelled());
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(child.isCancelled());

    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_THROW(child.throwIfCancelled(), CancelledError);
    // A child made after the cancellation is cancelled from the start.
    EXPECT_TRUE(parent.child().isCancelled());
}

} // namespace
