// Start-up of the real kestrel_client under Xvfb: the time from starting the process until the
// page's first command has run (its start-up calls create the data folder with its nine
// subfolders), and the program's own resident memory once it is idle. Both have absolute
// budgets, printed after the run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFirstCommandBudgetMs = 1500;
constexpr double kResidentBudgetMb = 80;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& [k, v] : set)
            if (entry.starts_with(k + "=")) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [k, v] : set) env.push_back(k + "=" + v);
    return env;
}

// A private X server when there is no display; -displayfd tells us its number once it is ready.
struct Display {
    std::string name;
    pid_t xvfb = -1;
    Display() {
        if (const char* d = std::getenv("DISPLAY"); d && *d) {
            name = d;
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                                         "-nolisten", "tcp", "-noreset"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&xvfb, "Xvfb", &fa, nullptr, args.data(), environ) != 0) xvfb = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = xvfb > 0 ? read(fds[0], buf, sizeof buf - 1) : 0;
        close(fds[0]);
        if (n <= 0) return;
        std::string number(buf, static_cast<std::size_t>(n - (buf[n - 1] == '\n')));
        // The number comes as soon as the server has chosen it; wait until its socket is there.
        fs::path socket = "/tmp/.X11-unix/X" + number;
        for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        name = ":" + number;
    }
    ~Display() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }
};

const Display& display() {
    static Display d;
    return d;
}

fs::path client_path() { return fs::read_symlink("/proc/self/exe").parent_path() / "kestrel_client"; }

// VmRSS, or with `field` another line of /proc/<pid>/status, in MB.
double status_mb(pid_t pid, std::string_view field = "VmRSS:") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
    return 0;
}

struct Figures {
    std::vector<double> first_command_ms;
    std::vector<double> resident_mb;
    std::vector<double> private_mb;  // the part no other process shares: heap, stacks, anonymous maps
} figures;

void startup_first_command(benchmark::State& state) {
    const Display& d = display();
    if (d.name.empty()) {
        state.SkipWithError("no display and Xvfb could not be started");
        return;
    }
    if (!fs::exists(client_path())) {
        state.SkipWithError("kestrel_client is not built beside the benchmark");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        fs::path root = kestrel::bench::scratch_dir() / ("startup-" + std::to_string(round++));
        fs::path appdata = root / "Roaming", local = root / "Local";
        fs::create_directories(appdata);
        fs::create_directories(local);
        fs::path last = appdata / "KestrelClient" / "mods" / "Interface";
        auto env = environment_with({{"DISPLAY", d.name}, {"APPDATA", appdata.string()}, {"LOCALAPPDATA", local.string()}});

        auto start = Clock::now();
        pid_t pid = spawn({client_path().string()}, env, root / "client.log");
        if (pid <= 0) {
            state.SkipWithError("kestrel_client could not be started");
            return;
        }
        std::optional<double> elapsed;
        while (Clock::now() - start < std::chrono::seconds(60)) {
            std::error_code ec;
            if (fs::is_directory(last, ec)) {
                elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (elapsed) {
            // Idle: the start-up calls are answered and the page only polls every 2 s.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            figures.resident_mb.push_back(status_mb(pid));
            figures.private_mb.push_back(status_mb(pid, "RssAnon:"));
            figures.first_command_ms.push_back(*elapsed * 1000);
            state.SetIterationTime(*elapsed);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!elapsed) {
            std::ifstream log(root / "client.log");
            std::fprintf(stderr, "kestrel_client on display %s said:\n%s\n", d.name.c_str(), std::string(std::istreambuf_iterator<char>(log), {}).c_str());
            state.SkipWithError("the page's first command did not arrive within 60 s");
            return;
        }
    }
}
BENCHMARK(startup_first_command)
    ->Name("startup_first_command/ours")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The budgets are absolute; print them in the comparison's style (on standard error, which the
// comparison passes on).
struct Report {
    ~Report() {
        auto worst = [](const std::vector<double>& v) {
            double m = 0;
            for (double x : v) m = std::max(m, x);
            return m;
        };
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        if (figures.first_command_ms.empty()) return;
        double ms = median(figures.first_command_ms), mb = worst(figures.resident_mb);
        std::fprintf(stderr, "%-40s ours %10.2f ms   (budget %g ms: %s, median of %zu starts, slowest %.2f ms)\n",
                     "startup_first_command", ms, kFirstCommandBudgetMs, ms <= kFirstCommandBudgetMs ? "ok" : "OVER",
                     figures.first_command_ms.size(), worst(figures.first_command_ms));
        std::fprintf(stderr, "%-40s ours %10.2f MB   (budget %g MB: %s, largest of %zu starts)\n", "startup_resident_idle",
                     mb, kResidentBudgetMb, mb <= kResidentBudgetMb ? "ok" : "OVER", figures.resident_mb.size());
        // Most of the resident figure is shared library pages (WebKit, JavaScriptCore, GTK and
        // the GL driver GTK loads), shared with the page's web process; this is the rest.
        std::fprintf(stderr, "%-40s ours %10.2f MB   (private anonymous memory, largest of %zu starts)\n",
                     "startup_private_idle", worst(figures.private_mb), figures.private_mb.size());
    }
} report;

}  // namespace
