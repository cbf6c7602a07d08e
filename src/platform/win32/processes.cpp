#include "platform/processes.hpp"

#include <windows.h>
// clang-format off
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on

#include <vector>

#include "platform/fs.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

namespace {

// The user SID of a process's token, as bytes; empty when the token cannot be read.
std::vector<unsigned char> user_of(HANDLE process) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    win32::Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid)) return {};
    auto* bytes = static_cast<unsigned char*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

}  // namespace

Result<std::vector<ProcessEntry>> snapshot_processes() {
    // Another user's process (another player's game) is not ours: kept are those whose token
    // names our user. A process whose token we may not read (one guarded against tampering) is
    // kept when it runs in our session, where another user's processes do not run.
    const std::vector<unsigned char> me = user_of(::GetCurrentProcess());
    DWORD my_session = 0;
    const bool session_known = ::ProcessIdToSessionId(::GetCurrentProcessId(), &my_session);
    auto ours = [&](DWORD pid) {
        win32::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        std::vector<unsigned char> user = process ? user_of(process.get()) : std::vector<unsigned char>();
        if (!user.empty() && !me.empty()) return user == me;
        DWORD session = 0;
        return session_known && ::ProcessIdToSessionId(pid, &session) && session == my_session;
    };
    win32::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return fail(describe_last_error());
    std::vector<ProcessEntry> out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe)) {
        if (!ours(pe.th32ProcessID)) continue;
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

void mark_running() {
    // Never closed: the system releases it when the process ends, however it ends.
    static HANDLE mark = ::CreateMutexW(nullptr, FALSE, win32::widen(kRunningMark).c_str());
    (void)mark;
}

bool process_exists(std::uint32_t pid) {
    if (pid == 0) return false;
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
    bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return running;
}

}  // namespace kestrel::platform
