/*
 * Drives the overlay engine through a module that is written to disk, loaded by the first start
 * and then kept. Start checks for the runtime file, fills the bridge slot if it is empty and calls
 * the engine, while update and stop leave an unloaded engine alone. Download, start and stop
 * finish by building a fresh status. The bridge slot and the GPU name cache have separate locks,
 * and status takes them one after the other, not nested.
 */
#include <cmath>
#include <cstring>

#include "core/text.hpp"
#include "dlss5/dlss5.hpp"
#include "platform/fs.hpp"
#include "platform/gpu.hpp"
#include "platform/module.hpp"

namespace kestrel::dlss5 {

namespace {

constexpr const char* kRuntimeMissing = "DLSS 5 neural runtime is not installed yet. Click Download Runtime first.";
constexpr const char* kPoisoned = "Bridge lock poisoned";
constexpr const char* kUnavailableState = "Windows only";

// Accepts an entry of any kind, so a folder under the runtime's name also counts as present.
bool entry_exists(const fs::path& p) { return platform::entry_kind(p) != platform::EntryKind::Missing; }

std::string field_text(const char* field, std::size_t size) {
    // strnlen stops at the field's size, so text that fills the field without a closing NUL is not
    // read past its end.
    return decode_utf8_lossy(std::string_view(field, strnlen(field, size)));
}

}  // namespace

Paths paths(const app::Environment& env) {
    fs::path folder = env.data.ensure() / "dlss5";
    Paths p{folder, folder / "ngx_data", folder / "nvngx_dlssnr.dll", folder / "KestrelClient_r8b_nvngx.dll"};
    std::error_code ec;
    // One call makes both folders, because ngx_data lies inside dlss5.
    fs::create_directories(p.ngx_data, ec);
    return p;
}

std::u16string utf16_path(const fs::path& p) {
    // Windows keeps paths in UTF-16 already, unpaired surrogates and all.
    if constexpr (sizeof(fs::path::value_type) == sizeof(char16_t)) {
        const auto& n = p.native();
        return std::u16string(n.begin(), n.end());
    } else {
        return utf8_to_utf16(platform::path_text(p));
    }
}

Result<bool> write_module_if_different(const fs::path& file, std::span<const unsigned char> image) {
    // A file that is missing or cannot be read counts as different and is written.
    auto existing = platform::read_file(file);
    if (existing && existing->size() == image.size() && std::memcmp(existing->data(), image.data(), image.size()) == 0)
        return false;
    // Replaced by a rename, so a process that still maps the old file keeps it whole.
    auto written =
        platform::write_file_atomic(file, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    if (!written) return fail("Failed writing native DLSS 5 bridge module: " + written.error());
    return true;
}

Result<Bridge> load_bridge(const fs::path& module_file, std::span<const unsigned char> image) {
    // Comes before the load, so a module file left by another build is replaced instead of loaded.
    KTRY(write_module_if_different(module_file, image));
    // The engine needs nothing beside it: what it links comes from the system folder only.
    void* module = platform::load_module(module_file, platform::ModuleDependencies::SystemOnly);
    if (!module) return fail("Failed loading native DLSS 5 bridge module.");
    Bridge b;
    b.start = platform::module_function<dlss5_abi::StartFn>(module, dlss5_abi::kStartExport);
    b.update = platform::module_function<dlss5_abi::UpdateFn>(module, dlss5_abi::kUpdateExport);
    b.get_status = platform::module_function<dlss5_abi::GetStatusFn>(module, dlss5_abi::kGetStatusExport);
    b.stop = platform::module_function<dlss5_abi::StopFn>(module, dlss5_abi::kStopExport);
    b.module = module;
    // loaded() looks at start alone, so a bridge lacking one of the other exports must not get out
    // of here: callers use them without a null test.
    if (!b.start || !b.update || !b.get_status || !b.stop) return fail("Native DLSS 5 bridge exports missing.");
    return b;
}

Controller::Controller(GpuQuery query_gpu, std::string unavailable)
    : query_gpu_(std::move(query_gpu)), unavailable_(std::move(unavailable)) {}

std::string Controller::gpu_name() {
    {
        auto cached = gpu_name_.lock();
        if (!cached.poisoned() && *cached) return **cached;
    }
    // Queried without the lock held: the query may take seconds.
    std::string name = query_gpu_ ? query_gpu_() : std::string();
    if (name.empty()) name = kGpuFallback;
    // The fallback is cached too, so an empty answer is not queried again. Two threads that both
    // find the cache empty each run the query, and the later one's name stays.
    if (auto cached = gpu_name_.lock(); !cached.poisoned()) *cached = name;
    return name;
}

bool Controller::module_loaded() {
    auto bridge = bridge_.lock();
    return !bridge.poisoned() && bridge->loaded();
}

Json Controller::status(const app::Environment& env) {
    bool ready = entry_exists(paths(env).runtime);
    std::string gpu = gpu_name();
    // Zeroed, so whatever the engine does not fill in reads as 0 or as empty text.
    KestrelDlss5Status block{};
    bool loaded = false;
    {
        auto bridge = bridge_.lock();
        if (!bridge.poisoned() && bridge->loaded()) {
            loaded = true;
            bridge->get_status(&block);
        }
    }
    std::string state, error;
    if (!loaded) {
        // The system's reason outranks the runtime file: with a reason set, the state is the same
        // whether or not the file is there.
        if (!unavailable_.empty()) state = kUnavailableState;
        else state = ready ? "Ready \u00B7 Standby" : "Download Neural Runtime";
    } else {
        state = field_text(block.stateText, sizeof block.stateText);
        error = field_text(block.lastError, sizeof block.lastError);
        if (state.empty()) state = ready ? "Standby" : "Runtime needed";
    }
    Json out = Json::object();
    out.push("runtimeReady", ready);
    out.push("active", loaded && block.active != 0);
    out.push("attached", loaded && block.attached != 0);
    out.push("width", Json::from_int(loaded ? block.width : 0));
    out.push("height", Json::from_int(loaded ? block.height : 0));
    // JSON has no form for NaN or infinity, so such a rate is reported as 0.
    out.push("fps", Json::from_float(loaded && std::isfinite(block.fps) ? block.fps : 0.0f));
    out.push("gpuName", gpu);
    out.push("stateText", state);
    out.push("lastError", error);
    out.push("unavailableReason", unavailable_);
    return out;
}

Result<Json> Controller::download_runtime(const app::Environment& env) {
    KTRY(download_runtime_file(paths(env).runtime));
    return status(env);
}

Result<Json> Controller::start(const app::Environment& env, const Config& config) {
    Paths p = paths(env);
    if (!entry_exists(p.runtime)) return fail(kRuntimeMissing);
    {
        auto bridge = bridge_.lock();
        if (bridge.poisoned()) return fail(kPoisoned);
        if (!bridge->loaded()) {
            // A failed load returns here with the slot still empty, so the next start tries again.
            KTRY_ASSIGN(*bridge, load_bridge(p.module, engine_module_image()));
        }
    }
    std::error_code ec;
    fs::create_directories(p.ngx_data, ec);
    std::u16string runtime = utf16_path(p.runtime);
    std::u16string ngx_data = utf16_path(p.ngx_data);
    std::int32_t started = 0;
    {
        auto bridge = bridge_.lock();
        if (bridge.poisoned()) return fail(kPoisoned);
        // The lock was released since the load, but no method of this class empties the slot, so
        // the exports are still bound.
        started = bridge->start(runtime.c_str(), ngx_data.c_str(), &config);
    }
    // The module stays loaded after a failed start, so status then takes its state and error texts
    // from the engine.
    if (started == 0) return fail("Failed starting DLSS 5 overlay engine.");
    return status(env);
}

Status Controller::update(const Config& config) {
    auto bridge = bridge_.lock();
    if (bridge.poisoned()) return fail(kPoisoned);
    // Without a module the config is dropped and the call still succeeds; a later start brings its
    // own.
    if (bridge->loaded()) bridge->update(&config);
    return {};
}

Result<Json> Controller::stop(const app::Environment& env) {
    {
        auto bridge = bridge_.lock();
        if (bridge.poisoned()) return fail(kPoisoned);
        if (bridge->loaded()) bridge->stop();
    }
    return status(env);
}

// The first call creates the controller, once even when threads race, and fixes the unavailable
// reason for the life of the process. The GPU query runs only when a name is asked for.
Controller& controller() {
    // Never destroyed: the engine module it drives may still run while the process ends.
    static Controller* instance =
        new Controller([] { return platform::nvidia_adapter_name(); }, platform::overlay_unavailable_reason());
    return *instance;
}

}  // namespace kestrel::dlss5
