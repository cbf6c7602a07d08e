// The built engine module itself, loaded by its full path and driven through its four exports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "overlay/engine_abi.hpp"
#include "platform/module.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

#if defined(_WIN32)
constexpr const char* kModuleFile = "KestrelClient_nvngx.dll";
#else
constexpr const char* kModuleFile = "KestrelClient_nvngx.so";
#endif

// On Windows the engine runs the real Direct3D setup, and where it stops depends on the system
// (the exact stop under Wine is pinned by the Windows engine tests); elsewhere there is no pipeline.
void expect_platform_error(const char* last_error) {
#if defined(_WIN32)
    EXPECT_STRNE(last_error, "");
#else
    EXPECT_STREQ(last_error,
                 "DLSS 5 needs Direct3D 12 and the NVIDIA NGX runtime, which are not available on this system.");
#endif
}

KestrelDlss5Status wait_for_end(dlss5_abi::GetStatusFn get_status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    KestrelDlss5Status s{};
    do {
        get_status(&s);
        if (std::strcmp(s.stateText, "Error") == 0 || std::strcmp(s.stateText, "Standby") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return s;
}

TEST(EngineModule, ExportsDriveTheEngineToThePlatformsError) {
    platform::ModuleHandle m = platform::load_module(exe_dir() / kModuleFile);
    ASSERT_NE(m, nullptr);
    auto start = platform::module_function<dlss5_abi::StartFn>(m, dlss5_abi::kStartExport);
    auto update = platform::module_function<dlss5_abi::UpdateFn>(m, dlss5_abi::kUpdateExport);
    auto get_status = platform::module_function<dlss5_abi::GetStatusFn>(m, dlss5_abi::kGetStatusExport);
    auto stop = platform::module_function<dlss5_abi::StopFn>(m, dlss5_abi::kStopExport);
    ASSERT_TRUE(start && update && get_status && stop);

    KestrelDlss5Status s;
    std::memset(&s, 0x5A, sizeof s);
    get_status(&s);
    KestrelDlss5Status zero{};
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0) << "all zero before any start";
    get_status(nullptr);
    update(nullptr);
    stop();  // nothing runs: only the flag

    EXPECT_EQ(start(nullptr, u"ngx", nullptr), 0);
    EXPECT_EQ(start(u"runtime", nullptr, nullptr), 0);

    KestrelDlss5Config config = dlss5_abi::kBuiltInConfig;
    ASSERT_EQ(start(u"/no/such/nvngx_dlssnr.dll", u"/no/such/ngx_data", &config), 1);
    s = wait_for_end(get_status);
    EXPECT_STREQ(s.stateText, "Error");
    expect_platform_error(s.lastError);
    EXPECT_EQ(s.active, 0);
    const std::string error = s.lastError;

    stop();  // the ended thread is waited for; the error stays
    get_status(&s);
    EXPECT_STREQ(s.stateText, "Error");
    EXPECT_EQ(std::string(s.lastError), error);

    // Two starts in a row, then a stop: no thread is left behind.
    ASSERT_EQ(start(u"a", u"b", nullptr), 1);
    ASSERT_EQ(start(u"a", u"b", nullptr), 1);
    stop();
    get_status(&s);
    EXPECT_STREQ(s.stateText, "Error");
    // The host never unloads the module; this test does not either.
}

}  // namespace
