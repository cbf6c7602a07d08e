// The Windows window as Win32 sees it, driven through its real window procedure, and the real
// program's start without a WebView2 runtime. Windows only (under Wine on the build machine).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/window_commands.hpp"
#include "core/json.hpp"
#include "shell/call_queue.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_files.hpp"
#include "shell/webview2/main_window.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using shell::win32::MainWindow;

namespace {

// Everything the window reports, and a hook for the loop's turns.
struct Recorder final : shell::win32::WindowEvents {
    int resized = 0;
    bool minimized = false;
    // Keeps the reports in order, so a test can compare the whole sequence of on and off and not
    // just the last state.
    std::vector<bool> band;
    int focus = 0;
    int destroyed = 0;
    // Empty until a test sets it; a turn that arrives before then does nothing.
    std::function<void()> turn;

    void on_resized(const RECT&, bool is_minimized) override {
        ++resized;
        minimized = is_minimized;
    }
    void on_moved() override {}
    void on_resize_band(bool live) override { band.push_back(live); }
    void on_focus() override { ++focus; }
    void on_turn() override {
        if (turn) turn();
    }
    void on_destroyed() override { ++destroyed; }
};

// Drains this thread's message queue and returns as soon as it is empty, without waiting for more.
// Messages posted while one is being dispatched are handled in the same call. Posted requests and
// turns run in here, so a test pumps before it looks at their effect.
void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Screen coordinates in physical pixels. Right and bottom lie one past the last pixel, which is
// why the hit tests below use right - 1 and bottom - 1 for the outermost ones.
RECT window_rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT work_area(HWND hwnd) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// Asks the window procedure directly. The structure starts at zero and not with the system's
// defaults, so just the fields the window fills in itself mean anything.
MINMAXINFO min_max(HWND hwnd) {
    MINMAXINFO info{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

// What the system sends when the window lands on a monitor of another scale.
void move_to_dpi(HWND hwnd, unsigned dpi, RECT suggested) {
    // The low and high words carry the horizontal and vertical scale, which are the same here. The
    // message is sent, not posted, so the pointer to the by-value rectangle stays valid until the
    // window has handled it.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

LRESULT hit(HWND hwnd, int x, int y) { return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)); }

class MainWindowTest : public ::testing::Test {
protected:
    // The awareness belongs to the process and has to be set before its first window exists, so it
    // is done once ahead of all the tests. Without it the system could report scaled coordinates,
    // and the pixel comparisons would not hold.
    static void SetUpTestSuite() { shell::win32::make_process_dpi_aware(); }

    void SetUp() override {
        // Logical sizes at 96 dpi: 1040 by 660 to start with, 880 by 580 as the minimum.
        shell::win32::WindowSpec spec{L"Kestrel Client", 1040, 660, 880, 580};
        auto created = MainWindow::create(spec, events);
        ASSERT_TRUE(created) << created.error();
        window = std::move(*created);
        hwnd = window->hwnd();
        pump();
    }
    void TearDown() override {
        // Destroys the window while the recorder still exists, since going away is itself
        // reported; the pump then clears what is left in the queue for the next test.
        window.reset();
        pump();
    }

    // Declared before the window so that it is destroyed after it: the window reports to this
    // object for as long as it lives.
    Recorder events;
    std::unique_ptr<MainWindow> window;
    // A plain copy of the handle. It keeps its old value after the window closes, which lets a
    // test ask IsWindow about it.
    HWND hwnd = nullptr;
};

TEST_F(MainWindowTest, IsAFramelessWindowOfItsOwnClass) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    EXPECT_STREQ(name, L"KestrelClientWindow");
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"Kestrel Client");

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so comparing the masked value with zero
    // rules out both.
    EXPECT_EQ(style & WS_CAPTION, 0u) << "no caption and no border";
    EXPECT_EQ(style & WS_CHILD, 0u);
    for (DWORD bit : {DWORD(WS_POPUP), DWORD(WS_THICKFRAME), DWORD(WS_SYSMENU), DWORD(WS_MINIMIZEBOX),
                      DWORD(WS_MAXIMIZEBOX)})
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    EXPECT_EQ(ex_style & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(ex_style & WS_EX_APPWINDOW, static_cast<DWORD>(WS_EX_APPWINDOW));

    // The page gets every pixel: the client area is the whole window, fixed or resizable.
    for (bool resizable : {true, false, true}) {
        // The third pass makes the window resizable again, to show that bringing the sizing style
        // back does not bring back a frame that takes space from the client area.
        window->set_resizable(resizable);
        RECT client{}, outer = window_rect(hwnd);
        GetClientRect(hwnd, &client);
        EXPECT_EQ(width(client), width(outer)) << resizable;
        EXPECT_EQ(height(client), height(outer)) << resizable;
    }
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "shown only once the page can be";
}

TEST_F(MainWindowTest, StartsAtItsLogicalSizeCentredOnTheScreen) {
    const unsigned dpi = window->dpi();
    const RECT r = window_rect(hwnd);
    EXPECT_EQ(width(r), MulDiv(1040, dpi, 96));
    EXPECT_EQ(height(r), MulDiv(660, dpi, 96));
    const RECT work = work_area(hwnd);
    // The halving drops a fraction: with 1920 pixels of work area and a 1040 pixel window, 880 are
    // left over and the window starts 440 in.
    EXPECT_EQ(r.left, work.left + (width(work) - width(r)) / 2);
    EXPECT_EQ(r.top, work.top + (height(work) - height(r)) / 2);
}

TEST_F(MainWindowTest, SizesFollowTheMonitorsScale) {
    struct Case {
        unsigned dpi;
        int min_w, min_h, pill_w, pill_h, band;
    };
    // Each value is the 96 dpi one times dpi / 96, rounded to the nearest pixel. At 144 the
    // minimum width is 880 * 1.5 = 1320 and the band 5 * 1.5 = 7.5, so 8; at 120 the band is 6.25,
    // so 6. The last row repeats the first to show that going through other scales leaves no
    // rounding behind.
    const Case cases[] = {
        {96, 880, 580, 312, 48, 5},
        {144, 1320, 870, 468, 72, 8},
        {120, 1100, 725, 390, 60, 6},
        {96, 880, 580, 312, 48, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const int w = MulDiv(1040, c.dpi, 96), h = MulDiv(660, c.dpi, 96);
        // The real monitor does not change, so the window has to take its scale from the message
        // and its place and size from the suggested rectangle.
        move_to_dpi(hwnd, c.dpi, RECT{40, 30, 40 + w, 30 + h});
        EXPECT_EQ(window->dpi(), c.dpi);
        RECT r = window_rect(hwnd);
        EXPECT_EQ(r.left, 40);
        EXPECT_EQ(width(r), w);
        EXPECT_EQ(height(r), h);

        // Minimum size, as the system asks for it and as it holds against a smaller request.
        MINMAXINFO info = min_max(hwnd);
        EXPECT_EQ(info.ptMinTrackSize.x, c.min_w);
        EXPECT_EQ(info.ptMinTrackSize.y, c.min_h);
        // SetWindowPos takes effect before it returns, so the size can be read without a pump. The
        // request for 100 by 100 must end at the minimum.
        SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        r = window_rect(hwnd);
        EXPECT_EQ(width(r), c.min_w);
        EXPECT_EQ(height(r), c.min_h);

        // The resize band: its outermost pixels on every side, nothing inside.
        window->set_size_logical(1040, 660);
        r = window_rect(hwnd);
        const int mid_x = r.left + width(r) / 2, mid_y = r.top + height(r) / 2;
        EXPECT_EQ(hit(hwnd, r.left, mid_y), HTLEFT);
        // With a band of 5, left + 4 is the last pixel that resizes and left + 5 belongs to the
        // page. On the other side, right - 1 to right - 5 resize and right - 6 is the page's.
        EXPECT_EQ(hit(hwnd, r.left + c.band - 1, mid_y), HTLEFT);
        EXPECT_EQ(hit(hwnd, r.left + c.band, mid_y), HTCLIENT);
        EXPECT_EQ(hit(hwnd, r.right - 1, mid_y), HTRIGHT);
        EXPECT_EQ(hit(hwnd, r.right - c.band, mid_y), HTRIGHT);
        EXPECT_EQ(hit(hwnd, r.right - c.band - 1, mid_y), HTCLIENT);
        EXPECT_EQ(hit(hwnd, mid_x, r.top), HTTOP);
        EXPECT_EQ(hit(hwnd, mid_x, r.bottom - 1), HTBOTTOM);
        EXPECT_EQ(hit(hwnd, r.left, r.top), HTTOPLEFT);
        EXPECT_EQ(hit(hwnd, r.right - 1, r.top + 1), HTTOPRIGHT);
        EXPECT_EQ(hit(hwnd, r.left + 1, r.bottom - 1), HTBOTTOMLEFT);
        EXPECT_EQ(hit(hwnd, r.right - 1, r.bottom - 1), HTBOTTOMRIGHT);
        EXPECT_EQ(hit(hwnd, mid_x, mid_y), HTCLIENT);

        // The pill, in place and on top, and back.
        app::SavedWindowBounds saved;
        // A place other than the 40, 30 set earlier, so that the checks show the pill taking the
        // window's current corner. It is also the place to return to.
        window->set_position_physical(70, 60);
        app::set_pill_mode(*window, saved, true);
        r = window_rect(hwnd);
        EXPECT_EQ(r.left, 70);
        EXPECT_EQ(r.top, 60);
        EXPECT_EQ(width(r), c.pill_w);
        EXPECT_EQ(height(r), c.pill_h);
        EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
        EXPECT_EQ(hit(hwnd, r.left, r.top + height(r) / 2), HTCLIENT) << "the pill does not resize";
        // The pill needs a smaller minimum of its own: at 96 dpi it is 312 wide, far below the
        // normal 880. Its limit of 240 becomes 360 at 144 dpi.
        EXPECT_EQ(min_max(hwnd).ptMinTrackSize.x, MulDiv(240, c.dpi, 96));

        window->set_position_physical(300, 200);  // the pill is dragged elsewhere
        // Goes back to the bounds saved on entering, 70, 60, and not to where the pill was
        // dragged.
        app::set_pill_mode(*window, saved, false);
        r = window_rect(hwnd);
        EXPECT_EQ(r.left, 70);
        EXPECT_EQ(r.top, 60);
        EXPECT_EQ(width(r), w);
        EXPECT_EQ(height(r), h);
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME, 0);
        EXPECT_EQ(min_max(hwnd).ptMinTrackSize.x, c.min_w);

        // Leaving with nothing saved: the default size, centred.
        app::set_pill_mode(*window, saved, false);
        // The first return must have used up the saved bounds; had they stayed, the window would
        // be at 70, 60 again instead of centred.
        r = window_rect(hwnd);
        const RECT work = work_area(hwnd);
        EXPECT_EQ(width(r), w);
        EXPECT_EQ(r.left, work.left + (width(work) - w) / 2);
        EXPECT_EQ(r.top, work.top + (height(work) - h) / 2);
    }
}

TEST_F(MainWindowTest, MaximisedFillsTheWorkAreaAndEndsTheResizeBand) {
    window->show();
    pump();
    // Drops what showing the window reported, so the list compared at the end starts with the
    // maximising.
    events.band.clear();
    window->post_request({shell::WindowRequest::ToggleMaximize});
    EXPECT_FALSE(IsZoomed(hwnd)) << "requests wait for the window's loop";
    pump();
    ASSERT_TRUE(IsZoomed(hwnd));
    const RECT r = window_rect(hwnd), work = work_area(hwnd);
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);
    EXPECT_EQ(width(r), width(work));
    EXPECT_EQ(height(r), height(work));
    EXPECT_FALSE(window->resize_band_live());
    // This point on the left edge would give HTLEFT in a restored window.
    EXPECT_EQ(hit(hwnd, r.left, r.top + 100), HTCLIENT);

