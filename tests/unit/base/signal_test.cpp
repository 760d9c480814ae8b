/*
 * Exercises a signal whose listeners stay connected for as long as the connection object returned
 * by connect is held. The tests count or record calls to pin down the order of delivery, the ways
 * a connection ends, changes made while a notify is under way, and moves between connections.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"

namespace rovanta {
namespace {

TEST(Signal, ListenersHearEveryNotifyInTheOrderTheyConnected) {
    Signal<int, const std::string&> signal;
    std::vector<std::string> heard;
    // The connection is kept in a variable because dropping it would disconnect the listener at
    // once.
    auto a = signal.connect(
        [&](int n, const std::string& s) { heard.push_back("a" + s + std::to_string(n)); });
    auto b = signal.connect(
        [&](int n, const std::string& s) { heard.push_back("b" + s + std::to_string(n)); });
    signal.notify(1, "x");
    signal.notify(2, "y");
    EXPECT_EQ(heard, (std::vector<std::string>{"ax1", "bx1", "ay2", "by2"}));
}

TEST(Signal, AConnectionStopsListeningWhenDestroyedOrDisconnectedAndMayOutliveItsSignal) {
    auto signal = std::make_unique<Signal<>>();
    int calls = 0;
    {
        auto scoped = signal->connect([&] { ++calls; });
        signal->notify();
    }
    // The scoped connection is gone, so the count stays at 1.
    signal->notify();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(signal->listenerCount(), 0u);

    auto kept = signal->connect([&] { ++calls; });
    kept.disconnect();
    signal->notify();
    EXPECT_EQ(calls, 1);

    auto outliving = signal->connect([&] { ++calls; });
    signal.reset();
    EXPECT_FALSE(outliving.connected());
    outliving.disconnect();  // nothing left to disconnect from
}

TEST(Signal, ListenersMayConnectAndDisconnectDuringANotify) {
    Signal<> signal;
    std::vector<std::string> heard;
    // Declared ahead of the first listener, which captures both by reference and changes them from
    // inside the notify.
    Signal<>::Connection second, late;
    // The first listener removes the second before its turn and adds a third, which waits for
    // the next notify.
    auto first = signal.connect([&] {
        heard.push_back("first");
        second.disconnect();
        // Without this check the second notify would connect a new listener in place of the one
        // about to be heard.
        if (!late.connected())
            late = signal.connect([&] { heard.push_back("late"); });
    });
    second = signal.connect([&] { heard.push_back("second"); });
    signal.notify();
    EXPECT_EQ(heard, (std::vector<std::string>{"first"}));
    signal.notify();
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "first", "late"}));
}

TEST(Signal, AMovedConnectionKeepsTheListenerAndAReplacedOneDropsTheOld) {
    Signal<> signal;
    int a = 0, b = 0;
    auto first = signal.connect([&] { ++a; });
    Signal<>::Connection moved = std::move(first);
    signal.notify();
    // Assigning over a live connection drops its listener, so the second notify raises only b and
    // one listener remains.
    moved = signal.connect([&] { ++b; });
    signal.notify();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(signal.listenerCount(), 1u);
}

}  // namespace
}  // namespace rovanta
