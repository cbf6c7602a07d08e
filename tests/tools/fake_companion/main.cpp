// Started as a companion program: writes the arguments it received, each followed by a NUL, to
// the file named by its process id in the folder KESTREL_COMPANION_RECORD, then runs until it is
// asked to close (SIGTERM; on Windows WM_CLOSE to its window). With KESTREL_COMPANION_STUBBORN
// set it ignores that request and runs until it is ended. Its working folder goes to the file
// "<pid>.cwd" beside the record. With KESTREL_COMPANION_LAUNCHER set it is a launcher instead: it
// starts itself again without that variable (the real program, which records as above) and
// exits, as the updaters of many chat programs do. On Windows, with KESTREL_COMPANION_HOLD_MUTEX
// set it holds a mutex of that name while it runs (standing in for a running Kestrel Client
// before its installer). It never outlives two minutes, so a failed
// test cannot leave it behind.
#include <fstream>
#include <string>
#include <system_error>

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
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

// Starts this very program again with the same arguments, without the launcher variable.
int hand_off([[maybe_unused]] char** argv) {
#ifdef _WIN32
    SetEnvironmentVariableW(L"KESTREL_COMPANION_LAUNCHER", nullptr);
    wchar_t self[32768];
    GetModuleFileNameW(nullptr, self, 32768);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, GetCommandLineW(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 4;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
#else
    unsetenv("KESTREL_COMPANION_LAUNCHER");
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return 4;
#endif
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrel::tools;
    const auto record_dir = env_path("KESTREL_COMPANION_RECORD");
    const bool is_stubborn = !env_path("KESTREL_COMPANION_STUBBORN").empty();
    if (!env_path("KESTREL_COMPANION_LAUNCHER").empty()) return hand_off(argv);
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
#ifdef _WIN32
    // Before the record, which tests wait for.
    const bool holds_mark = !env_path("KESTREL_COMPANION_HOLD_MUTEX").empty();
    if (holds_mark) CreateMutexW(nullptr, FALSE, env_path("KESTREL_COMPANION_HOLD_MUTEX").c_str());
#endif
    if (!record_dir.empty()) {
        std::string bytes;
        for (const auto& a : arguments(argc, argv)) bytes += a + '\0';
        auto tmp = record_dir / (std::to_string(pid) + ".tmp");
        std::ofstream(tmp, std::ios::binary) << bytes;
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec).u8string();  // before the record, which tests wait for
        std::ofstream(record_dir / (std::to_string(pid) + ".cwd"), std::ios::binary)
            << std::string(cwd.begin(), cwd.end());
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
    if (!window) {
        // No display (the installer's check runs without one): the mark is held all the same.
        if (holds_mark) Sleep(120000);
        return 3;
    }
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