    // Entering the pill from here keeps the maximised bounds and leaves the maximised state.
    app::SavedWindowBounds saved;
    app::set_pill_mode(*window, saved, true);
    EXPECT_FALSE(IsZoomed(hwnd));
    app::set_pill_mode(*window, saved, false);
    const RECT back = window_rect(hwnd);
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_EQ(back.left, r.left);
    EXPECT_EQ(back.top, r.top);
    EXPECT_EQ(width(back), width(r));
    EXPECT_EQ(height(back), height(r));
    EXPECT_TRUE(window->resize_band_live());
    // Off when maximised; on again when restored, off for the pill, on when back.
    EXPECT_EQ(events.band, (std::vector<bool>{false, true, false, true}));

    window->post_request({shell::WindowRequest::Maximize});
    pump();
    EXPECT_TRUE(IsZoomed(hwnd));
    window->post_request({shell::WindowRequest::Unmaximize});
    pump();
    EXPECT_FALSE(IsZoomed(hwnd));
    window->post_request({shell::WindowRequest::Minimize});
    pump();
    EXPECT_TRUE(IsIconic(hwnd));
    // Minimising reaches the recorder through on_resized, as its second argument.
    EXPECT_TRUE(events.minimized);
}

TEST_F(MainWindowTest, DragAndResizeNeedTheButtonStillDownAndCloseEndsTheWindow) {
    window->show();
    pump();
    const RECT before = window_rect(hwnd);
    // The test holds no mouse button: the page's late request starts nothing.
    window->post_request({shell::WindowRequest::StartDragging});
    window->post_request({shell::WindowRequest::StartResizing, shell::ResizeEdge::Left});
    pump();
    const RECT after = window_rect(hwnd);
    // A drag would move the left edge, and a resize from the left would change the width too, so
    // these two values cover both requests.
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(width(after), width(before));

    window->post_request({shell::WindowRequest::Close});
    pump();
    // Exactly one report. The MainWindow object outlives its window here, so its own handle must
    // turn null as well, since the system may give an old handle value to another window.
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window->hwnd(), nullptr);
}

