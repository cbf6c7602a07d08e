#pragma once
// The binding to the NVIDIA NGX core (found through the driver's registry entry) and the DLSS 5
// runtime (the downloaded file), and the one neural feature per pass that the pipeline drives.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "overlay/engine_abi.hpp"
#include "overlay/ngx_api.hpp"

namespace kestrel::overlay {

class NgxBinding {
public:
    // The folder of the NGX core as the driver registered it, or nullopt.
    using CoreLocator = std::function<std::optional<std::u16string>()>;

    // The registry lookup of the system.
    static std::optional<std::u16string> registered_core_folder();

    explicit NgxBinding(CoreLocator locate_core = registered_core_folder);
    ~NgxBinding();
    NgxBinding(const NgxBinding&) = delete;
    NgxBinding& operator=(const NgxBinding&) = delete;

    // Loads both modules and initialises NGX. Throws EngineError; what was done stays recorded
    // for shutdown().
    void bind(const std::u16string& runtime_path, const std::u16string& ngx_data_path, ID3D12Device* device);

    struct PassInput {
        ID3D12GraphicsCommandList* list = nullptr;
        std::size_t pass = 0;
        ID3D12Resource* input = nullptr;
        ID3D12Resource* output = nullptr;
        std::uint32_t width = 0, height = 0;  // render size
        ID3D12Resource* motion_vectors = nullptr;
        ID3D12Resource* depth = nullptr;
    };
    // Sets every parameter of one pass and records its evaluation, creating the pass's feature
    // first when it has none. Throws EngineError.
    void evaluate(const PassInput& in, const KestrelDlss5Config& config);

    std::size_t feature_count() const { return features_.size(); }
    // These three expect the GPU to be idle.
    void release_last_feature();
    void release_all_features();
    // At the end of every processed frame.
    void clear_reset_flags();

    // Undoes what bind did, in reverse; safe to call again.
    void shutdown();

private:
    struct Feature {
        ngx::Handle* handle = nullptr;
        bool needs_reset = true;
    };

    void* core_ = nullptr;
    ngx::InitProjectIdFn init_project_id_ = nullptr;
    ngx::GetCapabilityParametersFn get_capability_parameters_ = nullptr;
    ngx::DestroyParametersFn destroy_parameters_ = nullptr;
    ngx::CoreShutdownFn core_shutdown_ = nullptr;
    bool core_initialised_ = false;
    ngx::Parameter* parameters_ = nullptr;

    void* runtime_ = nullptr;
    ngx::InitExtFn init_ext_ = nullptr;
    ngx::RuntimeShutdownFn runtime_shutdown_ = nullptr;
    ngx::PopulateParametersFn populate_parameters_ = nullptr;
    ngx::CreateFeatureFn create_feature_ = nullptr;
    ngx::EvaluateFeatureFn evaluate_feature_ = nullptr;
    ngx::ReleaseFeatureFn release_feature_ = nullptr;
    ngx::GetApiVersionFn get_api_version_ = nullptr;
    ngx::GetApplicationIdFn get_application_id_ = nullptr;
    bool runtime_initialised_ = false;

    ID3D12Device* device_ = nullptr;
    std::vector<Feature> features_;
    CoreLocator locate_core_;
};

// The fixed values of the binding.
inline constexpr const char* kNgxProjectId = "5f1c2a7e-9b3d-4e60-a8f4-2d71c0b93e15";
inline constexpr int kNgxEngineType = 0;  // custom engine
inline constexpr const char* kNgxEngineVersion = "1.0.0";
inline constexpr ngx::Version kNgxCoreApiVersion = 0x15;
inline constexpr int kNgxFeatureId = 18;

}  // namespace kestrel::overlay
