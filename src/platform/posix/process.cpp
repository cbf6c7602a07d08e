#include "platform/process.hpp"
#include "platform/script_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/env.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform {

bool find_on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    std::string path = env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string powershell_program() {
    if (auto test = powershell_program_for_tests(); !test.empty()) return test.string();
    if (!find_on_path("powershell") && find_on_path("pwsh")) return "pwsh";
    return "powershell";
}

Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 CaptureOptions) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(posix::errno_text(errno));
    posix::Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(posix::errno_text(errno));
    posix::Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

    posix::SpawnActions actions({{out_w.get(), 1}, {err_w.get(), 2}});
    posix::Argv argv(program, args);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv.program(), actions.get(), nullptr, argv.get(), posix::environment());
    if (rc != 0) return fail(posix::errno_text(rc));
    out_w.reset();
    err_w.reset();

    CapturedRun run;
    pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
        run.success = run.exit_code == 0;
    } else {
        run.exit_code = -1;
        run.success = false;
    }
    return run;
}

}  // namespace kestrel::platform
