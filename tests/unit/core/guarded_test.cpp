#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/guarded.hpp"

using namespace kestrel;

TEST(Guarded, ChangesUnderTheLockAreSeenByLaterHolders) {
    Guarded<std::vector<int>> shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) shared.lock()->push_back(i);
        });
    for (auto& t : threads) t.join();
    auto held = shared.lock();
    EXPECT_EQ(held->size(), 4000u);
    EXPECT_FALSE(held.poisoned());
}

TEST(Guarded, AHolderLeavingByAnExceptionPoisonsIt) {
    Guarded<std::string> shared("whole");
    try {
        auto held = shared.lock();
        *held = "half";
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    auto held = shared.lock();
    EXPECT_TRUE(held.poisoned());
    EXPECT_EQ(*held, "half") << "the value is left as the failed holder left it";

    // An exception that was already on its way when the lock was taken is not the holder's.
    Guarded<int> other(1);
    try {
        struct Unwinding {
            Guarded<int>& g;
            ~Unwinding() { *g.lock() = 2; }
        } during{other};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(other.lock().poisoned());
}
