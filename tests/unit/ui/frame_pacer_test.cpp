#include "ui/frame_pacer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/virtual_event_loop.h"

namespace rovanta {
namespace {

struct Shown {
    Micros at;
    std::string what;
    bool operator==(const Shown&) const = default;
};

class FramePacerTest : public ::testing::Test {
protected:
    void value(std::size_t key, const std::string& what) {
        pacer.set(key, [this, what] { shown.push_back({loop.now(), what}); });
    }
    VirtualEventLoop loop;
    FramePacer pacer{loop, 30 * kMillis};
    std::vector<Shown> shown;
};

TEST_F(FramePacerTest, TheFirstValueShowsAtOnceAndABurstShowsItsNewestPerKeyAtTheFrameEnd) {
    value(0, "speed 1");
    EXPECT_EQ(shown, (std::vector<Shown>{{0, "speed 1"}}));
    for (int i = 2; i <= 200; ++i) {
        loop.advanceBy(100);  // a batch every 0.1 ms, far faster than frames
        value(0, "speed " + std::to_string(i));
        value(1, "torque " + std::to_string(i));
    }
    EXPECT_EQ(shown.size(), 1u);
    loop.advanceBy(30 * kMillis - loop.now());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], (Shown{30 * kMillis, "speed 200"}));
    EXPECT_EQ(shown[2], (Shown{30 * kMillis, "torque 200"}));

    // A frame with nothing new ends the pacing: the next value is again shown at once.
    loop.advanceBy(30 * kMillis);
    value(0, "speed after a pause");
    EXPECT_EQ(shown.back(), (Shown{60 * kMillis, "speed after a pause"}));
}

TEST_F(FramePacerTest, FlushShowsWhatIsHeldAndAPacerGoneCancelsItsFrame) {
    value(0, "a");
    value(0, "b");
    EXPECT_TRUE(pacer.holding());
    pacer.flush();
    EXPECT_EQ(shown.back().what, "b");
    EXPECT_FALSE(pacer.holding());

    std::vector<std::string> late;
    {
        FramePacer gone(loop, 30 * kMillis);
        gone.set(0, [&late] { late.push_back("first"); });
        gone.set(0, [&late] { late.push_back("held"); });
    }
    loop.advanceBy(kSeconds);
    EXPECT_EQ(late, std::vector<std::string>{"first"});
}

TEST_F(FramePacerTest, AnAnimationKeepsFramesRunningAndEveryValueWaitsForTheFrameEnd) {
    int frames = 0;
    auto animation = pacer.everyFrame([&] {
        ++frames;
        // The values of the frame are shown before the animation draws.
        EXPECT_FALSE(pacer.holding());
    });
    loop.advanceBy(kMillis);
    value(0, "speed");
    value(1, "torque");
    EXPECT_TRUE(shown.empty());
    loop.advanceBy(29 * kMillis);
    EXPECT_EQ(shown, (std::vector<Shown>{{30 * kMillis, "speed"}, {30 * kMillis, "torque"}}));
    EXPECT_EQ(frames, 1);
    loop.advanceBy(60 * kMillis);  // frames go on without values
    EXPECT_EQ(frames, 3);

    // A widget that goes takes what is held for it along.
    const std::size_t key = 7;
    value(key, "gone");
    pacer.drop(key);
    EXPECT_FALSE(pacer.holding());
    loop.advanceBy(30 * kMillis);
    EXPECT_EQ(shown.size(), 2u);

    // Once the animation stops, a quiet frame ends the pacing again.
    animation.disconnect();
    loop.advanceBy(60 * kMillis);
    EXPECT_EQ(frames, 4);
    value(0, "at once");
    EXPECT_EQ(shown.back(), (Shown{loop.now(), "at once"}));
}

}  // namespace
}  // namespace rovanta
