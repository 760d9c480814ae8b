/*
 * Runs a Qt-backed event loop, and the preferences store that reports through it, against real
 * time. Tests that schedule work hand the loop tasks that change captured locals, then let
 * QTest::qWaitFor process Qt events until the expected change shows or five seconds pass. To show
 * that something does not happen, they wait for a later sentinel task and then look at the flag or
 * count. The store tests use temporary folders and cover readiness, a reopen from disk and
 * destruction before the ready task runs.
 */
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qt/qt_event_loop.h"
#include "qt/qt_preferences_store.h"
#include "qt_application_environment.h"

namespace rovanta {
namespace {

// Registered during static initialization, since GoogleTest wants its environments before the
// tests start. GoogleTest owns and deletes the object; the pointer exists only to make the call
// happen.
[[maybe_unused]] const auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<>);

class QtLoopTest : public ::testing::Test {
protected:
    QtEventLoop loop;
};

// The timers are started as 30, 10, 20, so running them in the order of their start would fail the
// comparison.
TEST_F(QtLoopTest, TimersRunInTheOrderOfTheirDelaysAndNotBeforeThem) {
    std::vector<int> order;
    // Read before any timer starts, so the measured wait cannot come out shorter than the real
    // one.
    Micros start = loop.now();
    Micros firstAt = 0;
    loop.startTimer(30 * kMillis, [&] { order.push_back(30); });
    loop.startTimer(10 * kMillis, [&] {
        order.push_back(10);
        firstAt = loop.now();
    });
    loop.startTimer(20 * kMillis, [&] { order.push_back(20); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
    // Qt's precise timers keep to the millisecond.
    EXPECT_GE(firstAt - start, 9 * kMillis);
    EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST_F(QtLoopTest, ZeroDelayTimerRunsOnALaterTurnNotInsideTheCall) {
    bool ran = false;
    loop.startTimer(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
}

TEST_F(QtLoopTest, TaskPostedFromAnotherThreadRunsOnTheLoopThreadInOrder) {
    std::vector<int> seen;
    // Atomic because a task run on the wrong thread would write it from there.
    std::atomic<bool> wrongThread = false;
    const auto loopThread = std::this_thread::get_id();
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            // The counter is captured by value because it changes while the tasks wait; the other
            // captures are references to locals that outlive the wait.
            loop.post([&, i] {
                if (std::this_thread::get_id() != loopThread)
                    wrongThread = true;
                seen.push_back(i);
            });
        }
    });
    // Joining first means all 100 tasks are posted before this thread starts to process events.
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 100; }, 5000));
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

// The second timer is due 35 ms after the cancelled one, so once it has run the first had its
// chance. Cancelling twice, or with an id never handed out here, must leave that second timer
// alone.
TEST_F(QtLoopTest, CancelledTimerNeverRunsAndUnknownIdsAreIgnored) {
    bool cancelledRan = false;
    bool laterRan = false;
    TimerId early = loop.startTimer(5 * kMillis, [&] { cancelledRan = true; });
    loop.startTimer(40 * kMillis, [&] { laterRan = true; });
    loop.cancel(early);
    loop.cancel(early);
    loop.cancel(987654);
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterRan; }, 5000));
    EXPECT_FALSE(cancelledRan);
}

