// Start-up of the real kestrel_client under Xvfb beside a bare WebKitGTK window (bench/baseline)
// measured in the same run: the time from starting the process until the page's first command has
// run (its start-up calls create the data folder with its nine subfolders; the bare page's one
// script message creates a marker file), and the proportional set size of the whole process tree
// (the window process and the web engine's processes) once it has been idle for 8 s. Both are
// budgeted as ratios to the bare window. In the first two rounds the tree is then left alone for a
// while more and its CPU time (budgeted as a ratio to the bare window's) and wakeups (context
// switches of all its threads, held to an absolute limit) are measured; then the same in two
// rounds more while a simulated game runs and writes its log.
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
#include <map>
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

constexpr double kTreeMemoryBudgetRatio = 1.25;
// What the page itself may add to the bare window's idle process tree.
constexpr double kPageMemoryBudgetMb = 30;
constexpr auto kIdle = std::chrono::seconds(8);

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

fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A field of /proc/<pid>/status or smaps_rollup ("VmRSS:", "Pss:", …), in MB.
double proc_mb(pid_t pid, const char* file, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
    return 0;
}

// `root` and every process below it (the web engine starts its own processes).
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parent_of;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // pid (comm) state ppid …: the command name may hold spaces and parentheses.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        parent_of.emplace_back(static_cast<pid_t>(std::stoi(name)), static_cast<pid_t>(ppid));
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent_of)
            if (ppid == tree[i]) tree.push_back(pid);
    return tree;
}

// Waits until none of `pids` is running any more (a process that has ended but not been reaped
// by its parent counts as gone).
void wait_gone(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
    auto running = [](pid_t p) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    };
    const auto until = Clock::now() + limit;
    while (Clock::now() < until && std::any_of(pids.begin(), pids.end(), running))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// What the whole tree has used so far: CPU time of every process (all its threads), and the
// context switches of every thread by thread id (each one a wakeup of that thread).
struct TreeUse {
    std::map<pid_t, double> cpu_s;
    std::map<pid_t, std::uint64_t> switches;
};

TreeUse tree_use(pid_t root) {
    static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    TreeUse use;
    for (pid_t p : process_tree(root)) {
        const fs::path dir = "/proc/" + std::to_string(p);
        std::ifstream stat(dir / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        unsigned long utime = 0, stime = 0;
        // After the command name: state, then fields 4…13, then utime and stime.
        if (close != std::string::npos &&
            std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                        &stime) == 2)
            use.cpu_s[p] = static_cast<double>(utime + stime) / ticks;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(dir / "task", ec)) {
            std::ifstream status(task.path() / "status");
            std::uint64_t n = 0;
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                    n += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
            use.switches[static_cast<pid_t>(std::stoi(task.path().filename().string()))] = n;
        }
    }
    return use;
}

// Idle use over a window, measured in the first rounds only: a window is long (120 s unless
// KESTREL_BENCH_IDLE_SECONDS says otherwise) and two of them give the figure twice. Then the
// same twice more while a game runs and writes its log (a line a second), each side started
// with that game's folders.
constexpr int kIdleRounds = 2;
constexpr double kIdleCpuBudgetRatio = 3.0;
constexpr double kIdleWakeupsBudget = 5.0;  // per second, the whole tree
constexpr double kGameCpuBudgetRatio = 5.0;
constexpr double kGameWakeupsBudget = 8.0;

