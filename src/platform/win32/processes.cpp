#include "platform/processes.hpp"

#include <windows.h>
// clang-format off
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on

#include "platform/fs.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

Result<std::vector<ProcessEntry>> snapshot_processes() {
    win32::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return fail(describe_last_error());
    std::vector<ProcessEntry> out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe)) {
        std::size_t len = 0;
        while (len < MAX_PATH && pe.szExeFile[len] != L'\0') ++len;
        out.push_back({pe.th32ProcessID, win32::narrow(std::wstring_view(pe.szExeFile, len))});
    }
    return out;
}

Result<std::vector<ProcessEntry>> snapshot_processes_named(const std::function<bool(std::string_view)>& may_be) {
    KTRY_ASSIGN(std::vector<ProcessEntry> all, snapshot_processes());
    std::erase_if(all, [&](const ProcessEntry& p) { return !may_be(p.image_name); });
    return all;
}

std::optional<std::uint64_t> working_set_bytes(std::uint32_t pid) {
    win32::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h) return std::nullopt;
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    if (!::GetProcessMemoryInfo(h.get(), &pmc, sizeof(pmc))) return std::nullopt;
    return pmc.WorkingSetSize;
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
