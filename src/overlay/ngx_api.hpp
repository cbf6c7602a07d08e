#pragma once
// The few NVIDIA NGX entry points and types the engine uses, declared from what it calls. The
// NGX core and runtime modules are the vendor's; only their C entry points and the parameter
// object's setters cross into them.
#include <cstdint>

struct ID3D11Resource;
struct ID3D12Device;
struct ID3D12GraphicsCommandList;
struct ID3D12Resource;

#if defined(_WIN32)
#define KESTREL_NGX_CALL __cdecl
#else
#define KESTREL_NGX_CALL
#endif

namespace kestrel::ngx {

using Result = std::uint32_t;
using Version = std::uint32_t;

inline constexpr Result kSuccess = 0x00000001;
// The failure test: the upper 12 bits are 0xBAD.
inline constexpr bool failed(Result r) { return (r >> 20) == 0xBADu; }

// A created feature; opaque.
struct Handle;

// The parameter object created by the core. Its setter slots, in the vendor's order; the engine
// only sets values.
class Parameter {
public:
    virtual void KESTREL_NGX_CALL Set(const char* name, unsigned long long value) = 0;
    virtual void KESTREL_NGX_CALL Set(const char* name, float value) = 0;
    virtual void KESTREL_NGX_CALL Set(const char* name, double value) = 0;
    virtual void KESTREL_NGX_CALL Set(const char* name, unsigned int value) = 0;
    virtual void KESTREL_NGX_CALL Set(const char* name, int value) = 0;
    virtual void KESTREL_NGX_CALL Set(const char* name, ID3D11Resource* value) = 0;
    virtual void KESTREL_NGX_CALL Set(const char* name, ID3D12Resource* value) = 0;

protected:
    ~Parameter() = default;  // owned by NGX
};

// Extra paths and logging for the core's initialisation; the engine passes it all zero.
struct FeatureCommonInfo {
    const char16_t* const* paths;
    unsigned int path_count;
    void* logging_callback;
    int minimum_logging_level;
    bool disable_os_logging;
    void* reserved[4];
};

// Wide strings are UTF-16 (wchar_t on Windows).
using InitProjectIdFn = Result(KESTREL_NGX_CALL*)(const char* project_id, int engine_type, const char* engine_version,
                                                  const char16_t* data_path, ID3D12Device* device, Version api_version,
                                                  const FeatureCommonInfo* info);
using GetCapabilityParametersFn = Result(KESTREL_NGX_CALL*)(Parameter** out);
using DestroyParametersFn = Result(KESTREL_NGX_CALL*)(Parameter* parameters);
using CoreShutdownFn = Result(KESTREL_NGX_CALL*)(ID3D12Device* device, const std::uint32_t* reserved);

using InitExtFn = Result(KESTREL_NGX_CALL*)(unsigned long long application_id, const char16_t* data_path,
                                            ID3D12Device* device, Version api_version, Parameter* parameters);
using RuntimeShutdownFn = Result(KESTREL_NGX_CALL*)(ID3D12Device* device);
using PopulateParametersFn = Result(KESTREL_NGX_CALL*)(Parameter* parameters);
using CreateFeatureFn = Result(KESTREL_NGX_CALL*)(ID3D12GraphicsCommandList* list, int feature, Parameter* parameters,
                                                  Handle** out);
using EvaluateFeatureFn = Result(KESTREL_NGX_CALL*)(ID3D12GraphicsCommandList* list, const Handle* feature,
                                                    Parameter* parameters, void* progress_callback);
using ReleaseFeatureFn = Result(KESTREL_NGX_CALL*)(Handle* feature);
using GetApiVersionFn = Version(KESTREL_NGX_CALL*)();
using GetApplicationIdFn = unsigned long long(KESTREL_NGX_CALL*)();

}  // namespace kestrel::ngx
