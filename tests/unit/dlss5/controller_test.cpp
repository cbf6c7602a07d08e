// Status assembly, the module file, loading the bridge, and start/update/stop on a controller of
// the test's own with the module embedded in this program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dlss5/dlss5.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Where the engine's setup stops on this system: elsewhere than Windows there is no pipeline; on
// Windows the real Direct3D setup runs and stops where the system lets it (pinned for Wine by the
// engine's own tests), so only its being an error matters here.
void expect_platform_error(const std::string& last_error) {
#if defined(_WIN32)
    EXPECT_FALSE(last_error.empty());
#else
    EXPECT_EQ(last_error,
              "DLSS 5 needs Direct3D 12 and the NVIDIA NGX runtime, which are not available on this system.");
#endif
}

const Json kConfig = parse(
    R"({"style":0,"intensity":0.85,"localTone":1,"localStructure":1,"skinStructure":1,"autoMask":1,"passCount":1})");

// A controller of a system where the overlay can be tried (as on Windows), or, given a reason,
// of one where it cannot.
struct Fixture {
    explicit Fixture(std::string unavailable = {}) : controller{[this] {
        ++gpu_queries;
        return gpu_answer;
    }, std::move(unavailable)} {}
    Sandbox sandbox;
    std::atomic<int> gpu_queries{0};
    std::string gpu_answer = "NVIDIA GeForce RTX 5090";
    dlss5::Controller controller;
    fs::path runtime() const { return sandbox.data_dir() / "dlss5" / "nvngx_dlssnr.dll"; }
    fs::path module() const { return sandbox.data_dir() / "dlss5" / "KestrelClient_r8b_nvngx.dll"; }
};

template <class T>
void poison(Guarded<T>& shared) {
    try {
        auto held = shared.lock();
        throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
}

TEST(Dlss5Controller, StatusWithoutAModule) {
    Fixture f;
    Json s = f.controller.status(environment());
    EXPECT_EQ(to_compact_json(s),
              R"({"runtimeReady":false,"active":false,"attached":false,"width":0,"height":0,"fps":0.0,)"
              R"("gpuName":"NVIDIA GeForce RTX 5090","stateText":"Download Neural Runtime","lastError":"",)"
              R"("unavailableReason":""})");
    EXPECT_TRUE(fs::is_directory(f.sandbox.data_dir() / "dlss5" / "ngx_data"));

    write_text(f.runtime(), "runtime");
    s = f.controller.status(environment());
    EXPECT_EQ(s.find("runtimeReady")->as_bool(), true);
    EXPECT_EQ(s.find("stateText")->as_string(), "Ready \xC2\xB7 Standby");
    EXPECT_EQ(f.gpu_queries.load(), 1) << "the GPU name is queried once";

    // Before any start, stop answers the same status and update changes nothing.
    auto stopped = f.controller.stop(environment());
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, s);
    EXPECT_TRUE(f.controller.update(*dlss5::read_config(kConfig)));
    EXPECT_FALSE(f.controller.module_loaded());
    EXPECT_FALSE(fs::exists(f.module()));
}

// Where the overlay cannot run, the status says so, runtime or not, and carries the reason.
TEST(Dlss5Controller, StatusWhereTheOverlayCannotRun) {
    const std::string reason = "DLSS 5 runs only on Windows.";
    Fixture f(reason);
    for (bool runtime : {false, true}) {
        if (runtime) write_text(f.runtime(), "runtime");
        Json s = f.controller.status(environment());
        EXPECT_EQ(s.find("runtimeReady")->as_bool(), runtime);
        EXPECT_EQ(s.find("stateText")->as_string(), "Windows only");
        EXPECT_EQ(s.find("unavailableReason")->as_string(), reason);
        EXPECT_EQ(s.find("lastError")->as_string(), "");
    }
}

TEST(Dlss5Controller, GpuNameFallbackAndPoisonedCache) {
    Fixture f;
    f.gpu_answer = "";
    EXPECT_EQ(f.controller.gpu_name(), "NVIDIA RTX Required");
    f.gpu_answer = "NVIDIA GeForce RTX 4080";
    EXPECT_EQ(f.controller.gpu_name(), "NVIDIA RTX Required") << "the fallback is kept too";
    EXPECT_EQ(f.gpu_queries.load(), 1);

    Fixture g;
    poison(g.controller.gpu_name_for_tests());
    EXPECT_EQ(g.controller.gpu_name(), "NVIDIA GeForce RTX 5090");
    EXPECT_EQ(g.controller.gpu_name(), "NVIDIA GeForce RTX 5090");
    EXPECT_EQ(g.gpu_queries.load(), 2) << "not stored behind a poisoned lock";
}

