#include "platform/process.hpp"

#include <windows.h>

#include <thread>

#include "platform/fs.hpp"
#include "platform/script_runner.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

bool find_on_path(const std::string& program) {
    std::wstring w = win32::widen(program);
    wchar_t found[MAX_PATH];
    return ::SearchPathW(nullptr, w.c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

std::string powershell_program() {
    if (auto test = powershell_program_for_tests(); !test.empty()) return path_text(test);
    auto system = win32::system_folder();
    if (!system) return {};
    return path_text(*system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
}

Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 CaptureOptions options) {
    // Runs may overlap (a region lookup beside a dialog or the graphics card query): the write
    // ends are inheritable, and the child is given exactly its own two.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
    if (!::CreatePipe(&out_r, &out_w, &sa, 0)) return fail(describe_last_error());
    win32::Handle hout_r(out_r), hout_w(out_w);
    if (!::CreatePipe(&err_r, &err_w, &sa, 0)) return fail(describe_last_error());
    win32::Handle herr_r(err_r), herr_w(err_w);
    // Only the child's ends are inherited.
    ::SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;  // no input at all
    si.hStdOutput = out_w;
    si.hStdError = err_w;

    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.no_window ? CREATE_NO_WINDOW : 0);
    const HANDLE inherited[] = {out_w, err_w};
    // Started by its full path only: a bare name would be looked up in the program's folder and
    // the current folder before the system's.
    auto child = win32::start_process(win32::widen(program), win32::widen(windows_command_line(program, args)), flags,
                                      si, inherited);
    if (!child) return fail(child.error());
    hout_w.reset();
    herr_w.reset();

    // Both pipes are drained to their end; a read failure only ends that output early.
    CapturedRun run;
    std::thread err_reader([&] { (void)win32::read_all(err_r, run.err); });
    (void)win32::read_all(out_r, run.out);
    err_reader.join();
    ::WaitForSingleObject(child->process.get(), INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(child->process.get(), &code);
    run.exit_code = static_cast<int>(code);
    run.success = code == 0;
    return run;
}

}  // namespace kestrel::platform