std::chrono::seconds idle_window() {
    const char* v = std::getenv("KESTREL_BENCH_IDLE_SECONDS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return std::chrono::seconds(n > 0 ? n : 120);
}

struct Side {
    const char* name;
    const char* program;
    bool is_client;
    std::vector<double> first_ms;
    std::vector<double> tree_pss_mb;
    std::vector<double> window_private_mb;
    std::vector<double> idle_cpu_s_per_min;
    std::vector<double> idle_wakeups_per_s;
    std::vector<double> game_cpu_s_per_min;
    std::vector<double> game_wakeups_per_s;
};
Side bare{"baseline", "kestrel_bare_window", false, {}, {}, {}, {}, {}, {}, {}},
    ours{"ours", "kestrel_client", true, {}, {}, {}, {}, {}, {}, {}};

// The simulated game client (fake_game_client, copied into a version folder under the name of
// the game's process) running with a `LOCALAPPDATA` of its own, in which it writes a player log
// with a join and then a line a second. Not a child of either side: its own use is not counted.
struct GameRun {
    fs::path local;
    pid_t pid = -1;

    std::optional<std::string> start() {
        const fs::path root = kestrel::bench::scratch_dir() / "startup-game";
        local = root / "Local";
        const fs::path version = local / "Roblox" / "Versions" / "version-0a1b2c3d4e5f6789";
        std::error_code ec;
        fs::remove_all(local / "Roblox" / "logs", ec);
        fs::create_directories(version);
        const fs::path game = version / "RobloxPlayerBeta.exe";
        if (!fs::copy_file(bin_dir() / "fake_game_client", game, fs::copy_options::overwrite_existing, ec))
            return "fake_game_client is not built beside the benchmark";
        // It ends by itself should this benchmark die.
        pid = spawn({game.string()}, environment_with({{"LOCALAPPDATA", local.string()}, {"KESTREL_FAKE_CLIENT_LIFETIME", "1800"}}),
                    root / "game.log");
        if (pid <= 0) return "the simulated game could not be started";
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            for (const auto& log : fs::directory_iterator(local / "Roblox" / "logs", ec)) {
                std::ifstream in(log.path());
                const std::string text((std::istreambuf_iterator<char>(in)), {});
                if (text.find("Joining game") != std::string::npos) return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "the simulated game wrote no join within 30 s";
    }
    ~GameRun() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// CPU time per minute and wakeups per second of the whole tree over one window.
std::pair<double, double> measure_window(pid_t pid) {
    const auto window = idle_window();
    const TreeUse before = tree_use(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(window);
    const TreeUse after = tree_use(pid);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = 0;
    for (const auto& [p, t] : after.cpu_s) cpu += t - (before.cpu_s.contains(p) ? before.cpu_s.at(p) : 0.0);
    std::uint64_t switches = 0;
    for (const auto& [tid, n] : after.switches) {
        const std::uint64_t was = before.switches.contains(tid) ? before.switches.at(tid) : 0;
        if (n >= was) switches += n - was;
    }
    return {cpu * 60 / seconds, static_cast<double>(switches) / seconds};
}

// One start of a side's program with a fresh data folder: waits until its first message has
// been acted on, idles, measures, and ends it. With `game`, it is started with the game's
// folders, and only the window is measured. Answers an error, or nothing.
std::optional<std::string> start_once(Side& side, int round, const GameRun* game = nullptr) {
    const Display& d = display();
    const fs::path program = bin_dir() / side.program;
    fs::path root = kestrel::bench::scratch_dir() /
                    ("startup-" + std::string(side.name) + (game ? "-game-" : "-") + std::to_string(round));
    fs::remove_all(root);
    fs::path appdata = root / "Roaming", local = game ? game->local : root / "Local";
    fs::create_directories(appdata);
    fs::create_directories(local);
    fs::path ready = side.is_client ? appdata / "KestrelClient" / "mods" / "Interface" : root / "first-message";
    auto env = environment_with({{"DISPLAY", d.name}, {"APPDATA", appdata.string()}, {"LOCALAPPDATA", local.string()},
                                 {"BARE_MARKER", (root / "first-message").string()}});

    auto start = Clock::now();
    pid_t pid = spawn({program.string()}, env, root / "program.log");
    if (pid <= 0) return program.filename().string() + " could not be started";
    std::optional<double> elapsed;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        std::error_code ec;
        if (fs::exists(ready, ec)) {
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (elapsed) {
        // Idle: the start-up calls are answered and the page only polls every 2 s.
        std::this_thread::sleep_for(kIdle);
        if (game) {
            const auto [cpu, wakeups] = measure_window(pid);
            side.game_cpu_s_per_min.push_back(cpu);
            side.game_wakeups_per_s.push_back(wakeups);
        } else {
            double pss = 0;
            for (pid_t p : process_tree(pid)) pss += proc_mb(p, "smaps_rollup", "Pss:");
            side.tree_pss_mb.push_back(pss);
            side.window_private_mb.push_back(proc_mb(pid, "status", "RssAnon:"));
            side.first_ms.push_back(*elapsed * 1000);
            if (round < kIdleRounds) {
                const auto [cpu, wakeups] = measure_window(pid);
                side.idle_cpu_s_per_min.push_back(cpu);
                side.idle_wakeups_per_s.push_back(wakeups);
            }
        }
    }
    // The next start waits until this one's web engine processes have gone too: their teardown
    // would otherwise run beside it and slow it.
    const std::vector<pid_t> tree = process_tree(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    wait_gone(tree, std::chrono::seconds(10));
    if (!elapsed) {
        std::ifstream log(root / "program.log");
        std::fprintf(stderr, "%s on display %s said:\n%s\n", program.filename().c_str(), d.name.c_str(),
                     std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        return "the first message of " + program.filename().string() + " did not arrive within 60 s";
    }
    return std::nullopt;
}

// Both programs are started in turn, baseline then ours, kRounds times, so that whatever the
// machine is doing meanwhile weighs on both alike; the benchmarks below report the starts.
constexpr int kRounds = 5;

const std::optional<std::string>& run_rounds() {
    static const std::optional<std::string> error = []() -> std::optional<std::string> {
        if (display().name.empty()) return "no display and Xvfb could not be started";
        for (const Side* side : {&bare, &ours})
            if (!fs::exists(bin_dir() / side->program)) return std::string(side->program) + " is not built beside the benchmark";
        for (int round = 0; round < kRounds; ++round)
            for (Side* side : {&bare, &ours})
                if (auto failed = start_once(*side, round)) return failed;
        GameRun game;
        if (auto failed = game.start()) return failed;
        for (int round = 0; round < kIdleRounds; ++round)
            for (Side* side : {&bare, &ours})
                if (auto failed = start_once(*side, round, &game)) return failed;
        return std::nullopt;
    }();
    return error;
}

void report_starts(benchmark::State& state, const Side& side) {
    if (const auto& error = run_rounds()) {
        state.SkipWithError(error->c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(side.first_ms[i++ % side.first_ms.size()] / 1000);
}

void startup_bare(benchmark::State& state) { report_starts(state, bare); }
void startup_ours(benchmark::State& state) { report_starts(state, ours); }

BENCHMARK(startup_bare)->Name("startup_first_command/baseline")->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(startup_ours)->Name("startup_first_command/ours")->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// The figures of the measured windows, `what` naming them: "idle_cpu_120s_run1", ….
void windows(const std::string& what, const std::vector<double>& ours_cpu, const std::vector<double>& bare_cpu,
             const std::vector<double>& ours_wakeups, const std::vector<double>& bare_wakeups, double cpu_budget,
             double wakeups_budget) {
    if (ours_cpu.empty() || ours_cpu.size() != bare_cpu.size()) return;
    // A tick of CPU time is the least either side can show: a bare window that used none in the
    // window counts as one.
    const double least = 60.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / static_cast<double>(idle_window().count());
    const std::string window = std::to_string(idle_window().count()) + "s_run";
    for (std::size_t i = 0; i < ours_cpu.size(); ++i) {
        const double oc = ours_cpu[i], bc = std::max(bare_cpu[i], least);
        std::fprintf(stderr, "%-40s ours %8.3f CPU-s/min   baseline %8.3f CPU-s/min   ratio %6.2f×  (budget ≤ %g×: %s)\n",
                     (what + "_cpu_" + window + std::to_string(i + 1)).c_str(), oc, bare_cpu[i], oc / bc, cpu_budget,
                     oc / bc <= cpu_budget ? "ok" : "OVER");
        std::fprintf(stderr, "%-40s ours %8.2f /s   baseline %8.2f /s   (budget ≤ %g /s: %s)\n",
                     (what + "_wakeups_" + window + std::to_string(i + 1)).c_str(), ours_wakeups[i], bare_wakeups[i],
                     wakeups_budget, ours_wakeups[i] <= wakeups_budget ? "ok" : "OVER");
    }
}

// The memory figures, printed after the run in the comparison's style (on standard error, which
// the comparison passes on).
struct Report {
    ~Report() {
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() / 2];
        };
        if (ours.tree_pss_mb.empty() || bare.tree_pss_mb.empty()) return;
        double o = median(ours.tree_pss_mb), b = median(bare.tree_pss_mb);
        double ratio = b > 0 ? o / b : 0;
        std::fprintf(stderr, "%-40s ours %10.2f MB   baseline %10.2f MB   ratio %6.2f×  (budget ≤ %g×: %s)\n",
                     "process_tree_pss_idle", o, b, ratio, kTreeMemoryBudgetRatio,
                     ratio <= kTreeMemoryBudgetRatio ? "ok" : "OVER");
        std::fprintf(stderr, "%-40s ours − baseline %7.2f MB   ratio %6.2f×  (budget ≤ %g MB: %s)\n",
                     "page_pss_idle", o - b, ratio, kPageMemoryBudgetMb, o - b <= kPageMemoryBudgetMb ? "ok" : "OVER");
        std::fprintf(stderr, "%-40s ours %10.2f MB   baseline %10.2f MB   (window process, private anonymous)\n",
                     "window_private_idle", median(ours.window_private_mb), median(bare.window_private_mb));
        for (const Side* side : {&ours, &bare}) {
            std::fprintf(stderr, "  %-8s tree PSS per start:", side->name);
            for (double v : side->tree_pss_mb) std::fprintf(stderr, " %.1f", v);
            std::fprintf(stderr, " MB\n");
        }
        windows("idle", ours.idle_cpu_s_per_min, bare.idle_cpu_s_per_min, ours.idle_wakeups_per_s, bare.idle_wakeups_per_s,
                kIdleCpuBudgetRatio, kIdleWakeupsBudget);
        windows("game", ours.game_cpu_s_per_min, bare.game_cpu_s_per_min, ours.game_wakeups_per_s, bare.game_wakeups_per_s,
                kGameCpuBudgetRatio, kGameWakeupsBudget);
        for (const Side* side : {&ours, &bare}) {
            std::fprintf(stderr, "  %-8s first command per start:", side->name);
            for (double v : side->first_ms) std::fprintf(stderr, " %.0f", v);
            std::fprintf(stderr, " ms\n");
        }
    }
} report;

}  // namespace
