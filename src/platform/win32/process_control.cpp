#include "platform/process_control.hpp"

#include <windows.h>

#include "platform/fs.hpp"
#include "platform/spawn.hpp"
#include "platform/win32/wide.hpp"

namespace kestrel::platform {

ProcessControl set_process_priority(std::uint32_t pid, bool high) {
    HANDLE h = ::OpenProcess(PROCESS_SET_INFORMATION, FALSE, pid);
    if (!h) return ProcessControl::NoAccess;
    BOOL ok = ::SetPriorityClass(h, high ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
    ::CloseHandle(h);
    return ok ? ProcessControl::Done : ProcessControl::Refused;
}

ProcessControl terminate_process(std::uint32_t pid) {
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!h) return ProcessControl::NoAccess;
    BOOL ok = ::TerminateProcess(h, 0);
    ::CloseHandle(h);
    return ok ? ProcessControl::Done : ProcessControl::Refused;
}

Result<std::uint32_t> launch_program(const std::filesystem::path& exe) { return spawn_detached(exe, {}); }

Status open_uri_detached(std::string_view uri) {
    // The system's own interpreter, so that no cmd.exe in the current folder is picked up.
    wchar_t system_dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fail(describe_last_error());
    std::wstring app = std::wstring(system_dir, n) + L"\\cmd.exe";
    std::wstring line = win32::widen(start_uri_command_line(uri));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &si, &pi))
        return fail(describe_last_error());
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
}

}  // namespace kestrel::platform
