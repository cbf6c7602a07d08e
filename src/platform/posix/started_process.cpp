#include "platform/started_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/posix/posix.hpp"

namespace kestrel::platform {

namespace {

// What /proc/<pid>/stat says of a process that matters here.
struct ProcStat {
    char state = '?';
    pid_t group = 0;
    std::uint64_t started_at = 0;  // clock ticks after boot
    uid_t owner = 0;
};

std::optional<ProcStat> proc_stat(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    std::ifstream in(dir + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The name, in parentheses, may itself hold spaces and parentheses: the fields follow the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    std::vector<std::string> fields;  // from the state on: fields[0] is field 3
    std::size_t at = close + 2;
    while (at < line.size() && fields.size() < 20) {
        auto space = line.find(' ', at);
        if (space == std::string::npos) space = line.size();
        fields.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
    ProcStat s;
    s.state = fields[0][0];
    s.group = static_cast<pid_t>(std::strtol(fields[2].c_str(), nullptr, 10));
    s.started_at = std::strtoull(fields[19].c_str(), nullptr, 10);
    s.owner = st.st_uid;
    return s;
}

bool alive(const ProcStat& s) { return s.state != 'Z' && s.state != 'X'; }

// Whether a process of this user, not yet ended, is in the group `group`.
bool group_has_members(pid_t group) {
    DIR* d = ::opendir("/proc");
    if (!d) return false;
    bool found = false;
    const uid_t me = ::getuid();
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0) continue;
        auto s = proc_stat(static_cast<pid_t>(pid));
        if (s && s->group == group && s->owner == me && alive(*s)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Programs marked to end with us get their parent-death signal when the thread that forked them
// ends, not the process: all are forked by this one thread, which lives as long as the process.
class Forker {
public:
    static Forker& instance() {
        static Forker* forker = new Forker();  // never destroyed: its thread ends with the process
        return *forker;
    }
    template <class F>
    auto run(F f) -> decltype(f()) {
        using R = decltype(f());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto answer = task->get_future();
        {
            std::lock_guard hold(lock_);
            queue_.push_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return answer.get();
    }

private:
    Forker() {
        std::thread([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock hold(lock_);
                    wake_.wait(hold, [this] { return !queue_.empty(); });
                    job = std::move(queue_.front());
                    queue_.pop_front();
                }
                job();
            }
        }).detach();
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

// Forks and executes the program in its own process group, in `folder`, standard input from
// /dev/null and no descriptor of ours but the standard outputs. Answers the id or errno.
std::pair<pid_t, int> fork_program(posix::Argv& argv, const std::filesystem::path& folder, bool end_with_us) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {0, errno};
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return {0, error};
    }
    if (pid == 0) {
        // Only calls safe after fork in a process with threads, up to the exec.
        if (end_with_us) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);  // we ended before the signal was set
        }
        ::setpgid(0, 0);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        int error = 0;
        int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, 0) < 0) error = errno;
        if (!error && ::chdir(folder.c_str()) != 0) error = errno;
        if (!error) {
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve(argv.program(), argv.get(), posix::environment());
            error = errno;
        }
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    ::setpgid(pid, pid);  // also from here, so the group exists before we answer
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {0, error};
    }
    return {pid, 0};
}

}  // namespace

struct StartedProcess::State {
    pid_t pid = 0;  // also the id of its process group
    std::uint64_t started_at = 0;
    bool ours_to_reap = true;  // false for one an earlier run of this program started
    mutable std::mutex lock;
    bool ended = false;  // reaped: the id is no longer ours

    // Whether the first program itself still runs.
    bool leader_running() const {
        if (ours_to_reap) return !ended;
        auto s = proc_stat(pid);
        return s && s->started_at == started_at && alive(*s);
    }
    // Whether it or anything left in its group runs. While a process is in the group no other
    // process can be given its number, so once the first program is gone a process of that id
    // means the group has ended and the number passed on.
    bool tree_running() const {
        if (leader_running()) return true;
        auto s = proc_stat(pid);
        if (s && s->started_at != started_at) return false;
        return group_has_members(pid);
    }
    void signal_tree(int sig) const {
        std::lock_guard hold(lock);
        if (tree_running()) ::kill(-pid, sig);
    }
};

Result<StartedProcess> StartedProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             const StartOptions& options) {
    // A folder would otherwise fail only inside the child, after the start reported success.
    struct stat st;
    if (::stat(program.c_str(), &st) != 0) return fail(posix::errno_text(errno));
    if (S_ISDIR(st.st_mode)) return fail(posix::errno_text(EISDIR));
    std::filesystem::path folder = program.parent_path();
    if (folder.empty()) folder = ".";
    auto [pid, error] = Forker::instance().run([&] {
        posix::Argv argv(program.string(), args);
        return fork_program(argv, folder, options.end_with_us);
    });
    if (error != 0) return fail(posix::errno_text(error));

    auto state = std::make_shared<State>();
    state->pid = pid;
    if (auto s = proc_stat(pid)) state->started_at = s->started_at;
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

std::optional<StartedProcess> StartedProcess::adopt(std::uint32_t pid, std::uint64_t started_at) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return std::nullopt;
    auto state = std::make_shared<State>();
    state->pid = static_cast<pid_t>(pid);
    state->started_at = started_at;
    state->ours_to_reap = false;
    if (!state->tree_running()) return std::nullopt;
    return StartedProcess(std::move(state));
}

std::uint32_t StartedProcess::pid() const { return static_cast<std::uint32_t>(state_->pid); }
std::uint64_t StartedProcess::started_at() const { return state_->started_at; }

bool StartedProcess::running() const {
    std::lock_guard hold(state_->lock);
    return state_->tree_running();
}

void StartedProcess::request_close() const { state_->signal_tree(SIGTERM); }

void StartedProcess::end() const { state_->signal_tree(SIGKILL); }

bool is_program_file(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<std::string> program_file_patterns() { return {}; }

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace kestrel::platform
