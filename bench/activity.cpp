// Reading the game client's player log: a full parse of a 64 MiB log beside `grep -c` of one
// marker over the same file, and a repeat poll after a 64 KiB append beside the full parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "activity/log_parse.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;

// Player-log-like text: timestamped lines of the usual chatter with the lines the watcher looks
// for mixed in now and then.
class LogText {
public:
    explicit LogText(unsigned seed) : rng_(seed) {}

    std::string make(std::size_t bytes) {
        std::string out;
        out.reserve(bytes + 256);
        while (out.size() < bytes) line(out);
        out.resize(bytes);  // the last line may be cut, as in a log being written
        return out;
    }

private:
    void line(std::string& out) {
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, "2024-05-01T10:%02u:%02u.%03uZ,%u.%06u,6f2c,6 ", pick(60), pick(60),
                      pick(1000), pick(100000), pick(1000000));
        out += stamp;
        unsigned r = pick(10000);
        if (r < 5) {
            out += "[FLog::Output] ! Joining game 'a2c41a9e-0f3b-4c55-9a10-" + std::to_string(pick(1000000)) +
                   "' place 189707 at 128.116.3." + std::to_string(pick(250));
        } else if (r < 8) {
            out += "[FLog::Network] Connection accepted from 128.116.3." + std::to_string(pick(250)) + "|55000";
        } else if (r < 10) {
            out += "[FLog::Network] UDMUX Address = 128.116.4." + std::to_string(pick(250)) +
                   ", Port = 55000 | RCC Server Address = 10.1.2.3, Port = 49152";
        } else if (r < 12) {
            out += "[FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:189707, universeid:" +
                   std::to_string(pick(1000)) + ", loadtime:" + std::to_string(pick(9000));
        } else if (r < 13) {
            out += "[FLog::Network] Time to disconnect replication data: 0.01 Client:Disconnect reason 1";
        } else if (r < 25) {
            out += "[FLog::SingleSurfaceApp] Denied local configuration for: FFlagDebugSetting" +
                   std::to_string(pick(80));
        } else {
            static const char* const filler[] = {
                "[FLog::Output] Settings Date header was Mon, 01 Jan 2024 12:00:00 GMT",
                "[FLog::Graphics] Frame time avg 16.6ms, gpu 9.1ms, draw calls 1432, triangles 912331",
                "[DFLog::HttpTraceLight] HttpResponse(#123 0x1a2b3c) time:120.5ms (net 100.1ms, callback queue: "
                "0.1ms, callback: 0.3ms), size:3421, ret:200",
                "[FLog::Network] Replicator stats: send 12.3 KB/s, receive 45.6 KB/s, ping 41ms",
                "[FLog::SingleSurfaceApp] Player state changed, physics sender queue length 3",
                "[FLog::Output] Loaded asset rbxassetid://1234567890 in 42ms",
                "[FLog::Audio] Sound 'Footstep' played at volume 0.50 by Workspace.Character.HumanoidRootPart",
                "[DFLog::TaskSchedulerTiming] Job 'Heartbeat' took 0.42ms, queue depth 2, Connection count 14",
            };
            out += filler[pick(std::size(filler))];
        }
        out += '\n';
    }

    unsigned pick(std::size_t n) { return static_cast<unsigned>(rng_() % n); }
    std::mt19937 rng_;
};

constexpr std::size_t kLogBytes = 64u << 20;
constexpr std::size_t kAppendBytes = 64u << 10;
constexpr const char* kGrepMarker = "Denied local configuration for:";

fs::path write_log(const std::string& name, const std::string& text) {
    fs::path p = kestrel::bench::scratch_dir() / name;
    std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    return p;
}

const fs::path& full_log() {
    static fs::path p = write_log("0.689.0.6890843_20240501T100000Z_Player_1A2B3_last.log", LogText(7).make(kLogBytes));
    return p;
}

void full_scan_ours(benchmark::State& state) {
    const fs::path& log = full_log();
    for (auto _ : state) {
        kestrel::activity::LogReader reader;
        auto scan = reader.read(log);
        if (!scan.parsed) state.SkipWithError("log not parsed");
        benchmark::DoNotOptimize(scan);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLogBytes));
}

void full_scan_grep(benchmark::State& state) {
    const fs::path& log = full_log();
    // The count goes to a file: with standard output on /dev/null grep stops at the first match.
    fs::path out = kestrel::bench::scratch_dir() / "grep-count.txt";
    for (auto _ : state) {
        int rc = kestrel::bench::run_tool({"grep", "-c", kGrepMarker, log.string()}, {}, out);
        if (rc != 0) state.SkipWithError("grep -c failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLogBytes));
}

// A log of its own that grows by 64 KiB (cutting a line) before every timed poll, and is cut
// back to its first 64 MiB now and then so that many polls do not make it ever larger.
struct GrowingLog {
    fs::path path = write_log("0.689.0.6890843_20240501T110000Z_Player_9F8E7_last.log", LogText(11).make(kLogBytes));
    LogText more{13};
    void reset() { fs::resize_file(path, kLogBytes); }
    void append() {
        std::string text = more.make(kAppendBytes);
        std::ofstream(path, std::ios::binary | std::ios::app).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
};

GrowingLog& growing_log() {
    static GrowingLog g;
    return g;
}

void repeat_poll_ours(benchmark::State& state) {
    GrowingLog& log = growing_log();
    kestrel::activity::LogReader reader;
    log.reset();
    reader.read(log.path);
    unsigned since_reset = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (++since_reset == 64) {
            log.reset();
            reader.read(log.path);  // a full parse, outside the timed part
            since_reset = 0;
        }
        log.append();
        state.ResumeTiming();
        auto scan = reader.read(log.path);
        if (!scan.parsed) state.SkipWithError("log not parsed");
        benchmark::DoNotOptimize(scan);
    }
    state.counters["bytes_read_last_poll"] = static_cast<double>(reader.last_bytes_read());
}

void repeat_poll_full(benchmark::State& state) {
    GrowingLog& log = growing_log();
    for (auto _ : state) {
        kestrel::activity::LogReader reader;
        auto scan = reader.read(log.path);
        if (!scan.parsed) state.SkipWithError("log not parsed");
        benchmark::DoNotOptimize(scan);
    }
}

}  // namespace

BENCHMARK(full_scan_ours)->Name("activity_full_scan_64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(full_scan_grep)->Name("activity_full_scan_64MiB/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(repeat_poll_ours)
    ->Name("activity_repeat_poll_64KiB_append/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(repeat_poll_full)
    ->Name("activity_repeat_poll_64KiB_append/baseline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
