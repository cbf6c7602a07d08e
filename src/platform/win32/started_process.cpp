/*
 * Starts a program and keeps its process handle in a State, through which later calls ask whether
 * it still runs, ask its windows to close, or end it. The free functions recognise program files
 * and tell whether an executable is running, whoever started it, by comparing files by volume and
 * index, not by path text.
 */
#include "platform/started_process.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <optional>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

// The process handle is kept open for the life of the record, so the id stays this process's
// own until the record goes, and every action goes through the handle.
struct StartedProcess::State {
    win32::Handle process;
    std::uint32_t pid = 0;
};

Result<StartedProcess> StartedProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    auto child = win32::start_process(program.wstring(), win32::widen(windows_command_line(path_text(program), args)),
                                      0, si);
    if (!child) return fail(child.error());
    auto state = std::make_shared<State>();
    state->pid = child->pid;
    state->process = std::move(child->process);
    return StartedProcess(std::move(state));
}

std::uint32_t StartedProcess::pid() const { return state_->pid; }

// A zero timeout makes this a poll: WAIT_TIMEOUT means the process has not ended, and any other
// answer counts as not running.
bool StartedProcess::running() const {
    return state_->process && ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

// EnumWindows calls this for the top-level windows, with the process id carried in the LPARAM.
// WM_CLOSE is posted, not sent, so a hung window cannot block the caller.
BOOL CALLBACK close_window_of(HWND window, LPARAM pid) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(pid)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

// This only asks: the program may show a dialog or ignore it, and one without top-level windows
// hears nothing.
void StartedProcess::request_close() const {
    if (!running()) return;
    ::EnumWindows(close_window_of, static_cast<LPARAM>(state_->pid));
}

void StartedProcess::end() const {
    if (running()) ::TerminateProcess(state_->process.get(), 0);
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

bool executable_running(const std::filesystem::path& exe) {
    // Without an identity no image could compare equal, so the walk is skipped.
    if (!identity(exe)) return false;
    const std::wstring name = exe.filename().wstring();
    win32::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return false;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL more = ::Process32FirstW(snap.get(), &pe); more; more = ::Process32NextW(snap.get(), &pe)) {
        // Only processes of the same file name are opened and compared as files.
        if (!same_name(pe.szExeFile, name)) continue;
        win32::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID));
        // A process that cannot be opened is passed over, so false means that none was found.
        if (!process) continue;
        wchar_t image[32768];
        DWORD size = static_cast<DWORD>(std::size(image));
        if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
        if (same_file(std::filesystem::path(std::wstring(image, size)), exe)) return true;
    }
    return false;
}

}  // namespace kestrel::platform
