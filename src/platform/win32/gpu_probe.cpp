#include "platform/gpu_probe.hpp"

#include "platform/win32/win32.hpp"

#include <cstdio>

#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;
using win32::error_text;
using win32::widen;

namespace {

DWORD ms_until(clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left > 60000 ? 60000 : left);
}

// Reads what the pipe holds now, without waiting. False once its writers have gone.
bool drain(HANDLE pipe, std::string& out) {
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        char buf[16384];
        DWORD got = 0;
        if (!::ReadFile(pipe, buf, available < sizeof buf ? available : sizeof buf, &got, nullptr) || got == 0)
            return false;
        // More than the limit is read and dropped, so that the writer never blocks.
        std::size_t keep = std::min<std::size_t>(got, kProbeOutputLimit - out.size());
        out.append(buf, keep);
    }
}

}  // namespace

Result<ProbeProcessRun> run_probe_process(const fs::path& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit) {
    const clock::time_point deadline = clock::now() + limit;
    std::error_code ec;
    if (fs::is_directory(program, ec)) return fail(error_text(ERROR_DIRECTORY));
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out_r = nullptr, out_w = nullptr;
    if (!::CreatePipe(&out_r, &out_w, &sa, 0)) return fail(error_text(::GetLastError()));
    win32::Handle hout_r(out_r), hout_w(out_w);
    ::SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);

    // A job holds it and whatever it starts: ended as one at the limit, and with this program
    // should it end first.
    win32::Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
    }

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out_w;
    si.hStdError = nullptr;
    const HANDLE inherited[] = {out_w};
    const std::string program_text = path_text(program);
    auto child = win32::start_process(program.wstring(), widen(windows_command_line(program_text, args)),
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, si, inherited);
    if (!child) return fail(child.error());
    hout_w.reset();
    // Outside a job (the system refused one) it is still ended itself.
    bool in_job = job && ::AssignProcessToJobObject(job.get(), child->process.get());
    ::ResumeThread(child->thread.get());
    auto end_it = [&] {
        if (in_job)
            ::TerminateJobObject(job.get(), 1);
        else
            ::TerminateProcess(child->process.get(), 1);
    };

    ProbeProcessRun run;
    bool stopped = false;
    bool open = true;
    for (;;) {
        if (open) open = drain(out_r, run.out);
        DWORD wait = ::WaitForSingleObject(child->process.get(), open ? std::min<DWORD>(ms_until(deadline), 20)
                                                                      : ms_until(deadline));
        if (wait == WAIT_OBJECT_0) break;
        if (clock::now() >= deadline) {
            stopped = true;
            break;
        }
    }
    if (open) drain(out_r, run.out);  // what it wrote last
    end_it();
    if (stopped) {
        ::WaitForSingleObject(child->process.get(), 5000);
        run.end = ProbeProcessRun::End::Stopped;
        return run;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(child->process.get(), &code);
    // An unhandled exception ends a program with the exception's status (0xC0000005 and the like).
    if (code >= 0xC0000000u) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        run.end = ProbeProcessRun::End::Crashed;
        run.crash = text;
    } else {
        run.end = ProbeProcessRun::End::Exited;
        run.code = static_cast<int>(code);
    }
    return run;
}

Result<fs::path> driver_probe_program() {
    std::wstring buf(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return fail("this program cannot find its own file: " + error_text(::GetLastError()));
    buf.resize(n);
    fs::path probe = fs::path(buf).parent_path() / (std::string(kDriverProbeName) + ".exe");
    std::error_code ec;
    if (fs::is_regular_file(probe, ec)) return probe;
    return fail(std::string(kDriverProbeName) + ".exe is missing beside the program");
}

namespace {

LONG WINAPI end_with_exception(EXCEPTION_POINTERS* exception) {
    DWORD code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode
                                                         : static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION);
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void prepare_probe_process() {
    // A driver that crashes ends the probe at once, with its exception's status: no crash dialog
    // and no debugger (which Wine starts, and shows, even when the dialog is turned off) keeps it
    // waiting until its limit.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(end_with_exception);
}

}  // namespace kestrel::platform
