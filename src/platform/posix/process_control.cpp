#include "platform/process_control.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/process.hpp"
#include "platform/spawn.hpp"

namespace kestrel::platform {

namespace {

// A Windows executable starts with the DOS header's "MZ".
bool is_pe_image(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    char magic[2] = {};
    return f.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

ProcessControl set_process_priority(std::uint32_t pid, bool high) {
    const int nice_value = high ? -10 : 0;
    const pid_t main_id = static_cast<pid_t>(pid);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(main_id), nice_value) != 0)
        return errno == ESRCH ? ProcessControl::NoAccess : ProcessControl::Refused;
    // Linux keeps a nice value per thread; the Windows priority class covers them all.
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    if (!d) return ProcessControl::Done;
    ProcessControl outcome = ProcessControl::Done;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        unsigned long tid = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || tid == 0 || tid == pid) continue;
        // A thread that has ended meanwhile needs no change.
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value) != 0 && errno != ESRCH)
            outcome = ProcessControl::Refused;
    }
    ::closedir(d);
    return outcome;
}

std::optional<std::string> priority_raise_refusal() {
    // CAP_SYS_NICE is bit 23 of the effective capabilities.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("CapEff:")) continue;
        unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
        if (caps & (1ull << 23)) return std::nullopt;
        break;
    }
    // The lowest nice value allowed without it is 20 minus the soft limit.
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 30))
        return std::nullopt;
    return std::string(
        "High CPU priority needs the CAP_SYS_NICE capability or a nice limit of 30 or more (RLIMIT_NICE, "
        "for example in /etc/security/limits.conf) on this system.");
}

ProcessControl terminate_process(std::uint32_t pid) {
    const pid_t id = static_cast<pid_t>(pid);
    if (id <= 0) return ProcessControl::NoAccess;
    // Signal 0 checks existence and permission, the way opening the process does on Windows.
    if (::kill(id, 0) != 0) return ProcessControl::NoAccess;
    return ::kill(id, SIGKILL) == 0 ? ProcessControl::Done : ProcessControl::Refused;
}

Result<std::uint32_t> launch_program(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    // The kernel cannot run a Windows program itself, whatever its mode bits say (unless a
    // binfmt handler is set up, which ends in the same loader).
    struct stat st;
    if (::stat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_pe_image(exe) && find_on_path("wine"))
    {
        std::vector<std::string> wine_args = {exe.string()};
        wine_args.insert(wine_args.end(), args.begin(), args.end());
        return spawn_detached("wine", wine_args, {.search_path = true});
    }
    return spawn_detached(exe, args);
}

}  // namespace kestrel::platform
