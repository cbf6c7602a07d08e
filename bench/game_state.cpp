// What a round of the page's poll or of a watcher costs with nothing new in the game's logs
// folder: the newest log found and read at 10 and at 5,000 logs (each held to an absolute
// limit, beside what listing the folder alone costs), the whole `get_roblox_activity` command
// at 5,000 logs beside the same at 10 and, like a watcher's round, held to an absolute limit, and
// the game process lookup beside a snapshot of every process with its image name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "activity/activity.hpp"
#include "activity/game_state.hpp"
#include "activity/names.hpp"
#include "app/registry.hpp"
#include "bench_support.hpp"
#include "client/layout.hpp"
#include "client/process.hpp"
#include "platform/env.hpp"
#include "platform/processes.hpp"
#include "program/commands.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNow = 1800000000;

// A logs folder of `count` short player logs, one a day apart, the last one the newest.
struct LogsFolder {
    fs::path local;
    fs::path logs;

    explicit LogsFolder(int count)
        : local(kestrel::bench::scratch_dir() / ("game_state_" + std::to_string(count)) / "Local"),
          logs(local / "Roblox" / "logs") {
        fs::create_directories(logs);
        const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24 * (count + 1));
        for (int i = 0; i < count; ++i) {
            char name[96];
            std::snprintf(name, sizeof name, "0.600.0.6000%04d_20240501T%06dZ_Player_%05X_last.log", i, i, i);
            fs::path p = logs / name;
            std::ofstream(p, std::ios::binary)
                << "2024-05-01T10:00:00.000Z,1.000000,6f2c,6 [FLog::Output] ! Joining game 'job-" << i
                << "' place 189707 at 128.116.3.4\n";
            fs::last_write_time(p, start + std::chrono::hours(24 * i));
        }
        // No lookup leaves the machine: the region goes to a loopback port where nothing listens.
        kestrel::activity::set_geo_host_for_tests("127.0.0.1:1");
    }
};

LogsFolder& folder(int count) {
    static LogsFolder ten(10), many(5000);
    return count == 10 ? ten : many;
}

void logs_nothing_new(benchmark::State& state, int count) {
    const fs::path& logs = folder(count).logs;
    kestrel::activity::LogReader reader;
    (void)kestrel::activity::read_newest_log(logs, reader);
    for (auto _ : state) {
        auto snapshot = kestrel::activity::read_newest_log(logs, reader);
        if (!snapshot.log || !snapshot.scan.parsed) state.SkipWithError("newest log not read");
        benchmark::DoNotOptimize(snapshot);
    }
}

// What every round paid before: the folder listed and each log's time looked at.
void logs_listing(benchmark::State& state) {
    const fs::path& logs = folder(5000).logs;
    for (auto _ : state) {
        auto listed = kestrel::client::player_logs(logs);
        if (!listed || listed->size() != 5000) state.SkipWithError("folder not listed");
        benchmark::DoNotOptimize(listed);
    }
}

void activity_command(benchmark::State& state, int count) {
    kestrel::platform::set_env("LOCALAPPDATA", folder(count).local.string());
    kestrel::app::CommandRegistry registry;
    kestrel::program::register_all_commands(registry);
    kestrel::app::Context ctx{kestrel::app::Environment{
        kestrel::app::DataFolder(folder(count).local.parent_path() / "KestrelClient"), [] { return kNow; }}};
    const kestrel::Json args = kestrel::Json::object();
    if (!registry.dispatch("get_roblox_activity", args, ctx)) state.SkipWithError("command failed");
    for (auto _ : state) {
        auto r = registry.dispatch("get_roblox_activity", args, ctx);
        if (!r) state.SkipWithError("command failed");
        benchmark::DoNotOptimize(r);
    }
}

// A watcher's round as it reads the system: the shared reading made afresh.
void watcher_round(benchmark::State& state) {
    kestrel::platform::set_env("LOCALAPPDATA", folder(5000).local.string());
    (void)kestrel::activity::read_game_state();
    for (auto _ : state) {
        auto reading = kestrel::activity::read_game_state();
        if (!reading.log.log) state.SkipWithError("newest log not found");
        benchmark::DoNotOptimize(reading);
    }
}

void process_lookup_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrel::client::find_game_process());
}

void process_lookup_every_image(benchmark::State& state) {
    for (auto _ : state) {
        auto all = kestrel::platform::snapshot_processes();
        if (!all) state.SkipWithError("no process snapshot");
        benchmark::DoNotOptimize(all);
    }
}

}  // namespace

BENCHMARK_CAPTURE(logs_nothing_new, ten, 10)
    ->Name("activity_logs_nothing_new_10_logs/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(logs_nothing_new, many, 5000)
    ->Name("activity_logs_nothing_new_5000_logs/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(logs_listing)->Name("activity_logs_listed_5000_logs/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(activity_command, many, 5000)
    ->Name("get_roblox_activity_5000_beside_10_logs/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(activity_command, ten, 10)
    ->Name("get_roblox_activity_5000_beside_10_logs/baseline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same two held to an absolute limit.
BENCHMARK_CAPTURE(activity_command, limit, 5000)
    ->Name("get_roblox_activity_5000_logs/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(watcher_round)->Name("watcher_round_5000_logs/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(process_lookup_ours)->Name("game_process_lookup/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(process_lookup_every_image)
    ->Name("game_process_lookup/baseline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
