#pragma once
// The short-lived child process that asks the graphics drivers, so that no driver is ever loaded
// into this program's own process: what a driver keeps for itself, a thread it leaves running, a
// crash or a hang stays in the child, which is ended at its time limit.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

// How a probe process ended, and what it wrote.
struct ProbeProcessRun {
    enum class End {
        Exited,   // of its own accord, with `code`
        Crashed,  // by a signal (Linux) or an unhandled exception (Windows), named in `crash`
        Stopped,  // still running at the limit, and ended there
    };
    End end = End::Exited;
    int code = 0;
    std::string crash;  // "signal 11", "exception 0xC0000005"
    std::string out;    // its standard output, the first kProbeOutputLimit bytes of it
};
inline constexpr std::size_t kProbeOutputLimit = std::size_t{1} << 20;

// Starts `program` (a full path) with `args`, each one argument, with nothing on its standard
// input and its standard output read, in a group of its own (a process group on Linux, a job
// object on Windows) that is ended as a whole when `limit` has passed. Answers once it has ended
// and has been reaped. Error: the system's description of why it could not start.
Result<ProbeProcessRun> run_probe_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit);

// The program's own driver probe: beside the program (a build, and Windows), or in
// lib/kestrel-client of its installation (Linux), found from the program's own file.
// Error: says that it is missing.
Result<std::filesystem::path> driver_probe_program();
inline constexpr const char* kDriverProbeName = "kestrel_driver_probe";

// Called first thing in the probe process: on Windows a crash then ends it at once with its
// exception's status instead of waiting on the system's crash dialog. Nothing elsewhere.
void prepare_probe_process();

}  // namespace kestrel::platform
