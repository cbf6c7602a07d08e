// Storing a 20 MiB mod file the way the page does it: the file's Base64 inside the JSON argument
// text of save_mod_bytes, through the command registry, beside `base64 -d` of the same text
// into a file.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "program/commands.hpp"
#include "bench_support.hpp"
#include "core/base64.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace {

struct Payload {
    std::string base64;
    std::string args_json;
    std::filesystem::path base64_file;
    std::filesystem::path decoded_file;
    kestrel::app::CommandRegistry registry;
    Payload() {
        std::string bytes(20u << 20, '\0');
        std::mt19937_64 rng(7);
        for (auto& c : bytes) c = static_cast<char>(rng());
        base64 = kestrel::base64_encode(bytes);
        args_json = R"({"category":"Textures","relPath":"big/texture.bin","replaceCategory":false,"dataBase64":")" +
                    base64 + "\"}";
        const auto dir = kestrel::bench::scratch_dir();
        base64_file = dir / "payload.b64";
        decoded_file = dir / "decoded.bin";
        std::ofstream(base64_file, std::ios::binary) << base64;
        // The data folder of this run lives in the scratch folder.
        kestrel::platform::set_env("APPDATA", kestrel::platform::path_text(dir / "appdata"));
        kestrel::program::register_all_commands(registry);
    }
};

const Payload& payload() {
    static Payload p;
    return p;
}

void save_ours(benchmark::State& state) {
    const auto& p = payload();
    kestrel::app::Context ctx{kestrel::app::Environment::of_this_user()};
    for (auto _ : state) {
        auto r = p.registry.dispatch_text("save_mod_bytes", p.args_json, ctx);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r->as_string().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.base64.size()));
}

void save_baseline(benchmark::State& state) {
    const auto& p = payload();
    for (auto _ : state) {
        int rc = kestrel::bench::run_tool({"base64", "-d"}, p.base64_file, p.decoded_file);
        if (rc != 0) {
            state.SkipWithError("base64 -d failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.base64.size()));
}

}  // namespace

BENCHMARK(save_ours)->Name("save_mod_bytes_20MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(save_baseline)->Name("save_mod_bytes_20MiB/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
