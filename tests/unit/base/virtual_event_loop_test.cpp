/*
 * Drives VirtualEventLoop by hand: each test queues callbacks with post, startTimer or
 * startPeriodic, then moves time with advanceBy, runNext or runUntilIdle. The callbacks have run
 * by the time those calls return, so they may capture locals by reference and the checks follow at
 * once. What ran, and the value of now() at that moment, are compared with fixed expectations.
 */
#include "base/virtual_event_loop.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rovanta {
namespace {

TEST(VirtualEventLoop, DueTimersRunInTimeOrderAtTheirOwnInstants) {
    // The argument offsets wallClock() alone: now() starts at 0, so after 30 the two read 30 and
    // 1030.
    VirtualEventLoop loop(1000);
    std::vector<std::string> seen;
    auto note = [&](std::string name) {
        // The name is copied into the callback because note's parameter is gone by the time the
        // timer fires.
        return [&, name] { seen.push_back(name + "@" + std::to_string(loop.now())); };
    };
    loop.startTimer(30, note("c"));
    loop.startTimer(10, note("a"));
    loop.startTimer(10, note("b"));  // same instant: in the order started
    loop.startTimer(31, note("late"));
    // The end of the interval is included: the timer at 30 runs, the one at 31 stays as the single
    // pending entry.
    loop.advanceBy(30);
    EXPECT_EQ(seen, (std::vector<std::string>{"a@10", "b@10", "c@30"}));
    EXPECT_EQ(loop.now(), 30);
    EXPECT_EQ(loop.wallClock(), 1030);
    EXPECT_EQ(loop.pendingCount(), 1u);
}

TEST(VirtualEventLoop, PostedTasksRunBeforeTimersDueAtTheSameInstant) {
    VirtualEventLoop loop;
    std::vector<std::string> seen;
    // Started before the post, yet it runs after both posted tasks; "zero timer" then queues
    // behind it at the same instant.
    loop.startTimer(0, [&] { seen.push_back("timer"); });
    loop.post([&] {
        seen.push_back("posted");
        loop.post([&] { seen.push_back("posted by posted"); });
        loop.startTimer(0, [&] { seen.push_back("zero timer"); });
    });
    loop.runUntilIdle();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"posted", "posted by posted", "timer", "zero timer"}));
    EXPECT_EQ(loop.now(), 0);
}

TEST(VirtualEventLoop, PeriodicTimerRepeatsAndMayCancelItself) {
    VirtualEventLoop loop;
    std::vector<Micros> ticks;
    // Declared first and captured by reference, since the callback is built before startPeriodic
    // returns the id it has to cancel.
    TimerId id = 0;
    id = loop.startPeriodic(500, [&] {
        ticks.push_back(loop.now());
        if (ticks.size() == 3)
            loop.cancel(id);
    });
    // Twenty periods of 500 fit in here, so stopping at three ticks proves that the cancel worked.
    loop.advanceBy(10'000);
    EXPECT_EQ(ticks, (std::vector<Micros>{500, 1000, 1500}));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(VirtualEventLoop, CancelStopsATimerAndIgnoresUnknownIds) {
    VirtualEventLoop loop;
    int runs = 0;
    TimerId first = loop.startTimer(5, [&] { ++runs; });
    TimerId second = loop.startTimer(5, [&] { ++runs; });
    loop.cancel(first);
    loop.cancel(first);
    loop.cancel(424242);
    // A timer cancelling another one due at the same instant stops it too.
    loop.startTimer(1, [&] { loop.cancel(second); });
    loop.advanceBy(10);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(loop.runNext());
}

TEST(VirtualEventLoop, ClockNeverGoesBack) {
    VirtualEventLoop loop;
    loop.advanceBy(100);
    loop.advanceBy(-50);
    EXPECT_EQ(loop.now(), 100);
    bool ran = false;
    loop.startTimer(-5, [&] { ran = true; });  // a delay in the past runs on the next turn
    loop.runUntilIdle();
    EXPECT_TRUE(ran);
    loop.startTimer(250, [] {});
    // runNext jumps the clock to the timer's due time, 100 + 250 = 350.
    EXPECT_TRUE(loop.runNext());
    EXPECT_EQ(loop.now(), 350);
}

}  // namespace
}  // namespace rovanta
