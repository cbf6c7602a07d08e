#include "platform/process_control.hpp"

#include <windows.h>

#include "platform/spawn.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

std::optional<std::string> priority_raise_refusal() { return std::nullopt; }

ProcessControl set_process_priority(std::uint32_t pid, bool high) {
    win32::Handle h(::OpenProcess(PROCESS_SET_INFORMATION, FALSE, pid));
    if (!h) return ProcessControl::NoAccess;
    BOOL ok = ::SetPriorityClass(h.get(), high ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
    return ok ? ProcessControl::Done : ProcessControl::Refused;
}

ProcessControl terminate_process(std::uint32_t pid) {
    win32::Handle h(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!h) return ProcessControl::NoAccess;
    BOOL ok = ::TerminateProcess(h.get(), 0);
    return ok ? ProcessControl::Done : ProcessControl::Refused;
}

Result<std::uint32_t> launch_program(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    return spawn_detached(exe, args);
}

}  // namespace kestrel::platform
