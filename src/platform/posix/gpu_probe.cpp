#include "platform/gpu_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/fs.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

namespace {

int ms_until(clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left <= 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits until the child has ended, until `deadline` at most, without reaping it: while it is
// not reaped its id, which is also its group's, cannot pass to another process. False: still running.
bool ended_by(pid_t pid, int pidfd, clock::time_point deadline) {
    for (;;) {
        siginfo_t info{};
        int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0 && info.si_pid == pid) return true;
        if (rc < 0 && errno != EINTR) return true;  // reaped elsewhere (children ignored): it has ended
        if (clock::now() >= deadline) return false;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, ms_until(deadline));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

Result<ProbeProcessRun> run_probe_process(const fs::path& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit) {
    const clock::time_point deadline = clock::now() + limit;
    struct stat st;
    if (::stat(program.c_str(), &st) != 0) return fail(posix::errno_text(errno));
    if (S_ISDIR(st.st_mode)) return fail(posix::errno_text(EISDIR));
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(posix::errno_text(errno));
    posix::Fd out_r(out_pipe[0]), out_w(out_pipe[1]);

    posix::SpawnActions actions({{out_w.get(), 1}});
    posix::Argv argv(program.string(), args);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own: whatever it starts is ended with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv.program(), actions.get(), &attr, argv.get(), posix::environment());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(posix::errno_text(rc));
    out_w.reset();
    // Through the system call: the C library's declaration of it cannot be used from C++ here.
    // Where there is none, the waits below poll.
    posix::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    ProbeProcessRun run;
    bool stopped = false;
    char buf[16384];
    for (;;) {
        pollfd p{out_r.get(), POLLIN, 0};
        int n = ::poll(&p, 1, ms_until(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            stopped = true;
            break;
        }
        ssize_t got = ::read(out_r.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the end of its output
        std::size_t keep = std::min(static_cast<std::size_t>(got), kProbeOutputLimit - run.out.size());
        run.out.append(buf, keep);  // more than the limit is read and dropped, so that it never blocks
    }
    // It may close its output and go on running.
    if (!stopped && !ended_by(pid, pidfd.get(), deadline)) stopped = true;
    // The whole group, before the child is reaped: what it started goes with it.
    ::kill(-pid, SIGKILL);
    // Ended by the system at once, unless a driver holds it inside the kernel: it is then left to
    // end there, unreaped, rather than keep this thread waiting.
    if (!ended_by(pid, pidfd.get(), clock::now() + std::chrono::seconds(5))) {
        run.end = ProbeProcessRun::End::Stopped;
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) {
        run.end = ProbeProcessRun::End::Stopped;
    } else if (WIFSIGNALED(status)) {
        run.end = ProbeProcessRun::End::Crashed;
        run.crash = "signal " + std::to_string(WTERMSIG(status));
    } else {
        run.end = ProbeProcessRun::End::Exited;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    return run;
}

Result<fs::path> driver_probe_program() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("this program cannot find its own file: " + describe(ec));
    const fs::path beside = self.parent_path();
    for (const fs::path& candidate : {beside / kDriverProbeName, beside.parent_path() / "lib" / "kestrel-client" / kDriverProbeName}) {
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    return fail(std::string(kDriverProbeName) + " is missing beside the program");
}

void prepare_probe_process() {}

}  // namespace kestrel::platform
