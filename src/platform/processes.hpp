#pragma once
// Processes of the system: snapshot and memory counters.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string image_name;  // file name of the executable, UTF-8
};

// The processes of the user this program runs as, in the system's own order: another user's
// processes (another player's game on a shared machine) are never looked at. Windows:
// Toolhelp32, kept when the process's token is of our user (one whose token may not be read:
// when it runs in our session). Linux: /proc, kept when the real
// user of its "Uid:" line is ours; the image name
// being the base name of `exe` (of argv[0], split on '/' and '\', when `exe` cannot be read or
// is the Wine loader running a Windows program).
Result<std::vector<ProcessEntry>> snapshot_processes();

// What snapshot_processes gives, for only the processes whose short name passes `may_be`; the
// others are not looked at further. Linux: the short name is the kernel's `comm` (the name of
// the file run, cut to 15 bytes, or what the program set), and the `exe` link is read only for
// the processes that pass. Windows: the short name is the image name itself.
Result<std::vector<ProcessEntry>> snapshot_processes_named(const std::function<bool(std::string_view)>& may_be);

// Working set in bytes (Linux: VmRSS), or nullopt when the process cannot be queried.
std::optional<std::uint64_t> working_set_bytes(std::uint32_t pid);

std::uint32_t current_process_id();

// The name of what a running Kestrel Client holds (Windows: a mutex of the user's session), by
// which its installer and uninstaller tell that it runs before they replace or remove its files.
inline constexpr const char* kRunningMark = "KestrelClient.Running";
// Holds that mark until this process ends. Linux: nothing (the package manager replaces files
// under a running program safely).
void mark_running();
// Whether a process with this id is running (or has ended but is not yet reaped). A process
// that exists but may not be looked at counts as running.
bool process_exists(std::uint32_t pid);

}  // namespace kestrel::platform
