#pragma once
// Acting on another process: starting a program as the user would, changing its priority,
// ending it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

// How an operation on a running process ended.
enum class ProcessControl {
    Done,       // the change was made
    Refused,    // the process was reached but the system refused the change
    NoAccess,   // the process could not be opened for the change (gone, or out of reach)
};

// Windows: HIGH_PRIORITY_CLASS / NORMAL_PRIORITY_CLASS. Linux: nice -10 / 0 for every thread.
ProcessControl set_process_priority(std::uint32_t pid, bool high);

// Why this system will not let us raise a process's priority, as a sentence for the player, or
// nullopt when it will. Linux: lowering a nice value below 0 needs the CAP_SYS_NICE capability or
// a nice limit (RLIMIT_NICE) of 30 or more for -10, which a player's session rarely has.
// Windows: nullopt (a user may raise their own processes to high priority).
std::optional<std::string> priority_raise_refusal();

// Ends the process at once. Windows: TerminateProcess with exit code 0. Linux: SIGKILL.
ProcessControl terminate_process(std::uint32_t pid);

// Starts an executable with `args` (each one argument, never through a shell), in this process's
// folder and environment, without waiting. On Linux a Windows program (a PE image) runs through `wine` when that is on the
// search path. Answers the new process id; error: the system's
// description of why it could not start.
Result<std::uint32_t> launch_program(const std::filesystem::path& exe, const std::vector<std::string>& args = {});

}  // namespace kestrel::platform
