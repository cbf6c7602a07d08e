#pragma once
// The desktop program's side of the DLSS 5 overlay: configuration and status, the runtime
// download, the graphics adapter name, and writing, loading and driving the engine module.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/context.hpp"
#include "app/registry.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "overlay/engine_abi.hpp"

namespace kestrel::dlss5 {

namespace fs = std::filesystem;

using Config = KestrelDlss5Config;

// A Dlss5Config object as the engine's config block, or why it is not one ("\"style\" is missing").
Result<Config> read_config(const Json& value);
// The `config` argument of start_dlss5 and update_dlss5: decoded by read_config.
struct ConfigArg {};
Result<Config> decode_arg(const Json& value, app::ArgTag<ConfigArg>);

// The DLSS 5 files under the data folder; both folders are created (failures ignored).
struct Paths {
    fs::path folder;    // dlss5
    fs::path ngx_data;  // dlss5/ngx_data
    fs::path runtime;   // dlss5/nvngx_dlssnr.dll
    fs::path module;    // dlss5/KestrelClient_r8b_nvngx.dll
};
Paths paths(const app::Environment& env);

// The engine module's file image built into this program.
std::span<const unsigned char> engine_module_image();

// Writes the image unless the file already holds exactly those bytes. Answers whether it wrote.
// Error: "Failed writing native DLSS 5 bridge module: " + the system's description.
Result<bool> write_module_if_different(const fs::path& file, std::span<const unsigned char> image);

// A full path as the NUL-free UTF-16 text the engine's exports take.
std::u16string utf16_path(const fs::path& p);

// The four exports of a loaded engine module.
struct Bridge {
    dlss5_abi::StartFn start = nullptr;
    dlss5_abi::UpdateFn update = nullptr;
    dlss5_abi::GetStatusFn get_status = nullptr;
    dlss5_abi::StopFn stop = nullptr;
    void* module = nullptr;
    bool loaded() const { return start != nullptr; }
};

// Writes the module file when it differs from the image, loads it by full path and binds the
// four exports. The module is never unloaded, also when an export is missing.
Result<Bridge> load_bridge(const fs::path& module_file, std::span<const unsigned char> image);

// One controller per program (the commands use controller()); tests make their own.
class Controller {
public:
    using GpuQuery = std::function<std::string()>;
    // `unavailable`: why the overlay cannot run on this system, empty where it can be tried
    // (platform::overlay_unavailable_reason() for the program's own). While no engine is loaded the
    // status then says "Windows only" and carries the reason in `unavailableReason`.
    Controller(GpuQuery query_gpu, std::string unavailable);

    Json status(const app::Environment& env);
    Result<Json> download_runtime(const app::Environment& env);
    Result<Json> start(const app::Environment& env, const Config& config);
    Status update(const Config& config);
    Result<Json> stop(const app::Environment& env);

    // The GPU name, queried once per controller.
    std::string gpu_name();
    bool module_loaded();

    // The bridge slot and the GPU name cache, for tests that poison them.
    Guarded<Bridge>& bridge_for_tests() { return bridge_; }
    Guarded<std::optional<std::string>>& gpu_name_for_tests() { return gpu_name_; }

private:
    // A poisoned bridge slot fails start, update and stop ("Bridge lock poisoned") and reads as
    // "no module" for the status; a poisoned GPU name cache is asked again and not written.
    Guarded<Bridge> bridge_;
    Guarded<std::optional<std::string>> gpu_name_;
    GpuQuery query_gpu_;
    std::string unavailable_;
};

Controller& controller();

// The runtime's download address and expected SHA-256 (lower-case hex) of this build.
struct RuntimeSource {
    std::string url;
    std::string sha256;
};
RuntimeSource runtime_source();
// Process-wide replacement of the build's values, for tests that serve the runtime themselves.
void set_runtime_source_for_tests(std::optional<RuntimeSource> source);

// The download script with its three values inserted (the destination quote-doubled).
std::string download_script(const fs::path& dest, const RuntimeSource& source);
// Downloads the runtime file. Error: the message the command fails with.
Status download_runtime_file(const fs::path& dest);

inline constexpr const char* kGpuFallback = "NVIDIA RTX Required";

}  // namespace kestrel::dlss5
