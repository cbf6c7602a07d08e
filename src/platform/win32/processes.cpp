#include "platform/processes.hpp"

#include <windows.h>
// clang-format off
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on

#include "platform/fs.hpp"
#include "platform/win32/wide.hpp"

namespace kestrel::platform {

Result<std::vector<ProcessEntry>> snapshot_processes() {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return fail(describe_last_error());
    std::vector<ProcessEntry> out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap, &pe); ok; ok = ::Process32NextW(snap, &pe)) {
        std::size_t len = 0;
        while (len < MAX_PATH && pe.szExeFile[len] != L'\0') ++len;
        out.push_back({pe.th32ProcessID, win32::narrow(std::wstring_view(pe.szExeFile, len))});
    }
    ::CloseHandle(snap);
    return out;
}

std::optional<std::uint64_t> working_set_bytes(std::uint32_t pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return std::nullopt;
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    std::optional<std::uint64_t> out;
    if (::GetProcessMemoryInfo(h, &pmc, sizeof(pmc))) out = pmc.WorkingSetSize;
    ::CloseHandle(h);
    return out;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

bool process_exists(std::uint32_t pid) {
    if (pid == 0) return false;
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
    bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return running;
}

}  // namespace kestrel::platform
