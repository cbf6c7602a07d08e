#include "platform/started_process.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

// The process handle is kept open for the life of the record, so the id stays this process's
// own until the record goes; its job holds whatever it starts, which cannot break away from it.
struct StartedProcess::State {
    win32::Handle process;
    win32::Handle job;  // none for a program an earlier run started
    std::uint32_t pid = 0;
    std::uint64_t started_at = 0;

    std::vector<DWORD> job_ids() const {
        std::vector<DWORD> ids;
        if (!job) return ids;
        std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 255 * sizeof(ULONG_PTR));
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        if (!::QueryInformationJobObject(job.get(), JobObjectBasicProcessIdList, list,
                                         static_cast<DWORD>(buffer.size()), nullptr))
            return ids;
        for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
        return ids;
    }
};

namespace {

std::uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A job whose processes all end when its last handle closes, ours (when asked) included.
win32::Handle make_job(bool end_with_us) {
    win32::Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Neither breakaway flag: a process of the job cannot start one outside it.
    if (end_with_us) limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    return job;
}

}  // namespace

Result<StartedProcess> StartedProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             const StartOptions& options) {
    if (!program.is_absolute()) return fail(win32::error_text(ERROR_BAD_PATHNAME));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    std::wstring line = win32::widen(windows_command_line(path_text(program), args));
    std::wstring folder = program.parent_path().wstring();
    PROCESS_INFORMATION pi{};
    // Suspended until it is in its job, so nothing it starts is outside it.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                          folder.c_str(), &si, &pi))
        return fail(win32::error_text(::GetLastError()));
    win32::Handle process(pi.hProcess), thread(pi.hThread);
    auto state = std::make_shared<State>();
    state->pid = static_cast<std::uint32_t>(pi.dwProcessId);
    state->job = make_job(options.end_with_us);
    // A system that refuses the job still runs the program; only the first one is then ours.
    if (state->job && !::AssignProcessToJobObject(state->job.get(), process.get())) state->job.reset();
    ::ResumeThread(thread.get());
    state->started_at = creation_time(process.get());
    state->process = std::move(process);
    return StartedProcess(std::move(state));
}

std::optional<StartedProcess> StartedProcess::adopt(std::uint32_t pid, std::uint64_t started_at) {
    if (pid == 0) return std::nullopt;
    win32::Handle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process || creation_time(process.get()) != started_at) return std::nullopt;
    if (::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return std::nullopt;
    auto state = std::make_shared<State>();
    state->pid = pid;
    state->started_at = started_at;
    state->process = std::move(process);
    return StartedProcess(std::move(state));
}

std::uint32_t StartedProcess::pid() const { return state_->pid; }
std::uint64_t StartedProcess::started_at() const { return state_->started_at; }

bool StartedProcess::running() const {
    if (state_->process && ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT) return true;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    return state_->job &&
           ::QueryInformationJobObject(state_->job.get(), JobObjectBasicAccountingInformation, &info, sizeof(info),
                                       nullptr) &&
           info.ActiveProcesses > 0;
}

namespace {

struct CloseTargets {
    std::vector<DWORD> ids;
};

BOOL CALLBACK close_window_of(HWND window, LPARAM targets) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    const auto& ids = reinterpret_cast<const CloseTargets*>(targets)->ids;
    if (std::find(ids.begin(), ids.end(), owner) != ids.end()) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

void StartedProcess::request_close() const {
    if (!running()) return;
    CloseTargets targets{state_->job_ids()};
    if (std::find(targets.ids.begin(), targets.ids.end(), state_->pid) == targets.ids.end() &&
        ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT)
        targets.ids.push_back(state_->pid);
    ::EnumWindows(close_window_of, reinterpret_cast<LPARAM>(&targets));
}

void StartedProcess::end() const {
    if (!running()) return;
    if (state_->job) ::TerminateJobObject(state_->job.get(), 0);
    if (state_->process && ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT)
        ::TerminateProcess(state_->process.get(), 0);
}

namespace {

bool same_name(const wchar_t* a, const std::wstring& b) {
    std::size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    // Both names must end together: "a.exe" against "a.exe2" stops at 5 with one character left
    // over, so they differ.
    return !a[i] && i == b.size();
}

}  // namespace

bool is_program_file(const std::filesystem::path& p) {
    std::error_code ec;
    std::wstring ext = p.extension().wstring();
    return std::filesystem::is_regular_file(p, ec) && same_name(ext.c_str(), L".exe");
}

std::vector<std::string> program_file_patterns() { return {"*.exe"}; }

namespace {

std::optional<BY_HANDLE_FILE_INFORMATION> identity(const std::filesystem::path& p) {
    // No access asked for: only the file's identity is read; folders open with backup semantics.
    win32::Handle h(::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return info;
}

}  // namespace

// Two paths to one file, say through a hard link, compare equal. A path that cannot be opened
// equals nothing, not even itself.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ia = identity(a), ib = identity(b);
    return ia && ib && ia->dwVolumeSerialNumber == ib->dwVolumeSerialNumber &&
           ia->nFileIndexHigh == ib->nFileIndexHigh && ia->nFileIndexLow == ib->nFileIndexLow;
}

}  // namespace kestrel::platform
