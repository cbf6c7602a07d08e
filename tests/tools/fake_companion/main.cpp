// Started as a companion program: writes the arguments it received, each followed by a NUL, to
// the file named by its process id in the folder KESTREL_COMPANION_RECORD, then runs until it is
// asked to close (SIGTERM; on Windows WM_CLOSE to its window). With KESTREL_COMPANION_STUBBORN
// set it ignores that request and runs until it is ended. It never outlives two minutes, so a
// failed test cannot leave it behind.
#include <fstream>
#include <string>

#include "../tool_support.hpp"

#ifdef _WIN32
namespace {
bool stubborn = false;
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        if (!stubborn) DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_TIMER) {
        PostQuitMessage(2);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}
}  // namespace
#else
#include <signal.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    using namespace kestrel::tools;
    const auto record_dir = env_path("KESTREL_COMPANION_RECORD");
    const bool is_stubborn = !env_path("KESTREL_COMPANION_STUBBORN").empty();
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    if (!record_dir.empty()) {
        std::string bytes;
        for (const auto& a : arguments(argc, argv)) bytes += a + '\0';
        auto tmp = record_dir / (std::to_string(pid) + ".tmp");
        std::ofstream(tmp, std::ios::binary) << bytes;
        std::filesystem::rename(tmp, record_dir / std::to_string(pid));
    }
#ifdef _WIN32
    stubborn = is_stubborn;
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrelFakeCompanion";
    RegisterClassW(&wc);
    // A top-level window, hidden, as a tool's main window would be.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Fake companion", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    if (!window) return 3;
    SetTimer(window, 1, 120000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
#else
    if (is_stubborn) signal(SIGTERM, SIG_IGN);
    alarm(120);
    for (;;) pause();
#endif
}
