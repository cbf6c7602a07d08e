#include "platform/spawn.hpp"

#include <windows.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/win32/wide.hpp"

namespace kestrel::platform {

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     SpawnOptions options) {
    std::wstring line = win32::widen(windows_command_line(path_text(program), args));
    std::wstring app = program.wstring();
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    DWORD flags = options.no_window ? CREATE_NO_WINDOW : 0;
    if (!::CreateProcessW(options.search_path ? nullptr : app.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                          nullptr, nullptr, &si, &pi))
        return fail(describe_last_error());
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return static_cast<std::uint32_t>(pi.dwProcessId);
}

}  // namespace kestrel::platform
