#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/stop_signal.hpp"

using namespace kestrel;
using namespace std::chrono_literals;

// A wait that is not ended early would last the hour: the test would not end.
TEST(StopSignal, AWakeEndsTheWaitWithoutStopping) {
    StopSignal signal;
    signal.wake();  // given while the thread was busy
    EXPECT_FALSE(signal.wait(1h));
    EXPECT_FALSE(signal.stopped());

    std::thread waker([&] { signal.wake(); });
    EXPECT_FALSE(signal.wait(1h));
    waker.join();

    std::thread stopper([&] { signal.stop(); });
    EXPECT_TRUE(signal.wait(1h));
    stopper.join();
    EXPECT_TRUE(signal.wait(1h)) << "once stopped, every wait ends at once";
}

TEST(StopSignal, WatchersAreWokenWhileTheyAreOnTheList) {
    StopSignal on_list, gone;
    WatcherWakeup stays(on_list);
    { WatcherWakeup left(gone); }
    wake_watchers();
    EXPECT_FALSE(on_list.wait(1h));
    EXPECT_FALSE(gone.wait(0ms));
}