TEST(Dlss5Controller, PoisonedBridgeLock) {
    Fixture f;
    write_text(f.runtime(), "runtime");
    poison(f.controller.bridge_for_tests());
    dlss5::Config c = *dlss5::read_config(kConfig);
    EXPECT_EQ(f.controller.start(environment(), c).error(), "Bridge lock poisoned");
    EXPECT_EQ(f.controller.update(c).error(), "Bridge lock poisoned");
    EXPECT_EQ(f.controller.stop(environment()).error(), "Bridge lock poisoned");
    EXPECT_EQ(f.controller.status(environment()).find("stateText")->as_string(), "Ready \xC2\xB7 Standby");
}

TEST(Dlss5Controller, StartNeedsTheRuntime) {
    Fixture f;
    auto r = f.controller.start(environment(), *dlss5::read_config(kConfig));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "DLSS 5 neural runtime is not installed yet. Click Download Runtime first.");
    EXPECT_FALSE(fs::exists(f.module()));
}

TEST(Dlss5Controller, ModuleFileIsWrittenOnlyWhenItDiffers) {
    TempDir dir;
    const std::string image = "module image v2";
    auto bytes = std::span(reinterpret_cast<const unsigned char*>(image.data()), image.size());
    fs::path file = dir / "KestrelClient_r8b_nvngx.dll";
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);

    struct Case {
        const char* name;
        std::optional<std::string> before;
        bool written;
    };
    const Case cases[] = {
        {"missing", std::nullopt, true},
        {"same bytes", image, false},
        {"same length, other bytes", "module image v1", true},
        {"a prefix", "module image", true},
        {"longer", image + "!", true},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        fs::file_time_type stored{};
        if (c.before) {
            write_text(file, *c.before);
            fs::last_write_time(file, old_time);
            stored = fs::last_write_time(file);  // as precise as the file system keeps it
        }
        auto r = dlss5::write_module_if_different(file, bytes);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.written);
        EXPECT_EQ(read_text(file), image);
        if (!c.written) {
            EXPECT_EQ(fs::last_write_time(file), stored);
        }
    }

    fs::create_directories(dir / "blocked" / "KestrelClient_r8b_nvngx.dll" / "inside");
    auto r = dlss5::write_module_if_different(dir / "blocked" / "KestrelClient_r8b_nvngx.dll", bytes);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed writing native DLSS 5 bridge module: ")) << r.error();
}

TEST(Dlss5Controller, BridgeLoadFailures) {
    TempDir dir;
    std::string not_a_module = "this is not a module";
    auto r = dlss5::load_bridge(dir / "a.dll", std::span(reinterpret_cast<const unsigned char*>(not_a_module.data()),
                                                         not_a_module.size()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed loading native DLSS 5 bridge module.");

    // A real module without the four exports: the fake NGX core.
    auto other = platform::read_file(exe_dir() / "fake_ngx" / "_nvngx.dll");
    ASSERT_TRUE(other);
    r = dlss5::load_bridge(dir / "b.dll",
                           std::span(reinterpret_cast<const unsigned char*>(other->data()), other->size()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Native DLSS 5 bridge exports missing.");
}

TEST(Dlss5Controller, StartLoadsTheEmbeddedModuleAndTheEngineReportsThePlatformError) {
    Fixture f;
    write_text(f.runtime(), "not really a runtime");
    dlss5::Config config = *dlss5::read_config(kConfig);

    auto started = f.controller.start(environment(), config);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(f.controller.module_loaded());
    auto image = dlss5::engine_module_image();
    ASSERT_GT(image.size(), 1000u);
    EXPECT_EQ(read_text(f.module()), std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    const std::string state = started->find("stateText")->as_string();
    // The answer is assembled right after the thread was created: whatever it has written by then.
    EXPECT_TRUE(state == "Standby" || state == "Initializing NVIDIA DLSS 5\xE2\x80\xA6" || state == "Error") << state;

    // The engine thread ends at its pipeline setup on this platform.
    Json s;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        s = f.controller.status(environment());
        if (s.find("stateText")->as_string() == "Error") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(s.find("stateText")->as_string(), "Error");
    expect_platform_error(s.find("lastError")->as_string());
    EXPECT_EQ(s.find("active")->as_bool(), false);

    // A second start neither rewrites nor reloads the module.
    auto written = fs::last_write_time(f.module());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(f.controller.start(environment(), config));
    EXPECT_EQ(fs::last_write_time(f.module()), written);

    EXPECT_TRUE(f.controller.update(config));
    auto stopped = f.controller.stop(environment());
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->find("stateText")->as_string(), "Error");
    EXPECT_EQ(stopped->find("lastError")->as_string(), s.find("lastError")->as_string());

    // Without the runtime the engine's empty text would read "Runtime needed"; an error stays.
    fs::remove(f.runtime());
    EXPECT_EQ(f.controller.status(environment()).find("runtimeReady")->as_bool(), false);
}

}  // namespace
