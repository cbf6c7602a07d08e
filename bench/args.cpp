// Reading a command's argument object that holds a 20 MiB Base64 payload and decoding it,
// beside `base64 -d` of the same text.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "bench_support.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"

namespace {

struct Payload {
    std::string base64;
    std::string args_json;
    std::filesystem::path base64_file;
    Payload() {
        std::string bytes(20u << 20, '\0');
        // The fixed seed yields the same bytes on every run, so timings from separate runs cover
        // the same input.
        std::mt19937_64 rng(42);
        for (auto& c : bytes) c = static_cast<char>(rng());
        base64 = kestrel::base64_encode(bytes);
        // The Base64 alphabet has no quote or backslash, so the text can be spliced into the JSON
        // string without escaping.
        args_json = R"({"category":"Textures","relPath":"big.bin","replaceCategory":false,"dataBase64":")" + base64 + "\"}";
        base64_file = kestrel::bench::scratch_dir() / "payload.b64";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // `base64 -d` opens it.
        std::ofstream(base64_file, std::ios::binary) << base64;
    }
};

const Payload& payload() {
    // Built on the first call, which each benchmark makes ahead of its timed loop, so generating
    // and encoding the data stays out of the figures.
    static Payload p;
    return p;
}

void decode_args_ours(benchmark::State& state) {
    const auto& p = payload();
    for (auto _ : state) {
        auto args = kestrel::parse_json(p.args_json);
        auto bytes = kestrel::base64_decode(args->find("dataBase64")->as_string());
        benchmark::DoNotOptimize(bytes->data());
    }
    // Throughput counts the text read, not the bytes decoded: Base64 turns 3 bytes into 4
    // characters, so 20 MiB becomes about 26.7 MiB per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.args_json.size()));
}

void decode_args_baseline(benchmark::State& state) {
    const auto& p = payload();
    for (auto _ : state) {
        int rc = kestrel::bench::run_tool({"base64", "-d"}, p.base64_file, "/dev/null");
        if (rc != 0) state.SkipWithError("base64 -d failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.base64.size()));
}

}  // namespace

BENCHMARK(decode_args_ours)->Name("decode_20MiB_argument/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is needed here because the decoding happens in a child process, whose work this
// thread's CPU time would miss.
BENCHMARK(decode_args_baseline)->Name("decode_20MiB_argument/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
