// The Windows engine in place: the overlay window as the system sees it, the game-window rule,
// and the whole start through the program's command with the real Direct3D setup. Under Wine
// (with vkd3d on Mesa's software Vulkan and a display) the setup gets through DXGI, both devices,
// the queue, allocators, list, fence and root signature, and ends at Wine's shader compiler,
// which does not take the composite shader's `unorm` storage texture.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "overlay/win32/d3d_pipeline.hpp"
#include "overlay/win32/overlay_window.hpp"
#include "overlay/win32/window_capture.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;
using namespace kestrel::overlay;

namespace {

// Wine's graphics and windows need an X display; under Wine without one, DXGI answers
// 0x887A0004 and nothing can be shown.
bool wine_without_display() {
    if (!running_under_wine()) return false;
    char value[256];
    return ::GetEnvironmentVariableA("DISPLAY", value, sizeof value) == 0 &&
           ::GetEnvironmentVariableA("WAYLAND_DISPLAY", value, sizeof value) == 0;
}

constexpr const char* kNoDisplay =
    "Wine has no display here (DISPLAY is unset): run the Windows suite under xvfb-run to include this test";

TEST(WindowsOverlay, ClickThroughTopmostWindowThatIsNeverActivated) {
    if (wine_without_display()) GTEST_SKIP() << kNoDisplay;
    win32::D3dPipeline pipeline;  // not set up: the window only tells it where to present
    auto overlay = win32::Win32Overlay::create(pipeline);
    HWND window = reinterpret_cast<HWND>(overlay->id());
    ASSERT_TRUE(::IsWindow(window));

    wchar_t text[128];
    ASSERT_GT(::GetClassNameW(window, text, 128), 0);
    EXPECT_EQ(std::wstring(text), L"KestrelClientDlss5Overlay");
    ::GetWindowTextW(window, text, 128);
    EXPECT_EQ(std::wstring(text), L"Kestrel Client DLSS 5");
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)) & ~WS_CLIPSIBLINGS, DWORD(WS_POPUP));
    DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    for (DWORD bit : std::initializer_list<DWORD>{WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT, WS_EX_LAYERED,
                                                  WS_EX_NOACTIVATE})
        EXPECT_TRUE(ex & bit) << std::hex << bit;
    if (!(ex & WS_EX_NOREDIRECTIONBITMAP)) {
        // Without composition the layered window is fully opaque.
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(::GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
        EXPECT_EQ(alpha, 255);
        EXPECT_TRUE(flags & LWA_ALPHA);
    }
    RECT r;
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_FALSE(::IsWindowVisible(window));

    // The window procedure: nothing painted, no activation, clicks pass through.
    EXPECT_EQ(::SendMessageW(window, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(::SendMessageW(window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
    EXPECT_EQ(::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(10, 10)), HTTRANSPARENT);

    HWND before = ::GetForegroundWindow();
    overlay->place({100, 50, 800, 600}, true);
    EXPECT_TRUE(::IsWindowVisible(window));
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    EXPECT_NE(::GetForegroundWindow(), window);
    EXPECT_EQ(::GetForegroundWindow(), before);
    overlay->hide();
    EXPECT_FALSE(::IsWindowVisible(window));

    overlay->destroy();
    EXPECT_FALSE(::IsWindow(window));
    // A second engine start finds the class registered and still gets its window.
    auto again = win32::Win32Overlay::create(pipeline);
    EXPECT_TRUE(::IsWindow(reinterpret_cast<HWND>(again->id())));
}

TEST(WindowsCapture, GameProcessIsTheImagePathOfTheGame) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\Users\\a\\AppData\\Local\\Roblox\\Versions\\version-1\\RobloxPlayerBeta.exe", true},
        {L"D:\\Games\\ROBLOXPLAYERBETA.EXE", true},
        {L"C:\\x\\robloxplayerbeta.exe.bak", true},  // contains the name
        {L"C:\\x\\RobloxPlayerLauncher.exe", false},
        {L"C:\\x\\RobloxStudioBeta.exe", false},
        {L"", false},
    };
    for (const auto& [path, game] : cases) EXPECT_EQ(win32::is_game_image_path(path), game);
}

TEST(WindowsEngine, StartDlss5RunsTheRealSetupAndStopsClean) {
    if (wine_without_display()) GTEST_SKIP() << kNoDisplay;
    Sandbox sandbox;
    write_text(sandbox.data_dir() / "dlss5" / "nvngx_dlssnr.dll", "not a runtime");
    auto started = call("start_dlss5",
                        R"({"config":{"style":0,"intensity":0.85,"localTone":1,"localStructure":1,)"
                        R"("skinStructure":1,"autoMask":1,"passCount":1,"renderScale":0.5}})");
    ASSERT_TRUE(started) << started.error();

    Json status;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        auto s = call("get_dlss5_status");
        ASSERT_TRUE(s);
        status = *s;
        std::string state = status.find("stateText")->as_string();
        if (state == "Error" || state == "Standby") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(status.find("stateText")->as_string(), "Error");
    EXPECT_EQ(status.find("active")->as_bool(), false);
    const std::string error = status.find("lastError")->as_string();
    if (running_under_wine())
        EXPECT_EQ(error, "D3DCompile(composite) failed (0x80004005)");
    else  // what a real system ends with depends on its adapter, driver and NGX
        EXPECT_FALSE(error.empty());

    // The failed thread is waited for; its error stays.
    auto stopped = call("stop_dlss5");
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(stopped->find("stateText")->as_string(), "Error");
    EXPECT_EQ(stopped->find("lastError")->as_string(), error);
    EXPECT_EQ(stopped->find("attached")->as_bool(), false);
}

}  // namespace

#endif