// A web view stand-in that hands its turns to the real window's loop.
struct LoopPort final : shell::PagePort {
    // Has to be set before the bridge receives its first call, because request_turn uses it
    // without a check.
    MainWindow* window = nullptr;
    std::vector<std::string> posted;
    void post_json(const std::string& json) override { posted.push_back(json); }
    void request_turn() override { window->post_turn(); }
    void window_request(const shell::WindowMessage& request) override { window->post_request(request); }
};

TEST_F(MainWindowTest, PageCallsRunOneAtATimeFromTheWindowsLoop) {
    app::CommandRegistry registry;
    app::Context context = test::context();
    context.window = window.get();
    shell::CallQueue queue(registry, context);
    LoopPort port;
    port.window = window.get();
    shell::PageBridge bridge(queue, port, shell::kSecurePageOrigin);
    // Closes the circle: the bridge asks the port for a turn, the port posts it to the window, and
    // the pump delivers it to on_turn, which calls back into the bridge here.
    events.turn = [&bridge] { bridge.run_turn(); };
    const std::string source = std::string(shell::kSecurePageOrigin) + "/index.html";
    std::vector<std::string> ran;

    registry.add("note", app::params<std::string>("id"), [&](app::Context&, const std::string& id) -> Result<Json> {
        ran.push_back(id);
        return Json(id);
    });
    // Runs a nested loop as a modal dialog does; a page call arrives meanwhile.
    registry.add("modal", [&](app::Context&) -> Result<Json> {
        ran.push_back("modal begins");
        // A call is four lines: the kind, the id that the answer repeats, the command's name and
        // its arguments, the last two as JSON. This one arrives while call 1 is still running and
        // 2 to 8 and 10 are waiting, so it goes to the end.
        bridge.receive(source, "invoke\n9\n\"note\"\n{\"id\":\"late\"}");
        // Turns delivered by this inner loop must not start another call; if one did, its id would
        // stand between "modal begins" and "modal ends".
        pump();
        ran.push_back("modal ends");
        return Json(nullptr);
    });
    registry.add("pill", [](app::Context& ctx) -> Result<Json> {
        app::SavedWindowBounds saved;
        return Json(app::set_pill_mode(*ctx.window, saved, true));
    });

    bridge.receive(source, "invoke\n1\n\"modal\"\n{}");
    for (int i = 2; i <= 8; ++i)
        bridge.receive(source, "invoke\n" + std::to_string(i) + "\n\"note\"\n{\"id\":\"" + std::to_string(i) + "\"}");
    bridge.receive(source, "invoke\n10\n\"pill\"\n{}");
    // Receiving only queues a call. No command may run before the window's loop turns.
    EXPECT_TRUE(ran.empty());
    pump();

    // The pill command records nothing, so its place shows in the answers and not here.
    EXPECT_EQ(ran, (std::vector<std::string>{"modal begins", "modal ends", "2", "3", "4", "5", "6", "7", "8", "late"}));
    // Answered in arrival order: the call made during the dialog came after all the others.
    ASSERT_EQ(port.posted.size(), 10u);
    // Call 10 was received before the pump and call 9 during it, so 10 is answered first. The size
    // check above keeps the index within this array.
    const char* ids[] = {"1", "2", "3", "4", "5", "6", "7", "8", "10", "9"};
    for (std::size_t i = 0; i < port.posted.size(); ++i)
        EXPECT_TRUE(port.posted[i].starts_with(std::string("{\"id\":") + ids[i] + ",\"ok\":true")) << port.posted[i];
    EXPECT_EQ(port.posted[8], "{\"id\":10,\"ok\":true,\"result\":true}");
    EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

// The real program where no WebView2 runtime is installed (Wine has none).
std::filesystem::path own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The returned length leaves out the terminating null, so this cuts the buffer down to the
    // path itself.
    path.resize(n);
    return std::filesystem::path(path).parent_path();
}

