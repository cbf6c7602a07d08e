// Started in place of the driver probe as `fake_driver_probe <mode> --within <ms> <id>…`: answers
// each check with one line "Stand-in: answered", then misbehaves on graphics.webRenderer as
// <mode> says: `hang` (never ends by itself within two minutes), `crash` (dies as a crashing
// driver would take it: SIGSEGV, or an access violation on Windows), `garbage` (prints text that
// is no answer and an answer that is not one, then exits with 0). With KESTREL_FAKE_PROBE_RUNS
// set, each run first appends its arguments, one line, to the file it names.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "../tool_support.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

#ifdef _WIN32
LONG WINAPI end_with_exception(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

[[noreturn]] void crash() {
#ifdef _WIN32
    // Set up as the real probe is: an unhandled exception ends it with the exception's status,
    // without the crash dialog or the debugger that would keep it waiting.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(end_with_exception);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
    // Past the sanitizer's own handler, which would turn the signal into an exit status.
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
#endif
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrel::tools;
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.empty()) return 2;
    if (auto record = env_path("KESTREL_FAKE_PROBE_RUNS"); !record.empty()) {
        std::ofstream out(record, std::ios::app);
        for (const std::string& a : args) out << a << ' ';
        out << '\n';
    }
    const std::string mode = args[0];
    bool renderer = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--within") {
            ++i;
            continue;
        }
        if (args[i] == "graphics.webRenderer") {
            renderer = true;
            continue;
        }
        say("{\"id\":\"" + args[i] +
            "\",\"lines\":[{\"label\":\"Stand-in\",\"state\":\"ok\",\"value\":\"answered\",\"detail\":\"\"}]}\n");
    }
    if (!renderer) return 0;
    if (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    if (mode == "crash") crash();
    if (mode == "garbage") {
        say("\x7f not an answer {\n");
        say("[\"graphics.webRenderer\"]\n");
        say("{\"id\":\"graphics.webRenderer\",\"lines\":[{\"label\":\"Web engine renderer\",\"state\":\"splendid\","
            "\"value\":\"\",\"detail\":\"\"}]}\n");
        return 0;
    }
    return 2;
}
