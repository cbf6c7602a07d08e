// The recent sessions list over a logs folder of 500 player logs (about 100 MB): the first call,
// which reads every log, beside `grep -c` of the join marker over the same files; and a later
// call through the real command with nothing new in the folder, which has a limit of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "activity/names.hpp"
#include "app/registry.hpp"
#include "bench_support.hpp"
#include "platform/env.hpp"
#include "program/commands.hpp"
#include "sessions/commands.hpp"
#include "sessions/game_info.hpp"
#include "sessions/history.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kLogs = 500;
constexpr std::size_t kLogBytes = 200 * 1024;  // 500 × 200 KiB ≈ 100 MB
constexpr std::uint64_t kNow = 1800000000;
constexpr const char* kGrepMarker = "! Joining game '";

// One player log: chatter with a join now and then (a teleport in some logs).
std::string log_text(std::mt19937& rng, int day) {
    static const char* const filler[] = {
        "[FLog::Output] Settings Date header was Mon, 01 Jan 2024 12:00:00 GMT",
        "[FLog::Graphics] Frame time avg 16.6ms, gpu 9.1ms, draw calls 1432, triangles 912331",
        "[DFLog::HttpTraceLight] HttpResponse(#123 0x1a2b3c) time:120.5ms (net 100.1ms, callback queue: 0.1ms), "
        "size:3421, ret:200",
        "[FLog::Network] Replicator stats: send 12.3 KB/s, receive 45.6 KB/s, ping 41ms",
        "[FLog::Output] Loaded asset rbxassetid://1234567890 in 42ms",
        "[DFLog::TaskSchedulerTiming] Job 'Heartbeat' took 0.42ms, queue depth 2, Connection count 14",
    };
    static const char* const places[] = {"189707", "286090429", "2753915549", "6872265039", "920587237", "4924922222"};
    std::string out;
    out.reserve(kLogBytes + 512);
    unsigned second = 0;
    char stamp[64];
    auto line = [&](const std::string& text) {
        second += 1 + rng() % 3;
        std::snprintf(stamp, sizeof stamp, "2024-05-%02dT%02u:%02u:%02u.%03uZ,%u.000000,6f2c,6 ", 1 + day % 28,
                      (second / 3600) % 24, (second / 60) % 60, second % 60, static_cast<unsigned>(rng() % 1000), second);
        out += stamp;
        out += text;
        out += '\n';
    };
    while (out.size() < kLogBytes) {
        if (out.empty() || rng() % 2000 == 0) {
            line("[FLog::Output] ! Joining game '" + std::to_string(rng()) + "-4c55-9a10' place " +
                 places[rng() % std::size(places)] + " at 128.116.3." + std::to_string(rng() % 250));
            line("[FLog::Network] UDMUX Address = 128.116.4." + std::to_string(rng() % 250) +
                 ", Port = 55000 | RCC Server Address = 10.1.2.3, Port = 49152");
        } else {
            line(filler[rng() % std::size(filler)]);
        }
    }
    return out;
}

struct Folder {
    fs::path root = kestrel::bench::scratch_dir() / "sessions";
    fs::path local = root / "Local";
    fs::path logs = local / "Roblox" / "logs";
    fs::path data = root / "Roaming" / "KestrelClient";
    std::vector<std::string> files;

    Folder() {
        fs::create_directories(logs);
        fs::create_directories(data);
        std::mt19937 rng(5);
        for (int i = 0; i < kLogs; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "0.600.0.6000%03d_20240501T%06dZ_Player_%05X_last.log", i, i, i);
            fs::path p = logs / name;
            std::string text = log_text(rng, i);
            std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
            files.push_back(p.string());
        }
        // No lookup leaves the machine: names, icons and regions go to a loopback port where
        // nothing listens.
        kestrel::sessions::set_game_web_host_for_tests("127.0.0.1:1");
        kestrel::activity::set_geo_host_for_tests("127.0.0.1:1");
    }
    void forget() {
        kestrel::sessions::forget_history_cache();
        std::error_code ec;
        fs::remove(data / kestrel::sessions::kHistoryFileName, ec);
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

void first_call_ours(benchmark::State& state) {
    Folder& f = folder();
    for (auto _ : state) {
        state.PauseTiming();
        f.forget();
        state.ResumeTiming();
        kestrel::Json list = kestrel::sessions::recent_sessions(f.data, f.logs, false, kNow);
        if (list.as_array().size() != kestrel::sessions::kMaxSessions) state.SkipWithError("history not full");
        benchmark::DoNotOptimize(list);
    }
}

void first_call_grep(benchmark::State& state) {
    Folder& f = folder();
    std::vector<std::string> argv = {"grep", "-c", kGrepMarker};
    argv.insert(argv.end(), f.files.begin(), f.files.end());
    // The counts go to a file: with standard output on /dev/null grep stops at the first match.
    fs::path out = kestrel::bench::scratch_dir() / "grep-sessions.txt";
    for (auto _ : state) {
        if (kestrel::bench::run_tool(argv, {}, out) != 0) state.SkipWithError("grep -c failed");
    }
}

// The real command, as the page calls it: the game process lookup, the folder listed, nothing new.
void nothing_new_ours(benchmark::State& state) {
    Folder& f = folder();
    kestrel::platform::set_env("LOCALAPPDATA", f.local.string());
    kestrel::app::CommandRegistry registry;
    kestrel::program::register_all_commands(registry);
    kestrel::app::Context ctx{kestrel::app::Environment{kestrel::app::DataFolder(f.data.parent_path() / "KestrelClient"),
                                                        [] { return kNow; }}};
    const kestrel::Json args = kestrel::Json::object();
    if (!registry.dispatch("list_recent_sessions", args, ctx)) state.SkipWithError("command failed");
    for (auto _ : state) {
        auto r = registry.dispatch("list_recent_sessions", args, ctx);
        if (!r) state.SkipWithError("command failed");
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

BENCHMARK(first_call_ours)
    ->Name("recent_sessions_first_500_logs/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(first_call_grep)
    ->Name("recent_sessions_first_500_logs/baseline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(nothing_new_ours)->Name("recent_sessions_nothing_new/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
