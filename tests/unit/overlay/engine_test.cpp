// The engine's shared state and start/stop protocol, with thread bodies of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "overlay/engine.hpp"

using namespace kestrel;
using namespace kestrel::overlay;

namespace {

const char16_t* kRuntime = u"/dlss5/nvngx_dlssnr.dll";
const char16_t* kNgxData = u"/dlss5/ngx_data";

// The struct is filled with 0xAB first, so a field that get_status leaves unwritten shows up as
// garbage instead of passing for a zero.
KestrelDlss5Status status_of(Engine& e) {
    KestrelDlss5Status s;
    std::memset(&s, 0xAB, sizeof s);
    e.get_status(&s);
    return s;
}

// Compares bytes, not values: 0.0f and -0.0f would count as different, and so would any padding.
bool same_config(const KestrelDlss5Config& a, const KestrelDlss5Config& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A body that works until told to stop, as the real thread does.
struct Recorder {
    // Guards the three lists below. Tests read them without it only after stop() has returned,
    // when no body is running any more.
    std::mutex m;
    std::vector<std::string> events;
    std::vector<KestrelDlss5Config> configs;
    std::vector<std::u16string> paths;
    // The number of bodies inside right now, and the highest that number has ever been.
    std::atomic<int> running{0}, most_running{0};

    void add(std::string e) {
        std::lock_guard g(m);
        events.push_back(std::move(e));
    }
    ThreadBody body() {
        // The body keeps a pointer to this recorder, so a test declares the recorder before the
        // engine and it is destroyed after it.
        return [this](Engine& e, const std::u16string& runtime, const std::u16string& ngx) {
            int now = ++running;
            int seen = most_running.load();
            // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
            // once the stored value is at least now: if bodies with 1 and 2 race, 2 stays
            // whichever writes last.
            while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard g(m);
                // Recorded before the stop flag is first looked at, so each start leaves exactly
                // one config and two paths, even when the stop comes at once.
                configs.push_back(e.config_copy());
                paths.push_back(runtime);
                paths.push_back(ngx);
            }
            e.write_status(kStateInitializing, 1, 0, 0, 0, 0.0f);
            add("started");
            while (!e.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            e.write_status(kStateStandby, 0, 0, 0, 0, 0.0f);
            add("standby");
            // Counted down last, after "standby", so a second thread started too early would still
            // find this one counted.
            --running;
        };
    }
};

TEST(Engine, StatusBeforeAnyStartIsAllZero) {
    Recorder r;
    Engine e(r.body());
    KestrelDlss5Status s = status_of(e);
    KestrelDlss5Status zero{};
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
    e.get_status(nullptr);  // ignored
    e.update(nullptr);
    EXPECT_TRUE(same_config(e.config_copy(), dlss5_abi::kBuiltInConfig));
}

// The paths are checked before the config is taken over: a refused start must not leave style 2
// behind.
TEST(Engine, NullPathsStartNothingAndChangeNothing) {
    Recorder r;
    Engine e(r.body());
    KestrelDlss5Config other = dlss5_abi::kBuiltInConfig;
    other.style = 2;
    EXPECT_EQ(e.start(nullptr, kNgxData, &other), 0);
    EXPECT_EQ(e.start(kRuntime, nullptr, &other), 0);
    EXPECT_FALSE(e.thread_recorded());
    EXPECT_TRUE(same_config(e.config_copy(), dlss5_abi::kBuiltInConfig));
}

TEST(Engine, StartCopiesConfigAndPathsAndStopWaitsForStandby) {
    Recorder r;
    Engine e(r.body());
    std::u16string runtime = kRuntime, ngx = kNgxData;
    KestrelDlss5Config config{2, 0.25f, 0.5f, 1.5f, 2.0f, 0, 3, 0.75f};
    ASSERT_EQ(e.start(runtime.c_str(), ngx.c_str(), &config), 1);
    runtime.assign(runtime.size(), u'x');  // the engine kept its own copies
    ngx.assign(ngx.size(), u'x');
    // May run before the thread has reached its first line; it still has to wait for the body to
    // finish, which is why the lists can be read right after.
    e.stop();
    EXPECT_FALSE(e.thread_recorded());
    EXPECT_STREQ(status_of(e).stateText, "Standby");
    ASSERT_EQ(r.configs.size(), 1u);
    EXPECT_TRUE(same_config(r.configs[0], config));
    EXPECT_EQ(r.paths, (std::vector<std::u16string>{kRuntime, kNgxData}));
}

TEST(Engine, NullConfigKeepsBuiltInThenUpdatedConfig) {
    Recorder r;
    Engine e(r.body());
    ASSERT_EQ(e.start(kRuntime, kNgxData, nullptr), 1);
    e.stop();
    KestrelDlss5Config updated{1, 0.5f, 0.5f, 0.5f, 0.5f, 0, 2, 1.0f};
    e.update(&updated);  // while stopped
    // A null config means "keep the current one", so the second run sees what update() stored
    // between the runs.
    ASSERT_EQ(e.start(kRuntime, kNgxData, nullptr), 1);
    e.stop();
    ASSERT_EQ(r.configs.size(), 2u);
    EXPECT_TRUE(same_config(r.configs[0], dlss5_abi::kBuiltInConfig));
    EXPECT_TRUE(same_config(r.configs[1], updated));
}

TEST(Engine, SecondStartEndsTheFirstThreadBeforeStartingAnother) {
    Recorder r;
    Engine e(r.body());
    ASSERT_EQ(e.start(kRuntime, kNgxData, nullptr), 1);
    while (r.running.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(e.start(kRuntime, kNgxData, nullptr), 1);
    // The first thread's "Standby" came before the new thread began.
    {
        // The second thread may be adding its own events now. Only the first two entries are
        // settled, so the size is checked with "at least".
        std::lock_guard g(r.m);
        ASSERT_GE(r.events.size(), 2u);
        EXPECT_EQ(r.events[0], "started");
        EXPECT_EQ(r.events[1], "standby");
    }
    e.stop();
    EXPECT_EQ(r.most_running.load(), 1);
    EXPECT_EQ(r.events, (std::vector<std::string>{"started", "standby", "started", "standby"}));
}

TEST(Engine, StopAfterAFailureKeepsTheError) {
    Engine e([](Engine& engine, const std::u16string&, const std::u16string&) {
        // The body returns by itself after the error, but its thread stays recorded until stop()
        // collects it. That stop must not replace "Error" with "Standby".
        engine.write_error("Failed loading NVIDIA _nvngx.dll.");
    });
    ASSERT_EQ(e.start(kRuntime, kNgxData, nullptr), 1);
    e.stop();
    KestrelDlss5Status s = status_of(e);
    EXPECT_STREQ(s.stateText, "Error");
    EXPECT_STREQ(s.lastError, "Failed loading NVIDIA _nvngx.dll.");
    EXPECT_EQ(s.active, 0);
    e.stop();  // nothing recorded: only the flag
    EXPECT_STREQ(status_of(e).stateText, "Error");
}

TEST(Engine, RefusedThreadCreationAnswersZero) {
    // The second argument takes the place of thread creation and refuses. The body must then never
    // run, nothing may stay recorded, and the stop below has no thread to wait for.
    Engine e([](Engine&, const std::u16string&, const std::u16string&) { FAIL() << "must not run"; },
             [](void (*)(void*), void*, NativeThread&) { return false; });
    EXPECT_EQ(e.start(kRuntime, kNgxData, nullptr), 0);
    EXPECT_FALSE(e.thread_recorded());
    e.stop();
}

TEST(Engine, StatusWritesReplaceEveryFieldAndCutLongTexts) {
    Engine e([](Engine&, const std::u16string&, const std::u16string&) {});
    e.write_status("DLSS 5 ACTIVE", 1, 1, 1920, 1080, 59.5f);
    // Passes no error text and zeros for the rest, so nothing of the active status before it may
    // shine through.
    e.write_status(kStateWaiting, 1, 0, 0, 0, 0.0f);
    KestrelDlss5Status s = status_of(e);
    EXPECT_EQ(s.attached, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.fps, 0.0f);
    EXPECT_STREQ(s.stateText, "Waiting for Roblox window\xE2\x80\xA6");
    EXPECT_STREQ(s.lastError, "");

    // 254 ASCII bytes and then a three-byte character: the cut falls inside it.
    std::string message(254, 'm');
    message += "\xE2\x80\xA6";
    message += std::string(300 - message.size(), 'z');
    std::string state(200, 's');
    // Texts are cut by bytes, keeping room for the closing zero: 127 of the 200 state bytes and
    // 255 of the 300 message bytes. The message thus ends with the first byte of the three-byte
    // character, and a reader must cope with that broken tail.
    e.write_status(state, 0, 0, 0, 0, 0.0f, message);
    s = status_of(e);
    EXPECT_EQ(std::string(s.stateText), state.substr(0, 127));
    EXPECT_EQ(s.stateText[127], '\0');
    EXPECT_EQ(std::string(s.lastError), message.substr(0, 255));
    EXPECT_EQ(s.lastError[255], '\0');
}

// Only the digits are upper case, the "0x" stays lower: 0x887a0005 becomes 0x887A0005.
TEST(Engine, FailureMessagesUseUpperCaseHex) {
    EXPECT_EQ(failed_message("SwapChain::GetBuffer", 0x887a0005u), "SwapChain::GetBuffer failed (0x887A0005)");
    EXPECT_EQ(ngx_failed_message("DLSS 5 Evaluate", 0xbad00002u), "DLSS 5 Evaluate failed (NGX 0xBAD00002)");
}

}  // namespace