struct ProgramRun {
    // A program that could not be started leaves zero and an empty output, which the caller's
    // checks reject.
    DWORD exit_code = 0;
    std::string output;
};

// Runs the program with its standard output and error going to a file; bounded, so that a
// program that opened a window after all cannot hold the suite.
ProgramRun run_program(const std::filesystem::path& exe, const std::filesystem::path& output_file) {
    // TRUE makes the file handle inheritable. The child gets it because CreateProcessW is also
    // told to pass handles on; both are needed.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    // The quotes keep a path with spaces together as one argument. The string is a local, writable
    // one because CreateProcessW may change the command line it is given.
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The child has its own inherited handle, so this one can be closed at once, whether or not
    // the start succeeded.
    CloseHandle(out);
    ProgramRun run;
    EXPECT_TRUE(started) << GetLastError();
    if (!started) return run;
    // Two minutes, in milliseconds.
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        // TerminateProcess returns before the process is gone; the exit code and the output file
        // are read once it has ended.
        WaitForSingleObject(pi.hProcess, INFINITE);
        ADD_FAILURE() << "the program did not stop on its own";
    }
    GetExitCodeProcess(pi.hProcess, &run.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::ifstream in(output_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

// Whether this machine has a WebView2 runtime (then the program would simply start).
bool runtime_installed(const std::filesystem::path& folder) {
    // Looks for the loader's own dependencies beside it and in the system folder, not along the
    // PATH. The first of these flags needs a full path, which the folder of the running module
    // gives.
    HMODULE loader = LoadLibraryExW((folder / L"WebView2Loader.dll").c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader) return false;
    using VersionFunction = HRESULT(WINAPI*)(PCWSTR, LPWSTR*);
    auto version = reinterpret_cast<VersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    bool found = false;
    if (version) {
        LPWSTR text = nullptr;
        found = SUCCEEDED(version(nullptr, &text)) && text != nullptr;
        // The string is allocated by the loader and belongs to the caller; freeing a null one is
        // allowed.
        CoTaskMemFree(text);
    }
    // The function pointer is no longer valid after this, so the result is worked out before.
    FreeLibrary(loader);
    return found;
}

TEST(WindowsProgram, StopsWithTheMessageWhenTheWebViewCannotStart) {
#ifndef KESTREL_HAS_CLIENT_EXE
    GTEST_SKIP() << "kestrel_client.exe is not part of this build (no WebView2 SDK)";
#else
    const std::filesystem::path folder = own_folder();
    const std::filesystem::path exe = folder / L"kestrel_client.exe";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    ASSERT_TRUE(std::filesystem::exists(folder / L"WebView2Loader.dll")) << "the loader belongs beside the program";
    if (runtime_installed(folder)) GTEST_SKIP() << "a WebView2 runtime is installed here";

    test::TempDir temp;
    // The web view's data folder would go below LOCALAPPDATA: keep it in the test's folder.
    test::ScopedEnv local("LOCALAPPDATA", (temp / "Local").string());
    // The program is started without an environment block of its own and so inherits this
    // process's variables; both must be set before it runs.
    test::ScopedEnv roaming("APPDATA", (temp / "Roaming").string());

    // Beside its loader: no runtime. Alone: no loader either.
    std::filesystem::create_directories(temp / "alone");
    std::filesystem::copy_file(exe, temp / "alone" / "kestrel_client.exe");
    struct Case {
        std::filesystem::path exe;
        const char* names;
    };
    const Case cases[] = {
        {exe, "no WebView2 runtime is installed (0x80070002)"},
        {temp / "alone" / "kestrel_client.exe", "WebView2Loader.dll could not be loaded from the program's folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe.string());
        // Both cases write to the same file, which is emptied each time it is opened, so no output
        // carries over.
        ProgramRun run = run_program(c.exe, temp / "output.txt");
        EXPECT_NE(run.exit_code, 0u);
        EXPECT_TRUE(run.output.starts_with("error while running Kestrel Client: ")) << run.output;
        EXPECT_NE(run.output.find(c.names), std::string::npos) << run.output;
        // The first line break must be the last character. Empty output would pass this line too,
        // as npos equals a size of 0 minus 1, but the check of the opening words catches that.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
    }
    // Nothing of the program's own was written on the way out.
    EXPECT_FALSE(std::filesystem::exists(temp / "Roaming" / "KestrelClient"));
#endif
}

}  // namespace

#endif  // _WIN32
