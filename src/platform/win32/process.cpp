#include "platform/process.hpp"

#include <windows.h>

#include <thread>
#include <vector>

#include "platform/fs.hpp"
#include "platform/win32/wide.hpp"

namespace kestrel::platform {

namespace {

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        h = nullptr;
    }
};

void drain(HANDLE h, std::string& sink) {
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink.append(buf, n);
}

}  // namespace

bool find_on_path(const std::string& program) {
    std::wstring w = win32::widen(program);
    wchar_t found[MAX_PATH];
    return ::SearchPathW(nullptr, w.c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 CaptureOptions options) {
    // Runs may overlap (a region lookup beside a dialog or the graphics card query). The write
    // ends are inheritable, and every child is given exactly its own two in a handle list, so
    // no child can hold another run's pipe open and make that run wait for the wrong process.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
    if (!::CreatePipe(&out_r, &out_w, &sa, 0)) return fail(describe_last_error());
    Handle hout_r(out_r), hout_w(out_w);
    if (!::CreatePipe(&err_r, &err_w, &sa, 0)) return fail(describe_last_error());
    Handle herr_r(err_r), herr_w(err_w);
    ::SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

    HANDLE inherited[2] = {out_w, err_w};
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return fail(describe_last_error());
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
    } list_guard{attributes};
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                     nullptr, nullptr))
        return fail(describe_last_error());

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nullptr;  // no input at all
    si.StartupInfo.hStdOutput = out_w;
    si.StartupInfo.hStdError = err_w;
    si.lpAttributeList = attributes;

    std::wstring line = win32::widen(windows_command_line(program, args));
    PROCESS_INFORMATION pi{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | (options.no_window ? CREATE_NO_WINDOW : 0);
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si.StartupInfo, &pi))
        return fail(describe_last_error());
    Handle process(pi.hProcess), thread(pi.hThread);
    hout_w.reset();
    herr_w.reset();

    CapturedRun run;
    std::thread err_reader([&] { drain(err_r, run.err); });
    drain(out_r, run.out);
    err_reader.join();
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    run.exit_code = static_cast<int>(code);
    run.success = code == 0;
    return run;
}

}  // namespace kestrel::platform
