#include "platform/started_process.hpp"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/posix/posix.hpp"

namespace kestrel::platform {

struct StartedProcess::State {
    pid_t pid = 0;
    mutable std::mutex lock;
    bool ended = false;  // reaped: the id is no longer ours
};

Result<StartedProcess> StartedProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // A folder would otherwise fail only inside the child, after the start reported success.
    struct stat st;
    if (::stat(program.c_str(), &st) != 0) return fail(posix::errno_text(errno));
    if (S_ISDIR(st.st_mode)) return fail(posix::errno_text(EISDIR));
    posix::Argv argv(program.string(), args);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a terminal's Ctrl+C for us does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix::SpawnActions actions;
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv.program(), actions.get(), &attr, argv.get(), posix::environment());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(posix::errno_text(rc));

    auto state = std::make_shared<State>();
    state->pid = pid;
    std::thread([state] {
        // Wait without reaping, then reap under the lock: a signal sent under the lock can only
        // reach our own child, never a process that has taken over its id.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        std::lock_guard hold(state->lock);
        int status;
        while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
        }
        state->ended = true;
    }).detach();
    return StartedProcess(std::move(state));
}

std::uint32_t StartedProcess::pid() const { return static_cast<std::uint32_t>(state_->pid); }

bool StartedProcess::running() const {
    std::lock_guard hold(state_->lock);
    return !state_->ended;
}

void StartedProcess::request_close() const {
    std::lock_guard hold(state_->lock);
    if (!state_->ended) ::kill(state_->pid, SIGTERM);
}

void StartedProcess::end() const {
    std::lock_guard hold(state_->lock);
    if (!state_->ended) ::kill(state_->pid, SIGKILL);
}

bool is_program_file(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<std::string> program_file_patterns() { return {}; }

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool executable_running(const std::filesystem::path& exe) {
    struct stat want;
    if (::stat(exe.c_str(), &want) != 0) return false;
    DIR* d = ::opendir("/proc");
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid == 0) continue;
        // stat follows the link to the very file the process runs, even one renamed since.
        struct stat st;
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        if (::stat(link.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace kestrel::platform