TEST_F(QtLoopTest, PeriodicTimerMayCancelItselfFromItsOwnTask) {
    int runs = 0;
    bool sentinel = false;
    // Declared ahead of the call because the task reads it by reference; the assignment is done
    // before the first tick.
    TimerId id = 0;
    id = loop.startPeriodic(5 * kMillis, [&] {
        if (++runs == 3)
            loop.cancel(id);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 5000));
    // Several periods more, then the count must still be three.
    loop.startTimer(40 * kMillis, [&] { sentinel = true; });
    // The sentinel's 40 ms spans eight periods of 5 ms, so a timer that survived its own cancel
    // would push the count past three.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, 5000));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST_F(QtLoopTest, OneShotTimerCancellingItselfOrStartingAnotherIsSafe) {
    bool second = false;
    TimerId id = 0;
    // The task goes on using its captures after cancelling itself, so cancel must not destroy a
    // task while it is running.
    id = loop.startTimer(1 * kMillis, [&] {
        loop.cancel(id);
        loop.startTimer(1 * kMillis, [&] { second = true; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return second; }, 5000));
}

TEST_F(QtLoopTest, CancellingAFinishedTimerLeavesTheTimerThatTookItsPlaceRunning) {
    // Qt hands a finished timer's number to the next timer; a late cancel of the first must not
    // reach the second.
    bool first = false;
    const TimerId finished = loop.startTimer(1 * kMillis, [&] { first = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, 5000));
    int ticks = 0;
    const TimerId periodic = loop.startPeriodic(2 * kMillis, [&] { ++ticks; });
    loop.cancel(finished);
    // Had the late cancel reached the periodic timer, the ticks would stop and this wait would
    // time out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    loop.cancel(periodic);
    EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST_F(QtLoopTest, ClocksAreMonotonicMicrosAndSystemTime) {
    Micros a = loop.now();
    Micros b = loop.now();
    EXPECT_LE(a, b);
    auto system = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // Five seconds of slack absorbs a slow machine, yet a wrong unit or epoch would miss by far
    // more.
    EXPECT_LT(std::llabs(loop.wallClock() - system), 5 * kSeconds);
}

TEST_F(QtLoopTest, PreferencesBecomeReadyOnALaterTurnAndSurviveAReopen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("prefs.ini")).toStdString();
    {
        // The inner scope destroys this store before the second one opens the same path, so the
        // values read later come from the file.
        QtPreferencesStore store(loop, path);
        bool readyCalled = false;
        store.whenReady([&] { readyCalled = true; });
        EXPECT_FALSE(store.isReady());
        EXPECT_FALSE(readyCalled);
        ASSERT_TRUE(QTest::qWaitFor([&] { return readyCalled; }, 5000));
        EXPECT_TRUE(store.isReady());

        // 2^40 does not fit in 32 bits, so a narrowing anywhere on the way to disk and back would
        // show.
        store.setInt("ints/big", 1LL << 40);
        store.setBool("flag", true);
        store.setString("name", "電機 one");
        // An empty list has to come back as an empty list, distinct from the nullopt of a missing
        // key.
        store.setStringList("lists/none", {});
        store.setStringList("lists/one", {"only"});
        // A comma inside an item and an empty last item would be lost by a plain join and split at
        // commas.
        store.setStringList("lists/three", {"a", "b, c", ""});
        store.setString("gone", "x");
        store.remove("gone");
        store.reload();
    }
    QtPreferencesStore again(loop, path);
    EXPECT_EQ(again.getInt("ints/big"), 1LL << 40);
    EXPECT_EQ(again.getBool("flag"), true);
    EXPECT_EQ(again.getString("name"), "電機 one");
    EXPECT_EQ(again.getStringList("lists/none"), std::vector<std::string>{});
    EXPECT_EQ(again.getStringList("lists/one"), std::vector<std::string>{"only"});
    EXPECT_EQ(again.getStringList("lists/three"), (std::vector<std::string>{"a", "b, c", ""}));
    EXPECT_FALSE(again.contains("gone"));
    EXPECT_EQ(again.getInt("missing"), std::nullopt);
    EXPECT_EQ(again.getStringList("missing"), std::nullopt);
    // The key exists but holds text, which must read as no integer rather than as 0.
    EXPECT_EQ(again.getInt("name"), std::nullopt);
}

TEST_F(QtLoopTest, ReadyTaskOfAStoreThatHasGoneDoesNotRun) {
    QTemporaryDir dir;
    bool called = false;
    bool sentinel = false;
    {
        QtPreferencesStore store(loop, dir.filePath(QStringLiteral("p.ini")).toStdString());
        store.whenReady([&] { called = true; });
    }
    // Posted after the store has gone, so a ready task queued earlier on the loop would have had
    // its turn before the sentinel.
    loop.post([&] { sentinel = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, 5000));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace rovanta
