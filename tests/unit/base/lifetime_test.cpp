// The lifetime helpers on virtual time: a wrapped task that outlives its owner, a timer handle
// that is re-armed, cancelled or destroyed around its own firing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/lifetime.h"
#include "base/virtual_event_loop.h"

namespace rovanta {
namespace {

// An owner as the core writes them: one timer, and tasks handed to the loop through its guard.
struct Owner {
    explicit Owner(EventLoop& eventLoop) : loop(eventLoop) {}
    EventLoop& loop;
    std::vector<std::string> heard;
    TimerHandle timer;
    LifeGuard guard;  // last, so nothing wrapped runs while the members above go
};

TEST(LifeGuard, AWrappedTaskRunsWhileItsOwnerLivesAndNotAfter) {
    VirtualEventLoop loop;
    std::vector<std::string> heard;
    auto owner = std::make_unique<Owner>(loop);
    loop.post(owner->guard.wrap([&] { heard.push_back("first"); }));
    loop.runUntilIdle();
    loop.post(owner->guard.wrap([&] { heard.push_back("second"); }));
    owner.reset();
    loop.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
}

TEST(LifeGuard, AWrappedCallbackPassesItsArgumentsOnAndIsSilentOnceRevoked) {
    LifeGuard guard;
    std::vector<int> got;
    std::function<void(int, const std::string&)> callback = guard.wrap(
        [&](int n, const std::string& s) { got.push_back(n + static_cast<int>(s.size())); });
    callback(1, "ab");
    // A move-only argument reaches the task as it was given.
    auto owned = guard.wrap([&](std::unique_ptr<int> p) { got.push_back(*p); });
    owned(std::make_unique<int>(7));
    guard.revoke();
    callback(10, "x");
    owned(std::make_unique<int>(8));
    EXPECT_EQ(got, (std::vector<int>{3, 7}));
    EXPECT_TRUE(guard.revoked());
}

TEST(LifeGuard, AWatchSeesTheOwnerGoInTheMiddleOfATask) {
    VirtualEventLoop loop;
    auto owner = std::make_unique<Owner>(loop);
    LifeGuard::Watch watch = owner->guard.watch();
    EXPECT_TRUE(watch.alive());
    // A callback that may destroy the owner, as a finished command does, then checks again.
    std::function<void()> ends = [&] { owner.reset(); };
    ends();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(LifeGuard::Watch().alive());
}

TEST(LifeGuard, ATaskPostedFromAnotherThreadIsCheckedWhenItRuns) {
    VirtualEventLoop loop;
    int runs = 0;
    auto owner = std::make_unique<Owner>(loop);
    // Wrapped on the loop's thread, carried to a reader thread, posted from there.
    auto task = owner->guard.wrap([&] { ++runs; });
    std::thread reader([&loop, task] {
        for (int i = 0; i < 3; ++i) loop.post(task);
    });
    reader.join();
    loop.runNext();  // the posted tasks run before any timer
    EXPECT_EQ(runs, 3);
    std::thread late([&loop, task] { loop.post(task); });
    late.join();
    owner.reset();
    loop.runUntilIdle();
    EXPECT_EQ(runs, 3);
}

TEST(TimerHandle, AOneShotTimerIsActiveUntilItFiresAndMayBeStartedAgainFromItsTask) {
    VirtualEventLoop loop;
    Owner owner(loop);
    std::vector<bool> activeInside;
    std::function<void()> tick = [&] {
        activeInside.push_back(owner.timer.active());
        owner.heard.push_back(std::to_string(loop.now() / kMillis));
        if (owner.heard.size() < 3)
            owner.timer.start(loop, 100 * kMillis, tick);
    };
    owner.timer.start(loop, 100 * kMillis, tick);
    EXPECT_TRUE(owner.timer.active());
    loop.advanceBy(99 * kMillis);
    EXPECT_TRUE(owner.heard.empty());
    loop.advanceBy(1 * kSeconds);
    EXPECT_EQ(owner.heard, (std::vector<std::string>{"100", "200", "300"}));
    EXPECT_EQ(activeInside, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(owner.timer.active());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(TimerHandle, StartingAgainCancellingOrDestroyingLeavesNoTimerBehind) {
    struct Case {
        const char* name;
        std::function<void(VirtualEventLoop&, std::optional<TimerHandle>&, int&)> act;
        int runs;  // of the first task (1) and the second (10) over two seconds
    };
    const std::vector<Case> cases{
        {"started again: only the second task runs",
         [](VirtualEventLoop& loop, std::optional<TimerHandle>& handle, int& runs) {
             handle->start(loop, 500 * kMillis, [&runs] { runs += 10; });
         },
         10},
        {"cancelled",
         [](VirtualEventLoop&, std::optional<TimerHandle>& handle, int&) { handle->cancel(); }, 0},
        {"destroyed",
         [](VirtualEventLoop&, std::optional<TimerHandle>& handle, int&) { handle.reset(); }, 0},
        {"left alone", [](VirtualEventLoop&, std::optional<TimerHandle>&, int&) {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualEventLoop loop;
        int runs = 0;
        std::optional<TimerHandle> handle(std::in_place);
        handle->start(loop, 1 * kSeconds, [&runs] { runs += 1; });
        loop.advanceBy(300 * kMillis);
        c.act(loop, handle, runs);
        loop.advanceBy(2 * kSeconds);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(loop.pendingCount(), 0u);
        if (handle) {
            EXPECT_FALSE(handle->active());
        }
    }
}

TEST(TimerHandle, APeriodicTimerRunsUntilCancelledEvenFromItsOwnTask) {
    VirtualEventLoop loop;
    Owner owner(loop);
    int ticks = 0;
    owner.timer.startPeriodic(loop, 250 * kMillis, [&] {
        if (++ticks == 4)
            owner.timer.cancel();
    });
    loop.advanceBy(999 * kMillis);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(owner.timer.active());
    loop.advanceBy(5 * kSeconds);
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(owner.timer.active());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(TimerHandle, ATaskThatDestroysTheOwnerOfItsHandleEndsCleanly) {
    VirtualEventLoop loop;
    auto owner = std::make_unique<Owner>(loop);
    bool after = false;
    owner->timer.start(loop, 10 * kMillis, [&] {
        owner.reset();
        after = true;  // the task's own captures are still there
    });
    loop.advanceBy(20 * kMillis);
    EXPECT_TRUE(after);
    EXPECT_EQ(owner, nullptr);
}

}  // namespace
}  // namespace rovanta
