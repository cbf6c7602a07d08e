/*
 * Drives one neural feature per pass through the C entry points of two modules loaded at run time,
 * the NGX core and the runtime. bind has to complete before evaluate is called: the parameter
 * object it obtains from the core is handed to the runtime and then reused by every pass. Each
 * step of bind leaves a handle, pointer or flag behind, and shutdown reads these to undo only what
 * was reached, so a bind that threw halfway can still be cleaned up.
 */
#include "overlay/ngx_binding.hpp"

#include <algorithm>
#include <filesystem>

#include "overlay/engine.hpp"
#include "overlay/ngx_core_location.hpp"
#include "platform/module.hpp"
#include "platform/registry.hpp"

namespace kestrel::overlay {

namespace {

// Only codes whose upper 12 bits are 0xBAD throw: 0xBAD00005 >> 20 is 0xBAD, while 0 or 2 passes
// although neither equals kSuccess.
void check(ngx::Result r, const char* step) {
    if (ngx::failed(r)) throw EngineError(ngx_failed_message(step, r));
}

// Exceptions from the path conversion or the load become null, so bind can report the failure with
// its own message.
void* load(const std::u16string& path) {
    try {
        return platform::load_module(std::filesystem::path(path));
    } catch (...) {  // a path this system cannot spell
        return nullptr;
    }
}

// Fn is deduced from the member passed as slot, so that member's declared type alone decides the
// signature the export is called with; a mismatch would still compile.
template <class Fn>
void take(void* module, const char* module_name, const char* name, Fn& slot) {
    slot = platform::module_function<Fn>(module, name);
    if (!slot) throw EngineError(std::string(module_name) + " missing export " + name);
}

template <class T>
T clamped(T v, T lo, T hi) {
    // NaN stays out of std::clamp's comparisons: it becomes the lower bound.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// The rectangle starts at the origin. The u suffix matters: a plain 0 would select the int
// overload and reach a different setter of the table.
void set_subrect(ngx::Parameter* p, const std::string& name, std::uint32_t width, std::uint32_t height) {
    ngx::set(p, (name + "SubrectBaseX").c_str(), 0u);
    ngx::set(p, (name + "SubrectBaseY").c_str(), 0u);
    ngx::set(p, (name + "SubrectWidth").c_str(), width);
    ngx::set(p, (name + "SubrectHeight").c_str(), height);
}

}  // namespace

std::optional<std::u16string> NgxBinding::registered_core_folder() {
    return platform::read_machine_string(kNgxCoreRegistryKey, kNgxCoreRegistryValue, kNgxCoreRegistryChars);
}

NgxBinding::NgxBinding(CoreLocator locate_core) : locate_core_(std::move(locate_core)) {}

NgxBinding::~NgxBinding() { shutdown(); }

// Expects nothing to be bound yet. The core comes first because the runtime's initialisation takes
// the parameter object the core creates.
void NgxBinding::bind(const std::u16string& runtime_path, const std::u16string& ngx_data_path, ID3D12Device* device) {
    // Stored before anything can throw, since shutdown passes it to both modules.
    device_ = device;
    std::optional<std::u16string> folder = locate_core_ ? locate_core_() : std::nullopt;
    if (!folder) throw EngineError("NVIDIA NGX Core not found. Update your GeForce driver.");
    std::u16string core_path = *folder;
    core_path += static_cast<char16_t>(std::filesystem::path::preferred_separator);
    core_path += kNgxCoreFile;
    core_ = load(core_path);
    if (!core_) throw EngineError("Failed loading NVIDIA _nvngx.dll.");
    take(core_, "_nvngx.dll", "NVSDK_NGX_D3D12_Init_ProjectID", init_project_id_);
    take(core_, "_nvngx.dll", "NVSDK_NGX_D3D12_GetCapabilityParameters", get_capability_parameters_);
    take(core_, "_nvngx.dll", "NVSDK_NGX_D3D12_DestroyParameters", destroy_parameters_);
    take(core_, "_nvngx.dll", "NVSDK_NGX_D3D12_Shutdown1", core_shutdown_);

    ngx::FeatureCommonInfo info{};
    check(init_project_id_(kNgxProjectId, kNgxEngineType, kNgxEngineVersion, ngx_data_path.c_str(), device,
                           kNgxCoreApiVersion, &info),
          "NGX Core Init");
    // Set only after the check, so shutdown never shuts down a core whose initialisation failed.
    core_initialised_ = true;
    // The local keeps parameters_ null when the call fails, so shutdown has nothing to destroy.
    ngx::Parameter* parameters = nullptr;
    check(get_capability_parameters_(&parameters), "NGX GetCapabilityParameters");
    parameters_ = parameters;

    runtime_ = load(runtime_path);
    if (!runtime_) throw EngineError("Failed loading DLSS 5 runtime (nvngx_dlssnr.dll).");
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_D3D12_Init_Ext", init_ext_);
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_D3D12_Shutdown1", runtime_shutdown_);
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_D3D12_PopulateParameters_Impl", populate_parameters_);
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_D3D12_CreateFeature", create_feature_);
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_D3D12_EvaluateFeature", evaluate_feature_);
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_D3D12_ReleaseFeature", release_feature_);
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_GetAPIVersion", get_api_version_);
    take(runtime_, "nvngx_dlssnr.dll", "NVSDK_NGX_GetApplicationId", get_application_id_);

    // The runtime is initialised with the version and id it reports itself, unlike the core, which
    // gets fixed values.
    ngx::Version api_version = get_api_version_();
    unsigned long long application_id = get_application_id_();
    check(init_ext_(application_id, ngx_data_path.c_str(), device, api_version, parameters_), "DLSS 5 Runtime Init");
    // Set before the parameters are populated, so a failure there still leads to the runtime's
    // shutdown.
    runtime_initialised_ = true;
    check(populate_parameters_(parameters_), "DLSS 5 PopulateParameters");
}

// All passes share one parameter object, so values from the previous pass persist until
// overwritten; that is why each call sets them all again.
void NgxBinding::evaluate(const PassInput& in, const KestrelDlss5Config& config) {
    ngx::Parameter* p = parameters_;
    ngx::set(p, "DLSSNR.Color", in.input);
    ngx::set(p, "DLSSNR.Output", in.output);
    set_subrect(p, "DLSSNR.Color", in.width, in.height);
    set_subrect(p, "DLSSNR.Output", in.width, in.height);
    ngx::set(p, "DLSSNR.MVec", in.motion_vectors);
    ngx::set(p, "DLSSNR.Depth", in.depth);
    set_subrect(p, "DLSSNR.MVec", in.width, in.height);
    set_subrect(p, "DLSSNR.Depth", in.width, in.height);
    ngx::set(p, "DLSSNR.MVecScaleX", 1.0f);
    ngx::set(p, "DLSSNR.MVecScaleY", 1.0f);
    ngx::set(p, "DLSSNR.DepthInverted", 1);
    ngx::set(p, "DLSSNR.Width", in.width);
    ngx::set(p, "DLSSNR.Height", in.height);
    ngx::set(p, "DLSSNR.ScalingRatio", 1.0f);
    ngx::set(p, "DLSSNR.Enabled", 1);

    while (features_.size() <= in.pass) features_.push_back(Feature{});
    // Taken only after the vector has grown, because push_back may move the elements. Pass 2 on an
    // empty vector adds three entries, and the first two stay without a handle until their own
    // pass runs.
    Feature& feature = features_[in.pass];
    // Creation receives the sizes and resources set above. If it throws, the handle stays null and
    // the next call for this pass tries again.
    if (!feature.handle) {
        ngx::set(p, "CreationNodeMask", 1u);
        ngx::set(p, "VisibilityNodeMask", 1u);
        ngx::set(p, "DLSSNR.Reset", 1);
        ngx::Handle* handle = nullptr;
        check(create_feature_(in.list, kNgxFeatureId, p, &handle), "DLSS 5 CreateFeature");
        feature.handle = handle;
        feature.needs_reset = true;
    }
    // Stays 1 for a new feature until clear_reset_flags runs, then becomes 0.
    ngx::set(p, "DLSSNR.Reset", feature.needs_reset ? 1 : 0);

    // Out-of-range settings are pulled to the nearest bound: a style of 7 is sent as 2, and an
    // intensity of -0.5 as 0.
    ngx::set(p, "DLSSNR.Style", clamped<std::int32_t>(config.style, 0, 2));
    ngx::set(p, "DLSSNR.Intensity", clamped(config.intensity, 0.0f, 1.0f));
    ngx::set(p, "DLSSNR.LocalToneStrength", clamped(config.localTone, 0.0f, 2.0f));
    ngx::set(p, "DLSSNR.LocalStructureStrength", clamped(config.localStructure, 0.0f, 2.0f));
    ngx::set(p, "DLSSNR.SkinStructureStrength", clamped(config.skinStructure, 0.0f, 2.0f));
    ngx::set(p, "DLSSNR.UseAutoMask", config.autoMask != 0 ? 1 : 0);

    check(evaluate_feature_(in.list, feature.handle, p, nullptr), "DLSS 5 Evaluate");
}

// Removing from the back keeps each remaining index equal to its pass number.
void NgxBinding::release_last_feature() {
    if (features_.empty()) return;
    if (features_.back().handle) release_feature_(features_.back().handle);
    features_.pop_back();
}

void NgxBinding::release_all_features() {
    for (Feature& f : features_)
        if (f.handle) release_feature_(f.handle);
    features_.clear();
}

void NgxBinding::clear_reset_flags() {
    for (Feature& f : features_) f.needs_reset = false;
}

void NgxBinding::shutdown() {
    // Features go first, while the runtime is still initialised and loaded. The pointer is null
    // when bind stopped before fetching it.
    if (release_feature_) release_all_features();
    features_.clear();
    if (runtime_initialised_) {
        runtime_shutdown_(device_);
        runtime_initialised_ = false;
    }
    // Destroyed through the core's own function, hence before the core is shut down and unloaded.
    if (parameters_) {
        destroy_parameters_(parameters_);
        parameters_ = nullptr;
    }
    if (core_initialised_) {
        const std::uint32_t reserved = 0;
        core_shutdown_(device_, &reserved);
        core_initialised_ = false;
    }
    // Unloading waits until the last call into either module has been made.
    if (runtime_) {
        platform::unload_module(runtime_);
        runtime_ = nullptr;
    }
    if (core_) {
        platform::unload_module(core_);
        core_ = nullptr;
    }
    // These would point into unloaded code; cleared, they also let a repeated shutdown skip the
    // feature release.
    init_project_id_ = nullptr;
    get_capability_parameters_ = nullptr;
    destroy_parameters_ = nullptr;
    core_shutdown_ = nullptr;
    init_ext_ = nullptr;
    runtime_shutdown_ = nullptr;
    populate_parameters_ = nullptr;
    create_feature_ = nullptr;
    evaluate_feature_ = nullptr;
    release_feature_ = nullptr;
    get_api_version_ = nullptr;
    get_application_id_ = nullptr;
}

}  // namespace kestrel::overlay
