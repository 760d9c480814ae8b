#include "base/virtual_event_loop.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rovanta;

TEST(VirtualEventLoop, TimersRunInDueOrderAndTiesInStartOrder) {
    VirtualEventLoop loop;
    std::vector<int> order;
    loop.startTimer(20 * kMillis, [&] { order.push_back(3); });
    loop.startTimer(5 * kMillis, [&] { order.push_back(1); });
    loop.startTimer(20 * kMillis, [&] { order.push_back(4); });
    loop.post([&] { order.push_back(0); });
    loop.startTimer(5 * kMillis, [&] { order.push_back(2); });
    loop.advanceBy(19 * kMillis);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(loop.now(), 19 * kMillis);
    loop.advanceBy(1 * kMillis);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(VirtualEventLoop, PeriodicTimerTicksEveryPeriodUntilItCancelsItself) {
    VirtualEventLoop loop;
    std::vector<Micros> ticks;
    TimerId id = 0;
    id = loop.startPeriodic(2 * kSeconds, [&] {
        ticks.push_back(loop.now());
        if (ticks.size() == 3) loop.cancel(id);
    });
    loop.advanceBy(10 * kSeconds);
    EXPECT_EQ(ticks, (std::vector<Micros>{2 * kSeconds, 4 * kSeconds, 6 * kSeconds}));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(VirtualEventLoop, CancelledTimerNeverRunsAndTimerStartedByATaskRunsInTheSameAdvance) {
    VirtualEventLoop loop;
    int ran = 0;
    TimerId id = loop.startTimer(kSeconds, [&] { ran += 100; });
    loop.startTimer(10, [&] { loop.startTimer(10, [&] { ran += 1; }); });
    loop.cancel(id);
    loop.advanceBy(2 * kSeconds);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loop.wallClock() - loop.now(), VirtualEventLoop().wallClock());
}
